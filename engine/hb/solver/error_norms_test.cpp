#include "engine/hb/solver/error_norms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/testing/report_capture.h"
#include "engine/input/testing/message_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using C = std::complex<double>;
using testing::Reported;

// One device port, two external ports of 50 ohms, two lines at 1 and 2 GHz.
class ErrorNorms : public ::testing::Test {
protected:
  void SetUp() override {
    testing::ResetRunBlocks();
    hbDims().devicePorts = 1;
    hbDims().externalPorts = 2;
    hbDims().states = 1;
    hbSpectrum().lines = 2;
    hbSpectrum().LineFreq[1] = 1e9;
    hbSpectrum().LineFreq[2] = 2e9;
    hbState().iterationCounter = 1;
    hbResid().ErrNormDiv = std::sqrt(3.0);
  }
  void TearDown() override { ctrlClearValues(); }

  // Output q := the quantity given.
  static void Output(int32_t q, OutputQuantity o) {
    OutputQuantityTable &t = outputQuantityTable();
    t.count = std::max(t.count, q);
    t.at(q) = o;
  }
  static double Evaluate(int32_t q) {
    int32_t status = -9;
    NlOutVal(q, status);
    EXPECT_EQ(status, 0);
    return outputQuantityTable().value(q);
  }
  // An RF source of available power PAV (into 50 ohms: E = sqrt(8 R PAV)) at port p, line 1.
  static void Source(int32_t p, double E) {
    rfSourceValues().sources.push_back({p, 1, C(E, 0.0), E * E / (8.0 * 50.0)});
    hbPorts()[static_cast<size_t>(p - 1)].flag = kVoltageSourcePort;
  }
  static C &CK(int32_t k, int32_t i) { return hbLinCurrents().CK(k, i); }
  std::string texts() const { return messages_.texts(); }

  common::MessageCapture messages_;
};

TEST_F(ErrorNorms, NormsSumTheSquaredMismatchesOverTheNormaliser) {
  portCurrent().at(1).line(1) = C(3.0, 0.0);
  CK(2, 1) = C(0.0, -4.0);
  int32_t status = -9;
  HbErrNorm(-1, status);
  EXPECT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(hbResid().error, 5.0 / std::sqrt(3.0));
  EXPECT_EQ(hbResid().EDC, 0.0);
  EXPECT_EQ(outputQuantityTable().value(1), hbResid().error);

  portCurrent().at(1).dc = 1.0;
  hbLinCurrents().C0(1) = -1.0;
  hbUserElements().auxDc = {1.0};
  HbErrNorm(-1, status);
  EXPECT_DOUBLE_EQ(hbResid().EDC, std::sqrt(5.0));
  EXPECT_DOUBLE_EQ(hbResid().error, std::sqrt(30.0) / std::sqrt(3.0));
}

TEST_F(ErrorNorms, DivergingCurrentsGiveCappedFiniteNorms) {
  CK(1, 1) = C(1e30, 0.0);
  int32_t status = -9;
  HbErrNorm(-1, status);
  EXPECT_DOUBLE_EQ(hbResid().error, 1e24 / std::sqrt(3.0));
  portCurrent().at(1).dc = HUGE_VAL;
  HbErrNorm(-1, status);
  EXPECT_DOUBLE_EQ(hbResid().EDC, 1e24);
  EXPECT_TRUE(std::isfinite(hbResid().error));
}

TEST_F(ErrorNorms, TraceListsLinearAndDeviceCurrents) {
  ctrlStoreValue(kOptVerbose, 7);
  testing::ReportCapture report;
  CK(2, 1) = C(1.0, 2.0);
  int32_t status = -9;
  HbErrNorm(-1, status);
  const std::string text = report.text();
  for (const char *line : {"C0(L),CK(K,L):", "C0(1) =", "CK(2,1) =", "CNL0(1) =", "CNLK(1,1) ="})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// Goals 2..4 on outputs 2..4 whose values are the terms ("less than 0", weight 1).
class Objective : public ErrorNorms {
protected:
  void Goals(double t2, double t3, double t4) {
    HbGoalTab &g = hbGoalTab();
    g.count = 4;
    outputQuantityTable().count = 4;
    const double v[] = {t2, t3, t4};
    for (int32_t k = 2; k <= 4; ++k) {
      g.at(k) = GoalTerm{k, kGoalBelow, 0.0, 0.0, 1.0};
      outputQuantityTable().value(k) = v[k - 2];
    }
    outputQuantityTable().value(1) = 0.0;
  }
  double F() {
    int32_t status = -9;
    HbObjFun(runOptions(), status);
    EXPECT_EQ(status, -9) << texts();
    return hbResid().F;
  }
};

TEST_F(Objective, LeastPthOverTheGoals) {
  Goals(2.0, 0.0, 1.0);
  EXPECT_NEAR(F(), std::sqrt(5.0), 1e-15);
  // The p of the options handed, though those in force keep p = 2.
  RunOptions handed = runOptions();
  handed.pth = 1.0;
  int32_t status = -9;
  HbObjFun(handed, status);
  EXPECT_DOUBLE_EQ(hbResid().F, 3.0);
  ctrlStoreValue(kOptPth, 1);
  EXPECT_DOUBLE_EQ(F(), 3.0);
  Goals(0.0, -1.0, 0.0);
  EXPECT_EQ(F(), 0.0);
  EXPECT_EQ(hbResid().T[2], 0.0); // a met goal counts 0, not its margin
  Goals(2.0, 0.0, 1.0);
  hbGoalTab().selector = kTermsErrorOnly;
  outputQuantityTable().value(1) = 0.25;
  EXPECT_EQ(F(), 0.25);
}

TEST_F(Objective, RelationsWeightsAndDecibelTerms) {
  struct Case {
    int32_t relation;
    double value, target, upper, weight, term;
  };
  for (const Case &c :
       {Case{kGoalEqual, 3.0, 5.0, 0.0, 1.0, 2.0}, Case{kGoalAbove, 3.0, 5.0, 0.0, 2.0, 2.0},
        Case{kGoalBelow, 7.0, 5.0, 0.0, 1.0, 2.0}, Case{kGoalRange, 7.0, 1.0, 6.0, 1.0, 1.0},
        Case{kGoalRange, 0.5, 1.0, 6.0, 1.0, 0.5}, Case{kGoalRange, 3.0, 1.0, 6.0, 1.0, 0.0}}) {
    hbGoalTab() = HbGoalTab{};
    hbGoalTab().count = 2;
    hbGoalTab().Dw = 2.0f;
    hbGoalTab().selector = 2;
    hbGoalTab().at(2) = GoalTerm{-2, c.relation, c.target, c.upper, c.weight};
    outputQuantityTable().count = 2;
    outputQuantityTable().value(2) = c.value;
    EXPECT_DOUBLE_EQ(F(), c.term * c.weight / 2.0) << c.relation << " " << c.value;
  }
  // A power-like output of the set-up in decibels: 1e-3 gives -30, 0 the floor of -250.
  hbGoalTab().at(2) = GoalTerm{2, kGoalEqual, 0.0, 0.0, 2.0};
  outputQuantityTable().at(2) = OutputQuantity{8, 1, 1, 0, 0, kUnitDecibel};
  outputQuantityTable().value(2) = 1e-3;
  EXPECT_NEAR(F(), 30.0, 1e-12);
  outputQuantityTable().value(2) = 0.0;
  EXPECT_NEAR(F(), 250.0, 1e-12);
}

TEST_F(Objective, AnEmptyGoalRangeGivesZeroNotMinusInfinity) {
  hbGoalTab().count = 1;
  hbGoalTab().selector = 2;
  hbResid().F = 7.0;
  EXPECT_EQ(F(), 0.0);
}

TEST_F(Objective, UnavailableOutputStopsAtTheFirstIteration) {
  Goals(2.0, 1e300, 1.0);
  hbResid().F = 7.0;
  hbState().iterationCounter = 0;
  int32_t status = 0;
  HbObjFun(runOptions(), status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(hbResid().F, 7.0);
  EXPECT_TRUE(Reported(texts(), mk::kHbOutputUnavailable)) << texts();
  status = 1501;
  HbObjFun(runOptions(), status);
  EXPECT_EQ(status, 1501);
  // Later iterations use the value as it stands.
  hbState().iterationCounter = 1;
  status = 0;
  HbObjFun(runOptions(), status);
  EXPECT_EQ(status, 0);
  EXPECT_GT(hbResid().F, 1e299);
}

TEST_F(ErrorNorms, PortPowerInTheTerminationAndTowardsTheSource) {
  // No source: 0.5 R |I|^2.
  CK(1, 3) = C(0.3, -0.4);
  EXPECT_DOUBLE_EQ(PortPower(1, 2), 0.5 * 50.0 * 0.25);
  // Source of 2 V into a load ZL: the reflected power is PAV |Gamma|^2.
  const C ZL(30.0, 20.0);
  Source(1, 2.0);
  CK(1, 2) = C(2.0, 0.0) / (50.0 + ZL);
  const double gamma = std::abs((ZL - 50.0) / (ZL + 50.0));
  EXPECT_NEAR(PortPower(1, 1), rfSourceValues().at(1).PAV * gamma * gamma, 1e-15);
  EXPECT_EQ(PortIndex(1, 1), 1);
  EXPECT_EQ(PortIndex(2, 1), -1);
  EXPECT_EQ(PortIndex(1, 2), -1);
  C Z;
  PortImped(1, 1, Z);
  EXPECT_NEAR(std::abs(Z - ZL), 0.0, 1e-12);
  // DC: the power leaving the circuit at the port, not what its supply delivers.
  dcSupplyTable().at(1).PDC = 0.125;
  dcSupplyTable().at(1).out = -0.12;
  EXPECT_EQ(PortPower(0, 1), -0.12);
}

TEST_F(ErrorNorms, LinesOfOneFrequencyGroupShareTheirSource) {
  lineGroups().groups = 1;
  lineGroups().LG[1] = 1;
  lineGroups().LG[2] = 1;
  Source(1, 1.0);
  EXPECT_EQ(PortIndex(2, 1), 1);
}

TEST_F(ErrorNorms, PowerRatioAndReflectionOutputs) {
  // 1 mW into 50 ohms at port 2, line 1, in dBm; 0 W; the ratio with no power elsewhere.
  CK(1, 3) = C(std::sqrt(2e-3 / 50.0), 0.0);
  Output(2, {1, 2, 1, 0, 0, kUnitDecibel});
  EXPECT_NEAR(Evaluate(2), 0.0, 1e-12);
  Output(2, {1, 2, 2, 0, 0, kUnitDecibel});
  EXPECT_EQ(Evaluate(2), -1e300);
  Output(3, {2, 2, 1, 0, 0, 0});
  EXPECT_EQ(Evaluate(3), 1e300);
  Output(3, {2, 2, 2, 0, 0, kUnitDecibel});
  CK(1, 3) = 0.0;
  EXPECT_EQ(Evaluate(3), 1e300); // no power at any line: unavailable, in decibels too
  CK(2, 3) = C(0.1, 0.0);
  CK(1, 3) = C(0.2, 0.0);
  EXPECT_NEAR(Evaluate(3), 10.0 * std::log10(0.25), 1e-12);

  // No current at the port: open, Gamma = 1, return loss 0 dB.
  CK(1, 3) = 0.0;
  Output(4, {3, 2, 1, 0, 0, kUnitDecibel});
  C Z;
  PortImped(1, 2, Z);
  EXPECT_EQ(Z, C(1e300, 0.0));
  EXPECT_EQ(Evaluate(4), 0.0);
  EXPECT_EQ(outputQuantityTable().OutMag[3], 1.0);
  // A matched load on a driven port: Gamma = 0, return loss unbounded.
  Source(1, 2.0);
  CK(1, 2) = C(2.0 / 100.0, 0.0);
  Output(4, {3, 1, 1, 0, 0, kUnitDecibel});
  EXPECT_EQ(Evaluate(4), 1e300);
  Output(4, {3, 1, 1, 0, 0, 0});
  EXPECT_EQ(Evaluate(4), 0.0);
  EXPECT_EQ(outputQuantityTable().OutPhase[3], 0.0);
}

TEST_F(ErrorNorms, TransducerGainOfASeriesResistorIsItsS21) {
  // 25 ohms in series between two 50-ohm ports: S21 = 100/125.
  Source(1, 2.0);
  const C I = 2.0 / 125.0;
  CK(1, 2) = I;
  CK(1, 3) = -I;
  Output(2, {5, 2, 1, 1, 1, 0});
  EXPECT_NEAR(Evaluate(2), 0.64, 1e-14);
  EXPECT_NEAR(outputQuantityTable().OutMag[1], 0.8, 1e-14);
  EXPECT_NEAR(outputQuantityTable().OutPhase[1], 0.0, 1e-12);
  Output(2, {5, 2, 1, 1, 1, kUnitDecibel});
  EXPECT_NEAR(Evaluate(2), 10.0 * std::log10(0.64), 1e-12);

  // Efficiency and added efficiency against the supplies.
  dcSupplyTable().PDCT = 0.1;
  Output(3, {4, 2, 1, 0, 0, 0});
  EXPECT_NEAR(Evaluate(3), 0.5 * 50.0 * std::norm(I) / 0.1, 1e-14);
  Output(3, {6, 2, 1, 1, 1, 0});
  EXPECT_NEAR(Evaluate(3), (PortPower(1, 2) - 0.01 + PortPower(1, 1)) / 0.1, 1e-14);
  dcSupplyTable().PDCT = 0.0;
  EXPECT_EQ(Evaluate(3), 1e300);
  Output(3, {7, 0, 2, 0, 0, 0});
  EXPECT_EQ(Evaluate(3), 2e9);
}

TEST_F(ErrorNorms, GainWithoutADrivingSourceIsUnavailableAndStopsTheGoal) {
  Output(2, {5, 2, 1, 1, 1, kUnitDecibel});
  outputQuantityTable().OutMag[1] = 5.0;
  EXPECT_EQ(Evaluate(2), 1e300);
  EXPECT_EQ(outputQuantityTable().OutMag[1], 0.0);
  Output(3, {6, 2, 1, 1, 1, 0});
  dcSupplyTable().PDCT = 1.0;
  EXPECT_EQ(Evaluate(3), 1e300);

  hbGoalTab().count = 2;
  hbGoalTab().at(2) = GoalTerm{2, kGoalAbove, 10.0, 0.0, 1.0};
  hbState().iterationCounter = 0;
  int32_t status = 0;
  HbObjFun(runOptions(), status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(Reported(texts(), mk::kHbOutputUnavailable)) << texts();
}

TEST_F(ErrorNorms, BadDefinitionsAndFrozenRuns) {
  struct Case {
    OutputQuantity o;
    double expected;
  };
  for (const Case &c :
       {Case{{1, 3, 1, 0, 0, 0}, 1e300}, Case{{1, 0, 1, 0, 0, 0}, 1e300}, Case{{1, 1, 3, 0, 0, 0}, 1e300},
        Case{{5, 1, 1, 9, 1, 0}, 1e300}, Case{{7, 0, -1, 0, 0, 0}, 1e300}, Case{{99, 1, 1, 0, 0, 0}, 42.0}}) {
    Output(2, c.o);
    outputQuantityTable().value(2) = 42.0;
    EXPECT_EQ(Evaluate(2), c.expected) << c.o.code << " " << c.o.p1 << " " << c.o.h1;
  }
  Output(2, {7, 0, 1, 0, 0, 0});
  for (int32_t *flag : {&analysisFlags().dcAnnotation, &analysisFlags().OSCFLAG}) {
    analysisFlags() = AnalysisFlags{};
    analysisFlags().OscProbeMode = -1;
    *flag = -1;
    outputQuantityTable().value(1) = 0.0;
    outputQuantityTable().value(2) = 42.0;
    portCurrent().at(1).dc = 1e-3;
    int32_t status = -9;
    HbErrNorm(0, status);
    EXPECT_EQ(outputQuantityTable().value(2), 42.0);
    // The error norm is the objective of the DC pass too: frozen at 0, the pass would stop at
    // its start point and leave the run to start far from the operating point.
    EXPECT_EQ(outputQuantityTable().value(1), hbResid().error);
    EXPECT_GT(hbResid().error, 0.0);
  }
  // Outputs are evaluated at the end of a point, or in every evaluation of an optimisation.
  analysisFlags() = AnalysisFlags{};
  int32_t status = -9;
  HbErrNorm(-1, status);
  EXPECT_EQ(outputQuantityTable().value(2), 42.0);
  HbErrNorm(0, status);
  EXPECT_EQ(outputQuantityTable().value(2), 1e9);
}

TEST_F(ErrorNorms, OscillatorScaleDividesTheReferenceLine) {
  // An oscillator without probe, first point: the reference line's mismatch is divided by the
  // amplitude |PortSpectrum(1, s)| / ampRef of the flagged state; other lines are not.
  analysisFlags().OSCFLAG = -1;
  hbState().pointCounter = 1;
  oscSearchState().OscRefLine = 1;
  oscSearchState().ampRef = 0.5;
  oscSearchState().ampFlag[0] = 1;
  portState().at(1).line(1) = C(0.0, 2.0); // sigma = 4
  portCurrent().at(1).line(1) = C(8.0, 0.0);
  portCurrent().at(1).line(2) = C(0.0, 3.0);
  int32_t status = -9;
  HbErrNorm(-1, status);
  EXPECT_DOUBLE_EQ(hbResid().error, std::sqrt(4.0 + 9.0) / std::sqrt(3.0));
  // From the third point on the scale no longer applies.
  hbState().pointCounter = 3;
  HbErrNorm(-1, status);
  EXPECT_DOUBLE_EQ(hbResid().error, std::sqrt(64.0 + 9.0) / std::sqrt(3.0));
  analysisFlags().OSCFLAG = 0;
  oscSearchState() = OscSearchState{};
}

} // namespace
} // namespace qjeng
