#include "engine/hb/solver/error_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "common/numeric/stop_fake.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/devices/udm_hb.h"
#include "engine/hb/solver/error_norms.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/solver/residual_vector.h"
#include "engine/hb/testing/bench_services.h"
#include "engine/hb/testing/benches.h"
#include "engine/hb/testing/report_capture.h"

namespace qjeng {
namespace {

using C = std::complex<double>;

TEST(NewtonTolerance, FollowsHbtolTheTonesAndThePortCurrents) {
  struct Case {
    int32_t tones;
    double hbtol, IMIN, IMAX;
    bool optim;
    double expected;
  };
  for (const Case &c : {Case{1, 1e-9, 1.0, 1.0, false, 1e-9}, Case{1, 1e-6, 1e-3, 1.0, false, 1e-6},
                        Case{1, 1e-6, 1e-6, 1.0, false, 1e-8}, Case{2, 1e-6, 0.0, 1.0, false, 1e-10},
                        Case{3, 1e-6, 0.0, 1.0, false, 1e-10}, Case{3, 1e-6, 0.0, 1e-3, false, 1e-12},
                        Case{1, 1e-6, 1e-2, 1.0, true, 1e-7}}) {
    ctrlClearValues();
    ctrlStoreValue(kOptHbTol, c.hbtol);
    hbCtl().tones = c.tones;
    analysisFlags() = AnalysisFlags{};
    analysisFlags().OPTIMFLAG = c.optim ? -1 : 0;
    hbEvalState() = HbEvalState{};
    hbEvalState().IMIN = c.IMIN;
    hbEvalState().IMAX = c.IMAX;
    HbNewtonTol(runOptions());
    EXPECT_NEAR(hbEvalState().newtonTol, c.expected, c.expected * 1e-12)
        << c.tones << " " << c.hbtol << " " << c.IMIN;
  }
  // The relaxation count is held at 15 and scales the current-based part.
  ctrlClearValues();
  hbCtl().tones = 1;
  analysisFlags() = AnalysisFlags{};
  hbEvalState() = HbEvalState{};
  hbEvalState().IMIN = 1e-30;
  hbEvalState().relaxCount = 20;
  HbNewtonTol(runOptions());
  EXPECT_EQ(hbEvalState().relaxCount, 15);
  EXPECT_NEAR(hbEvalState().newtonTol, 1e-8, 1e-20); // 1e-32 x 1e15 stays under the floor
  hbEvalState().IMIN = 1e-18;
  HbNewtonTol(runOptions());
  EXPECT_NEAR(hbEvalState().newtonTol, 1e-6, 1e-18); // 1e-20 x 1e15 = 1e-5, held at hbtol
  ctrlClearValues();
}

// One device port and two external ports: a voltage-source port and a bias port.
class LinCurrents : public ::testing::Test {
protected:
  void SetUp() override {
    testing::ResetRunBlocks();
    hbDims().devicePorts = 1;
    hbDims().externalPorts = 2;
    hbDims().noisePorts = 1;
    hbPorts()[0].flag = kVoltageSourcePort;
    hbPorts()[1].flag = kCurrentSourcePort;
    hbSpectrum().lines = 2;
    hbSpectrum().LineFreq = {0.0, 1e9, 2e9};
    hbCtl().tones = 1;
    circuit().ProbeMode = 0;
    hbEvalState() = HbEvalState{};
    for (int32_t i = 1; i <= 3; ++i)
      for (int32_t j = 1; j <= 3; ++j) {
        y0_[MatAt(3, i, j)] = 0.01 * i + 0.001 * j;
        for (int32_t k = 1; k <= 2; ++k)
          yk_[StackAt(3, i, j, k)] = C(0.01 * i + 0.001 * j, 0.002 * k - 0.0005 * j);
      }
  }
  void TearDown() override { ctrlClearValues(); }
  double y0(int32_t i, int32_t j) const { return y0_[MatAt(3, i, j)]; }
  C yk(int32_t i, int32_t j, int32_t k) const { return yk_[StackAt(3, i, j, k)]; }
  void Run() {
    int32_t status = -9;
    HbLinCurrents(y0_, yk_, runOptions(), status);
    EXPECT_EQ(status, 0);
  }

  std::vector<double> y0_ = std::vector<double>(9);
  std::vector<C> yk_ = std::vector<C>(18);
};

TEST_F(LinCurrents, SumsThePortVoltagesAndTheSourcesWithTheirSigns) {
  portAux().at(1).dc = 0.6;
  portAux().at(1).line(1) = C(0.1, 0.2);
  portAux().at(1).line(2) = C(-0.05, 0.0);
  biasSourceTable().count = 2;
  biasSourceTable().port = {1, 2};
  hbPorts()[0].dc = 5.0;
  hbPorts()[1].dc = 0.01;
  rfSourceValues().sources = {{1, 1, C(1.0, -1.0), 0.0}, {2, 2, C(0.0, 0.5), 0.0}, {1, 0, C(9.0, 9.0), 0.0}};
  Run();
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_NEAR(hbLinCurrents().C0(i), y0(i, 1) * 0.6 + y0(i, 2) * 5.0 - y0(i, 3) * 0.01, 1e-15) << i;
    EXPECT_NEAR(std::abs(hbLinCurrents().CK(1, i) - (yk(i, 1, 1) * C(0.1, 0.2) + yk(i, 2, 1) * C(1.0, -1.0))),
                0.0, 1e-15);
    EXPECT_NEAR(std::abs(hbLinCurrents().CK(2, i) - (yk(i, 1, 2) * -0.05 - yk(i, 3, 2) * C(0.0, 0.5))), 0.0,
                1e-15);
  }
  const double c0 = std::abs(hbLinCurrents().C0(1));
  const double c1 = std::abs(hbLinCurrents().CK(1, 1));
  const double c2 = std::abs(hbLinCurrents().CK(2, 1));
  EXPECT_EQ(hbEvalState().IMAX, std::max({c0, c1, c2}));
  EXPECT_EQ(hbEvalState().IMIN, std::min({c0, c1, c2}));
  EXPECT_GT(hbEvalState().newtonTol, 0.0);
}

// Port 1 (a voltage-source port) carries a 5 V supply, port 2 (a current-source port, 20 mS) none.
// The supply delivers E x (its port's DC current); each port's DC power leaves the circuit as V I:
// E - R x at a voltage-source port against the current x into the circuit, the voltage x against
// the current -(u + G x) into the circuit at a current-source port.
TEST_F(LinCurrents, SupplyAndPortPowers) {
  biasSourceTable().count = 1;
  biasSourceTable().port = {1};
  hbPorts()[0].dc = 5.0;
  hbPorts()[0].value = {40.0, 3.0};
  hbPorts()[1].value = {0.02, 0.0};
  portAux().at(1).dc = 1.0;
  Run();
  const double x1 = hbLinCurrents().C0(2);
  const double x2 = hbLinCurrents().C0(3);
  DcSupplyTable &t = dcSupplyTable();
  EXPECT_DOUBLE_EQ(t.at(1).PDC, std::abs(5.0 * x1));
  EXPECT_DOUBLE_EQ(t.PDCT, t.at(1).PDC);
  EXPECT_NEAR(t.at(1).out, -(5.0 - 40.0 * x1) * x1, 1e-15);
  EXPECT_EQ(t.at(2).PDC, 0.0);
  EXPECT_NEAR(t.at(2).out, x2 * (0.02 * x2), 1e-15);
  EXPECT_EQ(PortPower(0, 2), t.at(2).out);
  // A port state beyond 1e12 counts its termination's share as 1e24 R.
  portAux().at(1).dc = 2e14 / y0(3, 1);
  Run();
  EXPECT_GT(std::abs(hbLinCurrents().C0(3)), 1e12);
  EXPECT_DOUBLE_EQ(dcSupplyTable().at(2).out, 0.02 * 1e24);
}

TEST_F(LinCurrents, ProbeOnlyCircuitStartsFromTheFirstLine) {
  circuit().ProbeMode = -1;
  hbLinCurrents().C0(1) = 123.0;
  portAux().at(1).line(1) = C(1.0, 0.0);
  portAux().at(1).line(2) = C(10.0, 0.0);
  Run();
  EXPECT_EQ(hbLinCurrents().C0(1), 123.0);
  EXPECT_EQ(hbEvalState().IMIN, std::abs(yk(1, 1, 1)));
  EXPECT_EQ(hbEvalState().IMAX, std::abs(10.0 * yk(1, 1, 2)));
  circuit().ProbeMode = 0;
}

TEST_F(LinCurrents, OscillatorProbeDrawsItsCurrent) {
  analysisFlags().OSCFLAG = -1;
  analysisFlags().OscProbeMode = -1;
  oscSearchState().OscRefLine = 1;
  oscSearchState().OscRefState = 1;
  hbEvalState().probeG = 0.02;
  hbEvalState().probeV = C(1.0, 0.0);
  portAux().at(1).line(1) = C(0.25, 0.0);
  dcSupplyTable().at(1).PDC = 7.0;
  biasSourceTable().count = 1;
  biasSourceTable().port = {1};
  Run();
  EXPECT_NEAR(std::abs(hbEvalState().probeI - C(0.015, 0.0)), 0.0, 1e-17);
  EXPECT_NEAR(std::abs(hbLinCurrents().CK(1, 1) - (yk(1, 1, 1) * 0.25 - 0.015)), 0.0, 1e-15);
  EXPECT_EQ(dcSupplyTable().at(1).PDC, 7.0); // supplies are not evaluated with the probe
}

// Three devices (two one-port diodes, a two-port FET) on four device ports and one source port.
class Evaluation : public ::testing::Test {
protected:
  void SetUp() override {
    testing::ResetRunBlocks();
    bench_ = *testing::FindBench("layout3");
    services_.SetNetwork(&bench_.network);
    testing::ApplyBench(bench_);
    hbEvalState() = HbEvalState{};
    hbEvalState().builtWidth = 0; // plans built; no new pass past the first iteration
    hbState().iterationCounter = 1;
    evalStageCode() = EvalStageCode{};
    const size_t n = static_cast<size_t>(bench_.ports());
    y0_.assign(n * n, 0.0);
    yk_.assign(n * n * static_cast<size_t>(bench_.lines), C{});
    y0Slots_.assign(static_cast<size_t>(3 * kMaxSubnetPorts * kMaxSubnetPorts), 0.0);
    ykSlots_.assign(static_cast<size_t>(3 * kMaxSubnetPorts * kMaxSubnetPorts * kMaxSpectralLines), C{});
    iw_.assign(64, 0);
  }
  void TearDown() override { ctrlClearValues(); }
  int32_t Run(int32_t linear, int32_t device) {
    evalStageCode().linear = linear;
    evalStageCode().device = device;
    services_.evaluated.clear();
    int32_t status = -9;
    HbErrLin(y0_, yk_, ykn_, y0Slots_, ykSlots_, HbEvalWork{iw_, 8}, dw2_, dw1_, runOptions(), status);
    return status;
  }

  testing::HbBench bench_;
  testing::BenchServices services_;
  std::vector<double> y0_, y0Slots_, dw1_, dw2_;
  std::vector<C> yk_, ykn_ = std::vector<C>(64), ykSlots_;
  std::vector<int32_t> iw_;
};

TEST_F(Evaluation, TheSelectorPicksTheDevicesHoldingTheState) {
  struct Case {
    int32_t D;
    std::vector<int32_t> devices;
  };
  for (const Case &c :
       {Case{-1, {1, 2, 3}}, Case{2, {2}}, Case{4, {3}}, Case{3, {3}}, Case{0, {}}, Case{11, {}}}) {
    EXPECT_EQ(Run(-1, c.D), 0) << c.D;
    EXPECT_EQ(services_.evaluated, c.devices) << c.D;
  }
  // With no device evaluated the norms still follow the device currents as they stand.
  portCurrent().at(2).line(1) = C(0.0, 3.0);
  hbResid().ErrNormDiv = 1.0;
  EXPECT_EQ(Run(-1, 0), 0);
  EXPECT_DOUBLE_EQ(hbResid().error, 3.0);
  EXPECT_DOUBLE_EQ(hbResid().F, 3.0);
}

// No spectra list is left: there is none to free.
bool SpectraListLeft() {
  int32_t status = 0;
  UdmFreeSpecList(status);
  return status == 0;
}

TEST_F(Evaluation, StopAndFailureEndTheLoopAndFreeTheSpectraList) {
  ResetUserFamilies();
  SetUserFamily(1, 1, 0);
  bench_.families = {1, kFirstUserFamily, 2};
  testing::ApplyBench(bench_);
  analysisFlags().DeviceDerivMode = -1;
  hbState().iterationCounter = 1;
  static int32_t stopMessages = 0;
  stopMessages = 0;
  common::SetStopMessage([] { ++stopMessages; });
  {
    common::StopAfter stop(2);
    EXPECT_EQ(Run(-1, -1), 1501);
  }
  common::SetStopMessage(nullptr);
  EXPECT_EQ(stopMessages, 1);
  EXPECT_EQ(services_.evaluated, std::vector<int32_t>{1});
  EXPECT_FALSE(SpectraListLeft());
  services_.userDeviceStatus = 7;
  EXPECT_EQ(Run(-1, -1), 7);
  EXPECT_EQ(services_.evaluated, (std::vector<int32_t>{1, 2}));
  EXPECT_FALSE(SpectraListLeft());
  ResetUserFamilies();
}

TEST_F(Evaluation, SlotsSaveAndRestoreTheLinearSubnetwork) {
  hbState().iterationCounter = 0;
  analysisFlags().OPTIMFLAG = -1;
  ASSERT_EQ(Run(10, 0), 0);
  const std::vector<double> y0 = y0_;
  const std::vector<C> yk = yk_;
  EXPECT_NE(y0[0], 0.0);
  std::fill(y0_.begin(), y0_.end(), 0.5);
  std::fill(yk_.begin(), yk_.end(), C(0.5, 0.5));
  ASSERT_EQ(Run(20, 0), 0);
  EXPECT_EQ(y0_, y0);
  EXPECT_EQ(yk_, yk);
  // Code 21 restores YK only; below 0 nothing is touched.
  std::fill(y0_.begin(), y0_.end(), 0.5);
  std::fill(yk_.begin(), yk_.end(), C(0.5, 0.5));
  ASSERT_EQ(Run(21, 0), 0);
  EXPECT_EQ(y0_[0], 0.5);
  EXPECT_EQ(yk_, yk);
  std::fill(yk_.begin(), yk_.end(), C(0.5, 0.5));
  ASSERT_EQ(Run(-1, 0), 0);
  EXPECT_EQ(yk_[0], C(0.5, 0.5));
}

TEST_F(Evaluation, ResidualSumOfSquaresIsTheNormsSum) {
  for (int32_t j = 1; j <= bench_.devicePorts; ++j) {
    portCurrent().at(j).dc = 0.1 * j;
    hbLinCurrents().C0(j) = -0.03 * j * j;
    for (int32_t k = 1; k <= bench_.lines; ++k) {
      portCurrent().at(j).line(k) = C(0.01 * k, -0.02 * j);
      hbLinCurrents().CK(k, j) = C(0.005 * j * k, 0.004 * k);
    }
  }
  std::vector<double> R(400, 0.0);
  std::vector<int32_t> map(400);
  for (size_t i = 0; i < map.size(); ++i)
    map[i] = static_cast<int32_t>(i + 1);
  int32_t m = 0, status = -9;
  HbResVec(R, map, m, status);
  ASSERT_EQ(status, 0);
  double sum = 0.0;
  for (double r : R)
    sum += r * r;
  hbResid().ErrNormDiv = 1.0;
  HbErrNorm(-1, status);
  EXPECT_NEAR(sum, hbResid().error * hbResid().error, 1e-15 * sum);
}

TEST_F(Evaluation, CouplingWidthAndRebuild) {
  EXPECT_EQ(CouplingWidthChoice(runOptions()), 0);
  ctrlStoreValue(kOptDiag, 3);
  EXPECT_EQ(CouplingWidthChoice(runOptions()), 3);
  ctrlStoreValue(kOptNewtType, 0);
  EXPECT_EQ(CouplingWidthChoice(runOptions()), bench_.lines);
  ctrlClearValues();
  analysisFlags().OSCFLAG = -1;
  EXPECT_EQ(CouplingWidthChoice(runOptions()), 2);
  analysisFlags().OSCFLAG = 0;
  // A width change rebuilds the plans first; a failing plan ends the evaluation there.
  hbEvalState().couplingWidth = 1;
  services_.samplePlanStatus = 5;
  EXPECT_EQ(Run(-1, -1), 5);
  EXPECT_EQ(services_.samplePlans, 1);
  EXPECT_TRUE(services_.evaluated.empty());
}

// Each entry of the evaluator takes the tolerance and the coupling width from the record its caller
// hands it, not from the options in force. A tolerance under every tone count's floor is the Newton
// tolerance itself; the options in force (1e-3) give one no smaller than the floor. A given diag is
// the width of a new pass, unless a nonzero itqmin keeps the width of the last pass.
TEST_F(Evaluation, EveryEntryFollowsTheOptionsItIsHanded) {
  ctrlStoreValue(kOptHbTol, 1e-3);
  RunOptions handed = runOptions();
  handed.hbtol = 1e-13;
  handed.diagSet = true;
  handed.diag = 2;
  ASSERT_GT(bench_.lines, 2);
  ASSERT_EQ(runOptions().hbtol, 1e-3);
  ASSERT_FALSE(runOptions().diagSet);
  std::vector<double> X(8, 0.0);
  double F = 0.0;
  const HbEvalWork work{iw_, 8};
  // A new pass chooses the width, then rebuilds the plans: the bench's plan refuses, so that the
  // evaluation ends just after the choice.
  auto entry = [&](int32_t which, const RunOptions &options, bool newPass) {
    evalStageCode() = EvalStageCode{-1, -1};
    hbState().iterationCounter = newPass ? 0 : 1;
    services_.samplePlanStatus = newPass ? 5 : 0;
    hbEvalState().newtonTol = -1.0;
    hbEvalState().couplingWidth = newPass ? 1 : hbEvalState().builtWidth;
    int32_t status = -9;
    if (which == 0)
      HbErrLin(y0_, yk_, ykn_, y0Slots_, ykSlots_, work, dw2_, dw1_, options, status);
    else if (which == 1)
      HbObjEval(y0_, yk_, ykn_, y0Slots_, ykSlots_, work, dw2_, dw1_, options, X, F, status);
    else
      HbErr(yk_, work, options, status);
    EXPECT_EQ(status, newPass ? 5 : 0) << which;
  };
  for (int32_t which = 0; which < 3; ++which) {
    entry(which, handed, false);
    EXPECT_EQ(hbEvalState().newtonTol, 1e-13) << which;
    entry(which, runOptions(), false);
    EXPECT_GE(hbEvalState().newtonTol, 1e-12) << which;
  }
  // The width is chosen where the linear part enters (HbErrLin, and HbObjEval through it).
  for (int32_t which = 0; which < 2; ++which) {
    entry(which, handed, true);
    EXPECT_EQ(hbEvalState().couplingWidth, 2) << which;
    entry(which, runOptions(), true);
    EXPECT_EQ(hbEvalState().couplingWidth, 0) << which;
  }
  handed.itqmin = 1;
  entry(0, handed, true);
  EXPECT_EQ(hbEvalState().couplingWidth, 1);
}

TEST_F(Evaluation, WidthFromTheOrderWordsOfTheSpectrumPlan) {
  struct Case {
    int32_t reducedStart, toneOrder, osc, IMD;
    int32_t width;
    int32_t reducedAfter;
  };
  HbState &hs = hbState();
  hs.NH = 7;
  hs.MAXOR = 3;
  hs.NO = 4;
  for (const Case &c : {Case{0, 0, 0, 10, 0, 0}, Case{-1, 0, 0, 10, 0, 0}, Case{0, 0, -1, 10, 2, 0},
                        Case{-1, -1, 0, 10, 5, 0}, Case{-1, -1, 0, 21, 3, 0}, Case{-1, -1, 0, 37, 4, 0},
                        Case{0, -1, -1, 26, 3, 0}}) {
    hs.reducedStart = c.reducedStart;
    hs.toneOrder = c.toneOrder;
    analysisFlags().OSCFLAG = c.osc;
    hbCtl().IMD = c.IMD;
    EXPECT_EQ(CouplingWidthChoice(runOptions()), c.width)
        << c.reducedStart << c.toneOrder << c.osc << " " << c.IMD;
    EXPECT_EQ(hs.reducedStart, c.reducedAfter);
  }
  // The options still come first and leave the request word alone.
  hs.reducedStart = -1;
  ctrlStoreValue(kOptDiag, 1);
  EXPECT_EQ(CouplingWidthChoice(runOptions()), 1);
  EXPECT_EQ(hs.reducedStart, -1);
}

TEST_F(LinCurrents, SpreadSourceGroupsDriveTheirColumnAtEveryStride) {
  // Group 1: sources 1 and 2 at the voltage-source column 2 with stride 1 (lines 1, 2); group 2
  // excluded; group 3 has no entry. A listed source would add at its own line: it must not.
  testing::BenchServices services;
  services.sourceGroups = {{2, -1, 0, 0}, {3, 1, 1, 0}};
  hbState().spreadSources = -1;
  rfSourceTable() = RfSourceTable{};
  rfSourceTable().sourceFirst = {1, 3, 4};
  rfSourceValues().sources = {
      {1, 2, C(1.0, 0.0), 0.0}, {1, 2, C(0.0, 2.0), 0.0}, {2, 1, C(5.0, 0.0), 0.0}, {2, 1, C(7.0, 0.0), 0.0}};
  Run();
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_NEAR(std::abs(hbLinCurrents().CK(1, i) - yk(i, 2, 1) * C(1.0, 0.0)), 0.0, 1e-15) << i;
    EXPECT_NEAR(std::abs(hbLinCurrents().CK(2, i) - yk(i, 2, 2) * C(0.0, 2.0)), 0.0, 1e-15) << i;
  }
  // In an oscillator analysis the spread sources are not added.
  analysisFlags().OSCFLAG = -1;
  Run();
  EXPECT_EQ(hbLinCurrents().CK(1, 1), C{});
  hbState().spreadSources = 0;
}

TEST_F(Evaluation, ObjectiveTracesTheStatesAtVerbosity7) {
  ctrlStoreValue(kOptVerbose, 7);
  portState().at(1).dc = 0.25;
  portState().at(2).line(1) = C(1.5, -0.5);
  std::vector<double> X(8, 0.0);
  double F = 0.0;
  int32_t status = -9;
  std::string text;
  {
    testing::ReportCapture report;
    HbObjEval(y0_, yk_, ykn_, y0Slots_, ykSlots_, HbEvalWork{iw_, 8}, dw2_, dw1_, runOptions(), X, F, status);
    text = report.text();
  }
  for (const char *line : {"BEFORE CALCOT, SV0(N),SVK(K,N):", "SV0(1) =", "SVK(1,2) ="})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  ctrlStoreValue(kOptVerbose, 6);
  testing::ReportCapture quiet;
  HbObjEval(y0_, yk_, ykn_, y0Slots_, ykSlots_, HbEvalWork{iw_, 8}, dw2_, dw1_, runOptions(), X, F, status);
  EXPECT_EQ(quiet.text().find("BEFORE CALCOT"), std::string::npos);
}

TEST_F(Evaluation, PortsTakeTheirVoltageAndCurrentFromTheStatesTheTableNames) {
  // Port 2's voltage is state 3, port 4's current is state 1 (out of the device: negated).
  NonlinearPortTable &t = nonlinearPortTable();
  t.voltState[1] = 3;
  t.currState[3] = 1;
  portState().at(1).dc = 0.7;
  portState().at(1).line(2) = C(0.1, -0.3);
  portState().at(3).line(1) = C(2.0, 1.0);
  EXPECT_EQ(Run(-1, -1), 0);
  EXPECT_EQ(portAux().at(2).line(1), C(2.0, 1.0));
  EXPECT_EQ(portAux().at(1).dc, 0.7);
  EXPECT_EQ(portCurrent().at(4).dc, -0.7);
  EXPECT_EQ(portCurrent().at(4).line(2), C(-0.1, 0.3));
  t = NonlinearPortTable{};
}

} // namespace
} // namespace qjeng
