// The generic single-line driver on substrate records of the compiled circuit: electrical
// length of a stripline, the kinds each program accepts, the section limits, the blend with the
// low-frequency microstrip line, cover and offset equivalences and the enclosed strip.
#include <cmath>
#include <complex>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/driver/line_driver.h"
#include "linephys/line_model_block.h"
#include "linephys/microstrip.h"
#include "linephys/substrate.h"

namespace {

namespace key = common::msgkey;
using namespace linephys;

constexpr double kC = 299792512.0;

class KezOneTest : public ::testing::Test {
protected:
  void SetUp() override {
    common::errorWords() = {};
    common::ResetCurrentElement();
    lineMod() = LineMod{};
    SetKezOneMode(KezOneMode::kLineProgram);
    setFrequency(1e9);
  }
  void TearDown() override { SetKezOneMode(KezOneMode::kEngine); }

  static void setFrequency(double f) {
    common::CurrentElement &ce = common::currentElement();
    ce.ElmFreqD = f;
    ce.ElmFreq = static_cast<float>(f);
    ce.ElmOmega = 2.0 * common::kPi * f;
  }
  static int32_t code() { return common::errorWords().code; }
  static int32_t flag() { return common::errorWords().ErrFlag; }

  std::vector<float> words = std::vector<float>(kEngineCircuitWords, 0.0F);
  int32_t put(int32_t at, std::initializer_list<float> values) {
    for (float v : values)
      words[static_cast<size_t>(at++ - 1)] = v;
    return at;
  }
  // Stripline (kind 2) or offset stripline (kind 7: offset o) without metal, at position 1.
  void stripline(float kind, float b, float er, float o = 0.0F) {
    int32_t p = put(1, {kind, 0.0F, b, 0.0F, er});
    if (kind == 7.0F)
      p = put(p, {0.0F, o});
    put(p, {0.0F, 0.0F, 0.0F, 0, 0, 0, 0, 0, 0, 0});
  }
  // Microstrip (kind 1): height h, cover hc (raw, 0 = none) and no metal.
  void microstrip(float h, float er, float hc) {
    int32_t p = put(1, {1.0F, 0.0F, h, 0.0F, er, hc, 0.0F, 0.001F});
    put(p, {0.0F, 0, 0, 0, 0, 0, 0, 0.0F, 0.0F, 0.0F, 0});
  }
  // Suspended strip (kind 3): sheet h, air above and below, box width (raw).
  void suspended(float h, float er, float upper, float lower, float box) {
    int32_t p = put(1, {3.0F, 0.0F, h, 0.0F, er, upper, lower, box, 0.0F, 0.0F});
    put(p, {0.0F, 0, 0, 0, 0, 0, 0, 0});
  }
  static LineMod &oneSection(double w, int n = 1) {
    LineMod &lm = lineMod();
    lm.subPos = 1;
    lm.nSections = n;
    for (int i = 0; i < n; ++i) {
      lm.sec[static_cast<std::size_t>(i)].w = w;
      lm.sec[static_cast<std::size_t>(i)].L = 0.01;
    }
    return lm;
  }
};

TEST_F(KezOneTest, StriplineElectricalLengthAndPhaseConstant) {
  stripline(2.0F, 0.002F, 4.0F);
  LineMod &lm = oneSection(0.0008);
  lm.elecLenFlag = 1;
  lm.sec[0].E = 90.0;
  lm.sec[0].F = 1e9;
  KezOne(words);
  ASSERT_EQ(flag(), 0);
  EXPECT_NEAR(lm.sec[0].L, 0.037474, 1e-6);
  EXPECT_DOUBLE_EQ(lm.sec[0].L, 90.0 * kC / (2.0 * 1e9 * 360.0));
  EXPECT_EQ(lm.sec[0].ee, static_cast<double>(4.0F));
  EXPECT_DOUBLE_EQ(lm.sec[0].beta, std::sqrt(lm.sec[0].ee) * common::currentElement().ElmOmega / kC);
  EXPECT_EQ(lm.variant, 2);
  // Not microstrip: no blend.
  EXPECT_EQ(lm.sec[0].Zc, std::complex<double>(lm.sec[0].Z0, 0.0));
}

TEST_F(KezOneTest, KindsEachProgramTakes) {
  struct Case {
    KezOneMode mode;
    float kind;
    int32_t key;
  };
  const Case cases[] = {{KezOneMode::kEngine, 3.0F, key::kKezOneEngineKind},
                        {KezOneMode::kEngine, 8.0F, key::kKezOneKind},
                        {KezOneMode::kEngine, 0.0F, key::kKezOneEngineKind},
                        {KezOneMode::kLineProgram, 8.0F, key::kKezOneKind},
                        {KezOneMode::kLineProgram, 1e30F, key::kKezOneKind}};
  for (const Case &c : cases) {
    common::errorWords() = {};
    SetKezOneMode(c.mode);
    stripline(2.0F, 0.002F, 4.0F);
    words[0] = c.kind;
    oneSection(0.0008);
    KezOne(words);
    EXPECT_EQ(flag(), 1) << c.kind;
    EXPECT_EQ(code(), c.key) << c.kind;
    EXPECT_EQ(common::currentElement().ElmErr, c.key) << c.kind;
  }
}

TEST_F(KezOneTest, SectionCountOutsideOneToFourWritesNothing) {
  stripline(2.0F, 0.002F, 4.0F);
  for (int n : {0, 5}) {
    common::errorWords() = {};
    LineMod &lm = oneSection(0.0008, 4);
    lm.nSections = n;
    lm.sec[0].Z0 = -3.0;
    KezOne(words);
    EXPECT_EQ(code(), key::kKezOneSections) << n;
    EXPECT_EQ(lm.sec[0].Z0, -3.0) << n;
  }
}

TEST_F(KezOneTest, ErrorInSectionThreeKeepsTheFirstTwo) {
  microstrip(0.000635F, 9.8F, 0.0F);
  LineMod &lm = oneSection(0.0006, 4);
  lm.sec[2].w = 0.2; // w/h above 100
  KezOne(words);
  EXPECT_EQ(code(), key::kMsElmWidthRatio);
  EXPECT_GT(lm.sec[0].Z0, 0.0);
  EXPECT_GT(lm.sec[1].Z0, 0.0);
  EXPECT_EQ(lm.sec[3].Z0, 0.0);
}

TEST_F(KezOneTest, MicrostripBlendsTheLowFrequencyLine) {
  microstrip(0.000635F, 9.8F, 0.0F);
  LineMod &lm = oneSection(0.0006);
  setFrequency(0.0);
  KezOne(words);
  ASSERT_EQ(flag(), 0);
  std::complex<double> Zc, gamma;
  double q = -1;
  LowFreqKez(0.0006, static_cast<double>(0.000635F), 41.0 * static_cast<double>(0.000635F), 0.0,
             static_cast<double>(9.8F), 0.0, static_cast<double>(0.001F), 0.0, Zc, gamma, q);
  EXPECT_EQ(q, 0.0);
  EXPECT_EQ(lm.sec[0].Zc, Zc);
  EXPECT_EQ(lm.sec[0].gammaL, lm.sec[0].L * gamma);
  // Without losses a line at 0 Hz has no propagation.
  LowFreqKez(0.0006, 0.000635, 41 * 0.000635, 0.0, 9.8, 0.0, 0.0, 0.0, Zc, gamma, q);
  EXPECT_EQ(gamma, std::complex<double>());
  // High up the blend is the high-frequency model; at 1 GHz the low-frequency line agrees with
  // the static impedance within a few percent.
  LowFreqKez(0.0006, 0.000635, 41 * 0.000635, 0.0, 9.8, 0.0, 0.0, 1e9, Zc, gamma, q);
  double qq = 0, ee = 0;
  EffMs(0.0006 / 0.000635, 41.0, 0.0, 9.8, qq, ee);
  const double z0 = Z01Ms(0.0006 / 0.000635) / std::sqrt(ee);
  EXPECT_NEAR(Zc.real(), z0, 0.05 * z0);
  EXPECT_NEAR(gamma.imag() / (2 * common::kPi * 1e9 / kC), std::sqrt(ee), 0.05 * std::sqrt(ee));
}

TEST_F(KezOneTest, CoverAtZeroIsACoverAtFortyOneHeights) {
  microstrip(0.000635F, 9.8F, 0.0F);
  LineMod &lm = oneSection(0.0006);
  KezOne(words);
  const LineSection open = lm.sec[0];
  microstrip(0.000635F, 9.8F, 41.0F * 0.000635F);
  oneSection(0.0006);
  KezOne(words);
  ASSERT_EQ(flag(), 0);
  EXPECT_NEAR(lm.sec[0].Z0, open.Z0, 1e-9 * open.Z0);
  EXPECT_NEAR(lm.sec[0].ee, open.ee, 1e-9 * open.ee);
}

TEST_F(KezOneTest, CentredOffsetStriplineIsStripline) {
  stripline(7.0F, 0.002F, 4.0F, 0.001F);
  LineMod &lm = oneSection(0.0008);
  KezOne(words);
  ASSERT_EQ(flag(), 0);
  const double offset = lm.sec[0].Z0;
  stripline(2.0F, 0.002F, 4.0F);
  oneSection(0.0008);
  KezOne(words);
  EXPECT_EQ(lm.sec[0].Z0, offset);
}

TEST_F(KezOneTest, EnclosedStripAndVariantThreeRunInBothModes) {
  suspended(0.000254F, 2.22F, 0.001F, 0.001F, 0.0F);
  LineMod &lm = oneSection(0.001);
  KezOne(words);
  ASSERT_EQ(flag(), 0);
  EXPECT_GT(lm.sec[0].ee, 1.0);
  EXPECT_LT(lm.sec[0].ee, 2.22);
  EXPECT_GT(lm.sec[0].Z0, 50.0);
  // The box narrower than the strip.
  suspended(0.000254F, 2.22F, 0.001F, 0.001F, 0.0005F);
  oneSection(0.001);
  KezOne(words);
  EXPECT_EQ(code(), key::kKezOneBoxWidth);
  for (KezOneMode mode : {KezOneMode::kEngine, KezOneMode::kLineProgram}) {
    common::errorWords() = {};
    SetKezOneMode(mode);
    microstrip(0.000635F, 9.8F, 10.0F * 0.000635F);
    LineMod &m = oneSection(0.0006);
    m.variant = -3;
    m.box1 = m.box2 = 0.01;
    KezOne(words);
    ASSERT_EQ(flag(), 0);
    EXPECT_GT(m.sec[0].ee, 1.0);
    EXPECT_LT(m.sec[0].ee, 9.8);
  }
}

} // namespace
