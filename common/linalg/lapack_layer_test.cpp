/*
 * Checks the dense real and complex LU wrappers and the condition estimate. Solves are judged by
 * multiplying back with a saved copy of the matrix or by comparison with a known solution, because
 * the factorisation overwrites its input. The orders are chosen around `kLuPanelFrom`, so both the
 * single LAPACK call and the panel loop run, and the two are compared directly. Other tests pin
 * the info codes for bad arguments, zero pivots and a stop request. Random matrices use fixed
 * seeds, so the runs repeat.
 */
#include "common/linalg/lapack_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/numeric/stop_fake.h"

// Declared here so that a test can call LAPACK directly and get reference factors that bypass the
// panel loop.
extern "C" void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);

namespace common {
namespace {

// Column-major, with rows n to lda - 1 of each column left at zero as padding. The diagonal is
// raised by n / 2, for example by 150 at n = 300, which keeps the system well away from singular.
std::vector<double> randomMatrix(int32_t n, int32_t lda, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(lda) * n);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i)
      a[i + j * lda] = u(gen) + (i == j ? n * 0.5 : 0.0);
  return a;
}

// Solves A x = b through DGETRF/DGETRS and returns the largest residual |A x - b|.
double solveResidual(int32_t n, int32_t trans) {
  // Larger than n, so that code confusing the order with the leading dimension would read padding
  // and miss the residual limit.
  const int32_t lda = n + 3;
  std::vector<double> a = randomMatrix(n, lda, 7u + n);
  const std::vector<double> a0 = a;
  std::vector<double> b(n), x;
  for (int32_t i = 0; i < n; ++i)
    b[i] = std::sin(i + 1.0);
  x = b;
  std::vector<int32_t> ipiv(n);
  // A value the wrapper does not return on success, so a call that left info unset would fail the
  // check.
  int32_t info = -99;
  DGETRF(n, n, a, lda, ipiv, info);
  EXPECT_EQ(info, 0);
  DGETRS(trans, n, 1, a, lda, ipiv, x, n, info);
  EXPECT_EQ(info, 0);
  double worst = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    double s = 0.0;
    // For trans 1 and 2 the indices are swapped, giving the product with the transpose of the
    // original matrix.
    for (int32_t j = 0; j < n; ++j)
      s += (trans == 0 ? a0[i + j * lda] : a0[j + i * lda]) * x[j];
    worst = std::max(worst, std::abs(s - b[i]));
  }
  return worst;
}

TEST(LapackLayer, SolvesPlainAndTransposedSystemsAcrossThePanelOrder) {
  // 127 is the last order done in one call, 128 splits into two full panels, and 300 ends in a
  // short panel of 44.
  for (int32_t n : {1, 5, 60, kLuPanelFrom - 1, kLuPanelFrom, 300})
    for (int32_t trans : {0, 1, 2})
      EXPECT_LT(solveResidual(n, trans), 1e-10) << "n " << n << " trans " << trans;
}

TEST(LapackLayer, PanelFactorsEqualOneCallFactors) {
  // The panel path must give the same pivots and factors as a single LAPACK call up to rounding.
  const int32_t n = 260;
  std::vector<double> a = randomMatrix(n, n, 3);
  // The remainder keeps every entry in (-1, 1) and so removes the raised diagonal. At n = 260 the
  // last panel is just 4 columns wide (256 to 259).
  for (double &v : a)
    v = std::fmod(v * 7.3, 1.0); // not diagonally dominant: pivoting happens
  std::vector<double> ref = a;
  std::vector<int32_t> ipiv(n), ipivRef(n);
  int32_t info = 0;
  DGETRF(n, n, a, n, ipiv, info);
  ASSERT_EQ(info, 0);
  int refInfo = 0;
  const int order = n;
  dgetrf_(&order, &order, ref.data(), &order, ipivRef.data(), &refInfo);
  // Pivots must match exactly: one left relative to its panel would differ as soon as j > 0.
  EXPECT_EQ(ipiv, ipivRef);
  for (size_t i = 0; i < a.size(); ++i)
    ASSERT_NEAR(a[i], ref[i], 1e-9 * (1.0 + std::abs(ref[i])));
}

TEST(LapackLayer, TransposeCodeOutsideZeroToTwoIsRefused) {
  std::vector<double> a{2.0}, b{4.0};
  std::vector<int32_t> ipiv{1};
  // A solve would turn b into 4 / 2 = 2, so b still being 4 shows that the refusal came before any
  // work.
  for (int32_t code : {3, -1, 84}) {
    int32_t info = 0;
    DGETRS(code, 1, 1, a, 1, ipiv, b, 1, info);
    EXPECT_EQ(info, -1);
    EXPECT_EQ(b[0], 4.0);
  }
}

TEST(LapackLayer, ShortLeadingDimensionGivesNegativeInfo) {
  std::vector<double> a(16, 1.0);
  std::vector<int32_t> ipiv(4);
  int32_t info = 0;
  // First lda 3 is below the 4 rows. Then lda is right, but the span holds 10 elements where 4 * 3
  // + 4 = 16 are needed. Both are reported at lda's position.
  DGETRF(4, 4, a, 3, ipiv, info);
  EXPECT_EQ(info, -4);
  DGETRF(4, 4, std::span<double>(a).first(10), 4, ipiv, info);
  EXPECT_EQ(info, -4);
}

TEST(LapackLayer, ConditionOfIdentityAndOfAGradedDiagonal) {
  struct Case {
    double d2;
    double rcond;
  };
  // For diag(1, 1e-8) the one-norm is 1 and that of the inverse is 1e8, so the reciprocal
  // condition number is 1 / (1 * 1e8) = 1e-8.
  for (Case c : {Case{1.0, 1.0}, Case{1e-8, 1e-8}}) {
    std::vector<double> a{1.0, 0.0, 0.0, c.d2};
    std::vector<int32_t> ipiv(2);
    int32_t info = 0;
    DGETRF(2, 2, a, 2, ipiv, info);
    ASSERT_EQ(info, 0);
    double rcond = 0.0;
    DGECON(1, 2, a, 2, 1.0, rcond, info);
    EXPECT_EQ(info, 0);
    EXPECT_NEAR(rcond, c.rcond, 1e-12 * c.rcond);
  }
  double rcond = 0.0;
  int32_t info = 0;
  std::vector<double> a{1.0};
  DGECON(0, 1, a, 1, 1.0, rcond, info);
  EXPECT_EQ(info, -1);
}

TEST(LapackLayer, ZeroPivotIsReportedByItsColumn) {
  // Columns (1, 2) and (2, 4). Pivoting takes 2 as the first pivot with multiplier 0.5, and the
  // second becomes 2 - 0.5 * 4 = 0, hence info 2.
  std::vector<double> a{1.0, 2.0, 2.0, 4.0};
  std::vector<int32_t> ipiv(2);
  int32_t info = 0;
  DGETRF(2, 2, a, 2, ipiv, info);
  EXPECT_EQ(info, 2);
}

TEST(LapackLayer, StopBeforeFactorisationAndBetweenPanels) {
  MessageCapture capture;
  const int32_t n = 300;
  std::vector<int32_t> ipiv(n);
  // With n = 300, call 1 is the poll in `goesOn`, call 2 the one before the first panel, and call
  // 3 the one after 64 columns are done. The count equal to k shows that no polling follows the
  // stop.
  for (int32_t k : {1, 2, 3}) {
    // Built anew for each k, since a stop between panels leaves the matrix partly factored.
    std::vector<double> a = randomMatrix(n, n, 11);
    StopAfter stop(k);
    int32_t info = 0;
    DGETRF(n, n, a, n, ipiv, info);
    EXPECT_EQ(info, kStopStatus) << "stop on call " << k;
    EXPECT_EQ(stop.calls(), k);
  }
  {
    std::vector<double> a{1.0};
    StopAfter stop(1);
    double rcond = 0.0;
    int32_t info = 0;
    DGECON(1, 1, a, 1, 1.0, rcond, info);
    EXPECT_EQ(info, kStopStatus);
  }
  EXPECT_TRUE(capture.records().empty());
}

} // namespace
} // namespace common

namespace common {
namespace {

// The complex solve against a product formed here: A x = b for a known x, a singular A by its
// pivot, and short arrays refused.
TEST(LapackLayer, ComplexSolveMeetsAKnownSolutionAndRefusesShortArrays) {
  using C = std::complex<double>;
  const int32_t n = 40;
  std::mt19937 gen(11u);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<C> a(static_cast<size_t>(n) * n), x(static_cast<size_t>(n)), b(x.size());
  for (auto &v : a)
    v = C(u(gen), u(gen));
  for (auto &v : x)
    v = C(u(gen), u(gen));
  // Forms b = A x by adding to a vector that starts at zero, so the solver must return the x
  // chosen above.
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i)
      b[static_cast<size_t>(i)] += a[static_cast<size_t>(i + j * n)] * x[static_cast<size_t>(j)];
  std::vector<C> lu = a;
  int32_t info = -99;
  ZGESV(n, 1, lu, b, info);
  ASSERT_EQ(info, 0);
  for (int32_t i = 0; i < n; ++i)
    EXPECT_LT(std::abs(b[static_cast<size_t>(i)] - x[static_cast<size_t>(i)]), 1e-10) << i;

  std::vector<C> singular(4, C()), rhs(2, C(1.0, 0.0));
  singular[0] = C(1.0, 0.0); // column 2 zero
  ZGESV(2, 1, singular, rhs, info);
  EXPECT_EQ(info, 2);
  // Order 2 needs 2 * 1 + 2 = 4 elements, one more than shortA has. The next call passes the large
  // a, so that the check of A holds and the short b is the one reported.
  std::vector<C> shortA(3), shortB(1);
  ZGESV(2, 1, shortA, rhs, info);
  EXPECT_EQ(info, -3);
  ZGESV(2, 1, a, shortB, info);
  EXPECT_EQ(info, -6);

  // The same system through the factors kept: one factorisation, two solves.
  std::vector<C> factors = a, again(b.size());
  std::vector<int32_t> pivots(static_cast<size_t>(n));
  ZGETRF(n, factors, pivots, info);
  ASSERT_EQ(info, 0);
  // The right-hand side is formed again because `ZGESV` overwrote b with the solution.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      again[static_cast<size_t>(i)] += a[static_cast<size_t>(i + j * n)] * x[static_cast<size_t>(j)];
  // The second pass shows that a solve leaves the factors and pivots fit for reuse. Each pass
  // takes a new copy of the right-hand side, which is overwritten in place.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<C> rhsAgain = again;
    ZGETRS(n, 1, factors, pivots, rhsAgain, info);
    ASSERT_EQ(info, 0);
    for (int32_t i = 0; i < n; ++i)
      EXPECT_LT(std::abs(rhsAgain[static_cast<size_t>(i)] - x[static_cast<size_t>(i)]), 1e-10) << i;
  }
  std::vector<C> singularAgain(4, C());
  singularAgain[0] = C(1.0, 0.0);
  ZGETRF(2, singularAgain, pivots, info);
  EXPECT_EQ(info, 2);
  ZGETRF(2, shortA, pivots, info);
  EXPECT_EQ(info, -3);
  ZGETRS(2, 1, factors, pivots, shortB, info);
  EXPECT_NE(info, 0);
}

} // namespace
} // namespace common
