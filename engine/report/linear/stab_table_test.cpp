// Stability circles (S2) and maximum gain (S4): rows by stability case, and the circles against
// the reflection they must produce.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/numeric/constants.h"
#include "engine/core/seams/report.h"
#include "engine/report/linear/lin_common.h"
#include "engine/report/linear/testing/linout_kit.h"
#include "engine/report/linear/testing/seam_doubles.h"

namespace qjeng {
namespace {

using C = std::complex<float>;

// Each test loads an S matrix through start and then calls the table routines. The screen member
// is built before SetUp, so it catches each row they write.
class StabTable : public ::testing::Test {
protected:
  void SetUp() override { start({0, 0, 0, 0}, 1e9f); }
  // The two-port arrives as the conversion's result (the doubles load it).
  void start(std::vector<C> s, float f) {
    // The order matters: reset wipes the request and point words, and clear replaces the whole log
    // including result, so the matrix has to be loaded last.
    kit::reset();
    doubles::log().clear();
    kit::freqs({1e9f});
    kit::point(1, f);
    kit::request(kOutS2, 2, {{50, 0}, {50, 0}}, 2);
    doubles::log().result = std::move(s);
  }
  kit::Screen screen;
};

// S12 = S21 = kR gives |S12 S21| = 0.5.
const float kR = 1.0f / std::sqrt(2.0f);
// Potentially unstable (K 0.993, case 4).
const std::vector<C> kAmp{std::polar(0.5f, -1.0472f), std::polar(0.1f, 0.5236f), std::polar(4.0f, 1.7453f),
                          std::polar(0.6f, -0.6981f)};

// D = 0.04 - 0.5 = -0.46, so |D|^2 = 0.2116 and K = (1.2116 - 0.08) * 0.5 / 0.5 = 1.1316: above 1
// with |D| below 1, hence case 6.
TEST_F(StabTable, UnconditionallyStableShowsMagAndBothMatches) {
  start({C(0.2f), C(kR), C(kR), C(0.2f)}, 1e9f);
  StabCircles out;
  PrStabCir(out);
  ASSERT_EQ(kit::status(), 0);
  TwoPortFigures fig;
  // Reads the working matrix and polar values that PrStabCir left behind, so it has to follow that
  // call.
  TwoPortGain(fig);
  ASSERT_EQ(fig.caseCode, 6);
  EXPECT_FLOAT_EQ(out.gain, fig.mag);
  // The form word is passed by reference to the conversion, so it is set again before the second
  // routine.
  outReq().form = 2;
  screen.lines.clear();
  PrMaxGain();
  const std::string row = screen.lines.back();
  EXPECT_EQ(row.size(), 78u) << row; // MAG, then both coefficients; the MSG column blank
  EXPECT_EQ(row.substr(36, 9), std::string(9, ' ')) << row;
}

TEST_F(StabTable, PotentiallyUnstableShowsMsg) {
  start(kAmp, 4e9f);
  StabCircles out;
  PrStabCir(out);
  TwoPortFigures fig;
  TwoPortGain(fig);
  ASSERT_EQ(fig.caseCode, 4);
  EXPECT_FLOAT_EQ(out.gain, fig.msg);
  outReq().form = 2;
  screen.lines.clear();
  PrMaxGain();
  // MSG is |S21| / |S12| = 4 / 0.1 = 40, or 16.02 dB. It stands in its own column, with the MAG
  // column left blank.
  EXPECT_EQ(screen.lines.back(), "   4.00000    0.993   +              16.02");
}

TEST_F(StabTable, VanishingDenominatorAndZeroFrequency) {
  // |S11|^2 = |D|^2: S22 = 0 and S12 S21 = 0.5 gives |D| = 0.5 = |S11|.
  start({C(0.5f), C(kR), C(kR), C(0)}, 0.0f);
  StabCircles out;
  PrStabCir(out);
  ASSERT_EQ(kit::status(), 0);
  const std::string row = screen.lines.back();
  // Frequency zero is below the small-frequency limit, so the row starts in exponent form.
  EXPECT_EQ(row.substr(0, 10), " 0.000E+00") << row;
  // With q at or next to zero the radius is far too large for F7.3, and the field is filled with
  // asterisks.
  EXPECT_NE(row.find("*******"), std::string::npos) << row;
}

// The same matrix without transmission runs three times: a normal frequency gives a frequency-only
// row, zero frequency sets 706 with detail 1, and form 4 fails in the conversion step before any
// row.
TEST_F(StabTable, ZeroTransmission) {
  start({C(0.5f), C(0), C(0), C(0.5f)}, 2e9f);
  StabCircles out;
  PrStabCir(out);
  EXPECT_EQ(out.noCircle, 1);
  EXPECT_EQ(kit::status(), 0);
  EXPECT_EQ(screen.lines.back(), "   2.00000");
  start({C(0.5f), C(0), C(0), C(0.5f)}, 0.0f);
  PrStabCir(out);
  EXPECT_EQ(kit::status(), 706);
  EXPECT_EQ(kit::detail(), 1);
  start({C(0.5f), C(0), C(0), C(0.5f)}, 2e9f);
  outReq().form = 4;
  PrStabCir(out);
  EXPECT_EQ(kit::status(), 706);
}

TEST_F(StabTable, CirclesBoundTheStableRegion) {
  // The fixed seed makes all 40 trials repeatable.
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> mag(0.05f, 1.3f), ang(-3.1f, 3.1f);
  int32_t checked = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const C s11 = std::polar(mag(rng), ang(rng)), s12 = std::polar(mag(rng), ang(rng));
    const C s21 = std::polar(mag(rng), ang(rng)), s22 = std::polar(mag(rng), ang(rng));
    start({s11, s12, s21, s22}, 1e9f);
    StabCircles out;
    PrStabCir(out);
    // Points on a very large circle lose too many float digits for the 2e-3 tolerance, so such
    // trials are skipped.
    if (out.noCircle != 0 || out.inRad > 50.0f || out.outRad > 50.0f)
      continue;
    ++checked;
    const C inCentre = std::polar(out.inMag, out.inAng * common::kRadPerDegSingle);
    const C outCentre = std::polar(out.outMag, out.outAng * common::kRadPerDegSingle);
    // Nine points, from t = 0 to 5.6 radians.
    for (float t = 0.0f; t < 6.28f; t += 0.7f) {
      const C gs = inCentre + std::polar(out.inRad, t);
      // The source circle is tested at the output port, so S11 and S22 change places in the call.
      // On the circle the reflection seen there has magnitude 1.
      EXPECT_NEAR(std::abs(ReflThru(s22, s12, s21, s11, gs)), 1.0f, 2e-3f) << trial;
      const C gl = outCentre + std::polar(out.outRad, t);
      EXPECT_NEAR(std::abs(ReflThru(s11, s12, s21, s22, gl)), 1.0f, 2e-3f) << trial;
    }
    // Just inside each circle: the region text tells whether that side is stable.
    const C gsIn = inCentre + std::polar(out.inRad * 0.99f, 0.3f);
    // One percent inside the edge, the reflection must be below 1 exactly when the region text is
    // "in ".
    EXPECT_EQ(std::abs(ReflThru(s22, s12, s21, s11, gsIn)) < 1.0f, out.inRegion == "in ") << trial;
    const C glIn = outCentre + std::polar(out.outRad * 0.99f, 0.3f);
    EXPECT_EQ(std::abs(ReflThru(s11, s12, s21, s22, glIn)) < 1.0f, out.outRegion == "in ") << trial;
  }
  // Guards against a pass in which nearly every trial was skipped.
  EXPECT_GT(checked, 20);
}

} // namespace
} // namespace qjeng
