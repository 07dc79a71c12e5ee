// Opto-electronic elements: the optical output form, the fibre's loss, delay and band limit, the
// photodiode's transit-time roll-off and the refusals of the sources.
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/opto.h"

#include "engine/elements/testing/elm_fixture.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;

// -y1 as the output form holds it.
Cplx transfer() { return -em().Y(4, 1); }

TEST(Opto, AttenuatorOutputForm) {
  ASSERT_EQ(eval({"oatt", 1, {1, 2, 3, 4}, 1e9, {3}}), 0);
  EXPECT_EQ(em().kind, 50);
  EXPECT_EQ(em().nTerm, 4);
  EXPECT_NEAR(transfer().real(), 0.501187, 1e-6);
  EXPECT_EQ(em().Y(4, 3), -em().Y(4, 1));
  EXPECT_EQ(em().Y(4, 2), Cplx(1.0));
  EXPECT_EQ(em().Y(2, 4), Cplx(-1.0));
  EXPECT_EQ(em().Y(4, 4), Cplx(1.0, 1.0));
  // No input admittance and no noise.
  EXPECT_EQ(em().Y(1, 1), Cplx(0.0));
  EXPECT_EQ(em().C(1, 1), Cplx(0.0));
}

TEST(Opto, FibreLossDelayAndBandLimit) {
  const double f = 1e9;
  // att 0.5 dB/km over 2 km, group index 1.5, no band limit.
  ASSERT_EQ(eval({"fbr", 1, {1, 2, 3, 4}, f, {0.5, 2, 1.5, 0, 1e25, 1, 1}}), 0);
  const double ph = -common::kPi * f * 1.5 * 2000.0 / 1.5e8;
  const Cplx want = std::pow(10.0, -0.1) * Cplx(std::cos(ph), std::sin(ph));
  EXPECT_LT(std::abs(transfer() - want), 1e-12);
  // Zero length: no loss, no delay.
  ASSERT_EQ(eval({"fbr", 1, {1, 2, 3, 4}, f, {0.5, 0, 1.5, 0, 1e25, 1, 1}}), 0);
  EXPECT_LT(std::abs(transfer() - 1.0), 1e-12);
  // At f = 0 a narrow band does not limit.
  ASSERT_EQ(eval({"fbr", 1, {1, 2, 3, 4}, 0.0, {0, 1, 1.5, 0, 1e3, 1, 1}}), 0);
  EXPECT_LT(std::abs(transfer() - 1.0), 1e-12);
  // ft 1 takes the exponent 1 whatever cat says: Be = 1.414 B (lr/l).
  ASSERT_EQ(eval({"fbr", 1, {1, 2, 3, 4}, f, {0, 2, 1.5, 1, 1e9, 1, 3}}), 0);
  const double be = 1.414e9 * 0.5;
  EXPECT_NEAR(std::abs(transfer()), std::exp(-0.69315 * (f / be) * (f / be)), 1e-12);
}

TEST(Opto, PhotodiodeRollOff) {
  ASSERT_EQ(eval({"pin", 1, {1, 2, 3, 4}, 50e9, {0.8, 0, 0, 0, 0, 10e-12}}), 0);
  EXPECT_EQ(em().kind, 4);
  EXPECT_NEAR(em().Y(2, 1).real(), -0.509296, 1e-6);
  ASSERT_EQ(eval({"pin", 1, {1, 2, 3, 4}, 50e9, {0.8, 0, 0, 0, 0, 1e-38}}), 0);
  EXPECT_NEAR(em().Y(2, 1).real(), -0.8, 1e-7); // res in single precision
}

TEST(Opto, LedAtLowFrequencyIsTheDcSlope) {
  // idc 10 mA, eff 0.5, rs 2, no capacitances, 300 K: y1 = eff/(Rj + rs).
  ASSERT_EQ(eval({"led", 1, {1, 2, 3, 4}, 1.0, {0.01, 0, 0.5, 2, 0, 0, 0, 0, 0, 300}}), 0);
  const double rj = 0.0001724 * 300 / 0.01;
  EXPECT_NEAR(transfer().real(), 0.5 / (rj + 2.0), 1e-7);
  // A negative temperature follows the ambient.
  ASSERT_EQ(eval({"led", 1, {1, 2, 3, 4}, 1.0, {0.01, 0, 0.5, 2, 0, 0, 0, 0, 0, -1}, 300}), 0);
  EXPECT_NEAR(transfer().real(), 0.5 / (rj + 2.0), 1e-7);
  expectRefused({"led", 1, {1, 2, 3, 4}, 1.0, {0.01, 0, 0.5, 2, 0, 0, 0, 0, 0, 0}}, mk::kModelUndefined);
}

TEST(Opto, LaserDiodeRefusals) {
  // idc vol il eff rs cs rsub lp rp cp csc taup taun go no eps beta gama temp
  std::vector<double> p{0.05, 1e-16, 0,    0.5,   2,    0,     0,    0,   0,  0,
                        0,    2e-12, 2e-9, 1e-12, 1e24, 1e-23, 1e-4, 0.3, 300};
  ASSERT_EQ(eval({"ld", 1, {1, 2, 3, 4}, 1e9, p}), 0);
  EXPECT_EQ(em().kind, 50);
  EXPECT_GT(std::abs(transfer()), 0.0);
  auto below = p;
  below[0] = 1e-9;
  expectRefused({"ld", 1, {1, 2, 3, 4}, 1e9, below}, mk::kLdThreshold);
  auto noTaun = p;
  noTaun[12] = 0;
  expectRefused({"ld", 1, {1, 2, 3, 4}, 1e9, noTaun}, mk::kModelUndefined);
}

} // namespace
} // namespace qjeng::test
