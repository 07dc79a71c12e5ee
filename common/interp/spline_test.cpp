#include "common/interp/spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/numeric/numeric_hooks.h"
#include "common/special/chebyshev.h"

namespace common {
namespace {

struct Spline {
  std::vector<double> x, y, y2;
  Spline(std::vector<double> xs, std::vector<double> ys) : x(std::move(xs)), y(std::move(ys)), y2(x.size()) {
    std::vector<double> work(x.size());
    SplNat(x, y, static_cast<int32_t>(x.size()), y2, work);
  }
  double at(double t) const {
    double v = 0;
    SplValN(x, y, y2, static_cast<int32_t>(x.size()), t, v);
    return v;
  }
};

TEST(Spline, StraightLinesAreReproducedExactly) {
  Spline s({0.0, 0.5, 2.0, 2.5, 7.0}, {1.0, 2.0, 5.0, 6.0, 15.0});
  for (double t : {0.0, 0.25, 1.0, 2.2, 6.9})
    EXPECT_NEAR(s.at(t), 1.0 + 2.0 * t, 1e-13) << t;
  Spline two({1.0, 3.0}, {2.0, 6.0});
  EXPECT_EQ(two.y2, (std::vector<double>{0.0, 0.0}));
  EXPECT_DOUBLE_EQ(two.at(2.0), 4.0);
}

TEST(Spline, MatchesAnIndependentNaturalSpline) {
  const std::vector<double> x{0.0, 0.3, 1.1, 1.7, 2.0, 3.4, 4.0};
  std::vector<double> y;
  for (double v : x)
    y.push_back(std::sin(v) + 0.1 * v * v);
  Spline s(x, y);
  // Tridiagonal system of the natural spline's second derivatives M (M_0 = M_n = 0), solved
  // by the Thomas algorithm.
  const size_t n = x.size();
  std::vector<double> a(n), b(n, 1.0), c(n), d(n), M(n);
  for (size_t i = 1; i + 1 < n; ++i) {
    const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
    a[i] = h0 / 6.0;
    b[i] = (h0 + h1) / 3.0;
    c[i] = h1 / 6.0;
    d[i] = (y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0;
  }
  for (size_t i = 2; i + 1 < n; ++i) {
    const double f = a[i] / b[i - 1];
    b[i] -= f * c[i - 1];
    d[i] -= f * d[i - 1];
  }
  for (size_t i = n - 2; i >= 1; --i)
    M[i] = (d[i] - c[i] * M[i + 1]) / b[i];
  for (size_t i = 0; i < n; ++i)
    EXPECT_NEAR(s.y2[i], M[i], 1e-12) << i;
}

TEST(Spline, EndValuesAreHeldOutsideTheTable) {
  Spline s({1.0, 2.0, 4.0}, {3.0, -1.0, 5.0});
  EXPECT_DOUBLE_EQ(s.at(-10.0), 3.0);
  EXPECT_DOUBLE_EQ(s.at(0.5), 3.0);
  EXPECT_DOUBLE_EQ(s.at(4.5), 5.0);
  EXPECT_DOUBLE_EQ(s.at(1e6), 5.0);
  Spline equal({1.0, 1.0}, {2.0, 4.0});
  EXPECT_DOUBLE_EQ(equal.at(1.0), 3.0);
  double v = 7;
  SplValN({}, {}, {}, 0, 1.0, v);
  EXPECT_EQ(v, 0.0);
}

TEST(Spline, BicubicReproducesBilinearFunctions) {
  const std::vector<double> x1{0.0, 1.0, 2.5, 4.0}, x2{-1.0, 0.0, 2.0};
  const int32_t m = 4, n = 3;
  auto f = [](double a, double b) { return 1.0 + 2.0 * a - 0.5 * b + 0.75 * a * b; };
  std::vector<double> Y(m * n), Y2(m * n);
  for (int32_t k = 0; k < n; ++k)
    for (int32_t j = 0; j < m; ++j)
      Y[j + k * m] = f(x1[j], x2[k]);
  Spl2Cof(x2, Y, m, n, Y2);
  for (double t1 : {0.0, 0.7, 3.9})
    for (double t2 : {-0.5, 1.2}) {
      double v = 0;
      Spl2Val(x1, x2, Y, Y2, m, n, t1, t2, v);
      EXPECT_NEAR(v, f(t1, t2), 1e-12);
    }
}

TEST(Spline, PolynomialAndNorm) {
  // C(j, i): m = 2 (powers of y), n = 3 (powers of x).
  const std::vector<double> C{1.0, 2.0, -1.0, 0.5, 3.0, -2.0};
  double v = 0;
  const double x = 1.3, y = -0.7;
  Poly2D(v, x, y, C, 3, 2);
  double direct = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j)
      direct += C[j + 2 * i] * std::pow(x, i) * std::pow(y, j);
  EXPECT_NEAR(v, direct, 1e-14);
  DMNorm1(v, 2, std::vector<double>{1.0, 2.0, -3.0, 4.0});
  EXPECT_EQ(v, 7.0);
  DMNorm1(v, 0, {});
  EXPECT_EQ(v, 0.0);
}

HbWords gWords;
HbWords words() { return gWords; }

TEST(FftLen, RoundingByToneCount) {
  SetHbWords(&words);
  struct Case {
    int32_t tones, n, step, expect;
  };
  for (Case c : {Case{1, 3, 1, 4}, Case{1, 5, 1, 8}, Case{1, 1, 1, 2}, Case{1, 16, 1, 16}, Case{1, 0, 1, 2},
                 Case{1, -5, 1, 2}, Case{2, 14, 2, 16}, Case{2, 18, 2, 18}, Case{2, 22, 2, 24},
                 Case{2, 7, 0, 8}, Case{3, 0, 1, 2}, Case{2, 1, 1, 2}, Case{2, 13, -4, 15}}) {
    gWords.tones = c.tones;
    int32_t n = c.n;
    FftLen(n, c.step);
    EXPECT_EQ(n, c.expect) << c.tones << " tones, n " << c.n << " step " << c.step;
  }
  SetHbWords(nullptr);
}

TEST(Chebyshev, BesselFunctionsAgainstHighPrecisionValues) {
  // Values from mpmath at 30 digits.
  struct Case {
    double x, j0, j1, k0, k1;
  };
  for (Case c : {
           Case{0.1, 9.9750156206604003e-1, 4.9937526036241998e-2, 2.4270690247020166, 9.8538447808706061},
           Case{1.0, 7.6519768655796655e-1, 4.4005058574493352e-1, 4.2102443824070833e-1,
                6.0190723019723457e-1},
           Case{4.5, -3.2054250898512142e-1, -2.3106043192337063e-1, 6.399857243233975e-3,
                7.0780949089680897e-3},
           Case{7.9, 1.9436184484127832e-1, 2.1917939992175114e-1, 1.6286766768765328e-4,
                1.728843064923899e-4},
           Case{12.0, 4.7689310796833537e-2, -2.2344710449062761e-1, 2.2008253973114914e-6,
                2.2907574647671878e-6},
           Case{60.0, -9.147180408906187e-2, 4.6598383758166318e-2, 1.4138978405591078e-27,
                1.4256320265171043e-27},
       }) {
    auto near = [](double got, double want) { return std::abs(got - want) <= 1e-6 * std::abs(want) + 1e-12; };
    EXPECT_PRED2(near, ChebJ0(c.x), c.j0) << c.x;
    EXPECT_PRED2(near, ChebJ1(c.x), c.j1) << c.x;
    EXPECT_PRED2(near, ChebK0(c.x), c.k0) << c.x;
    EXPECT_PRED2(near, ChebK1(c.x), c.k1) << c.x;
  }
  EXPECT_EQ(ChebK0(180.0), 0.0);
  EXPECT_EQ(ChebK1(500.0), 0.0);
}

} // namespace
} // namespace common
