// Coupled inductors against the inverse inductance matrix, the tapped inductor against the
// inductance of the whole winding, the transformers after their expansion, and the refusals.
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/testing/elm_fixture.h"
#include "engine/linear/nodal/stamp.h"
#include "engine/network/expand.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;

TEST(Mui, TwoInductors) {
  const double w = 1e9, f = w / (2 * common::kPi);
  ASSERT_EQ(eval({"mui", 3, {1, 2, 3, 4}, f, {10e-9, 40e-9, 0.5, 1}}), 0);
  EXPECT_EQ(em().kind, 4);
  EXPECT_NEAR(em().Y(1, 1).imag(), -0.133333, 1e-6);
  EXPECT_NEAR(em().Y(2, 2).imag(), -0.0333333, 1e-7);
  EXPECT_NEAR(em().Y(1, 2).imag(), 0.0333333, 1e-7);
  EXPECT_EQ(em().Y(1, 2), em().Y(2, 1));
  ASSERT_EQ(eval({"mui", 4, {1, 2, 3, 4}, f, {10e-9, 40e-9, 0.5, 3}}), 0);
  EXPECT_NEAR(em().Y(1, 2).imag(), -0.0333333, 1e-7);
  ASSERT_EQ(eval({"mui", 1, {1, 2, 3, 4}, f, {10e-9, 40e-9, -5e-9, 1}}), 0);
  const Mat23 negative = em().Y;
  ASSERT_EQ(eval({"mui", 2, {1, 2, 3, 4}, f, {10e-9, 40e-9, 5e-9, 3}}), 0);
  EXPECT_EQ(maxDiff(negative, em().Y, 2), 0.0);
  // Y of the two-port is (j w)^-1 L^-1 for L = [[l1, m], [m, l2]].
  const double l1 = static_cast<float>(10e-9), l2 = static_cast<float>(40e-9), m = static_cast<float>(5e-9);
  const double det = l1 * l2 - m * m;
  EXPECT_LT(std::abs(negative(1, 1) - 1.0 / Cplx(0, w) * (l2 / det)), 1e-9);
  EXPECT_LT(std::abs(negative(1, 2) - 1.0 / Cplx(0, w) * (m / det)), 1e-9);
}

TEST(Mui, CouplingLimits) {
  EXPECT_EQ(eval({"mui", 3, {1, 2, 3, 4}, 1e9, {10e-9, 40e-9, 0.99999, 1}}), 0);
  EXPECT_EQ(eval({"mui", 3, {1, 2, 3, 4}, 1e9, {10e-9, 40e-9, 1, 1}}), 1);
  EXPECT_EQ(errorKey(), mk::kInductanceMatrix);
  // M^2 = l1 l2 is taken with M reduced by 0.9999.
  ASSERT_EQ(eval({"mui", 1, {1, 2, 3, 4}, 1e9, {10e-9, 40e-9, 20e-9, 1}}), 0);
  const double m = 0.9999 * static_cast<float>(20e-9),
               p = static_cast<double>(static_cast<float>(10e-9)) * static_cast<float>(40e-9);
  EXPECT_NEAR(em().Y(1, 2).imag() * 2 * common::kPi * 1e9 * (p - m * m) / m, 1.0, 1e-6);
  EXPECT_EQ(eval({"mui", 1, {1, 2, 3, 4}, 1e9, {10e-9, 40e-9, 21e-9, 1}}), 1);
  // Without self-inductances there is nothing to invert.
  EXPECT_EQ(eval({"mui", 1, {1, 2, 3, 4}, 1e9, {0, 40e-9, 0, 1}}), 1);
  EXPECT_EQ(errorKey(), mk::kInductanceMatrix);
  EXPECT_EQ(eval({"mui", 5, {1, 2, 3, 4}, 1e9, {0}}), 1);
  EXPECT_EQ(errorKey(), mk::kInductanceMatrix);
}

// The 45 list values of variants 5/6 from an upper triangle.
std::vector<double> triangle(const std::vector<std::vector<double>> &l) {
  std::vector<double> v;
  for (size_t i = 0; i < 9; ++i)
    for (size_t j = i; j < 9; ++j)
      v.push_back(i < l.size() && j < l.size() ? l[i][j] : 0.0);
  return v;
}

TEST(Mui, InductanceMatrix) {
  const double w = 2e9, f = w / (2 * common::kPi);
  const std::vector<std::vector<double>> l = {{10e-9, 3e-9, -2e-9}, {0, 20e-9, 5e-9}, {0, 0, 15e-9}};
  ASSERT_EQ(eval({"mui", 5, {1, 2, 3, 4, 5, 6}, f, triangle(l)}), 0);
  EXPECT_EQ(em().nTerm, 6);
  EXPECT_EQ(em().kind, 0);
  Mat23 lm;
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 1; j <= 3; ++j)
      lm(i, j) = static_cast<float>(i <= j ? l[i - 1][j - 1] : l[j - 1][i - 1]);
  const Mat23 inv = oracle::inverse(lm, 3);
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 1; j <= 3; ++j) {
      const Cplx want = inv(i, j) / Cplx(0, w);
      EXPECT_LT(std::abs(em().Y(i, j) - want), 1e-6 * std::abs(want) + 1e-12);
      EXPECT_LT(std::abs(em().Y(i + 3, j) + want), 1e-6 * std::abs(want) + 1e-12);
      EXPECT_EQ(em().Y(i, j), em().Y(i + 3, j + 3));
    }
  EXPECT_LT(maxDiff(oracle::thermalNoise(em().Y, 6, 298), Mat23{}, 6), 1e-9);
  // Coupling coefficients in variant 6; l3 = 0 leaves two inductors.
  const std::vector<std::vector<double>> k = {{10e-9, 0.3, 0.9}, {0, 20e-9, 0.1}, {0, 0, 0}};
  ASSERT_EQ(eval({"mui", 6, {1, 2, 3, 4}, f, triangle(k)}), 0);
  EXPECT_EQ(em().nTerm, 4);
  // A singular inductance matrix (complete coupling in a loop) is refused, nothing stamped.
  // Binary fractions and a power-of-two omega keep its determinant exactly zero.
  const std::vector<std::vector<double>> s = {{1, 0.5, 0}, {0, 0.5, 0.25}, {0, 0, 0.25}};
  load({"mui", 5, {1, 2, 3, 4, 5, 6}, f, triangle(s)});
  common::currentElement().ElmOmega = 1024.0;
  em().Y(1, 1) = 7.0;
  ElmLib();
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(errorKey(), mk::kInductanceMatrix);
  EXPECT_EQ(em().Y(1, 1), Cplx(7.0));
}

TEST(Mui, ZeroFrequencyShortsEachInductor) {
  ASSERT_EQ(eval({"mui", 1, {1, 2, 3, 4}, 0.0, {10e-9, 40e-9, 5e-9, 1}}), 0);
  ASSERT_EQ(pairCount(), 2);
  EXPECT_EQ(pivLog().first[0], 1);
  EXPECT_EQ(pivLog().second[0], 3);
  EXPECT_EQ(pivLog().first[1], 2);
  EXPECT_EQ(pivLog().second[1], 4);
  const std::vector<std::vector<double>> l = {{10e-9, 0, 0}, {0, 20e-9, 0}, {0, 0, 15e-9}};
  ASSERT_EQ(eval({"mui", 5, {1, 2, 3, 4, 5, 6}, 0.0, triangle(l)}), 0);
  ASSERT_EQ(pairCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pivLog().first[static_cast<size_t>(i)], i + 1);
    EXPECT_EQ(pivLog().second[static_cast<size_t>(i)], i + 4);
  }
}

// Voltages of the expanded element with given source voltages on some terminals and open (zero
// current) others: solves the rows of the free unknowns.
std::vector<Cplx> solveOpen(int32_t n, const std::vector<std::pair<int32_t, Cplx>> &fixed) {
  std::vector<Cplx> v(static_cast<size_t>(n) + 1, Cplx(0.0));
  std::vector<bool> isFixed(static_cast<size_t>(n) + 1, false);
  for (const auto &[t, value] : fixed) {
    v[static_cast<size_t>(t)] = value;
    isFixed[static_cast<size_t>(t)] = true;
  }
  std::vector<int32_t> free;
  for (int32_t t = 1; t <= n; ++t)
    if (!isFixed[static_cast<size_t>(t)])
      free.push_back(t);
  const auto m = static_cast<int32_t>(free.size());
  Mat23 a, b;
  for (int32_t r = 1; r <= m; ++r) {
    Cplx rhs = 0.0;
    for (int32_t c = 1; c <= n; ++c)
      if (isFixed[static_cast<size_t>(c)])
        rhs -= em().Y(free[static_cast<size_t>(r - 1)], c) * v[static_cast<size_t>(c)];
    b(r, 1) = rhs;
    for (int32_t c = 1; c <= m; ++c)
      a(r, c) = em().Y(free[static_cast<size_t>(r - 1)], free[static_cast<size_t>(c - 1)]);
  }
  Mat23 x;
  EXPECT_TRUE(oracle::solve(a, b, m, x));
  for (int32_t r = 1; r <= m; ++r)
    v[static_cast<size_t>(free[static_cast<size_t>(r - 1)])] = x(r, 1);
  return v;
}

Cplx currentInto(int32_t t, const std::vector<Cplx> &v, int32_t n) {
  Cplx i = 0.0;
  for (int32_t c = 1; c <= n; ++c)
    i += em().Y(t, c) * v[static_cast<size_t>(c)];
  return i;
}

TEST(Trf, IdealTransformerAfterExpansion) {
  ASSERT_EQ(eval({"trf", 1, {1, 2, 3, 4}, 1e9, {2}}), 0);
  EXPECT_EQ(em().kind, 50);
  int32_t added = 0;
  ReduElmK(4, added, 0);
  ASSERT_EQ(added, 1);
  // Primary driven, 3 and 4 grounded, a 25-ohm load across the secondary (a current out of 2).
  const Cplx v1 = 1.0;
  // Unknowns v2 and the internal variable (5): row 2 with the load, row 5.
  const double gl = 1.0 / 25;
  const Cplx a11 = em().Y(2, 2) + gl, a12 = em().Y(2, 5), a21 = em().Y(5, 2), a22 = em().Y(5, 5);
  const Cplx b1 = -em().Y(2, 1) * v1, b2 = -em().Y(5, 1) * v1;
  const Cplx det = a11 * a22 - a12 * a21;
  const Cplx v2 = (b1 * a22 - a12 * b2) / det, v5 = (a11 * b2 - a21 * b1) / det;
  EXPECT_LT(std::abs(v2 - 0.5), 1e-12);
  const Cplx i1 = em().Y(1, 1) * v1 + em().Y(1, 2) * v2 + em().Y(1, 5) * v5;
  const Cplx i2 = -gl * v2;
  EXPECT_LT(std::abs(i1 * v1 + i2 * v2), 1e-12) << "lossless";
  // R1 200, R2 50: N = 2; R1 -200: N = -2.
  ASSERT_EQ(eval({"trf", 2, {1, 2, 3, 4}, 1e9, {200, 50}}), 0);
  EXPECT_NEAR(em().Y(1, 4).real(), 0.5, 1e-12);
  ASSERT_EQ(eval({"trf", 2, {1, 2, 3, 4}, 1e9, {-200, 50}}), 0);
  EXPECT_NEAR(em().Y(1, 4).real(), -0.5, 1e-12);
}

TEST(Trf, ShortedWindingsAtZeroFrequency) {
  ASSERT_EQ(eval({"trf", 1, {1, 2, 3, 4}, 0.0, {2}, 300}), 0);
  EXPECT_EQ(em().kind, 4);
  EXPECT_EQ(em().Y(1, 1), Cplx(1e5));
  // The noise of the two 1e5 S branches in the terminal order 1, 2, 3, 4.
  Mat23 y;
  y(1, 1) = y(3, 3) = y(2, 2) = y(4, 4) = 1e5;
  y(1, 3) = y(3, 1) = y(2, 4) = y(4, 2) = -1e5;
  EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(y, 4, 300), 4), 1e-6);
  ASSERT_EQ(eval({"trf", 4, {1, 2, 3, 4, 5, 6}, 0.0, {3, 2, 0.5}}), 0);
  EXPECT_EQ(pairCount(), 3);
}

TEST(Trf, MultiWinding) {
  ASSERT_EQ(eval({"trf", 4, {1, 2, 3, 4, 5, 6}, 1e9, {3, 2, 0.5}}), 0);
  EXPECT_EQ(em().kind, 51);
  int32_t added = 0;
  ReduElmK(6, added, 0);
  ASSERT_EQ(added, 2);
  // Winding 1 driven, 4, 5, 6 grounded, windings 2 and 3 open.
  const auto v = solveOpen(8, {{1, 1.0}, {4, 0.0}, {5, 0.0}, {6, 0.0}});
  EXPECT_LT(std::abs(v[2] - 2.0), 1e-12);
  EXPECT_LT(std::abs(v[3] - 0.5), 1e-12);
  // Loaded: power into the element sums to zero (every winding current times its voltage).
  Cplx power = 0.0;
  for (int32_t t = 1; t <= 6; ++t)
    power += currentInto(t, v, 8) * std::conj(v[static_cast<size_t>(t)]);
  EXPECT_LT(std::abs(power), 1e-12);
  // Eight windings expand to 23 rows; nine do not fit and the stamping refuses them.
  std::vector<int32_t> nodes;
  for (int32_t k = 1; k <= 18; ++k)
    nodes.push_back(k);
  for (int32_t nc : {8, 9}) {
    ASSERT_EQ(eval({"trf", 4, nodes, 1e9, {static_cast<double>(nc), 1, 1, 1, 1, 1, 1, 1, 1}}), 0);
    EXPECT_EQ(em().kind, 48 + nc);
    int32_t n = em().nTerm, grown = 0;
    ExpYeM(kPairFormNodes, n, grown);
    if (nc == 8) {
      EXPECT_EQ(common::errorWords().ErrFlag, 0);
      EXPECT_EQ(2 * nc + grown, 23) << "sixteen terminals and seven internal variables";
    } else {
      EXPECT_NE(common::errorWords().ErrFlag, 0);
      EXPECT_EQ(errorKey(), mk::kOver23Terminals);
    }
  }
}

TEST(Trf, Refusals) {
  common::MessageCapture capture;
  std::vector<int32_t> nodes(20, 0);
  nodes[0] = 1;
  nodes[1] = 2;
  nodes[18] = 7;
  struct Case {
    Elm x;
    int32_t key;
  } cases[] = {
      {{"trf", 1, nodes, 1e9, {2}}, mk::kTrfNodes},
      {{"trf", 1, {1, 2, 3, 4}, 1e9, {0}}, mk::kElmParOutOfRange},
      {{"trf", 2, {1, 2, 3, 4}, 1e9, {0, 50}}, mk::kElmParOutOfRange},
      {{"trf", 2, {1, 2, 3, 4}, 1e9, {50, 0}}, mk::kElmParOutOfRange},
      {{"trf", 4, {1, 2, 3, 4}, 1e9, {1, 2}}, mk::kElmParOutOfRange},
      {{"trf", 4, {1, 2, 3, 4}, 1e9, {11, 2}}, mk::kElmParOutOfRange},
      {{"trf", 5, {1, 2, 3, 4}, 1e9, {2}}, mk::kTrfVariant},
  };
  for (const Case &c : cases)
    expectRefused(c.x, c.key);
  EXPECT_FALSE(capture.contains("not found")) << capture.texts();
}

// The impedance between terminals a and b of the present matrix with every other terminal open
// and b the reference.
Cplx openImpedance(int32_t n, int32_t a, int32_t b) {
  Mat23 r;
  int32_t m = 0;
  std::vector<int32_t> keep;
  for (int32_t t = 1; t <= n; ++t)
    if (t != b)
      keep.push_back(t);
  m = static_cast<int32_t>(keep.size());
  for (int32_t i = 1; i <= m; ++i)
    for (int32_t j = 1; j <= m; ++j)
      r(i, j) = em().Y(keep[static_cast<size_t>(i - 1)], keep[static_cast<size_t>(j - 1)]);
  const Mat23 z = oracle::inverse(r, m);
  int32_t ia = 0;
  for (int32_t i = 0; i < m; ++i)
    if (keep[static_cast<size_t>(i)] == a)
      ia = i + 1;
  return z(ia, ia);
}

TEST(Indt, WholeWindingInductance) {
  const double f = 1e8, w = 2 * common::kPi * f, al = 1e-9;
  ASSERT_EQ(eval({"indt", 1, {1, 2, 3}, f, {al, 2, 5, 5}}), 0);
  EXPECT_EQ(em().nTerm, 3);
  // Each half: its own reactance and the full mutual one, 2 X1.
  EXPECT_LT(std::abs(em().Y(1, 1) - 1.0 / Cplx(0, 2 * w * static_cast<float>(al) * 25)), 1e-9);
  EXPECT_LT(maxDiff(em().C, Mat23{}, 3), 1e-15);
  for (const std::vector<double> &split :
       {std::vector<double>{al, 3, 2, 7, 1}, std::vector<double>{al, 2, 9, 1}}) {
    const auto nc = static_cast<int32_t>(split[1]);
    std::vector<int32_t> nodes;
    for (int32_t k = 1; k <= nc + 1; ++k)
      nodes.push_back(k);
    ASSERT_EQ(eval({"indt", 1, nodes, f, split}), 0);
    for (int32_t i = 1; i <= nc + 1; ++i)
      for (int32_t j = 1; j <= nc + 1; ++j)
        EXPECT_EQ(em().Y(i, j), em().Y(j, i));
    EXPECT_NEAR(openImpedance(nc + 1, 1, nc + 1).imag() / (w * static_cast<float>(al) * 100), 1.0, 1e-6);
  }
}

TEST(Indt, LossesZeroFrequencyAndZeroSections) {
  // Toroid and solenoid with wire loss: passive noise, DC resistance from the turn length.
  const double f = 1e3;
  ASSERT_EQ(eval({"indt", 2, {1, 2}, f, {1, 0.02, 0.012, 0.006, 1.72, 0.5e-3, 1, 10}, 300}), 0);
  const double rho = 1.72e-8, r = 0.25e-3;
  const double r0 = rho * 10 * ((0.02 - 0.012) + 2 * 0.006) / (common::kPi * r * r);
  EXPECT_NEAR((1.0 / em().Y(1, 1)).real() / r0, 1.0, 1e-5);
  EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(em().Y, 2, 300), 2), 1e-12);
  ASSERT_EQ(eval({"indt", 3, {1, 2, 3}, 1e6, {0.01, 0.02, 1.72, 0.5e-3, 2, 4, 6}}), 0);
  EXPECT_GT(em().Y(1, 1).real(), 0.0);
  // At 0 Hz all taps are joined.
  ASSERT_EQ(eval({"indt", 1, {1, 2, 3, 4}, 0.0, {1e-9, 3, 1, 1, 1}}), 0);
  ASSERT_EQ(pairCount(), 3);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(pivLog().first[static_cast<size_t>(k)], k + 1);
    EXPECT_EQ(pivLog().second[static_cast<size_t>(k)], k + 2);
  }
  // A section without turns joins its taps; the others are stamped.
  ASSERT_EQ(eval({"indt", 1, {1, 2, 3, 4}, 1e8, {1e-9, 3, 4, 0, 4}}), 0);
  ASSERT_EQ(pairCount(), 1);
  EXPECT_EQ(pivLog().first[0], 2);
  EXPECT_EQ(pivLog().second[0], 3);
  EXPECT_NE(em().Y(1, 1), Cplx(0.0));
  EXPECT_NE(em().Y(4, 4), Cplx(0.0));
  EXPECT_EQ(em().Y(2, 3), Cplx(0.0));
}

TEST(Indt, Refusals) {
  struct Case {
    Elm x;
    int32_t key;
  } cases[] = {
      {{"indt", 2, {1, 2}, 1e6, {1, 0.01, 0.01, 0.006, 0, 0, 1, 10}}, mk::kCoilDiameters},
      {{"indt", 3, {1, 2}, 1e6, {0.001, 0.02, 1.72, 0.002, 1, 10}}, mk::kCoilWireDiameter},
      {{"indt", 1, {1, 2}, 1e6, {1e-9, 10, 1}}, mk::kElmParOutOfRange},
      {{"indt", 1, {1, 2}, 1e6, {1e-9, 0, 1}}, mk::kElmParOutOfRange},
      {{"indt", 2, {1, 2}, 1e6, {1, 0.02, 0.012, 0.006, 0, 0, 1, 0}}, mk::kElmParOutOfRange},
      {{"indt", 2, {1, 2}, 1e6, {1, 0.02, 0, 0.006, 0, 0, 1, 3}}, mk::kElmParOutOfRange},
      {{"indt", 4, {1, 2}, 1e6, {1}}, mk::kTrfVariant},
  };
  for (const Case &c : cases) {
    load(c.x);
    em().Y(3, 3) = 9.0;
    ElmLib();
    EXPECT_EQ(common::errorWords().ErrFlag, 1) << c.key;
    EXPECT_EQ(errorKey(), c.key);
    EXPECT_EQ(maxDiff(em().Y, Mat23{}, 10), 0.0) << "the cleared corner stays zero";
  }
}

} // namespace
} // namespace qjeng::test
