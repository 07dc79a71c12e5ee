// Element microstrip models against the static microstrip model, the covered branch, magnetic
// substrates and the loss at very low frequency.
#include <cmath>

#include <gtest/gtest.h>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/microstrip.h"
#include "linephys/microstrip_element.h"

namespace {

using namespace linephys;

// Compares the element routines TS_Mstrip and MsElm with the static model and with each other,
// then drives MsElm through magnetic substrates and loss. Both the error words and the current
// element are shared state, so they are reset before each test; the element is reset afterwards as
// well, leaving nothing for tests that follow.
class MsElement : public ::testing::Test {
protected:
  void SetUp() override {
    common::errorWords() = {};
    common::ResetCurrentElement();
  }
  void TearDown() override { common::ResetCurrentElement(); }
};

TEST_F(MsElement, StaticLimitIsTheHammerstadJensenModel) {
  // W/H = 1, t = 0, no cover: Z0 = Z01Ms(1)/sqrt(ee), ee from the static permittivity model.
  double z = 0.0, ee = 0.0;
  // TS_Mstrip takes 0.635 where MsElm below takes 0.635e-3 for the same strip, so the two differ
  // in length unit by a factor of 1000.
  TS_Mstrip(0.635, 0.635, 0.0, 1000.0, 10.0, 1.0, z, ee);
  double q = 0.0, eeStatic = 0.0;
  // A normalised cover height of 100 is beyond the point where EffMs drops its cover factor.
  EffMs(1.0, 100.0, 0.0, 10.0, q, eeStatic);
  EXPECT_NEAR(ee, eeStatic, 1e-9);
  EXPECT_NEAR(z, Z01Ms(1.0) / std::sqrt(eeStatic), 1e-9);
  EXPECT_NEAR(z, 48.86, 0.002 * 48.86);
  EXPECT_NEAR(ee, 6.705, 0.002 * 6.705);

  MsElmResult r;
  MsElm(1.0, 0.635e-3, 0.635e-3, 10.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 0.0, r);
  EXPECT_NEAR(r.Z0, z, 1e-9);
  EXPECT_NEAR(r.ee, ee, 1e-9);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
}

TEST_F(MsElement, CoverAtTheSubstrateIsTheTwoPlaneLine) {
  double z = 0.0, ee = 0.0, zs = 0.0, ees = 0.0;
  TS_Mstrip(0.5, 0.635, 0.0, 0.635, 2.2, 1.0, z, ee);
  // Must succeed before the comparison, as zs and ees are the reference values.
  ASSERT_EQ(ZEfSech(0.5 / 0.635, 1.0, 2.2, zs, ees), 0);
  EXPECT_NEAR(z, zs, 1e-6 * zs);
  EXPECT_NEAR(ee, ees, 1e-6 * ees);
}

TEST_F(MsElement, DispersionRaisesPermittivity) {
  double z0 = 0.0, ee0 = 0.0, z = 0.0, ee = 0.0;
  TS_Mstrip(0.6, 0.635, 0.005, 1000.0, 9.8, 1.0, z0, ee0);
  TS_Mstrip(0.6, 0.635, 0.005, 1000.0, 9.8, 20e9, z, ee);
  EXPECT_GT(ee, ee0);
  EXPECT_LT(ee, 9.8);
  double bad = 0.0;
  // The width ratio is 100 / 0.635 = 157, which is refused.
  TS_Mstrip(100.0, 0.635, 0.0, 1000.0, 9.8, 1.0, bad, bad);
  EXPECT_EQ(common::errorWords().code, common::msgkey::kMsElmWidthRatio);
}

TEST_F(MsElement, MagneticSubstrate) {
  MsElmResult r;
  MsElm(1e9, 0.5e-3, 0.635e-3, 13.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 0.0, r);
  const double plainZ = r.Z0;
  // Demagnetised ferrite, 1000 gauss: mu < 1 lowers the impedance.
  MsElm(10e9, 0.5e-3, 0.635e-3, 13.0, 1.0, 0.0, 0.0, 1000.0, 0.0, 0.0, 0, 0.0, r);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_LT(r.Z0, plainZ * 1.01);
  // Remanence equal to saturation proceeds.
  MsElm(10e9, 0.5e-3, 0.635e-3, 13.0, 1.0, 0.0, 0.0, 1000.0, 1000.0, 0.0, 0, 0.0, r);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
  // Below 2.8 MHz per gauss: refused, flag 1, outputs zero.
  MsElm(1e9, 0.5e-3, 0.635e-3, 13.0, 1.0, 0.0, 0.0, 1000.0, 0.0, 0.0, 0, 0.0, r);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(common::errorWords().code, common::msgkey::kMsElmGyroLimit);
  EXPECT_EQ(r.Z0, 0.0);
  common::errorWords() = {};
  // For 500 gauss the limit is 1.4 GHz, so 20 GHz is well clear and only the remanence of 800
  // above the saturation can cause the refusal.
  MsElm(20e9, 0.5e-3, 0.635e-3, 13.0, 1.0, 0.0, 0.0, 500.0, 800.0, 0.0, 0, 0.0, r);
  EXPECT_EQ(common::errorWords().code, common::msgkey::kMsElmRemanence);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
}

TEST_F(MsElement, LowFrequencyLossDoesNotDependOnTheLastCall) {
  MsElmResult r;
  MsElm(1e9, 0.6e-3, 0.635e-3, 9.8, 1.0, 5e-6, 1e-3, 0.0, 0.0, 0.0, 1, 0.02, r);
  EXPECT_GT(r.alphaD, 0.0);
  EXPECT_GT(r.alpha, r.alphaD);
  // Reuses the result that holds a positive alphaD, so a call that left the field unwritten would
  // fail.
  MsElm(1e4, 0.6e-3, 0.635e-3, 9.8, 1.0, 5e-6, 1e-3, 0.0, 0.0, 0.0, 0, 0.0, r);
  EXPECT_EQ(r.alphaD, 0.0);
}

} // namespace
