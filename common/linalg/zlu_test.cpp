#include "common/linalg/zlu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/linalg/numeric_test_lapack.h"
#include "common/msg/message_capture.h"
#include "common/numeric/stop_fake.h"

namespace common {
namespace {

using Cplx = std::complex<double>;
using testing::randomComplex;

double relErr(const std::vector<Cplx> &x, const std::vector<Cplx> &ref) {
  double num = 0.0, den = 0.0;
  for (size_t i = 0; i < ref.size(); ++i) {
    num = std::max(num, std::abs(x[i] - ref[i]));
    den = std::max(den, std::abs(ref[i]));
  }
  return num / den;
}

TEST(ZLu, ModesOneAndTwoAgreeWithLapack) {
  for (int32_t n : {1, 2, 7, 40, 151}) {
    const int32_t lda = n + 1;
    const auto a0 = randomComplex(n, lda, 40u + n, std::sqrt(double(n)) * 2.0);
    auto a = a0;
    std::vector<int32_t> piv(n);
    std::vector<double> scale(n);
    int32_t status = -1;
    ZLuFact(n, a, lda, piv, scale, status);
    ASSERT_EQ(status, 0);
    auto lu = a0;
    std::vector<int> ipiv(n);
    int info = 0, one = 1;
    zgetrf_(&n, &n, lu.data(), &lda, ipiv.data(), &info);
    ASSERT_EQ(info, 0);
    for (int32_t mode : {1, 2}) {
      std::vector<Cplx> b(n);
      for (int32_t i = 0; i < n; ++i)
        b[i] = {std::cos(i * 0.7), std::sin(i * 1.3)};
      auto ref = b;
      zgetrs_(mode == 1 ? "N" : "C", &n, &one, lu.data(), &lda, ipiv.data(), ref.data(), &n, &info, 1);
      ZLuSolve(n, a, lda, piv, b, mode);
      EXPECT_LT(relErr(b, ref), 1e-12) << "n " << n << " mode " << mode;
    }
  }
}

TEST(ZLu, FloorsOfTheZeroMatrixAndOfATinyDiagonal) {
  std::vector<Cplx> a(9, 0.0);
  std::vector<int32_t> piv(3);
  std::vector<double> scale(3);
  int32_t status = 0;
  ZLuFact(3, a, 3, piv, scale, status);
  for (int32_t j = 0; j < 3; ++j)
    for (int32_t i = 0; i < 3; ++i)
      EXPECT_EQ(a[i + 3 * j], i == j ? Cplx(1e-18, 0) : Cplx(0, 0));
  std::vector<Cplx> b{{1, 0}, {0, 2}, {3, 3}};
  ZLuSolve(3, a, 3, piv, b, 1);
  EXPECT_NEAR(std::abs(b[0] - Cplx(1e18, 0)), 0.0, 1e3);
  EXPECT_NEAR(std::abs(b[1] - Cplx(0, 2e18)), 0.0, 1e3);
  EXPECT_NEAR(std::abs(b[2] - Cplx(3e18, 3e18)), 0.0, 1e3);

  std::vector<Cplx> d{{0, 5e-19}};
  std::vector<int32_t> p1(1);
  std::vector<double> s1(1);
  ZLuFact(1, d, 1, p1, s1, status);
  EXPECT_EQ(d[0], Cplx(1e-18, 5e-19));
}

TEST(ZLu, EqualScaledCandidatesKeepTheUpperRow) {
  // Rows (1, 2) and (2, 4) scale to equal first-column ratings 0.5: no exchange.
  std::vector<Cplx> a{{1, 0}, {2, 0}, {2, 0}, {4, 1}};
  std::vector<int32_t> piv(2);
  std::vector<double> scale(2);
  int32_t status = 0;
  ZLuFact(2, a, 2, piv, scale, status);
  EXPECT_EQ(piv[0], 1);
  EXPECT_EQ(piv[1], 2);
  EXPECT_EQ(ZIdAbsMax(3, std::vector<Cplx>{{1, 1}, {2, 0}, {0, -2}}, 1), 1);
  EXPECT_EQ(ZIdAbsMax(0, std::vector<Cplx>{}, 1), 0);
  std::vector<Cplx> many(900, Cplx(1, 0));
  many[412] = {3, 0};
  many[850] = {3, 0};
  EXPECT_EQ(ZScaledPivot(900, many, std::vector<double>(900, 1.0)), 413);
}

TEST(ZLu, ConjugateTransposeOfARealMatrixIsTheTransposedSystem) {
  std::vector<Cplx> a{{4, 0}, {1, 0}, {2, 0}, {3, 0}}; // [[4, 2], [1, 3]]
  std::vector<int32_t> piv(2);
  std::vector<double> scale(2);
  int32_t status = 0;
  ZLuFact(2, a, 2, piv, scale, status);
  std::vector<Cplx> b{{6, 0}, {5, 0}}; // A^T x = b: 4x + y = 6, 2x + 3y = 5 -> x = 1.3, y = 0.8
  ZLuSolve(2, a, 2, piv, b, 2);
  EXPECT_NEAR(b[0].real(), 1.3, 1e-14);
  EXPECT_NEAR(b[1].real(), 0.8, 1e-14);
  std::vector<Cplx> kept{{1, 2}, {3, 4}};
  ZLuSolve(2, a, 2, piv, kept, 3);
  EXPECT_EQ(kept, (std::vector<Cplx>{{1, 2}, {3, 4}}));
}

TEST(ZLu, StopOnEveryPollEndsWith1501Silently) {
  MessageCapture capture;
  const int32_t n = 5;
  for (int32_t k = 1; k <= n + 1; ++k) {
    auto a = randomComplex(n, n, 3u, 4.0);
    std::vector<int32_t> piv(n);
    std::vector<double> scale(n);
    StopAfter stop(k);
    int32_t status = 0;
    ZLuFact(n, a, n, piv, scale, status);
    EXPECT_EQ(status, kStopStatus) << k;
  }
  EXPECT_TRUE(capture.records().empty());
}

} // namespace
} // namespace common
