/*
 * Checks the flat Jacobian store and its neighbours against small hand-computed cases and LAPACK
 * reference solutions. The tests share process-wide state: a test fills the array through Load or
 * an allocation call, runs the jac_ routines on it, and compares the output arguments or the array
 * itself. Factoring replaces the matrix in place, so solves, determinants and condition numbers
 * work on whatever jac_lu_factor left there. Allocation failures are provoked through a hook,
 * which the fixture's destructor removes again.
 */
#include "engine/hb/solver/jacobian/jacobian_array.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/linalg/band_solve.h"
#include "common/linalg/numeric_test_lapack.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/array_store.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/testing/bench_services.h"

namespace qjeng {
namespace {

class JacobianArrayTest : public ::testing::Test {
protected:
  // Runs even when a failed ASSERT has left the test body early, so a refusing hook or a loaded
  // matrix cannot leak into the next test.
  ~JacobianArrayTest() override {
    testing::ResetRunBlocks();
    SetArrayAllocHook(nullptr);
    jacobianArray() = JacobianArray{};
  }
  // Allocates an n x n dense Jacobian holding a.
  void Load(const std::vector<double> &a) {
    int32_t status = 0;
    jac_alloc(static_cast<int32_t>(a.size()), status);
    ASSERT_EQ(status, 0);
    // The store numbers its elements from 1, hence k + 1. The count need not be a square: the dump
    // test loads three values.
    for (size_t k = 0; k < a.size(); ++k)
      jac_set(static_cast<int32_t>(k + 1), a[k]);
  }
};

TEST_F(JacobianArrayTest, AllocRecordsLengthAndFailureLeavesNoArray) {
  // Starts at a value that jac_alloc has to overwrite, so a success that left status alone would
  // show.
  int32_t status = 7;
  jac_alloc(12, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(jacobianArray().length, 12);
  EXPECT_EQ(jacobianArray().values.size(), 12u);

  // Refuses every allocation from here on. The failed call must also drop the twelve values stored
  // before it.
  SetArrayAllocHook([](int64_t) { return false; });
  jac_alloc(20, status);
  EXPECT_EQ(status, -2);
  EXPECT_EQ(jacobianArray().length, 0); // not 20: a later checked write must be refused
  EXPECT_TRUE(jacobianArray().values.empty());
}

TEST_F(JacobianArrayTest, ZeroClearsAndRecordsNeverPastTheArray) {
  Load({1, 2, 3, 4});
  jac_zero(3);
  double v = -1;
  jac_get(3, v);
  EXPECT_EQ(v, 0.0);
  jac_get(4, v);
  EXPECT_EQ(v, 4.0);
  EXPECT_EQ(jacobianArray().length, 3);
  jac_zero(0);
  EXPECT_EQ(jacobianArray().length, 0);
  // The request for 50 is cut to the four values still stored: jac_zero(0) shrank the recorded
  // length, not the array.
  jac_zero(50);
  EXPECT_EQ(jacobianArray().length, 4);
}

TEST_F(JacobianArrayTest, ElementAccessors) {
  const int32_t m = 3;
  std::vector<double> a(9);
  for (size_t k = 0; k < a.size(); ++k)
    a[k] = 10.0 + static_cast<double>(k);
  Load(a);
  // Storage is column-major and 1-based: with m = 3, row 2 of column 3 is element (3 - 1) * 3 + 2
  // = 8.
  for (int32_t i = 1; i <= m; ++i)
    for (int32_t j = 1; j <= m; ++j) {
      double byPair = 0, byNumber = 0;
      jac_get_ij(byPair, i, j, m);
      jac_get((j - 1) * m + i, byNumber);
      EXPECT_EQ(byPair, byNumber);
    }
  // Element 5 starts at 14. The add makes it 14.5, and jac_scale_shift divides by its second
  // argument before adding the third: 14.5 / 2 + 1 = 8.25.
  jac_add(5, 0.5);
  jac_scale_shift(5, 2.0, 1.0);
  double v = 0;
  jac_get(5, v);
  EXPECT_DOUBLE_EQ(v, (14.0 + 0.5) / 2.0 + 1.0);
}

TEST_F(JacobianArrayTest, Norm1IsTheLargestAbsoluteColumnSum) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-5, 5);
  const int32_t n = 6;
  std::vector<double> a(static_cast<size_t>(n * n));
  for (double &x : a)
    x = u(rng);
  Load(a);
  double expected = 0;
  for (int32_t j = 0; j < n; ++j) {
    // Column j occupies a[j n] to a[j n + n - 1]; summing across rows instead would give the
    // infinity norm.
    double s = 0;
    for (int32_t i = 0; i < n; ++i)
      s += std::abs(a[static_cast<size_t>(j * n + i)]);
    expected = std::max(expected, s);
  }
  double v = -1;
  jac_norm1(v, n);
  EXPECT_DOUBLE_EQ(v, expected);
  // Order 0 must store 0, not leave the norm just computed in v.
  jac_norm1(v, 0);
  EXPECT_EQ(v, 0.0);
}

TEST_F(JacobianArrayTest, FactorAndSolveAgreeWithLapack) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    // Gives orders 8, 11, 14 and 17 for the four seeds.
    const int32_t n = 5 + static_cast<int32_t>(seed) * 3;
    std::vector<double> a = common::testing::randomReal(n, n, seed, 4.0);
    std::vector<double> b(static_cast<size_t>(n));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double &x : b)
      x = u(rng);
    // dgesv_ overwrites both the matrix and the right-hand side, so the reference works on copies
    // and a and b stay intact for the routines under test.
    std::vector<double> ref = a, refB = b;
    std::vector<int> refPiv(static_cast<size_t>(n));
    int one = 1, info = 0;
    dgesv_(&n, &one, ref.data(), &n, refPiv.data(), refB.data(), &n, &info);
    ASSERT_EQ(info, 0);

    Load(a);
    std::vector<int32_t> ipiv(static_cast<size_t>(n));
    int32_t status = -9;
    jac_lu_factor(n, n, ipiv, status);
    ASSERT_EQ(status, 0);
    jac_lu_solve(0, n, n, ipiv, b, status);
    ASSERT_EQ(status, 0);
    for (int32_t i = 0; i < n; ++i)
      EXPECT_NEAR(b[static_cast<size_t>(i)], refB[static_cast<size_t>(i)], 1e-12) << seed << " " << i;
    // The first argument selects the kind of solve; 3 is not an accepted choice and must give -1.
    jac_lu_solve(3, n, n, ipiv, b, status);
    EXPECT_EQ(status, -1);
  }
}

// The determinant of the factors: product of the pivots with the sign of the row swaps, as a
// mantissa in [1, 10) and a power of ten.
TEST_F(JacobianArrayTest, Determinant) {
  struct Case {
    std::vector<double> diag;
    double mantissa;
    double exponent;
  };
  // In the second case 2 * 0.005 * 1e7 * -3 = -3e5, so the mantissa is -3 and the exponent 5. The
  // third holds a zero pivot, for which both parts must be 0.
  const Case cases[] = {{{1, 1}, 1.0, 0.0}, {{2, 0.005, 1e7, -3}, -3.0, 5.0}, {{4, 0, 7}, 0.0, 0.0}};
  for (const Case &c : cases) {
    const auto n = static_cast<int32_t>(c.diag.size());
    std::vector<double> a(static_cast<size_t>(n * n), 0.0);
    for (int32_t i = 0; i < n; ++i)
      a[static_cast<size_t>(i * n + i)] = c.diag[static_cast<size_t>(i)];
    Load(a);
    std::vector<int32_t> ipiv(static_cast<size_t>(n));
    int32_t info = 0;
    // info is left unchecked because the third matrix is singular; its determinant must still come
    // out.
    jac_lu_factor(n, n, ipiv, info);
    std::array<double, 2> det{};
    jac_determinant(n, n, ipiv, det);
    EXPECT_NEAR(det[0], c.mantissa, 1e-12);
    EXPECT_EQ(det[1], c.exponent);
  }
}

TEST_F(JacobianArrayTest, DeterminantEndsOnAnInfinitePivot) {
  const double inf = std::numeric_limits<double>::infinity();
  // The values stand in for finished factors, so jac_lu_factor is not called. Pivot 100 gives
  // mantissa 1 and exponent 2; the infinite pivot then makes the mantissa infinite, and the
  // exponent must stay at 2.
  Load({100.0, 0.0, 0.0, inf});
  const std::vector<int32_t> ipiv = {1, 2};
  std::array<double, 2> det{};
  jac_determinant(2, 2, ipiv, det);
  EXPECT_TRUE(std::isinf(det[0]));
  EXPECT_EQ(det[1], 2.0);
}

TEST_F(JacobianArrayTest, ConditionOfDiagonalIsTheRatioOfExtremes) {
  const std::vector<double> d = {3.0, -0.5, 8.0, 2.0};
  const auto n = static_cast<int32_t>(d.size());
  std::vector<double> a(static_cast<size_t>(n * n), 0.0);
  for (int32_t i = 0; i < n; ++i)
    a[static_cast<size_t>(i * n + i)] = d[static_cast<size_t>(i)];
  Load(a);
  // The norm has to be taken before factoring, which overwrites the matrix it belongs to.
  double anorm = 0;
  jac_norm1(anorm, n);
  std::vector<int32_t> ipiv(static_cast<size_t>(n));
  int32_t info = 0;
  jac_lu_factor(n, n, ipiv, info);
  double rcond = 0;
  jac_condition(1, n, anorm, rcond, info);
  EXPECT_EQ(info, 0);
  // The matrix has norm 8 and its inverse has norm 1 / 0.5 = 2, so the reciprocal condition number
  // is 1 / 16 = 0.0625.
  EXPECT_NEAR(rcond, 0.5 / 8.0, 1e-15);

  SetArrayAllocHook([](int64_t) { return false; });
  jac_condition(1, n, anorm, rcond, info);
  EXPECT_EQ(info, -2);
}

// With the solver status word at 2 the banded solve keeps the coupling blocks and equals a dense
// solve of the same matrix expanded back.
TEST_F(JacobianArrayTest, IterSolveMatchesDenseSolveOfTheExpandedMatrix) {
  const int32_t H = 6, R = 2, L = 1, Q = 3;
  common::BandLayout lay = common::MakeBandLayout(H, R, L, Q);
  common::bandLayout() = lay;
  hbSpectrum().lines = H;
  hbSpectrum().solverStatus = 2;
  const int32_t P = lay.P, n = P + Q;
  std::vector<double> dense(static_cast<size_t>(n * n), 0.0), packed(common::BandArraySize(lay), 0.0);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1, 1);
  // Writes one element, given 1-based, to the dense matrix and to its slot in the packed array.
  // The band part keeps the diagonal at row W of each column; the three border blocks are plain
  // column-major. The start words are 1-based, hence the - 1.
  auto put = [&](int32_t i, int32_t j, double v) {
    dense[static_cast<size_t>((j - 1) * n + i - 1)] = v;
    int64_t at = 0;
    if (i <= P && j <= P)
      at = lay.startD - 1 + int64_t{j - 1} * lay.ldBand + (i - j + lay.W);
    else if (i <= P)
      at = lay.startB - 1 + int64_t{j - P - 1} * P + (i - 1);
    else if (j <= P)
      at = lay.startC - 1 + int64_t{j - 1} * Q + (i - P - 1);
    else
      at = lay.startE - 1 + int64_t{j - P - 1} * Q + (i - P - 1);
    packed[static_cast<size_t>(at)] = v;
  };
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      // The border rows and columns are full. Elements outside the band have no packed slot and
      // stay 0 in the dense matrix, so both hold the same system.
      const bool inBand = i > P || j > P || std::abs(i - j) <= lay.W;
      if (!inBand)
        continue;
      put(i, j, u(rng) + (i == j ? 6.0 : 0.0));
    }
  std::vector<double> rhs(static_cast<size_t>(n));
  for (double &x : rhs)
    x = u(rng);
  std::vector<double> ref = rhs;
  std::vector<int> piv(static_cast<size_t>(n));
  int one = 1, info = 0;
  dgesv_(&n, &one, dense.data(), &n, piv.data(), ref.data(), &n, &info);
  ASSERT_EQ(info, 0);

  Load(packed);
  std::vector<int32_t> pivots(static_cast<size_t>(n));
  std::vector<double> scale(static_cast<size_t>(std::max(P, Q)));
  int32_t status = -9;
  jac_iter_solve(rhs, pivots, scale, status);
  ASSERT_EQ(status, 0);
  for (int32_t i = 0; i < n; ++i)
    EXPECT_NEAR(rhs[static_cast<size_t>(i)], ref[static_cast<size_t>(i)], 1e-10) << i;
}

TEST_F(JacobianArrayTest, DumpHandsTheArrayToTheReport) {
  // Has to exist before jac_dump runs, since the report's output is read back from its prints.
  testing::BenchServices services;
  Load({1, 2, 3});
  jac_dump(3);
  ASSERT_EQ(services.prints.size(), 1u);
  EXPECT_EQ(services.prints[0], "NEWTON: JACOBIAN 3 of 3");
}

TEST_F(JacobianArrayTest, DeviceWorkArrays) {
  int32_t status = 9;
  devwork_alloc(60, 15, 3, status);
  EXPECT_EQ(status, 0);
  // The two sizes are 60 * 3 = 180 and 15 * 3 = 45.
  EXPECT_EQ(devWork().averaged.size(), 180u);
  EXPECT_EQ(devWork().values.size(), 45u);
  // Refuses only the request for 45 elements, so the failure strikes the values array while the
  // 180-element request is allowed.
  SetArrayAllocHook([](int64_t count) { return count != 45; });
  devwork_alloc(60, 15, 3, status);
  EXPECT_EQ(status, -2);
  EXPECT_TRUE(devWork().values.empty());
}

TEST_F(JacobianArrayTest, YkAndYknAreSeparateArrays) {
  int32_t status = 9;
  lin_yk_alloc(4, 3, status);
  ASSERT_EQ(status, 0);
  const std::complex<double> c(1.5, -2.0);
  lin_yk_set(c, 2, 3, 3);
  std::complex<double> got;
  lin_yk_get(got, 2, 3, 3);
  EXPECT_EQ(got, c);
  // The same element of the other array must still be zero; shared storage would return c here.
  lin_ykn_get(got, 2, 3, 3);
  EXPECT_EQ(got, std::complex<double>());
  // element (i, j, k) at ((k - 1) n + (j - 1)) n + i
  EXPECT_EQ(linYKArrays().YK[static_cast<size_t>(((3 - 1) * 4 + (3 - 1)) * 4 + 2 - 1)], c);
  lin_ykn_set(c * 2.0, 4, 4, 1);
  lin_ykn_get(got, 4, 4, 1);
  EXPECT_EQ(got, c * 2.0);
  // The report asks for every line and port: entries outside the allocated blocks read 0.
  for (auto [i, j, k] :
       {std::array{5, 1, 1}, std::array{1, 0, 1}, std::array{1, 1, 4}, std::array{1, 1, 0}}) {
    // Preset to a nonzero value, so that a getter which returns without writing fails the check.
    got = c;
    lin_yk_get(got, i, j, k);
    EXPECT_EQ(got, std::complex<double>()) << i << "," << j << "," << k;
  }
  SetArrayAllocHook([](int64_t) { return false; });
  lin_yk_alloc(4, 3, status);
  EXPECT_EQ(status, -2);
}

} // namespace
} // namespace qjeng
