#include "common/linalg/cplxdet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/linalg/numeric_test_lapack.h"

namespace common {
namespace {

using Cplx = std::complex<double>;
using testing::lapackDet;
using testing::randomComplex;

Cplx detInPlace(std::vector<Cplx> a, int32_t n, int32_t ld) {
  std::vector<double> scale(n);
  std::vector<int32_t> piv(n);
  Cplx det;
  CplxDet(a, n, ld, scale, piv, det);
  return det;
}

Cplx detOnCopy(const std::vector<Cplx> &a, int32_t n, int32_t ld) {
  std::vector<int32_t> piv(n);
  std::vector<Cplx> work(static_cast<size_t>(n) * n);
  Cplx det;
  ZDetSmall(a, n, ld, piv, work, det);
  return det;
}

TEST(CplxDet, RandomMatricesAgreeWithLapackThroughBothEntries) {
  for (int32_t n = 1; n <= 12; ++n) {
    const int32_t ld = n + 2;
    const auto a = randomComplex(n, ld, 70u + n);
    const Cplx ref = lapackDet(a, n, ld);
    EXPECT_LT(std::abs(detInPlace(a, n, ld) - ref), 1e-12 * std::abs(ref)) << n;
    const auto copy = a;
    EXPECT_LT(std::abs(detOnCopy(copy, n, ld) - ref), 1e-12 * std::abs(ref)) << n;
    EXPECT_EQ(copy, a);
  }
}

TEST(CplxDet, ExplicitFormulasEqualTheLuPath) {
  // Orders 1-3 embedded as the leading block of a 4 x 4 matrix with a unit tail: same determinant.
  for (int32_t n = 1; n <= 3; ++n) {
    const auto a = randomComplex(n, n, 90u + n);
    std::vector<Cplx> big(16, 0.0);
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 0; i < 4; ++i)
        big[i + 4 * j] = (i < n && j < n) ? a[i + n * j] : Cplx(i == j ? 1.0 : 0.0);
    const Cplx small = detInPlace(a, n, n);
    EXPECT_LT(std::abs(small - detInPlace(big, 4, 4)), 1e-13 * std::abs(small)) << n;
  }
}

TEST(CplxDet, TriangularPermutationAndZeroColumn) {
  const int32_t n = 5;
  std::vector<Cplx> tri(n * n, 0.0);
  Cplx product = 1.0;
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i <= j; ++i) {
      tri[i + n * j] = i == j ? Cplx(j + 1.0, 0.5) : Cplx(7.0, -3.0);
      if (i == j)
        product *= tri[i + n * j];
    }
  EXPECT_EQ(detOnCopy(tri, n, n), product);

  // An odd permutation (one 2-cycle and one 3-cycle): -1.
  std::vector<Cplx> perm(n * n, 0.0);
  const int32_t to[n] = {1, 0, 3, 4, 2};
  for (int32_t j = 0; j < n; ++j)
    perm[to[j] + n * j] = 1.0;
  EXPECT_EQ(detInPlace(perm, n, n), Cplx(-1.0, 0.0));

  auto zero = randomComplex(n, n, 4u);
  for (int32_t i = 0; i < n; ++i)
    zero[i + n * 2] = 0.0;
  EXPECT_EQ(detInPlace(zero, n, n), Cplx(0.0, 0.0));
  EXPECT_EQ(detOnCopy(zero, n, n), Cplx(0.0, 0.0));

  auto bad = randomComplex(n, n, 4u);
  bad[7] = Cplx(NAN, 0.0);
  EXPECT_TRUE(std::isnan(detInPlace(bad, n, n).real()));
}

} // namespace
} // namespace common
