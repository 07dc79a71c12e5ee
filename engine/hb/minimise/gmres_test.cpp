/*
 * Checks KrylovDrive on small dense systems whose answers come from LAPACK or can be worked out by
 * hand. Seeded generators make each matrix and right-hand side repeatable. Solve holds one system
 * with its control arrays and workspace: the constructor fills them in, a test may then change x
 * or ipar, and Run answers the driver's requests by matrix multiplication while logging them.
 * Afterwards the tests read ipar, fpar, x and the log to judge convergence, step counts, request
 * order and what happens to x on failure.
 */
#include "engine/hb/minimise/gmres.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/linalg/numeric_test_lapack.h"

namespace qjeng {
namespace {

using Matrix = std::vector<double>; // column-major

// Entries are drawn from [-1, 1) and diag is added on the diagonal only; a larger shift makes the
// system easier for the iteration. The same seed gives the same matrix.
Matrix RandomMatrix(int n, unsigned seed, double diag) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix a(static_cast<size_t>(n * n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      a[static_cast<size_t>(i + j * n)] = u(gen) + (i == j ? diag : 0.0);
  return a;
}

std::vector<double> RandomVector(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(static_cast<size_t>(n));
  for (double &x : v)
    x = u(gen);
  return v;
}

std::vector<double> Multiply(const Matrix &a, int n, std::span<const double> x) {
  std::vector<double> y(static_cast<size_t>(n), 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      y[static_cast<size_t>(i)] += a[static_cast<size_t>(i + j * n)] * x[static_cast<size_t>(j)];
  return y;
}

// Both a and b are taken by value because dgesv overwrites them, the matrix with its LU factors
// and the right-hand side with the solution that is returned.
std::vector<double> LapackSolve(Matrix a, int n, std::vector<double> b) {
  std::vector<int> piv(static_cast<size_t>(n));
  int one = 1, info = 0;
  dgesv_(&n, &one, a.data(), &n, piv.data(), b.data(), &n, &info);
  EXPECT_EQ(info, 0);
  return b;
}

Matrix Inverse(Matrix a, int n) {
  std::vector<int> piv(static_cast<size_t>(n));
  int info = 0;
  // dgetri works from the LU factors and pivots that dgetrf leaves in a and piv, so the order of
  // the two calls is fixed.
  dgetrf_(&n, &n, a.data(), &n, piv.data(), &info);
  int lwork = n * 4;
  std::vector<double> work(static_cast<size_t>(lwork));
  dgetri_(&n, a.data(), &n, piv.data(), work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
  return a;
}

// A random block-diagonal matrix of 2 x 2 blocks (a 1 x 1 block last for odd n).
Matrix BlockDiagonal(int n, unsigned seed) {
  const Matrix r = RandomMatrix(n, seed, 2.5);
  Matrix m(static_cast<size_t>(n * n), 0.0);
  // Column j keeps only the rows of its own block, which starts at (j / 2) * 2. Column 5 keeps
  // rows 4 and 5; for n = 7, column 6 starts at row 6 and the bound n leaves it that row alone.
  for (int j = 0; j < n; ++j)
    for (int i = (j / 2) * 2; i < std::min(n, (j / 2) * 2 + 2); ++i)
      m[static_cast<size_t>(i + j * n)] = r[static_cast<size_t>(i + j * n)];
  return m;
}

// One solve with J and M^-1 given as matrices; the requests are recorded.
struct Solve {
  int n;
  Matrix J, Minv;
  std::vector<double> b, x;
  KrylovIpar ipar{};
  KrylovFpar fpar{};
  std::vector<double> w;
  std::vector<int32_t> requests;
  int32_t status = 0;

  Solve(int n_, Matrix j, Matrix minv, std::vector<double> b_, int m, double eta, int limit)
      : n(n_), J(std::move(j)), Minv(std::move(minv)), b(std::move(b_)), x(static_cast<size_t>(n_), 0.0) {
    // The workspace is sized first because ipar[3] passes its length on to the driver.
    w.assign(static_cast<size_t>(KrylovWorkLength(n, m)), 0.0);
    ipar[1] = kRightPreconditioning;
    ipar[2] = kRelativeResidualTest;
    ipar[3] = static_cast<int32_t>(w.size());
    ipar[4] = m;
    ipar[5] = limit;
    fpar[0] = eta;
  }
  void Run() {
    // ipar[0] carries the start code in and the outcome out, so it is set again on each run.
    ipar[0] = kKrylovStart;
    KrylovDrive(
        n, b, x, ipar, fpar, w,
        [&](int32_t mode, std::span<const double> in, std::span<double> out, int32_t &st) {
          requests.push_back(mode == 0 ? kKrylovProduct : kKrylovPrecond);
          // The product is formed in its own vector and copied afterwards, so the result would be
          // right even if in and out overlapped.
          const std::vector<double> y = Multiply(mode == 0 ? J : Minv, n, in);
          std::copy(y.begin(), y.end(), out.begin());
          st = 0;
        },
        status);
  }
  // Recomputed from J, b and x without Minv, so it does not depend on the driver's own estimate.
  double TrueResidual() const {
    const std::vector<double> jx = Multiply(J, n, x);
    double s = 0.0;
    for (int i = 0; i < n; ++i)
      s += (b[static_cast<size_t>(i)] - jx[static_cast<size_t>(i)]) *
           (b[static_cast<size_t>(i)] - jx[static_cast<size_t>(i)]);
    return std::sqrt(s);
  }
};

Matrix Identity(int n) {
  Matrix m(static_cast<size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i)
    m[static_cast<size_t>(i + i * n)] = 1.0;
  return m;
}

double MaxDiff(std::span<const double> a, std::span<const double> b) {
  double d = 0.0;
  for (size_t i = 0; i < a.size(); ++i)
    d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

TEST(GmresTest, AgreesWithLapackWithAndWithoutPreconditioner) {
  for (int n : {2, 3, 7, 20, 60}) {
    for (bool block : {false, true}) {
      const unsigned seed = static_cast<unsigned>(n * 10 + block);
      const Matrix J = RandomMatrix(n, seed, 3.0);
      const std::vector<double> b = RandomVector(n, seed + 1);
      const Matrix Minv = block ? Inverse(BlockDiagonal(n, seed + 2), n) : Identity(n);
      // The restart length 80 exceeds the largest n, 60, so one cycle can span the whole space
      // without restarting.
      Solve s(n, J, Minv, b, 80, 1e-11, 0);
      s.Run();
      SCOPED_TRACE(::testing::Message() << "n " << n << " block " << block);
      ASSERT_EQ(s.ipar[0], 0);
      EXPECT_EQ(s.status, 0);
      EXPECT_LT(MaxDiff(s.x, LapackSolve(J, n, b)), 1e-9);
      // The reported estimate is the true residual of the returned x.
      EXPECT_NEAR(s.fpar[5], s.TrueResidual(), 1e-3 * s.fpar[5] + 1e-13);
      EXPECT_LE(s.fpar[5], s.fpar[3]);
    }
  }
}

TEST(GmresTest, RestartedAndFullGiveTheSameSolution) {
  const int n = 12;
  const Matrix J = RandomMatrix(n, 5, 4.0);
  const std::vector<double> b = RandomVector(n, 6);
  Solve full(n, J, Identity(n), b, n, 1e-12, 0), restarted(n, J, Identity(n), b, 3, 1e-12, 0);
  full.Run();
  restarted.Run();
  ASSERT_EQ(full.ipar[0], 0);
  ASSERT_EQ(restarted.ipar[0], 0);
  EXPECT_LT(MaxDiff(full.x, restarted.x), 1e-10);
  EXPECT_LT(MaxDiff(full.x, LapackSolve(J, n, b)), 1e-10);
}

TEST(GmresTest, RequestSequenceFollowsTheCycles) {
  const int n = 10, m = 3;
  Solve s(n, RandomMatrix(n, 9, 4.0), Identity(n), RandomVector(n, 10), m, 1e-10, 0);
  s.Run();
  ASSERT_EQ(s.ipar[0], 0);
  // 1; per step 5 then 1; per cycle end 5; per restart 1 again.
  size_t i = 0;
  ASSERT_EQ(s.requests.at(i++), kKrylovProduct);
  int32_t steps = 0;
  while (i < s.requests.size()) {
    int32_t inCycle = 0;
    // A step and a cycle end followed by a restart both read as precondition, then product; only
    // the bound m tells them apart. With m = 3 and four steps, the first cycle takes three pairs,
    // then the update and the restart's product, and the second takes one pair and the last
    // update.
    while (inCycle < m && i + 1 < s.requests.size() && s.requests[i] == kKrylovPrecond &&
           s.requests[i + 1] == kKrylovProduct) {
      i += 2;
      ++inCycle;
    }
    ASSERT_LT(i, s.requests.size());
    ASSERT_EQ(s.requests[i++], kKrylovPrecond); // the update
    steps += inCycle;
    if (i < s.requests.size()) {
      ASSERT_EQ(s.requests[i++], kKrylovProduct); // the restart's residual
    }
  }
  EXPECT_EQ(steps, s.ipar[6]);
  // More steps than m means that at least one restart took place, so the restart branch above was
  // really exercised.
  EXPECT_GT(steps, m);
}

TEST(GmresTest, InitialResidualMeetingTheTargetNeedsOneProduct) {
  const int n = 6;
  const Matrix J = RandomMatrix(n, 11, 3.0);
  const std::vector<double> b = RandomVector(n, 12);
  Solve s(n, J, Identity(n), b, 80, 1e-6, 300);
  // Starting from the LAPACK solution, the single product that forms the initial residual must
  // settle the solve with no step counted.
  s.x = LapackSolve(J, n, b);
  s.Run();
  EXPECT_EQ(s.ipar[0], 0);
  EXPECT_EQ(s.requests, std::vector<int32_t>{kKrylovProduct});
  EXPECT_EQ(s.ipar[6], 0);
}

TEST(GmresTest, StepLimitKeepsTheInitialGuess) {
  const int n = 20;
  Solve s(n, RandomMatrix(n, 13, 1.0), Identity(n), RandomVector(n, 14), 80, 1e-12, 5);
  const std::vector<double> x0 = RandomVector(n, 15);
  s.x = x0;
  s.Run();
  EXPECT_EQ(s.ipar[0], kKrylovNotConverged);
  EXPECT_EQ(s.ipar[6], 5);
  // The comparison is exact: five steps have been taken, yet x must not have received any partial
  // update.
  EXPECT_EQ(s.x, x0);
}

TEST(GmresTest, ShortWorkspaceReportsTheLengthNeeded) {
  const int n = 8, m = 4;
  Solve s(n, Identity(n), Identity(n), RandomVector(n, 16), m, 1e-8, 0);
  s.ipar[3] = static_cast<int32_t>(s.w.size()) - 1;
  // A nonzero start value would reveal a driver that clears or updates x before rejecting the
  // workspace.
  s.x.assign(static_cast<size_t>(n), 0.25);
  s.Run();
  EXPECT_EQ(s.ipar[0], kKrylovShortWork);
  // For n = 8 and m = 4 this is 48 + 10 + 12 + 2 = 72.
  EXPECT_EQ(s.ipar[3], n * (m + 2) + m * (m + 1) / 2 + 3 * m + 2);
  EXPECT_EQ(s.x, std::vector<double>(static_cast<size_t>(n), 0.25));
  EXPECT_TRUE(s.requests.empty());
}

TEST(GmresTest, ExactBreakdownKeepsTheStep) {
  // b is an eigenvector of J = diag(2, 3), so the first product adds no new direction and the
  // Krylov space is exhausted after one step. That step already holds the exact solution 1 / 2 and
  // must be applied, not dropped.
  Solve s(2, Matrix{2.0, 0.0, 0.0, 3.0}, Identity(2), {1.0, 0.0}, 80, 1e-8, 0);
  s.Run();
  EXPECT_EQ(s.ipar[0], 0);
  EXPECT_EQ(s.ipar[6], 1);
  EXPECT_DOUBLE_EQ(s.x[0], 0.5);
  EXPECT_DOUBLE_EQ(s.x[1], 0.0);
  EXPECT_EQ(s.fpar[5], 0.0);
}

TEST(GmresTest, ZeroAndNaNRightHandSides) {
  Solve zero(3, Identity(3), Identity(3), {0.0, 0.0, 0.0}, 3, 0.5, 0);
  zero.Run();
  EXPECT_EQ(zero.ipar[0], 0);
  EXPECT_EQ(zero.requests.size(), 1u);
  // Ordered comparisons with NaN are false, so a NaN residual must end as not converged and leave
  // x at its zeros.
  Solve bad(3, Identity(3), Identity(3), {1.0, std::nan(""), 0.0}, 3, 0.5, 0);
  bad.Run();
  EXPECT_EQ(bad.ipar[0], kKrylovNotConverged);
  EXPECT_EQ(bad.x, std::vector<double>(3, 0.0));
}

TEST(GmresTest, ApplyFailureEndsTheSolve) {
  const int n = 4;
  KrylovIpar ipar{kKrylovStart, 2, 2, 0, 3, 0};
  KrylovFpar fpar{1e-8};
  std::vector<double> b(4, 1.0), x(4, 0.0), w(static_cast<size_t>(KrylovWorkLength(n, 3)));
  ipar[3] = static_cast<int32_t>(w.size());
  int32_t status = 0, calls = 0;
  // The second request fails: its status must come back unchanged, and the count of two shows that
  // no further request follows it.
  KrylovDrive(
      n, b, x, ipar, fpar, w,
      [&](int32_t, std::span<const double>, std::span<double>, int32_t &st) { st = ++calls == 2 ? 1501 : 0; },
      status);
  EXPECT_EQ(status, 1501);
  EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace qjeng
