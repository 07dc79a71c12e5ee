// Conversions of the working port matrix against the double-precision members and fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/blocks/linear_blocks.h"
#include "engine/network/conv_s.h"
#include "engine/network/conv_yza.h"
#include "engine/network/testing/test_oracle.h"
#include "engine/network/two_port_conv.h"

namespace qjeng {
namespace {

using CplxF = std::complex<float>;

// Narrows the values to single precision and fills only the first n rows, columns and references.
// Anything beyond n keeps what an earlier case left, and z may be longer than n but not shorter.
void load(const Mat23 &m, int n, const std::vector<Cplx> &z) {
  auto &w = twoPortWork();
  w.N = n;
  for (int i = 1; i <= n; ++i) {
    w.z[static_cast<size_t>(i - 1)] = CplxF(z[static_cast<size_t>(i - 1)]);
    for (int j = 1; j <= n; ++j)
      w.at(i, j) = CplxF(m(i, j));
  }
}

Mat23 held(int n) {
  Mat23 m;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      m(i, j) = Cplx(twoPortWork().at(i, j));
  return m;
}

Mat23 chain(Cplx a, Cplx b, Cplx c, Cplx d) {
  Mat23 m;
  m(1, 1) = a;
  m(1, 2) = b;
  m(2, 1) = c;
  m(2, 2) = d;
  return m;
}

TEST(TwoPortWork, ConversionsAgreeWithTheDoublePrecisionMembers) {
  // One seeded generator feeds both loops, so changing the draws of the first also changes the
  // chain matrices of the second.
  std::mt19937 rng(127);
  for (int n = 1; n <= 4; ++n) {
    const Mat23 y = oracle::randomDominant(rng, n, 0.02);
    // The negative real part at port 2 takes part from n = 2 on.
    const std::vector<Cplx> zr{Cplx(50.0, 5.0), Cplx(-35.0, 0.0), Cplx(75.0, -8.0), Cplx(60.0, 0.0)};
    load(y, n, zr);
    YTOS();
    Mat23 s = y;
    int32_t order = n;
    YTOS_MCV(order, kMatDim, s, zr);
    EXPECT_LT(oracle::relDiff(held(n), s, n), 1e-5) << n;
    // YTOS has replaced the admittances in the shared matrix by its result, so they are loaded
    // again.
    load(y, n, zr);
    YTOZ();
    Mat23 z = y;
    InvYZ(n, kMatDim, z);
    EXPECT_LT(oracle::relDiff(held(n), z, n), 1e-5) << n;
  }
  for (int trial = 0; trial < 4; ++trial) {
    Mat23 a = oracle::randomDominant(rng, 2, 1.0);
    // The four trials cover each sign pair of the reference resistances: +50/+40, +50/-40,
    // -50/+40, -50/-40.
    const std::vector<Cplx> zr{Cplx(trial < 2 ? 50.0 : -50.0, 3.0),
                               Cplx(trial % 2 == 0 ? 40.0 : -40.0, -2.0)};
    load(a, 2, zr);
    ABCDTS();
    // Overwrites a with the expected result, so the load has to come first.
    dATOS_MCV(kMatDim, a, zr);
    EXPECT_LT(oracle::relDiff(held(2), a, 2), 1e-5) << trial;
  }
}

TEST(TwoPortWork, ChainFixtures) {
  load(chain(1.0, 0.0, 0.0, 1.0), 2, {50.0, 50.0});
  ABCDTS();
  EXPECT_EQ(held(2)(1, 1), Cplx(0.0));
  EXPECT_EQ(held(2)(2, 2), Cplx(0.0));
  EXPECT_NEAR(std::abs(held(2)(1, 2) - 1.0), 0.0, 1e-6);
  EXPECT_NEAR(std::abs(held(2)(2, 1) - 1.0), 0.0, 1e-6);
  // A series impedance whose reflection is 9e-7 is stored as 0; 1.1e-6 stays.
  for (double z : {9e-5, 1.1e-4}) {
    load(chain(1.0, z, 0.0, 1.0), 2, {50.0, 50.0});
    ABCDTS();
    // A series z between 50 ohm references reflects z / (z + 100), so z = 1e-4 marks the 1e-6
    // limit.
    EXPECT_EQ(held(2)(1, 1).real() == 0.0, z < 1e-4) << z;
  }
  // B is 0 here as in noB below, yet this matrix converts, with 1e16 as the stored element, while
  // noB is refused.
  load(chain(-1.0, 0.0, 0.0, -1.0), 2, {50.0, 50.0});
  ABCDTY();
  EXPECT_EQ(twoPortWork().m[1], CplxF(1e16f, 0.0f));

  const Mat23 noB = chain(2.0, 0.0, 0.5, 1.0);
  load(noB, 2, {50.0, 50.0});
  const auto out = oracle::outcomeOf([&] { ABCDTY(); });
  EXPECT_NE(out.texts.find("<ABCDTY>"), std::string::npos);
  EXPECT_EQ(common::errorWords().status, 302);
  EXPECT_EQ(common::errorWords().detail, 1);
  // Exact equality works because 2, 0.5 and 1 survive the narrowing to float unchanged.
  EXPECT_EQ(oracle::relDiff(held(2), noB, 2), 0.0);
}

TEST(TwoPortWork, NPortRefusals) {
  for (int n : {0, 5}) {
    // Set directly, since load would read five references and fill the matrix for a count meant to
    // be refused.
    twoPortWork().N = n;
    twoPortWork().m[0] = CplxF(3.0f);
    YTOZ();
    EXPECT_EQ(common::errorWords().status, 308);
    EXPECT_EQ(common::errorWords().detail, 1);
    EXPECT_EQ(twoPortWork().m[0], CplxF(3.0f));
  }
  Mat23 zero;
  load(zero, 1, {50.0});
  const auto out = oracle::outcomeOf([&] { YTOZ(); });
  EXPECT_NE(out.texts.find("<YTOZ>"), std::string::npos);
  EXPECT_EQ(common::errorWords().status, 308);
  EXPECT_EQ(common::errorWords().detail, 2);
  // A reflection below 1e-7 is stored as 0 (6e-8, away from the single-precision rounding of y).
  const double s = 6e-8;
  Mat23 y;
  // Solves s = (1 - 50y) / (1 + 50y) for y.
  y(1, 1) = (1.0 - s) / (50.0 * (1.0 + s));
  load(y, 1, {50.0});
  YTOS();
  EXPECT_EQ(twoPortWork().m[0], CplxF(0.0f));
  // The working matrix outlives the test, so the port count does not stay at 1.
  twoPortWork().N = 2;
}

} // namespace
} // namespace qjeng
