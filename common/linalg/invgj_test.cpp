#include "common/linalg/invgj.h"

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
using testing::randomReal;

TEST(InvGJ, ProductWithTheInverseIsTheIdentityAndMatchesLapack) {
  for (int32_t n = 1; n <= 8; ++n) {
    const int32_t ld = n + 2;
    auto a = randomComplex(n, ld, 100u + n, 2.0);
    const auto a0 = a;
    std::vector<Cplx> b(a.size());
    int32_t status = -7;
    ZInvGJ(a, b, ld, n, status);
    ASSERT_EQ(status, 0) << n;
    std::vector<Cplx> ref(static_cast<size_t>(n) * n);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i)
        ref[i + j * n] = a0[i + j * ld];
    std::vector<int> ipiv(n);
    std::vector<Cplx> work(64 * n);
    int info = 0, lwork = 64 * n;
    zgetrf_(&n, &n, ref.data(), &n, ipiv.data(), &info);
    zgetri_(&n, ref.data(), &n, ipiv.data(), work.data(), &lwork, &info);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) {
        Cplx s = 0.0;
        for (int32_t k = 0; k < n; ++k)
          s += a0[i + k * ld] * b[k + j * ld];
        EXPECT_NEAR(std::abs(s - (i == j ? 1.0 : 0.0)), 0.0, 1e-12) << n;
        EXPECT_NEAR(std::abs(b[i + j * ld] - ref[i + j * n]), 0.0, 1e-12 * (1 + std::abs(ref[i + j * n])));
      }

    auto d = randomReal(n, ld, 300u + n, 2.0);
    const auto d0 = d;
    std::vector<double> db(d.size());
    DInvGJ(d, db, ld, n, status);
    ASSERT_EQ(status, 0);
    std::vector<double> dref(static_cast<size_t>(n) * n);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i)
        dref[i + j * n] = d0[i + j * ld];
    std::vector<double> dwork(64 * n);
    dgetrf_(&n, &n, dref.data(), &n, ipiv.data(), &info);
    dgetri_(&n, dref.data(), &n, ipiv.data(), dwork.data(), &lwork, &info);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (int32_t k = 0; k < n; ++k)
          s += d0[i + k * ld] * db[k + j * ld];
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
        EXPECT_NEAR(db[i + j * ld], dref[i + j * n], 1e-12 * (1 + std::abs(dref[i + j * n])));
      }
  }
}

TEST(InvGJ, AbsoluteThresholdsOfTheSmallOrders) {
  struct Case {
    std::vector<Cplx> a;
    int32_t n;
    int32_t status;
  };
  const double t = 1e-12;
  // 3 x 3 diagonal with det 1e-35 = (1e-11)(1e-12)(1e-12): above 1e-36, inverted.
  const std::vector<Cplx> diag3{1e-11, 0, 0, 0, 1e-12, 0, 0, 0, 1e-12};
  for (const Case &c : {Case{{Cplx(1e-13, 0)}, 1, 1}, Case{{Cplx(2, 0)}, 1, 0},
                        Case{{Cplx(t, 0), 0, 0, Cplx(t / 10, 0)}, 2, 1}, Case{diag3, 3, 0}}) {
    auto a = c.a;
    std::vector<Cplx> b(a.size(), Cplx(-9, -9));
    int32_t status = -1;
    ZInvGJ(a, b, c.n, c.n, status);
    EXPECT_EQ(status, c.status) << c.n;
    EXPECT_EQ(a, c.a); // orders 1-3 leave A unchanged
    if (c.status == 1)
      EXPECT_EQ(b[0], Cplx(-9, -9));
    else
      EXPECT_NEAR(std::abs(b[0] * c.a[0] - 1.0), 0.0, 1e-12);
  }
}

TEST(InvGJ, GaussJordanSingularPermutationAndEmpty) {
  std::vector<double> a(16, 1.0), b(16, 0.0);
  for (int32_t i = 0; i < 4; ++i)
    a[i] = 0.0; // first column zero
  int32_t status = 0;
  DInvGJ(a, b, 4, 4, status);
  EXPECT_EQ(status, 1);

  // Permutation 1->3, 2->1, 3->4, 4->2: its inverse is its transpose, exactly.
  std::vector<Cplx> p(16, 0.0), q(16);
  const int32_t to[4] = {2, 0, 3, 1};
  for (int32_t j = 0; j < 4; ++j)
    p[to[j] + 4 * j] = 1.0;
  ZInvGJ(p, q, 4, 4, status);
  ASSERT_EQ(status, 0);
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 4; ++i)
      EXPECT_EQ(q[i + 4 * j], Cplx(to[i] == j ? 1.0 : 0.0)) << i << "," << j;

  std::vector<double> none;
  status = 5;
  DInvGJ(none, none, 1, 0, status);
  EXPECT_EQ(status, 0);
}

TEST(InvGJ, StopBeforeTheFirstPivotAndNoPollForSmallOrders) {
  MessageCapture capture;
  for (int32_t n : {1, 2, 3, 4}) {
    auto a = randomReal(n, n, 9u, 3.0);
    std::vector<double> b(a.size());
    StopAfter stop(1);
    int32_t status = 0;
    DInvGJ(a, b, n, n, status);
    EXPECT_EQ(status, n == 4 ? kStopStatus : 0) << n;
    EXPECT_EQ(stop.calls(), n == 4 ? 1 : 0);
  }
  auto a = randomComplex(6, 6, 5u, 3.0);
  std::vector<Cplx> b(a.size());
  StopAfter stop(3);
  int32_t status = 0;
  ZInvGJ(a, b, 6, 6, status);
  EXPECT_EQ(status, kStopStatus);
  EXPECT_TRUE(capture.records().empty());
}

TEST(InvGJ, TransposeInPlace) {
  std::vector<double> a{1, 2, 9, 3, 4, 9}; // 2 x 2 with leading dimension 3
  DTransp(a, 2, 3);
  EXPECT_EQ(a, (std::vector<double>{1, 3, 9, 2, 4, 9}));
}

} // namespace
} // namespace common
