// The nonlinear goals rebuilt from goal records written into the compiled circuit, one tone at
// 1 GHz with harmonics 0..2, and the harmonic-balance objective evaluation on a scripted run.
#include "engine/hb/control/nl_goals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/source_values.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "engine/hb/solver/unknown_vector.h"
#include "engine/hb/testing/point_bench.h"
#include "engine/hb/testing/record_fixture.h"
#include "engine/hb/testing/run_blocks.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

template <class... A> std::string Text(int32_t key, const A &...args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

// Items of a goal: a condition (kind, index, multiplier, c1..c3, lo, hi) or a response (kind,
// port, line, second port and line, goal type, two goal values, weight).
struct Item {
  bool condition = false;
  std::vector<double> words;
};
Item Cond(int32_t kind, int32_t index, int32_t multiplier, LineIndices c, double lo, double hi) {
  return {
      true,
      {double(kind), double(index), double(multiplier), double(c[0]), double(c[1]), double(c[2]), lo, hi}};
}
// The stored code of a response kind (plain unit).
int32_t CodeOf(int32_t kind) {
  for (size_t j = 0; j < RespKindMap.size(); ++j)
    if (RespKindMap[j] == kind)
      return static_cast<int32_t>(2 * j + 1);
  return 0;
}
Item Resp(int32_t kind, LineIndices k = {1, 0, 0}, LineIndices kb = {0, 0, 0}, double weight = 1.0) {
  return {false,
          {double(CodeOf(kind)), 1, double(k[0]), double(k[1]), double(k[2]), 2, double(kb[0]), double(kb[1]),
           double(kb[2]), double(kGoalAbove), 1.0, 0.0, weight}};
}

class NlGoalsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Reset();
    int32_t status = 0;
    testing::BuildOneToneSpectrum(status);
    ASSERT_EQ(status, 0);
    hbDims().externalPorts = 4;
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    testing::ResetRunBlocks();
    hbGoalTab() = HbGoalTab{};
    optSpec() = OptSpec{};
    lmState().K = 0;
    ClearRfEntries();
    ResetCompiledCircuitWords();
    BindNlObjectiveOps({});
  }

  // The goal record at 7000 with these goals.
  void Goals(const std::vector<std::vector<Item>> &goals) {
    records.record(kRecGoals, 7000);
    records.put(7000, {kRecGoals, 1, 7100});
    records.put(7100, {double(goals.size())});
    for (size_t g = 0; g < goals.size(); ++g) {
      const int32_t node = 7101 + 400 * static_cast<int32_t>(g);
      const bool last = g + 1 == goals.size();
      records.put(node, {last ? 0.0 : node + 400.0, double(goals[g].size())});
      for (size_t i = 0; i < goals[g].size(); ++i) {
        const int32_t at = node + 2 + 20 * static_cast<int32_t>(i);
        const bool lastItem = i + 1 == goals[g].size();
        records.put(at, {lastItem ? 0.0 : at + 20.0, goals[g][i].condition ? 1.0 : 2.0});
        int32_t pos = at + 2;
        for (double w : goals[g][i].words)
          records.put(pos++, {w});
      }
    }
  }
  struct Result {
    int32_t status = 0, present = 0, range = 0;
    std::vector<int32_t> codes; // the outputs entered (after the error)
  };
  static Result Build() {
    Result r;
    SetNlGoals(r.present, r.range, r.status);
    const OutputQuantityTable &t = outputQuantityTable();
    for (int32_t q = 2; q <= t.count; ++q)
      r.codes.push_back(t.outputs[static_cast<size_t>(q - 1)].code);
    EXPECT_EQ(hbGoalTab().count, t.count) << "one goal per output";
    return r;
  }

  testing::RecordFixture records;
};

using Codes = std::vector<int32_t>;

TEST_F(NlGoalsTest, GoalWithoutConditionsAppliesEverywhere) {
  Goals({{Resp(kPortPower)}});
  const Result r = Build();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.present, -1);
  EXPECT_EQ(r.codes, Codes{kPortPower});
  EXPECT_EQ(hbGoalTab().at(2).relation, kGoalAbove);
}

// lo = hi = 2 GHz holds within 1e-6 relative: 1.9 kHz off applies, 2.1 kHz off does not.
TEST_F(NlGoalsTest, ToneConditionHoldsWithinItsTolerance) {
  Goals({{Cond(1, 1, 0, {0, 0, 0}, 2e9, 2e9), Resp(kPortPower)}});
  for (const auto &[f, applies] : {std::pair{2.0000019e9, true}, std::pair{2.0000021e9, false}}) {
    hbState().toneFreq[0] = f;
    EXPECT_EQ(Build().codes.size(), applies ? 1u : 0u) << f;
  }
}

// Which response kinds an analysis takes: a small-signal mixer only kind 10, a multi-tone noise
// run kinds 8 and 10; kinds 26..28 enter as 29..31.
TEST_F(NlGoalsTest, KindsTakenByTheAnalysis) {
  const LineIndices two{1, 1, 0};
  Goals({{Resp(kGain, {1, 0, 0}, {1, 0, 0}), Resp(kNoiseOutput), Resp(kMixerOutput, two, two),
          Resp(kNoiseTwoTone, two, two), Resp(26)}});
  SetFlag(analysisFlags().SSMIXER, true);
  EXPECT_EQ(Build().codes, Codes{kMixerOutput});
  analysisFlags() = AnalysisFlags{};
  SetFlag(analysisFlags().NOISEFLAG, true);
  SetFlag(hbSampl().multiToneNoise, true);
  EXPECT_EQ(Build().codes, (Codes{kMixerOutput, kNoiseTwoTone})) << "kind 9 is not taken";
  // Kinds 8 and 10 keep the tone-1 and tone-2 indices of their two lines.
  EXPECT_EQ(outputQuantityTable().OutFreqDef[1], (std::array<int32_t, 4>{1, 1, 1, 1}));
  analysisFlags() = AnalysisFlags{};
  hbSampl().multiToneNoise = 0;
  Goals({{Resp(26)}});
  EXPECT_TRUE(Build().codes.empty()) << "a modulation kind without the modulation switch";
  SetFlag(hbCtl().modulationOutput, true);
  EXPECT_EQ(Build().codes, Codes{kModulationFirst}) << "26 enters as 29";
}

// A condition on a source level: a swept source is tested at the row being calculated, and a
// proper range sets the range word.
TEST_F(NlGoalsTest, SourceConditionReadsTheSweepRow) {
  testing::NexcEntry swept;
  swept.port = 2;
  swept.unit = 1;
  swept.valueKind = 2;
  swept.list = {0.1, 0.2, 0.3};
  records.sources({swept});
  SwpEntry e;
  e.kind = kSourceEntry;
  e.rfSource = 1;
  e.index = 1;
  swpTab().count = 1;
  swpTab().entries[0] = e;
  // Condition kind 111: the level in volts of an RF sinusoid (b = 1) on line (1, 0, 0) of port 2.
  Goals({{Cond(111, 2, 0, {1, 0, 0}, 0.15, 0.25), Resp(kPortPower)}});
  hbState().sweepStep = 3;
  for (const auto &[v, applies] : {std::pair{0.2, true}, std::pair{0.3, false}}) {
    pathStore().row(4)[0] = v;
    const Result r = Build();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.range, 1);
    EXPECT_EQ(r.codes.size(), applies ? 1u : 0u) << v;
  }
}

// A condition on a source the circuit does not hold, or of a kind that names none: 1172, -1.
TEST_F(NlGoalsTest, ConditionOnAMissingSourceFails) {
  testing::NexcEntry fixed;
  fixed.port = 1;
  records.sources({fixed});
  for (const int32_t kind : {111, 5, 1234}) {
    Goals({{Cond(kind, 3, 0, {1, 0, 0}, 0.0, 1.0), Resp(kPortPower)}});
    common::MessageCapture capture;
    const Result r = Build();
    EXPECT_EQ(r.status, -1) << kind;
    EXPECT_TRUE(capture.contains(Text(mk::kNlGoalNoSource))) << kind;
    EXPECT_LE(outputQuantityTable().count, kMaxOutputs);
  }
}

// While the optimiser rebuilds its goals: the multiplier of a tone condition counts 0, the
// largest weight and the residual count follow the goals entered.
TEST_F(NlGoalsTest, GoalRebuildRequest) {
  // f1 - 1 x f1 = 0 holds only with the multiplier 0 ... and f1 itself only without it.
  Goals({{Cond(2, 1, 1, {0, 0, 0}, 1e9, 1e9), Resp(kPortPower, {1, 0, 0}, {}, 2.0),
          Resp(kPortPower, {2, 0, 0}, {}, 5.0)}});
  EXPECT_TRUE(Build().codes.empty());
  SetFlag(optSpec().scalePass, true);
  optSpec().goalScale = 0.0f;
  lmState().K = 3;
  EXPECT_EQ(Build().codes.size(), 2u);
  EXPECT_EQ(optSpec().goalScale, 5.0f);
  EXPECT_EQ(lmState().K, 5);
}

// The objective evaluation on a scripted run: B(0) the sum of the squared goal terms at the outputs
// the run left, each relative to the largest goal value (the error term left out), the terms from
// R(0) on and the gradient as the run left it; a failed run leaves the optimiser's values alone.
TEST_F(NlGoalsTest, ObjectiveTakesWhatTheRunLeft) {
  NlObjectiveOps ops;
  ops.run = [](int32_t &status) {
    status = 0;
    HbGoalTab &g = hbGoalTab();
    g.count = 3;
    g.at(2) = GoalTerm{2, kGoalEqual, 2.0, 0.0, 1.0}; // 2.5 against 2: 0.5
    g.at(3) = GoalTerm{3, kGoalAbove, 1.0, 0.0, 2.0}; // 0.75 below 1, weight 2: 0.5
    OutputQuantityTable &out = outputQuantityTable();
    out.count = 3;
    out.value(2) = 2.5;
    out.value(3) = 0.75;
    hbResid().T[0] = 0.25; // the error term the run left
  };
  ops.gradient = [](std::span<float> g, int32_t &status) {
    status = 0;
    g[0] = -1.0f;
    g[1] = 4.0f;
  };
  BindNlObjectiveOps(ops);
  common::errorWords().status = 0;
  NlObjective();
  const OptSpec &o = optSpec();
  EXPECT_EQ(common::errorWords().status, 0);
  EXPECT_FLOAT_EQ(o.B[0], 0.125f) << "(0.5 / 2)^2 + (0.5 / 2)^2";
  EXPECT_EQ(o.B[1], -1.0f);
  EXPECT_EQ(o.B[2], 4.0f);
  EXPECT_EQ(o.R[0], 0.25f);
  EXPECT_EQ(o.R[1], 0.5f);
  EXPECT_EQ(o.R[2], 0.5f);
  EXPECT_EQ(hbGoalTab().selector, kTermsAll);

  const OptSpec before = optSpec();
  ops.run = [](int32_t &status) {
    hbResid().F = 99.0;
    status = -1;
  };
  BindNlObjectiveOps(ops);
  NlObjective();
  EXPECT_EQ(common::errorWords().status, -1);
  EXPECT_EQ(optSpec().B, before.B);
  EXPECT_EQ(optSpec().R, before.R);
}

// The engine's gradient: the one the run's last point solve kept by the variables after the state
// goes into B(1..), in order; a run whose points kept none (or a stale one from before the run)
// leaves B(1..) as it was.
TEST_F(NlGoalsTest, EngineGradientIsTheKeptGradientByTheVariables) {
  struct Case {
    const char *what;
    std::vector<double> kept; // what the run's point solve keeps
    std::vector<float> B;     // B(1..3) afterwards
  };
  const std::vector<Case> cases = {
      {"two variables", {0.5, -2.0}, {0.5f, -2.0f, 7.0f}},
      {"none kept", {}, {7.0f, 7.0f, 7.0f}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    optSpec().B.fill(7.0f);
    varGradient() = {9.0, 9.0, 9.0}; // an earlier run's
    static std::vector<double> kept;
    kept = c.kept;
    NlObjectiveOps ops;
    ops.run = [](int32_t &status) {
      status = 0;
      hbResid().F = 1.5;
      varGradient() = kept;
    };
    BindNlObjectiveOps(ops);
    common::errorWords().status = 0;
    NlObjective();
    EXPECT_EQ(common::errorWords().status, 0);
    EXPECT_EQ(optSpec().B[0], 0.0f) << "no goal term: nothing to meet";
    for (size_t i = 0; i < c.B.size(); ++i)
      EXPECT_EQ(optSpec().B[i + 1], c.B[i]) << i;
  }
  varGradient().clear();
}

// End to end on the diode bench: NlObjective with one point solve of an optimisation run (the
// engine's quasi-Newton minimiser in its stages, a few iterations) whose variable after the state sets a
// shunt conductance at the diode's port. B(0) is the point's objective and B(1) the test's own central
// difference of the objective in the variable at the solution the run left (the subnetwork solved afresh).
TEST_F(NlGoalsTest, ObjectiveGradientOnTheDiodeBench) {
  static testing::PointArrays arrays;
  testing::SyntheticBench bench = *testing::FindSyntheticBench("diode1t");
  testing::BenchServices services;
  testing::PreparePoint(bench, services, true, arrays);
  ctrlStoreValue(kOptMaxIter, 6);
  ctrlStoreValue(kOptNItH, 2); // staged, quasi-Newton alone
  SetFlag(analysisFlags().OptByEntry, true);
  SetFlag(analysisFlags().OPTIMFLAG, true);
  HbDims &d = hbDims();
  d.NOptVar = 1;
  d.NStateUnknowns = 2 * bench.bench.lines + 1;
  d.NUnknowns = d.NActive = d.NStateUnknowns + 1;
  static size_t at = 0;
  at = static_cast<size_t>(d.NStateUnknowns);
  arrays.X()[at] = 0.02;
  bench.bench.network.SetShunt(1, [] {
    const std::span<double> x = unknownIndexTable().vector;
    return x.size() > at ? x[at] : 0.0;
  });
  NlObjectiveOps ops;
  ops.run = [](int32_t &status) { status = testing::SolvePoint(arrays); };
  BindNlObjectiveOps(ops);
  optSpec().B.fill(7.0f);
  common::errorWords().status = 0;
  common::MessageCapture capture;
  NlObjective();
  ASSERT_EQ(common::errorWords().status, 0) << capture.texts();
  const double F = hbResid().F;
  EXPECT_EQ(optSpec().B[0], static_cast<float>(F));
  int32_t status = -9;
  const double expected = testing::ObjectiveDifference(arrays, at, status);
  ASSERT_EQ(status, 0);
  ASSERT_GT(std::abs(expected), 0.0);
  EXPECT_NEAR(optSpec().B[1], expected, 1e-4 * std::abs(expected));
  EXPECT_EQ(optSpec().B[2], 7.0f);
  analysisFlags() = AnalysisFlags{};
  hbDims() = HbDims{};
  ctrlClearValues();
  varGradient().clear();
}

} // namespace
} // namespace qjeng
