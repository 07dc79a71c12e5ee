// Y, Z and chain conversions: fixtures with known results and round trips against LAPACK.
#include <gtest/gtest.h>

#include <cmath>

#include "common/msgkeys.h"
#include "engine/network/conv_yza.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

namespace key = common::msgkey;

// Checks the conversions on small fixtures with known answers, on inputs that must fail, and on
// random matrices taken there and back. Fixtures are built and compared entry by entry through two
// small helpers, while random cases are measured against oracle results by relative difference.
// Failure cases compare the error words and the message count as well as the matrix, which has to
// come back unchanged.
Mat23 two(Cplx m11, Cplx m12, Cplx m21, Cplx m22) {
  Mat23 m;
  m(1, 1) = m11;
  m(1, 2) = m12;
  m(2, 1) = m21;
  m(2, 2) = m22;
  return m;
}

void expectTwo(const Mat23 &m, Cplx m11, Cplx m12, Cplx m21, Cplx m22, double tol = 1e-12) {
  EXPECT_NEAR(std::abs(m(1, 1) - m11), 0.0, tol);
  EXPECT_NEAR(std::abs(m(1, 2) - m12), 0.0, tol);
  EXPECT_NEAR(std::abs(m(2, 1) - m21), 0.0, tol);
  EXPECT_NEAR(std::abs(m(2, 2) - m22), 0.0, tol);
}

// Both values lie under the 1e-25 floor. The exact comparison holds because the expected value is
// rounded to single precision first, just as the saturation constant is.
TEST(InvYZ, TinyOnePortSaturatesWithoutError) {
  for (double v : {0.0, 1e-26}) {
    Mat23 w;
    w(1, 1) = v;
    const auto out = oracle::outcomeOf([&] { InvYZ(1, kMatDim, w); });
    EXPECT_EQ(w(1, 1), Cplx(static_cast<double>(1e38f), 0.0));
    EXPECT_EQ(out.flag, 0);
    EXPECT_EQ(out.messages, 0u);
  }
}

TEST(InvYZ, SingularLeavesTheMatrixSilently) {
  std::mt19937 rng(9);
  // Orders 2 and 3 take the closed form and 5 the LU. A zero column, unlike a zero row, passes the
  // row scaling of the LU and is caught only at the second pivot, after the working copy has been
  // partly overwritten.
  for (int32_t n : {2, 3, 5}) {
    Mat23 w = oracle::randomMatrix(rng, n);
    for (int32_t i = 1; i <= n; ++i)
      w(i, 2) = 0.0;
    const Mat23 before = w;
    const auto out = oracle::outcomeOf([&] { InvYZ(n, kMatDim, w); });
    EXPECT_EQ(out.flag, 1) << n;
    EXPECT_EQ(out.code, key::kInvYZSingular);
    EXPECT_EQ(out.messages, 0u);
    EXPECT_EQ(oracle::relDiff(w, before, n), 0.0) << n;
  }
}

// The orders run across the change from closed form to LU between 3 and 4. The second inversion
// works on the rounded result of the first, hence its wider bound.
TEST(InvYZ, RoundTripsForEveryOrder) {
  std::mt19937 rng(3);
  for (int32_t n = 1; n <= 8; ++n) {
    const Mat23 y = oracle::randomDominant(rng, n, 0.02);
    Mat23 w = y;
    InvYZ(n, kMatDim, w);
    EXPECT_LT(oracle::relDiff(w, oracle::inverse(y, n), n), 1e-12) << n;
    InvYZ(n, kMatDim, w);
    EXPECT_LT(oracle::relDiff(w, y, n), 1e-10) << n;
  }
}

TEST(DYTOA, SeriesAdmittanceAndMissingTransmission) {
  const Cplx y(0.02, -0.01);
  Mat23 w = two(y, -y, -y, y);
  DYTOA_MCV(kMatDim, w);
  // Here 1 / y is 40 + 20i.
  expectTwo(w, 1.0, 1.0 / y, 0.0, 1.0);

  common::MessageCapture capture;
  // The code is cleared once, before the loop, so the first pass reports and the second finds the
  // code standing. ErrFlag is cleared in each pass to show that the silent path sets it too.
  common::errorWords().code = 0;
  for (int pass = 0; pass < 2; ++pass) {
    Mat23 cut = two(y, 0.5, 0.0, y);
    common::errorWords().ErrFlag = 0;
    DYTOA_MCV(kMatDim, cut);
    EXPECT_EQ(common::errorWords().ErrFlag, kFlagYToChain);
    EXPECT_EQ(common::errorWords().code, key::kYToChainSingular);
    expectTwo(cut, y, 0.5, 0.0, y, 0.0);
  }
  common::msg_flush();
  EXPECT_EQ(capture.records().size(), 1u);
}

TEST(DATOY, ShuntGivesThePortReducedForm) {
  const Cplx y(0.01, 0.03);
  Mat23 w = two(1.0, 0.0, y, 1.0);
  int32_t kind = kKindY;
  DATOY_MCV(kMatDim, w, kind);
  expectTwo(w, y, -1.0, 1.0, Cplx(1.0, 1.0));
  EXPECT_EQ(kind, kKindPortReduced);

  // With A zero as well as B, neither Y nor the port-reduced form can be built.
  Mat23 none = two(0.0, 0.0, y, 1.0);
  const auto out = oracle::outcomeOf([&] { DATOY_MCV(kMatDim, none, kind); });
  EXPECT_EQ(out.code, key::kChainToYSingular);
  EXPECT_EQ(out.flag, 1);
  expectTwo(none, 0.0, 0.0, y, 1.0, 0.0);
}

TEST(ChainDet, RealPartSnapsToOneOnlyAboveOne) {
  // det = 3 with AD + BC = 3e7 + 3; det = 0.5 with a large sum keeps 0.5.
  EXPECT_EQ(ChainDet(1.5e7 + 3.0, 1.5e7, 1.0, 1.0).real(), 1.0);
  EXPECT_EQ(ChainDet(1.5e7 + 0.5, 1.5e7, 1.0, 1.0).real(), 0.5);
  // AD is 3 + (1000 + 1e-9)i and BC is 1000i. The imaginary remainder of about 1e-9 is under its
  // limit of 2e-4 and is dropped, while the real part 3 is far above its limit of 3e-7 and stays.
  const Cplx det = ChainDet(Cplx(3.0, 1e3 + 1e-9), 1.0, Cplx(0.0, 1e3), 1.0);
  EXPECT_EQ(det.imag(), 0.0);
  EXPECT_NEAR(det.real(), 3.0, 1e-12);
}

TEST(ChainMembers, FailuresKeepTheMatrix) {
  struct Case {
    const char *name;
    void (*call)(Mat23 &);
    Mat23 w;
    int32_t key, flag;
  };
  // The zero at (2, 1) is the divisor of both members: Z21 in one, C in the other.
  const Case cases[] = {
      {"dZTOA", [](Mat23 &w) { dZTOA_MCV(kMatDim, w); }, two(1.0, 2.0, 0.0, 3.0), key::kZToChainSingular, 1},
      {"ATOZ", [](Mat23 &w) { ATOZ_MCV(kMatDim, w); }, two(1.0, 2.0, 0.0, 3.0), key::kChainToZSingular,
       kFlagChainToZ},
  };
  for (const Case &c : cases) {
    Mat23 w = c.w;
    const auto out = oracle::outcomeOf([&] { c.call(w); });
    EXPECT_EQ(out.code, c.key) << c.name;
    EXPECT_EQ(out.flag, c.flag) << c.name;
    EXPECT_EQ(out.messages, 1u) << c.name;
    EXPECT_EQ(oracle::relDiff(w, c.w, 2), 0.0) << c.name;
  }
}

// Chain parameters from Z by their textbook relation, independently of the members.
Mat23 chainOfZ(const Mat23 &z) {
  // The determinant is formed before the division, whereas dZTOA_MCV divides first, so the two
  // agree only to rounding.
  const Cplx det = z(1, 1) * z(2, 2) - z(1, 2) * z(2, 1);
  return two(z(1, 1) / z(2, 1), det / z(2, 1), 1.0 / z(2, 1), z(2, 2) / z(2, 1));
}

TEST(ChainMembers, RoundTripsThroughZAndY) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 20; ++trial) {
    const Mat23 z = oracle::randomMatrix(rng, 2, 50.0);
    const Mat23 a = chainOfZ(z);
    Mat23 w = z;
    dZTOA_MCV(kMatDim, w);
    EXPECT_LT(oracle::relDiff(w, a, 2), 1e-12);
    ATOZ_MCV(kMatDim, w);
    EXPECT_LT(oracle::relDiff(w, z, 2), 1e-10);

    // The inverse of Z describes the same two-port, so its chain matrix must match the same
    // reference a.
    const Mat23 y = oracle::inverse(z, 2);
    w = y;
    DYTOA_MCV(kMatDim, w);
    EXPECT_LT(oracle::relDiff(w, a, 2), 1e-10);
    int32_t kind = kKindY;
    DATOY_MCV(kMatDim, w, kind);
    EXPECT_LT(oracle::relDiff(w, y, 2), 1e-10);
    // B is well above the floor here, so the ordinary branch runs and leaves kind untouched.
    EXPECT_EQ(kind, kKindY);
  }
}

} // namespace
} // namespace qjeng
