/*
 * Drives EvDev on small hand-made device tables and checks what reaches the evaluators, the noise
 * hooks, the error words and the kept values. The model library is replaced by doubles that record
 * their last call and can run an action set by the test. Nearly all state is global, so the
 * fixture resets it before and after each test, and loops that need a clean start call Reset
 * themselves. An allocation hook records the array sizes requested and can refuse them. Refusals
 * are checked through ErrFlag and the error code, because EvDev still returns status 0 for them.
 */
#include "engine/devices/dev_eval.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/services/array_store.h"
#include "engine/core/testing/switches.h"
#include "engine/devices/testing/model_library_double.h"
#include "engine/devices/testing/report_capture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using Cplx = std::complex<double>;
constexpr int32_t kSamples = 16;
// The value these tests store to switch an analysis flag on; 0 switches it off.
constexpr int32_t kOn = -1;

class DevEval : public ::testing::Test {
protected:
  void SetUp() override {
    Reset();
    common::SpectrumPlan &sp = common::spectrumPlan();
    sp.N = kSamples;
    sp.H = 2;
    sp.G = 4;
    // The hook sees each array request in order, and its return value decides whether the request
    // is granted. With refuseArrays set, the first request already fails.
    SetArrayAllocHook([this](int64_t count) {
      allocations.push_back(count);
      return !refuseArrays;
    });
  }
  void TearDown() override {
    // The hook captures this fixture, so it has to go before the fixture is destroyed.
    SetArrayAllocHook({});
    Reset();
  }
  // Also empties the spectrum plan that SetUp filled. A test that calls this midway runs with N, H
  // and G at their defaults unless it sets them again, but the allocation hook stays in place.
  static void Reset() {
    nlDevTab() = NlDevTab{};
    devParamRecs() = DevParamRecs{};
    analysisFlags() = AnalysisFlags{};
    common::spectrumPlan() = common::SpectrumPlan{};
    ResetDevSpectra();
    ResetDevEvalBlocks();
    ResetUserFamilies();
    ctrlClearValues();
    curDevPorts() = CurDevPorts{};
    doubles::evaluatorCalls() = {};
    doubles::noiseHookCalls() = {};
    common::errorWords() = common::ErrorWords{};
    common::messageContext().currentRoutine.clear();
  }

  // Device d (from 1) of family f with voltage ports v and current ports c.
  static void Device(int32_t d, int32_t f, DevPorts ports) {
    NlDevTab &t = nlDevTab();
    // The tables only grow: defining device 11 alone makes entries 1 to 10 with default contents,
    // and defining a device again overwrites its entry.
    t.count = std::max(t.count, d);
    t.family.resize(static_cast<size_t>(t.count));
    t.ports.resize(static_cast<size_t>(t.count));
    t.family[static_cast<size_t>(d - 1)] = f;
    t.ports[static_cast<size_t>(d - 1)] = ports;
  }
  static int32_t Eval(int32_t d) {
    // The two lengths differ so that the noise hook test can tell x from y. Status starts at 99,
    // so a returned 0 shows that EvDev wrote it.
    std::vector<double> x(3), y(5);
    int32_t status = 99;
    EvDev(d, x, y, status);
    return status;
  }

  std::vector<int64_t> allocations;
  bool refuseArrays = false;
};

// The arrays of one evaluation: SZ2 n and SZ1 n words with derivatives, one derivative word
// without; the probes (SZ1 = SZ2 = 1) n and n; a family outside the table one word each.
TEST_F(DevEval, ArraysAreSizedByTheFamilyAndTheDerivativeFlag) {
  struct Case {
    int32_t family;
    bool derivatives;
    int64_t wave, deriv;
  } cases[] = {
      {1, false, 7 * kSamples, 1},
      {1, true, 7 * kSamples, 4 * kSamples},
      {12, true, 17 * kSamples, 26 * kSamples},
      {18, true, kSamples, kSamples},
      {19, false, kSamples, 1},
      {0, true, 1, 1},
  };
  for (const Case &c : cases) {
    // The hook appends, so each row starts from an empty list.
    allocations.clear();
    Device(1, c.family, {{1, 2, 3}, {1, 2, 3}});
    analysisFlags().DeviceDerivMode = c.derivatives ? kOn : 0;
    EXPECT_EQ(Eval(1), 0);
    // The order matters too: the wave array is requested before the derivative array. Family 12
    // with 16 samples gives 17 * 16 = 272 and then 26 * 16 = 416.
    EXPECT_EQ(allocations, (std::vector<int64_t>{c.wave, c.deriv})) << c.family << " " << c.derivatives;
    if (c.family == 1 || c.family == 12) {
      EXPECT_EQ(doubles::evaluatorCalls().last.waveSize, static_cast<size_t>(c.wave));
      EXPECT_EQ(doubles::evaluatorCalls().last.derivSize, static_cast<size_t>(c.deriv));
    }
  }
}

// Where no derivatives are wanted a family's evaluator with the values alone runs, where it has
// one (the bipolar families); the others run their one evaluator in both modes.
TEST_F(DevEval, ValuesAloneWhereTheFamilyHasThemAndNoDerivativesAreWanted) {
  const struct {
    int32_t family;
    bool derivatives;
    const char *evaluator;
  } cases[] = {{4, false, "EvBipValues"}, {12, false, "EvBipValues"}, {4, true, "EvBip"},
               {12, true, "EvBip"},       {1, false, "EvDiod"},       {9, false, "EvMosFet"}};
  for (const auto &c : cases) {
    Device(1, c.family, {{1, 2, 3}, {1, 2, 3}});
    analysisFlags().DeviceDerivMode = c.derivatives ? kOn : 0;
    EXPECT_EQ(Eval(1), 0);
    EXPECT_EQ(doubles::evaluatorCalls().last.name, c.evaluator) << c.family << " " << c.derivatives;
  }
}

TEST_F(DevEval, FamiliesWithoutAnEvaluatorAreRefused) {
  common::MessageCapture capture;
  const std::string text = common::errmsg_text(mk::kKezOneEngineKind);
  for (int32_t f : {10, 11, 15, 20, 21, 22, 23, 5}) {
    Reset();
    Device(1, f, {{1, 2, 3}, {1, 2, 3}});
    // Word 111 matters for family 5, the last in the list, which has an evaluator and is refused
    // by this word. The second half of the test shows that it runs otherwise.
    SetWord(*DeviceRecord(1), 111, -1.0);
    // A marker value: it would change if something wrote the port's current despite the refusal.
    portCurrent().at(1).dc = 5.0;
    capture.clear();
    // The refusal does not show in the status; the error flag and code below carry it.
    EXPECT_EQ(Eval(1), 0) << f;
    EXPECT_EQ(common::errorWords().ErrFlag, 1) << f;
    EXPECT_EQ(common::errorWords().code, mk::kKezOneEngineKind) << f;
    EXPECT_EQ(common::messageContext().currentRoutine, "FNLModels");
    EXPECT_TRUE(capture.contains(text, common::kSevError)) << capture.texts();
    EXPECT_EQ(doubles::evaluatorCalls().count, 0) << f;
    EXPECT_EQ(portCurrent().at(1).dc, 5.0) << "currents untouched";
  }
  // Family 5 is refused only for exactly -1.
  Reset();
  Device(1, 5, {{1, 2, 3}, {1, 2, 3}});
  // Close to -1 but not equal to it, so a comparison with a tolerance or a rounding would fail
  // here.
  SetWord(*DeviceRecord(1), 111, -0.9999);
  EXPECT_EQ(Eval(1), 0);
  EXPECT_EQ(doubles::evaluatorCalls().last.name, "EvRayFet");
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
}

// Covers the silent exits of FNLModels, for a family with no row and for one with no built-in
// evaluator entry. Unlike a refusal, they raise no error flag and send no message.
TEST_F(DevEval, UserFamiliesAndUnknownFamiliesEvaluateNothing) {
  common::MessageCapture capture;
  SetUserFamily(1, 4, 150); // four controlling voltages: ports 1..3 are loaded, no further
  SetUserFamily(2, 1, 151);
  for (int32_t f : {25, 26, 27, -3}) {
    Device(1, f, {{1, 2, 3}, {1, 2, 3}});
    EXPECT_EQ(Eval(1), 0) << f;
  }
  EXPECT_EQ(doubles::evaluatorCalls().count, 0);
  EXPECT_TRUE(capture.records().empty()) << capture.texts();
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
}

TEST_F(DevEval, RefusedArraysReportAndSkipTheDispatch) {
  common::MessageCapture capture;
  Device(1, 18, {{1, 0, 0}, {1, 0, 0}});
  // With the noise pass on, FNLModels would call the parameter hook before evaluating, so a count
  // of 0 below shows that it was never entered.
  analysisFlags().devNoisePass = kOn;
  portCurrent().at(1).dc = 5.0;
  refuseArrays = true;
  EXPECT_EQ(Eval(1), kStoreAllocFailed);
  EXPECT_TRUE(capture.contains(common::errmsg_text(mk::kWorkStorage), common::kSevError)) << capture.texts();
  EXPECT_EQ(portCurrent().at(1).dc, 5.0) << "the probe did not run";
  EXPECT_EQ(doubles::noiseHookCalls().par, 0);
}

// The print needs verbose 6 (truncated), the linearised analysis and a spectral line.
TEST_F(DevEval, OperatingPointIsPrintedOnlyInVerboseLinearisedRuns) {
  struct Case {
    double verbose;
    bool linssana;
    int32_t lines;
    // Each row that prints nothing breaks just one condition: 5.9 truncates to 5, the third row
    // has no spectral line, and the last has the analysis flag off.
    bool printed;
  } cases[] = {{5.9, true, 1, false}, {6.0, true, 1, true}, {6.0, true, 0, false}, {7.0, false, 2, false}};
  for (const Case &c : cases) {
    devtest::ReportCapture report;
    Device(1, 1, {{1, 0, 0}, {1, 0, 0}});
    ctrlStoreValue(kOptVerbose, c.verbose);
    analysisFlags().LinSSAna = c.linssana ? kOn : 0;
    common::spectrumPlan().H = c.lines;
    EXPECT_EQ(Eval(1), 0);
    const auto lines = report.lines();
    // The empty test comes first because front() on an empty list is undefined.
    EXPECT_EQ(!lines.empty() && lines.front().starts_with("%%%LinSS 1"), c.printed) << c.verbose;
  }
}

// Ports are loaded up to the family's counts; those beyond keep the previous device's numbers.
TEST_F(DevEval, PortsAreLoadedUpToTheFamilysCounts) {
  Device(1, 12, {{4, 5, 6}, {7, 8, 9}});
  Device(2, 4, {{1, 2, 3}, {1, 2, 3}});
  EXPECT_EQ(Eval(1), 0);
  const doubles::EvaluatorCall first = doubles::evaluatorCalls().last;
  EXPECT_EQ(first.name, "EvBipValues"); // no derivatives wanted
  EXPECT_EQ(first.family, 12);
  EXPECT_EQ(first.volt, (std::array<int32_t, 3>{4, 5, 6}));
  EXPECT_EQ(first.curr, (std::array<int32_t, 3>{7, 8, 9}));
  EXPECT_EQ(Eval(2), 0);
  const doubles::EvaluatorCall second = doubles::evaluatorCalls().last;
  EXPECT_EQ(second.family, 4);
  // Family 4 loads two ports, 1 and 2. The 6 here and the 9 below are left over from device 1, so
  // the order of the two evaluations matters.
  EXPECT_EQ(second.volt, (std::array<int32_t, 3>{1, 2, 6}));
  EXPECT_EQ(second.curr, (std::array<int32_t, 3>{1, 2, 9}));
}

TEST_F(DevEval, EvaluationModeFollowsTheNoiseAndPointFlags) {
  struct Case {
    // The point flag counts only within a noise pass: with noise off and the point flag on, the
    // mode is still plain.
    int32_t noise, point, mode;
  } cases[] = {{0, kOn, kEvalModePlain}, {kOn, kOn, kEvalModeNoisePoint}, {kOn, 0, kEvalModeNoise}};
  for (const Case &c : cases) {
    analysisFlags().devNoisePass = c.noise;
    analysisFlags().pointFlag = c.point;
    // A value outside the expected modes, so a GetEvalMode that wrote nothing would be noticed.
    int32_t mode = -7;
    GetEvalMode(mode);
    EXPECT_EQ(mode, c.mode);
  }
}

// In a noise pass the hooks run around the evaluator and get the caller's arrays through.
TEST_F(DevEval, NoiseHooksRunAroundTheEvaluator) {
  Device(1, 9, {{1, 2, 3}, {1, 2, 3}});
  // The second device has ports of its own, so the device number 2 and the third voltage port 6
  // checked below cannot come from device 1.
  Device(2, 9, {{4, 5, 6}, {4, 5, 6}});
  analysisFlags().devNoisePass = kOn;
  // Runs inside the evaluator, where the source hook must not have been called yet; the count of 1
  // after Eval shows that it came later.
  doubles::evaluatorCalls().action = [] { EXPECT_EQ(doubles::noiseHookCalls().src, 0); };
  EXPECT_EQ(Eval(2), 0);
  const doubles::NoiseHookCalls &n = doubles::noiseHookCalls();
  EXPECT_EQ(n.par, 1);
  EXPECT_EQ(n.src, 1);
  EXPECT_EQ(n.family, 9);
  EXPECT_EQ(n.device, 2);
  EXPECT_EQ(n.voltPort3, 6);
  EXPECT_EQ(n.xSize, 3u);
  EXPECT_EQ(n.ySize, 5u);
}

TEST_F(DevEval, BipolarAverageIsKeptPerDeviceOnRequest) {
  Device(1, 4, {{1, 2, 3}, {1, 2, 3}});
  Device(2, 12, {{1, 2, 3}, {1, 2, 3}});
  Device(3, 2, {{1, 2, 3}, {1, 2, 3}});
  double value = 10.0;
  // Each evaluation takes the next number. The first call uses up 10 with the keep flag off, so
  // devices 1, 2 and 3 then get 11, 12 and 13, and the 13 is not kept because family 2 keeps no
  // average.
  doubles::evaluatorCalls().action = [&] { devOut().baseResAverage = value++; };
  EXPECT_EQ(Eval(1), 0);
  EXPECT_EQ(devKeptValues().baseRes[0], 0.0) << "no keep flag";
  analysisFlags().keepFlag = kOn;
  for (int32_t d : {1, 2, 3})
    EXPECT_EQ(Eval(d), 0);
  EXPECT_EQ(devKeptValues().baseRes[0], 11.0);
  EXPECT_EQ(devKeptValues().baseRes[1], 12.0);
  EXPECT_EQ(devKeptValues().baseRes[2], 0.0) << "not a bipolar family";
}

// With derivatives, line 0 of the spectra that the family's linear block reads lands in the
// device's row; other slots keep their contents, and nothing is copied without derivatives or
// from a refused device.
TEST_F(DevEval, LinearBlockIsKeptFromLineZeroOfTheDerivativeSpectra) {
  Device(1, 2, {{1, 2, 0}, {1, 2, 0}});
  Device(2, 10, {{1, 2, 0}, {1, 2, 0}});
  doubles::evaluatorCalls().action = [] {
    for (int32_t s = 0; s < kDevWaveCount; ++s)
      devWave().at(s, 0) = Cplx(s + 0.5, -1.0);
  };
  for (int32_t k = 1; k <= kLinBlockWords; ++k)
    devLinValues().at(1, k) = devLinValues().at(2, k) = -7.0;
  EXPECT_EQ(Eval(1), 0);
  EXPECT_EQ(devLinValues().at(1, 1), -7.0) << "no derivatives";
  analysisFlags().DeviceDerivMode = kOn;
  EXPECT_EQ(Eval(1), 0);
  // Family 10 has no evaluator, so this device is refused and its row must stay as filled,
  // although the spectra of device 1 are still in devWave.
  EXPECT_EQ(Eval(2), 0);
  using O = DerivOutput;
  using I = DerivInput;
  EXPECT_EQ(devLinValues().at(1, LinBlockSlot(O::kR1, I::kV1)), 34.5);
  EXPECT_EQ(devLinValues().at(1, LinBlockSlot(O::kR1, I::kV2Dot)), 23.5);
  EXPECT_EQ(devLinValues().at(1, LinBlockSlot(O::kI2, I::kV1Delayed)), 44.5);
  EXPECT_EQ(devLinValues().at(1, LinBlockSlot(O::kI2, I::kV2Dot2)), 33.5);
  EXPECT_EQ(devLinValues().at(1, LinBlockSlot(O::kR1, I::kV3)), -7.0) << "not a two-port slot";
  for (int32_t k = 1; k <= kLinBlockWords; ++k)
    EXPECT_EQ(devLinValues().at(2, k), -7.0) << "the refused device keeps its row";
}

// A port outside 1..10, a plan beyond 31 lines or a grid of 240, or a device without a record is
// refused before its evaluator runs.
TEST_F(DevEval, ReferencesOutsideTheirTablesRefuseTheDevice) {
  common::MessageCapture capture;
  struct Case {
    int32_t device;
    DevPorts ports;
    int32_t lines, grid;
  } cases[] = {
      {1, {{11, 1, 0}, {1, 1, 0}}, 2, 4}, {1, {{1, 1, 0}, {1, 0, 0}}, 2, 4},
      {1, {{1, 2, 0}, {1, 2, 0}}, 32, 4}, {1, {{1, 2, 0}, {1, 2, 0}}, 2, 241},
      {11, {{1, 2, 0}, {1, 2, 0}}, 2, 4},
  };
  for (const Case &c : cases) {
    Reset();
    Device(c.device, 2, c.ports);
    // Reset has just cleared the plan, so it is filled again for each row.
    common::spectrumPlan().N = kSamples;
    common::spectrumPlan().H = c.lines;
    common::spectrumPlan().G = c.grid;
    capture.clear();
    EXPECT_EQ(Eval(c.device), 0);
    EXPECT_EQ(doubles::evaluatorCalls().count, 0);
    EXPECT_EQ(common::errorWords().ErrFlag, 1);
    EXPECT_EQ(common::errorWords().code, mk::kDevTableRef);
    EXPECT_FALSE(capture.contains("not found")) << capture.texts();
  }
}

} // namespace
} // namespace qjeng
