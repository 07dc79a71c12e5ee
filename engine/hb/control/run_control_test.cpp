// The run controller driven by a scripted point solve: per call it converges, fails to converge
// (-101), fails or is stopped, and leaves an error norm. Where it converges it solves a resistive
// divider exactly (every line of every state is DC-line source 1 times the divider ratio), so
// the solution path can be checked against the closed form.
#include "engine/hb/control/run_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "common/current_element.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/hb/control/sweep_outcome.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/testing/run_blocks.h"

namespace qjeng {
namespace {

using cplx = std::complex<double>;

constexpr double kRatio = 50.0 / (100.0 + 50.0); // the divider: 100 ohms over 50 ohms

struct Step {
  int32_t status = 0;
  double error = 0.0;
};
constexpr Step kOk{0, 0.0};
constexpr Step kFail{kNotConverged, 1.0};

// What the solve saw at each call.
struct Call {
  double bias1 = 0.0, bias2 = 0.0; // the circuit's DC-line sources
  double target = 0.0;             // entry 1 of the row being calculated
  double tone = 0.0;
  int32_t newton = 0, retry = 0, reduced = 0;
  double startDc = 0.0; // the state the solve starts from
};

struct Script {
  std::vector<Step> steps;
  size_t next = 0;
  std::vector<Call> calls;
  std::vector<std::string> events;
  std::vector<std::vector<double>> lists;
  std::vector<bool> retryAtReport; // per point report: the point is to be calculated again from the start
};
Script gScript;

void ScriptedSolve(const HbArrays &, int32_t &status) {
  const HbState &st = hbState();
  gScript.calls.push_back(Call{
      BiasSourceValue(0), BiasSourceValue(1), pathStore().row(std::min(st.sweepStep + 1, kMaxPathPoints))[0],
      st.toneFreq[0], hbCtl().newtonChoice, st.solverRetry, hbSampl().ReducedH, portState().at(1).dc});
  gScript.events.push_back("solve");
  const Step s = gScript.next < gScript.steps.size() ? gScript.steps[gScript.next++] : kOk;
  status = s.status;
  hbResid().error = s.error;
  if (s.status != 0)
    return;
  const double v = BiasSourceValue(0) * kRatio;
  for (int32_t i = 1; i <= hbDims().states; ++i) {
    portState().at(i).dc = v + BiasSourceValue(1);
    for (int32_t h = 1; h <= hbSpectrum().lines; ++h)
      portState().at(i).line(h) = cplx{v, 0.0};
  }
}

class RunControlTest : public ::testing::Test {
protected:
  void SetUp() override {
    Reset();
    gScript = Script{};
    ctrlStoreValue(kOptHReset, 0);
    hbCtl().newtonChoice = -1;
    int32_t status = 0;
    testing::BuildOneToneSpectrum(status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(hbSpectrum().lines, 2);
    hbSampl().ReducedH = 2;
    hbDims().states = 2;
    biasSourceTable().count = 2;
    biasSourceTable().port = {1, 2};
    SetFlag(hbCtl().resultsEachPoint, true);
    dc.assign(2 * 2, 0.0);
    spec.assign(3 * 2 * 2, cplx{});
    arrays.r11 = dc;
    arrays.r12 = spec;

    RunControlOps ops;
    ops.solvePoint = &ScriptedSolve;
    ops.pathReport = [](int32_t mode, int32_t &) {
      gScript.events.push_back("path " + std::to_string(mode));
      if (mode == 2)
        gScript.retryAtReport.push_back(IsOn(hbState().retryFromStart));
    };
    ops.writeResults = [](const HbArrays &, int32_t &) { gScript.events.push_back("write"); };
    ops.hbReport = [](const HbArrays &, int32_t &) { gScript.events.push_back("report"); };
    ops.toOneTone = [](int32_t &) { gScript.events.push_back("one tone"); };
    ops.restoreTones = [](int32_t &) { gScript.events.push_back("restore tones"); };
    ops.listValue = [](int32_t position, int32_t i) {
      const auto &list = gScript.lists.at(static_cast<size_t>(position - 1));
      return list.at(static_cast<size_t>(i - 1));
    };
    BindRunControlOps(ops);
  }
  void TearDown() override {
    BindRunControlOps(RunControlOps{});
    Reset();
  }
  static void Reset() {
    testing::ResetRunBlocks();
    circuit().ProbeMode = 0;
    optSpec().status = 0;
  }

  // A sweep entry of kind 2 over a value list: DC-line source `index` (rfSource 0) or an RF source.
  static void AddEntry(int32_t kind, int32_t rfSource, int32_t index, int32_t dimension,
                       const std::vector<double> &values) {
    SwpTab &sw = swpTab();
    gScript.lists.push_back(values);
    SwpEntry e;
    e.kind = kind;
    e.rfSource = rfSource;
    e.form = 1;
    e.index = index;
    e.position = static_cast<int32_t>(gScript.lists.size());
    e.points = static_cast<int32_t>(values.size());
    e.dimension = dimension;
    e.start = values.front();
    e.stop = values.back();
    sw.entries[static_cast<size_t>(sw.count++)] = e;
    sw.dimensions = std::max(sw.dimensions, dimension);
  }
  static void Bias(int32_t index, int32_t dimension, const std::vector<double> &values) {
    AddEntry(kSourceEntry, 0, index, dimension, values);
  }
  static std::vector<double> Range(int32_t first, int32_t last) {
    std::vector<double> v;
    for (int32_t i = first; first <= last ? i <= last : i >= last; i += first <= last ? 1 : -1)
      v.push_back(i);
    return v;
  }
  int32_t Run() {
    int32_t status = 0;
    NlRunControl(arrays, {}, {}, status);
    return status;
  }
  static std::vector<double> Targets() {
    std::vector<double> v;
    for (const Call &c : gScript.calls)
      v.push_back(c.target);
    return v;
  }
  static std::vector<double> PathRows(int32_t j) {
    std::vector<double> v;
    for (int32_t r = 1; r <= hbState().sweepStep; ++r)
      v.push_back(pathStore().row(r)[static_cast<size_t>(j - 1)]);
    return v;
  }

  std::vector<double> dc;
  std::vector<cplx> spec;
  HbArrays arrays;
};

TEST_F(RunControlTest, WithoutSweepEntriesOnePointIsSolved) {
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(gScript.calls.size(), 1u);
  EXPECT_EQ(hbState().termination, kStopLimitReached);
  EXPECT_EQ(hbState().sweepStep, 1);
}

TEST_F(RunControlTest, MaxnstepEndsTheSweep) {
  Bias(1, 1, Range(1, 10));
  ctrlStoreValue(kOptMaxNStep, 5);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(hbState().termination, kStopMaxPoints);
  EXPECT_EQ(PathRows(1), Range(1, 5));
  EXPECT_EQ(BiasSourceValue(0), 5.0) << "the circuit holds the last accepted point";
}

// A target of the list that does not converge from the last accepted solution is calculated once
// more from the run's start state; failing that too, it is approached by halving the step; given
// up after 1/4, the target is skipped, and a second skipped target ends the run. The report of a
// failed point tells which comes next: only the calculations followed by a retry from the start
// state are reported so (the others halve the step or end the run).
TEST_F(RunControlTest, FailedTargetsAreRetriedHalvedThenSkipped) {
  struct Case {
    const char *name;
    std::vector<Step> steps;
    std::vector<double> targets;
    std::vector<double> path;
    int32_t termination;
    std::vector<size_t> retryReports; // the calculations (from 0) reported as retried from the start
  };
  const std::vector<Case> cases = {
      {"converged from the start state",
       {kOk, kOk, kOk, kFail},
       {1, 2, 3, 4, 4, 5, 6},
       Range(1, 6),
       kStopLimitReached,
       {3}},
      {"half accepted",
       {kOk, kOk, kOk, kFail, kFail},
       {1, 2, 3, 4, 4, 3.5, 5, 6},
       {1, 2, 3, 3.5, 5, 6},
       kStopLimitReached,
       {3}},
      {"skipped",
       {kOk, kOk, kOk, kFail, kFail, kFail, kFail},
       {1, 2, 3, 4, 4, 3.5, 3.25, 5, 6},
       {1, 2, 3, 5, 6},
       kStopLimitReached,
       {3}},
      {"skipped twice",
       {kOk, kOk, kOk, kFail, kFail, kFail, kFail, kFail, kFail, kFail, kFail},
       {1, 2, 3, 4, 4, 3.5, 3.25, 5, 5, 4.5, 4.25},
       {1, 2, 3},
       kStopReductions,
       {3, 7}},
  };
  constexpr double kStartDc = 0.125;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Bias(1, 1, Range(1, 6));
    portState().at(1).dc = kStartDc;
    SetFlag(hbCtl().reportEachPoint, true);
    gScript.steps = c.steps;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Targets(), c.targets);
    EXPECT_EQ(PathRows(1), c.path);
    EXPECT_EQ(hbState().termination, c.termination);
    EXPECT_EQ(BiasSourceValue(0), c.path.back()) << "the last accepted point is restored";
    ASSERT_GE(gScript.calls.size(), 5u);
    EXPECT_EQ(gScript.calls[3].startDc, 3.0 * kRatio) << "the continuation starts from the last point";
    EXPECT_EQ(gScript.calls[4].startDc, kStartDc) << "the retry starts from the run's start state";
    EXPECT_FALSE(IsOn(hbState().sweepWarning) && c.path == Range(1, 6)) << "no warning for a recovered point";
    ASSERT_EQ(gScript.retryAtReport.size(), c.targets.size());
    std::vector<size_t> retried;
    for (size_t i = 0; i < gScript.retryAtReport.size(); ++i)
      if (gScript.retryAtReport[i])
        retried.push_back(i);
    EXPECT_EQ(retried, c.retryReports);
  }
}

// What a sweep made of its list: the last calculation that failed (where it aimed, on which row),
// the stored points off the list and the listed values before the last stored one that no point
// holds, in one and in two dimensions (the first stepping fastest).
TEST_F(RunControlTest, TheSweepOutcomeNamesTheLastFailureAndTheGridItMissed) {
  struct Case {
    const char *name;
    std::vector<double> second; // the values of a second dimension; none for one
    std::vector<Step> steps;
    int32_t failedRow; // 0: no calculation failed
    std::vector<double> failedAt;
    std::vector<int32_t> offGrid;
    std::vector<std::vector<double>> leftOut;
  };
  const std::vector<Case> cases = {
      {"converged", {}, {}, 0, {}, {}, {}},
      {"half accepted", {}, {kOk, kOk, kOk, kFail, kFail}, 4, {4}, {4}, {{4}}},
      {"skipped", {}, {kOk, kOk, kOk, kFail, kFail, kFail, kFail}, 4, {3.25}, {}, {{4}}},
      {"skipped twice",
       {},
       {kOk, kOk, kOk, kFail, kFail, kFail, kFail, kFail, kFail, kFail, kFail},
       4,
       {4.25},
       {},
       {}},
      {"skipped in two dimensions",
       {10, 20},
       {kOk, kOk, kOk, kOk, kFail, kFail, kFail, kFail},
       5,
       {1.25, 20},
       {},
       {{2, 20}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Bias(1, 1, c.second.empty() ? Range(1, 6) : Range(1, 3));
    if (!c.second.empty())
      Bias(2, 2, c.second);
    gScript.steps = c.steps;
    EXPECT_EQ(Run(), 0);
    const FailedCalculation &failed = LastFailedCalculation();
    EXPECT_EQ(failed.any, c.failedRow != 0);
    if (failed.any) {
      EXPECT_EQ(failed.row, c.failedRow);
      EXPECT_EQ(failed.values, c.failedAt);
    }
    const SweepGridCheck grid = CheckSweepGrid();
    EXPECT_EQ(grid.stored, hbState().sweepStep);
    EXPECT_EQ(grid.offGrid, c.offGrid);
    EXPECT_EQ(grid.leftOut, c.leftOut);
    EXPECT_EQ(grid.leftOutCount, static_cast<int32_t>(c.leftOut.size()));
  }
}

TEST_F(RunControlTest, AFailedFirstPointIsWrittenButNotRecorded) {
  Bias(1, 1, Range(1, 10));
  gScript.steps = {kFail};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(hbState().termination, kStopFirstFailed);
  EXPECT_EQ(hbState().sweepStep, 0);
  EXPECT_EQ(std::count(gScript.events.begin(), gScript.events.end(), "write"), 2)
      << "once before the first point and once for the failed point";
  EXPECT_EQ(pathStore().norm[1], 0.0);
}

TEST_F(RunControlTest, MoreThan1001PointsAreRefused) {
  Bias(1, 1, Range(1, 1002));
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(gScript.calls.empty());
}

TEST_F(RunControlTest, AnOptimisationSavingMoreThanFourValuesIsRefused) {
  SetFlag(analysisFlags().OptByEntry, true);
  hbDims().NOptVar = 4;
  rfSourceTable().optimised = {-1};
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(gScript.calls.empty());
  rfSourceTable() = RfSourceTable{};
}

// A linear sweep with probes solves one point per linear frequency, at its index of the path;
// an index past the path is refused before anything is written.
TEST_F(RunControlTest, ProbeLinearPointsFollowTheLinearSweep) {
  circuit().ProbeMode = -1;
  circuit().nFreq = 3;
  for (const int32_t index : {1, 2, 3}) {
    linCtl().freqIndex = index;
    common::currentElement().ElmFreqD = 1e9 + 0.5e9 * (index - 1);
    EXPECT_EQ(Run(), 0) << index;
    EXPECT_EQ(hbState().sweepStep, index);
    EXPECT_EQ(pathStore().row(index)[0], common::currentElement().ElmFreqD);
    EXPECT_EQ(hbState().termination, kStopLimitReached);
  }
  EXPECT_EQ(gScript.calls.size(), 3u);
  EXPECT_EQ(gScript.calls[2].tone, 2e9) << "the tone follows the linear frequency";
  linCtl().freqIndex = kMaxPathPoints + 1;
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(gScript.calls.size(), 3u);
  linCtl().freqIndex = 0;
  circuit().nFreq = 0;
}

TEST_F(RunControlTest, ANegativeRfLevelEndsWithTheStopValue) {
  AddEntry(kSourceEntry, 1, 1, 1, {1.0, 0.5, 0.0, -0.5});
  EXPECT_EQ(Run(), 0);
  // The first row is what the circuit holds (no RF source is entered here); then the list.
  const std::vector<double> targets = Targets();
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_EQ(std::vector<double>(targets.begin() + 1, targets.end()), (std::vector<double>{0.5, 0.0, -0.5}));
  EXPECT_EQ(hbState().termination, kStopUnacceptable);
  EXPECT_EQ(hbState().stopParameter, 1);
}

TEST_F(RunControlTest, ANegativeToneEndsTheSweepAtTheLastAcceptedPoint) {
  AddEntry(kToneEntry, 0, 1, 1, {2e9, 1e9, -1e9});
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(gScript.calls.size(), 2u);
  EXPECT_EQ(gScript.calls[1].tone, 1e9);
  EXPECT_EQ(hbState().termination, kStopSpectrumFailed);
  EXPECT_EQ(hbState().toneFreq[0], 1e9);
}

TEST_F(RunControlTest, APointAboveToleranceIsRetriedWithBothNewtonChoices) {
  hbSampl().ReducedH = 1;
  gScript.steps = {{0, 1.0}, {0, 1.0}, {0, 0.0}};
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(gScript.calls.size(), 3u);
  EXPECT_EQ(gScript.calls[0].newton, -1);
  EXPECT_EQ(gScript.calls[1].newton, 0);
  EXPECT_TRUE(IsOn(gScript.calls[1].retry));
  EXPECT_EQ(gScript.calls[2].newton, 1);
  EXPECT_EQ(gScript.calls[2].reduced, 2);
  EXPECT_FALSE(IsOn(gScript.calls[2].retry));
  EXPECT_EQ(hbCtl().newtonChoice, -1);
  EXPECT_EQ(hbState().termination, kStopLimitReached);
}

TEST_F(RunControlTest, AStopRequestReturnsAtOnce) {
  Bias(1, 1, Range(1, 10));
  SetFlag(analysisFlags().OPTIMFLAG, true);
  hbState().LmGoalRebuild = 1;
  gScript.steps = {kOk, kOk, {1501, 0.0}};
  EXPECT_EQ(Run(), 1501);
  EXPECT_EQ(gScript.calls.size(), 3u);
  EXPECT_EQ(BiasSourceValue(0), 3.0) << "no restore after an error";
  EXPECT_EQ(hbState().LmGoalRebuild, 0);
}

TEST_F(RunControlTest, TwoDimensionsStepTheFirstFastest) {
  Bias(1, 1, {1, 2, 3});
  Bias(2, 2, {10, 20, 30, 40});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(hbState().termination, kStopLimitReached);
  ASSERT_EQ(hbState().sweepStep, 12);
  for (int32_t r = 1; r <= 12; ++r) {
    EXPECT_EQ(pathStore().row(r)[0], 1 + (r - 1) % 3) << r;
    EXPECT_EQ(pathStore().row(r)[1], 10 * (1 + (r - 1) / 3)) << r;
  }
}

// With "hreset" on, a new sweep line starts from the solution at the start of the previous one
// (slot 1), else from the latest accepted solution.
TEST_F(RunControlTest, AWrappedLineStartsFromSlot1WithHreset) {
  for (const bool hreset : {true, false}) {
    SCOPED_TRACE(hreset);
    TearDown();
    SetUp();
    ctrlStoreValue(kOptHReset, hreset ? 1 : 0);
    Bias(1, 1, {1, 2});
    Bias(2, 2, {10, 20});
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(gScript.calls.size(), 4u);
    // Points (1, 10) and (2, 10) leave DC 10 + 1/3 and 10 + 2/3.
    EXPECT_DOUBLE_EQ(gScript.calls[2].startDc, 10.0 + (hreset ? 1.0 : 2.0) * kRatio);
  }
}

TEST_F(RunControlTest, TheMixerLoIsPreSolvedAtTheFirstCalculationOnly) {
  hbCtl().IMD = kTypeBox;
  ctrlStoreValue(kOptMixInit, 1);
  Bias(1, 1, {1, 2, 3});
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> expected = {"write", "one tone", "solve", "restore tones", "solve",
                                             "write", "solve",    "write", "solve",         "write"};
  EXPECT_EQ(gScript.events, expected);
}

TEST_F(RunControlTest, TheCalculationBudgetEndsASweepThatCannotFinish) {
  // Two listed values but a stop value the list never reaches.
  Bias(1, 1, {1, 2});
  swpTab().entries[0].stop = 100.0;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(gScript.calls.size(), 6u);
  EXPECT_EQ(hbState().termination, kStopCalculations);
}

// The recorded state norm follows the divider's closed form |E| ratio sqrt(states x lines) at every
// sweep value, and a sweep run from its end gives the same path in reverse.
TEST_F(RunControlTest, TheSolutionPathOfADividerMatchesItsClosedForm) {
  std::vector<double> forward;
  for (const bool reverse : {false, true}) {
    TearDown();
    SetUp();
    Bias(1, 1, reverse ? Range(5, 1) : Range(1, 5));
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(hbState().sweepStep, 5);
    std::vector<double> norms;
    for (int32_t r = 1; r <= 5; ++r) {
      const double E = pathStore().row(r)[0];
      EXPECT_NEAR(pathStore().norm[static_cast<size_t>(r)], std::abs(E) * kRatio * std::sqrt(2.0 * 2.0),
                  1e-12);
      norms.push_back(pathStore().norm[static_cast<size_t>(r)]);
    }
    if (reverse) {
      EXPECT_EQ(std::vector<double>(norms.rbegin(), norms.rend()), forward);
    }
    forward = norms;
  }
}

} // namespace
} // namespace qjeng
