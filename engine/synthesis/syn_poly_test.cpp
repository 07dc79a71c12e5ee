// The polynomial operations against closed forms: Chebyshev polynomials against cos(n·acos x),
// binomial powers against C(n, k)·a^k·b^(n-k), interpolation of known polynomials, and roots of
// polynomials built from known roots.
#include "engine/synthesis/syn_poly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "common/numeric/constants.h"

namespace qjeng {
namespace {

// Serves both the node positions of the interpolation test and the quadrant rules of PolyRoots.
const double kPi = static_cast<double>(common::kPiSingle);

// Horner's scheme from the degree down, so elements stored above the degree have no influence on
// the value.
double Evaluate(const SynPolynomial &p, double x) {
  double v = 0.0;
  for (int32_t i = p.degree; i >= 0; --i)
    v = v * x + p.c[static_cast<size_t>(i)];
  return v;
}

// Takes the coefficients lowest power first, at least one and at most 17; the degree follows from
// the count, even when the last value is 0.
SynPolynomial Poly(std::initializer_list<double> c) {
  SynPolynomial p;
  p.degree = static_cast<int32_t>(c.size()) - 1;
  std::copy(c.begin(), c.end(), p.c.begin());
  return p;
}

TEST(SynPoly, ChebyshevOfDegreeFour) {
  SynPolynomial T, Tprev;
  ASSERT_TRUE(ChebyPoly(4, T, Tprev));
  EXPECT_EQ(T.degree, 4);
  // By the recurrence, 2x(4x³ - 3x) - (2x² - 1) = 8x⁴ - 8x² + 1; T_3 must remain in Tprev.
  const double expected[] = {1, 0, -8, 0, 8};
  for (int i = 0; i <= 4; ++i)
    EXPECT_DOUBLE_EQ(T.c[static_cast<size_t>(i)], expected[i]) << i;
  EXPECT_EQ(Tprev.degree, 3);
  EXPECT_DOUBLE_EQ(Tprev.c[3], 4.0);
  EXPECT_DOUBLE_EQ(Tprev.c[1], -3.0);
  EXPECT_FALSE(ChebyPoly(17, T, Tprev));
  EXPECT_FALSE(ChebyPoly(-1, T, Tprev));
}

TEST(SynPoly, ChebyshevMatchesTrigonometricForm) {
  for (int32_t n = 0; n <= 16; ++n) {
    SynPolynomial T, Tprev;
    ASSERT_TRUE(ChebyPoly(n, T, Tprev));
    for (int i = 0; i < 50; ++i) {
      // 50 points from -1.6 to 1.6, so both the oscillating part inside [-1, 1] and the steep
      // growth outside it are covered.
      const double x = -1.6 + 3.2 * i / 49.0;
      double truth = 0.0;
      if (std::fabs(x) <= 1.0)
        truth = std::cos(n * std::acos(x));
      else
        truth = (x < 0.0 && n % 2 == 1 ? -1.0 : 1.0) * std::cosh(n * std::acosh(std::fabs(x)));
      // The bound turns relative once the value passes 1, as T_16(1.6) is already about 9.4
      // million.
      EXPECT_NEAR(Evaluate(T, x), truth, 1e-9 * std::max(1.0, std::fabs(truth))) << n << " " << x;
    }
  }
}

TEST(SynPoly, BinomialPowers) {
  SynPolynomial c;
  // Unequal a and b show which is which: a multiplies x and b is the constant, giving 5 + 3x.
  ASSERT_TRUE(BinomPoly(c, 1, 3.0, 5.0));
  EXPECT_EQ(c.degree, 1);
  EXPECT_DOUBLE_EQ(c.c[0], 5.0);
  EXPECT_DOUBLE_EQ(c.c[1], 3.0);
  ASSERT_TRUE(BinomPoly(c, 3, 1.0, 1.0));
  EXPECT_EQ(c.degree, 3);
  for (int k = 0; k <= 3; ++k)
    EXPECT_DOUBLE_EQ(c.c[static_cast<size_t>(k)], k == 0 || k == 3 ? 1.0 : 3.0);
  for (int32_t n = 0; n <= 16; ++n) {
    const double a = -1.25, b = 0.75;
    ASSERT_TRUE(BinomPoly(c, n, a, b));
    for (int32_t k = 0; k <= n; ++k) {
      // C(n, k) from factorials, with tgamma(n + 1) = n!; rounding removes the floating-point
      // error of the quotient. This path is independent of the running product in BinomPoly.
      const double choose =
          std::round(std::tgamma(n + 1.0) / (std::tgamma(k + 1.0) * std::tgamma(n - k + 1.0)));
      const double truth = choose * std::pow(a, k) * std::pow(b, n - k);
      EXPECT_NEAR(c.c[static_cast<size_t>(k)], truth, 1e-12 * std::max(1.0, std::fabs(truth)))
          << n << " " << k;
    }
  }
  EXPECT_FALSE(BinomPoly(c, 17, 1.0, 1.0));
}

TEST(SynPoly, SumClearsTheShorterOperand) {
  SynPolynomial a = Poly({1, 2, 3, 4});
  SynPolynomial b = Poly({10, 20});
  b.c[2] = 99.0; // stale elements above the degree
  b.c[3] = 99.0;
  // Without the clearing, a.c[2] would come out as 3 + 99 = 102.
  ASSERT_TRUE(PolyAdd(a, b));
  EXPECT_EQ(a.degree, 3);
  EXPECT_DOUBLE_EQ(a.c[0], 11.0);
  EXPECT_DOUBLE_EQ(a.c[1], 22.0);
  EXPECT_DOUBLE_EQ(a.c[2], 3.0);
  EXPECT_DOUBLE_EQ(a.c[3], 4.0);
  EXPECT_DOUBLE_EQ(b.c[2], 0.0);
  EXPECT_DOUBLE_EQ(b.c[3], 0.0);

  // Degree 17 is the first that no longer fits the array.
  SynPolynomial bad;
  bad.degree = 17;
  EXPECT_FALSE(PolyAdd(a, bad));
}

TEST(SynPoly, ProductAgainstEvaluation) {
  SynPolynomial a = Poly({1, -2, 0.5});
  const SynPolynomial b = Poly({3, 0, 1, 4});
  // Kept because PolyMul overwrites a with the product, and the check below needs the original
  // factor.
  const SynPolynomial a0 = a;
  ASSERT_TRUE(PolyMul(a, b));
  EXPECT_EQ(a.degree, 5);
  for (double x : {-2.0, -0.3, 0.0, 1.7})
    EXPECT_NEAR(Evaluate(a, x), Evaluate(a0, x) * Evaluate(b, x),
                1e-12 * std::max(1.0, std::fabs(Evaluate(a, x))));
  // Each factor is valid alone, but 10 + 7 = 17 is one too many; the degree must still be 10 after
  // the refusal.
  SynPolynomial big;
  big.degree = 10;
  SynPolynomial other;
  other.degree = 7;
  EXPECT_FALSE(PolyMul(big, other));
  EXPECT_EQ(big.degree, 10);
}

TEST(SynPoly, InterpolationRecoversPolynomials) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> coeff(-3.0, 3.0);
  for (int32_t deg = 0; deg <= 10; ++deg) {
    const int32_t m = deg + 1;
    std::vector<double> truth(static_cast<size_t>(m)), x(static_cast<size_t>(m)), y(static_cast<size_t>(m));
    for (double &c : truth)
      c = coeff(gen);
    for (int32_t j = 0; j < m; ++j) {
      // These nodes are distinct and keep the Vandermonde system well conditioned, which the 1e-9
      // bound at degree 10 relies on.
      x[static_cast<size_t>(j)] = std::cos(kPi * (2.0 * j + 1.0) / (2.0 * m)); // Chebyshev nodes
      double v = 0.0;
      for (int32_t i = deg; i >= 0; --i)
        v = v * x[static_cast<size_t>(j)] + truth[static_cast<size_t>(i)];
      y[static_cast<size_t>(j)] = v;
    }
    // A result of 0 also asserts that no pivot fell to the tolerance; from here on y holds
    // coefficients instead of values.
    EXPECT_EQ(PolyInterp(x, y), 0) << deg;
    for (int32_t i = 0; i < m; ++i)
      EXPECT_NEAR(y[static_cast<size_t>(i)], truth[static_cast<size_t>(i)], 1e-9) << deg << " " << i;
  }
}

TEST(SynPoly, InterpolationRefusals) {
  // The point 0.5 appears twice with different values, so two matrix rows are equal and no
  // polynomial fits. The check accepts either -1 or a flagged pivot.
  std::vector<double> x = {0.0, 0.5, 0.5, 1.0}, y = {1.0, 2.0, 3.0, 4.0};
  EXPECT_NE(PolyInterp(x, y), 0);
  // 18 distinct points are one more than the limit, so only the count can cause the refusal, and
  // the values must survive it.
  std::vector<double> many(18, 1.0), values(18, 1.0);
  for (size_t i = 0; i < many.size(); ++i)
    many[i] = static_cast<double>(i);
  EXPECT_EQ(PolyInterp(many, values), -1);
  EXPECT_DOUBLE_EQ(values[3], 1.0);
}

// The polynomial whose roots are the given values (conjugates of complex ones added).
std::vector<double> FromRoots(const std::vector<std::complex<double>> &zs) {
  // Starts from the constant 1 and multiplies by (x - z) for each listed value: roots 1 and 4 give
  // {-1, 1}, then {4, -5, 1}.
  std::vector<std::complex<double>> p = {1.0};
  for (const std::complex<double> &z : zs) {
    std::vector<std::complex<double>> q(p.size() + 1, 0.0);
    for (size_t i = 0; i < p.size(); ++i) {
      q[i + 1] += p[i];
      q[i] -= z * p[i];
    }
    p = q;
  }
  // Only the real parts are kept, so the list itself must hold both members of each conjugate pair
  // for the imaginary parts to cancel.
  std::vector<double> c;
  for (const std::complex<double> &v : p)
    c.push_back(v.real());
  return c;
}

TEST(SynPoly, RootsOfThePartsCases) {
  std::vector<std::complex<double>> r;
  // z² + 2z + 2 has the roots -1 ± i, whose square roots with a positive real part are 0.4551 ±
  // 1.0987i.
  const double pair[] = {2, 2, 1};
  ASSERT_EQ(PolyRoots(pair, 2, r, kPi), 0);
  ASSERT_EQ(r.size(), 2u);
  for (const auto &v : r) {
    EXPECT_NEAR(v.real(), 0.4551, 1e-4);
    EXPECT_NEAR(std::fabs(v.imag()), 1.0987, 1e-4);
  }
  EXPECT_NEAR(r[0].imag(), -r[1].imag(), 1e-12);

  // The roots are 1 and 4, so the results are 1 and 2; the checks also fix the order in which they
  // are found.
  const double twoReal[] = {4, -5, 1};
  ASSERT_EQ(PolyRoots(twoReal, 2, r, kPi), 0);
  EXPECT_NEAR(r[0].real(), 1.0, 1e-6);
  EXPECT_NEAR(r[1].real(), 2.0, 1e-6);
  EXPECT_EQ(r[0].imag(), 0.0);

  // (z + 1)² has -1 twice, which must come back as the pair -i and +i. Newton only halves the
  // error per step at a double root, hence the wider bound.
  const double doubleRoot[] = {1, 2, 1};
  ASSERT_EQ(PolyRoots(doubleRoot, 2, r, kPi), 0);
  EXPECT_NEAR(r[0].real(), 0.0, 1e-3);
  EXPECT_NEAR(r[0].imag(), -1.0, 1e-3);
  EXPECT_NEAR(r[1].imag(), 1.0, 1e-3);

  // The leading coefficient is non-zero, so the degree of 37 is what gets refused.
  std::vector<double> high(38, 1.0);
  EXPECT_EQ(PolyRoots(high, 37, r, kPi), 2);
  const double zeroLead[] = {1, 2, 0};
  EXPECT_EQ(PolyRoots(zeroLead, 2, r, kPi), 4);
  const double constant[] = {1};
  EXPECT_EQ(PolyRoots(constant, 0, r, kPi), 1);
}

TEST(SynPoly, RootsSquareBackToKnownRoots) {
  using C = std::complex<double>;
  const std::vector<std::vector<C>> cases = {
      {C(-1, 2), C(-1, -2), C(-0.5, 0.3), C(-0.5, -0.3)},
      {C(-2, 0), C(-2, 0), C(3, 0), C(-0.2, 1.5), C(-0.2, -1.5)},
      {C(0.5, 0), C(1.5, 0.5), C(1.5, -0.5), C(-3, 1), C(-3, -1), C(-0.7, 0.2), C(-0.7, -0.2)},
      {C(-1, 0)}, // an unpaired negative real root
  };
  for (const std::vector<C> &zs : cases) {
    std::vector<std::complex<double>> r;
    ASSERT_EQ(PolyRoots(FromRoots(zs), static_cast<int32_t>(zs.size()), r, kPi), 0);
    ASSERT_EQ(r.size(), zs.size());
    // Each known root may be matched once only, so a root listed twice needs two results of its
    // own.
    std::vector<bool> used(zs.size(), false);
    for (const C &s : r) {
      EXPECT_GE(s.real(), 0.0);
      // Squaring undoes the square root, which makes the comparison independent of the order and
      // of the sign chosen.
      const C sq = s * s;
      bool matched = false;
      for (size_t k = 0; k < zs.size() && !matched; ++k)
        if (!used[k] && std::abs(sq - zs[k]) < 1e-6 * std::max(1.0, std::abs(zs[k]))) {
          used[k] = true;
          matched = true;
        }
      // A double root converges only to the square root of the step tolerance.
      if (!matched)
        for (size_t k = 0; k < zs.size() && !matched; ++k)
          if (!used[k] && std::abs(sq - zs[k]) < 1e-3) {
            used[k] = true;
            matched = true;
          }
      EXPECT_TRUE(matched) << s;
    }
  }
}

} // namespace
} // namespace qjeng
