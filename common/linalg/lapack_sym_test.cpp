// The symmetric-indefinite factorisation and solve against a general LU solve of the same system.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/linalg/lapack_layer.h"
#include "common/linalg/numeric_test_lapack.h"
#include "common/numeric/stop_fake.h"

namespace common {
namespace {

// A symmetric indefinite matrix (column-major, leading dimension lda): random entries, the lower
// triangle mirrored from the upper, the diagonal of alternating sign.
std::vector<double> symmetric(int32_t n, int32_t lda, unsigned seed) {
  // The seed fixes the matrix, so a failure for a given order can be repeated.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(lda) * n);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i <= j; ++i) {
      // The diagonal falls in [1, 3) for even j and [-3, -1) for odd j. Diagonal entries of both
      // signs make the matrix indefinite from order 2 on; order 1 is simply positive.
      const double v = u(gen) + (i == j ? (j % 2 == 0 ? 2.0 : -2.0) : 0.0);
      a[i + static_cast<size_t>(j) * lda] = v;
      a[j + static_cast<size_t>(i) * lda] = v;
    }
  return a;
}

TEST(LapackSym, SolveMatchesGeneralLu) {
  for (int32_t n : {1, 2, 5, 17, 60}) {
    // Two rows of padding per column, so that mixing up n and lda would show in the solution.
    const int32_t lda = n + 2;
    const std::vector<double> a0 = symmetric(n, lda, 11u + static_cast<unsigned>(n));
    std::vector<double> b(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
      b[static_cast<size_t>(i)] = std::sin(1.0 + i);
    // Reference: dgesv on a packed copy.
    std::vector<double> ref(static_cast<size_t>(n) * n);
    // Drops the padding, because the reference call below passes n as its leading dimension.
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i)
        ref[static_cast<size_t>(i + j * n)] = a0[static_cast<size_t>(i + j * lda)];
    std::vector<double> xr = b;
    std::vector<int> piv(static_cast<size_t>(n));
    int one = 1, info = 0, nn = n;
    dgesv_(&nn, &one, ref.data(), &nn, piv.data(), xr.data(), &nn, &info);
    ASSERT_EQ(info, 0);

    std::vector<double> a = a0;
    // Only the upper triangle may be read: spoil the lower one.
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = j + 1; i < n; ++i)
        a[static_cast<size_t>(i + j * lda)] = 1e30;
    // The pivots must go unchanged from `DSYTRF` to `DSYTRS`; they also record where D has 2 x 2
    // blocks.
    std::vector<int32_t> ipiv(static_cast<size_t>(n));
    int32_t status = -99;
    DSYTRF(n, a, lda, ipiv, 640, status);
    ASSERT_EQ(status, 0) << n;
    std::vector<double> x = b;
    DSYTRS(n, a, lda, ipiv, x, status);
    ASSERT_EQ(status, 0);
    // The limit is absolute for small components and relative for large ones: a reference value of
    // 5 allows 6e-10.
    for (int32_t i = 0; i < n; ++i)
      EXPECT_NEAR(x[static_cast<size_t>(i)], xr[static_cast<size_t>(i)], 1e-10 * (1.0 + std::fabs(xr[i])))
          << "n " << n << " i " << i;
  }
}

TEST(LapackSym, SingularAndInvalidArguments) {
  // The zero matrix: D(1, 1) is exactly zero.
  std::vector<double> z(9, 0.0);
  // Reused in the last check of this test, where three entries are enough to pass the pivot check.
  std::vector<int32_t> ipiv(3);
  int32_t info = 0;
  DSYTRF(3, z, 3, ipiv, 640, info);
  EXPECT_GT(info, 0);
  // Expected codes follow the positions of `dsytrf_`, where uplo is the first argument, so n is 2
  // and lwork is 7.
  struct Case {
    int32_t n, lda, pivots, lwork, expected;
  };
  // In the first case the pivot check fails as well, since -1 cast to an unsigned size is huge,
  // but n is listed first and -2 is returned. The other three cases break one argument each; nine
  // elements are exactly enough for order 3 with lda 3.
  for (const Case &c :
       {Case{-1, 1, 1, 1, -2}, Case{3, 2, 3, 1, -4}, Case{3, 3, 2, 1, -5}, Case{3, 3, 3, 0, -7}}) {
    std::vector<double> a(9, 1.0);
    std::vector<int32_t> p(static_cast<size_t>(c.pivots));
    DSYTRF(c.n, a, c.lda, p, c.lwork, info);
    EXPECT_EQ(info, c.expected) << c.n << " " << c.lda;
  }
  // The matrix was never factored, which does not matter here: the short b is refused before
  // LAPACK is called.
  std::vector<double> a(9, 0.0), b(2);
  DSYTRS(3, a, 3, ipiv, b, info);
  EXPECT_EQ(info, -8) << "right-hand side too short";
}

TEST(LapackSym, StopRequestAnswers1501) {
  std::vector<double> a = symmetric(4, 4, 3u);
  std::vector<int32_t> ipiv(4);
  int32_t info = 0;
  {
    // The inner scope ends this stop request, so that the factorisation after it can run to its
    // end.
    StopAfter stop(1);
    DSYTRF(4, a, 4, ipiv, 640, info);
    EXPECT_EQ(info, kStopStatus);
    EXPECT_EQ(stop.calls(), 1);
  }
  // The same matrix serves again, because the stop was seen before `dsytrf_` touched it.
  DSYTRF(4, a, 4, ipiv, 640, info);
  ASSERT_EQ(info, 0);
  std::vector<double> b(4, 1.0);
  // Set up after the factorisation, so that the first poll it meets is the one in `DSYTRS`.
  StopAfter stop(1);
  DSYTRS(4, a, 4, ipiv, b, info);
  EXPECT_EQ(info, kStopStatus);
}

} // namespace
} // namespace common
