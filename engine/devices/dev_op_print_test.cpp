#include "engine/devices/dev_op_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/numeric/constants.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/testing/report_capture.h"

namespace qjeng {
namespace {

using Lines = std::vector<std::string>;

class DevOpPrint : public ::testing::Test {
protected:
  // The spectrum plan and the harmonic-balance state outlive a test, so they are put back here;
  // otherwise a tone set by one test would change GDS in another.
  void TearDown() override {
    ResetDevEvalBlocks();
    common::spectrumPlan() = common::SpectrumPlan{};
    hbState() = HbState{};
  }

  // Each call captures anew, so the indices are fixed: 0 is the marker, 1 the kind, and for a FET
  // 2 to 5 are the lines starting with G, RI, RG and LG.
  Lines Print(int32_t family) {
    devtest::ReportCapture report;
    PrDevOP(1, family, rec);
    return report.lines();
  }
  void Set(std::initializer_list<std::pair<int32_t, double>> words) {
    for (const auto &[n, v] : words)
      SetWord(rec, n, v);
  }
  // The one-tone plan's first line at f hertz.
  static void FirstLine(double f) {
    common::spectrumPlan().G = 1;
    common::spectrumPlan().mix[1] = {1, 0, 0};
    hbState().toneFreq[0] = f;
  }

  DevParamRec rec;
};

TEST_F(DevOpPrint, DiodeFloorsItsValuesAndSwapsThePackageCapacitances) {
  devOut().junctionCap = 0.0;
  devOut().junctionRes = 2.5;
  devOut().seriesRes = -1.0;
  Set({{51, 1e-9}, {52, 0.3e-12}, {53, 1.0}, {54, -1.0}});
  EXPECT_EQ(Print(1), (Lines{"%%%LinSS 1", "DIOD", "+ CJ=1.000000e-25 RJ=2.500000e+00 RS=1.000000e-18",
                             "+ LP=1.000000e-09 CP=3.000000e-13 CB=-1.000000e+00"}));
  // CB is still -1 and the factor is now 0.5 off 1, so CB takes CP's 0.3e-12 and CP prints as
  // zero.
  Set({{53, 0.5}});
  EXPECT_EQ(Print(1).back(), "+ LP=1.000000e-09 CP=0.000000e+00 CB=3.000000e-13");
  // A positive CB stops the swap even though the factor stays at 0.5.
  Set({{54, 2e-12}});
  EXPECT_EQ(Print(1).back(), "+ LP=1.000000e-09 CP=3.000000e-13 CB=2.000000e-12");
}

TEST_F(DevOpPrint, OtherFamiliesPrintTheMarkerOnly) {
  // 25 is past the last built-in family: its row is null, and PrDevOP returns after the marker.
  for (int32_t f : {13, 14, 4, 9, 18, 19, 24, 25})
    EXPECT_EQ(Print(f), (Lines{"%%%LinSS 1"})) << f;
}

TEST_F(DevOpPrint, FetPrintsItsEquivalentCircuit) {
  DevOut &o = devOut();
  o.gm = 0.05;
  o.cgs = 0.0;
  o.ggs = 1e-6;
  o.ri = 0.0;
  o.cdg = 2e-14;
  o.gdg = -1.0;
  o.gds = 3e-3;
  // dT = 10; area 2; RG = (1 + 10 (0.01 + 0.001 10)) 4 / 2 = 2.4, RD = 3 / 2, RS = 1 / 2.
  Set({{40, 310.0},
       {41, 300.0},
       {35, 2.0},
       {38, 305.0},
       {17, 111.0},
       {52, 0.01},
       {53, 0.001},
       {73, 4.0},
       {74, 3.0},
       {75, 1.0},
       {66, 1e-10},
       {67, 2e-10},
       {68, 3e-10},
       {69, 4e-14},
       {70, 5e-14},
       {71, 6e-14}});
  const Lines want = {"%%%LinSS 1",
                      "FET",
                      "+ G=5.000000e-02 T=3.050000e+02 GGS=1.000000e-06 GDG=1.000000e-18 GDS=3.000000e-03",
                      "+ RI=1.000000e-15 TJ=3.100000e+02 CGS=1.000000e-25 CDG=2.000000e-14 CDS=1.200000e-13",
                      "+ RG=2.400000e+00 RD=1.500000e+00 RS=5.000000e-01 CGE=4.000000e-14 CDE=5.000000e-14",
                      "+ LG=1.000000e-10 LD=2.000000e-10 LS=3.000000e-10"};
  // Word 102 is unset, so family 2 prints unscaled like the others.
  for (int32_t f : {2, 3, 5, 17})
    EXPECT_EQ(Print(f), want) << f;
  // Family 16 prints word 17 as its temperature.
  EXPECT_EQ(Print(16)[2].substr(0, 31), "+ G=5.000000e-02 T=1.110000e+02");
}

// Family 2 with gate model 3 scales RG by area^2 P114^2 and LG by area P114^2.
TEST_F(DevOpPrint, ScaledGateOfFamilyTwo) {
  Set({{40, 300.0}, {41, 300.0}, {35, 2.0}, {73, 4.0}, {66, 1e-9}, {114, 3.0}, {102, 3.0}});
  // 4 / 2 = 2 ohms, times 2^2 3^2 = 36, gives 72.
  EXPECT_EQ(Print(2)[4].substr(0, 17), "+ RG=7.200000e+01");
  EXPECT_EQ(Print(2)[5].substr(0, 17), "+ LG=1.800000e-08");
  EXPECT_EQ(Print(3)[4].substr(0, 17), "+ RG=2.000000e+00") << "other families do not scale";
  Set({{102, 2.0}});
  EXPECT_EQ(Print(2)[4].substr(0, 17), "+ RG=2.000000e+00");
}

// GDS adds the drain dispersion branch, a series R-C (C = P72, R = P76): nothing of it at low
// frequency, 1/R at high frequency.
TEST_F(DevOpPrint, OutputConductanceAddsTheSeriesRcBranch) {
  const double gds = 2e-3, C = 1e-12, R = 50.0;
  devOut().gds = gds;
  Set({{35, 1.0}, {72, C}, {76, R}});
  const auto printedGds = [&](double f) {
    FirstLine(f);
    const std::string line = Print(3)[2];
    return std::strtod(line.substr(line.find("GDS=") + 4).c_str(), nullptr);
  };
  // Seven printed digits round by at most 5e-7 relative, within the 1e-6 allowed.
  EXPECT_NEAR(printedGds(1.0), gds, 1e-6 * gds);
  EXPECT_NEAR(printedGds(1e15), gds + 1.0 / R, 1e-6 * (gds + 1.0 / R));
  const double f = 1.0 / (2.0 * common::kPi * R * C); // the corner: |Y| = 1 / (R sqrt 2)
  const double corner = gds + 1.0 / (R * std::sqrt(2.0));
  EXPECT_NEAR(printedGds(f), corner, 1e-6 * corner);
}

} // namespace
} // namespace qjeng
