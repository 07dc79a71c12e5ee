// Tests of the optimisation control, run in-process on a test objective with a recording host.
#include "engine/optim/opt_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "engine/api/cmd_loop.h"
#include "engine/core/circuit_blocks.h"
#include "engine/core/hb_blocks.h"
#include "engine/core/linear_blocks.h"
#include "engine/core/optim_blocks.h"
#include "engine/core/seams/optim.h"
#include "engine/linear/solve.h"
#include "engine/optim/evaluator.h"
#include "engine/optim/opt_text.h"
#include "engine/optim/testing/screen_host.h"
#include "engine/optim/testing/test_objective.h"
#include "engine/optim/var_transform.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::Injection;
using testing::TestObjective;
using testing::TestVar;

// (v1 - 3)^2 + (v2 - 2)^2: its minimum lies inside the limits.
double Bowl(std::span<const double> v, std::span<double> g) {
  g[0] = 2.0 * (v[0] - 3.0);
  g[1] = 2.0 * (v[1] - 2.0);
  return (v[0] - 3.0) * (v[0] - 3.0) + (v[1] - 2.0) * (v[1] - 2.0);
}

// The goal records of a linear optimisation: the goal block's entry word at 2000 names its
// trailer (the target 0 at 2001); below it one goal section at 3000 with `ports` ports of the
// given termination kind, whose single goal group holds one entry, a phase-shifter goal when asked.
void LayGoals(int32_t ports, int32_t termKind, bool phaseShifter) {
  CompiledCircuit &c = circuit();
  linCtl().OptGoalStart = 2000;
  c.at(2000) = 2001.0f;
  c.at(2001) = 1e-3f; // the objective target
  c.at(1999) = 3000.0f;
  c.at(1998) = 0.0f;
  const float head[] = {1.0f, 0.0f, 1e12f, 3100.0f, static_cast<float>(ports)};
  for (int32_t k = 0; k < 5; ++k)
    c.at(3000 + k) = head[k];
  for (int32_t p = 0; p < ports; ++p) {
    c.at(3005 + 3 * p) = static_cast<float>(termKind);
    c.at(3006 + 3 * p) = 50.0f + static_cast<float>(p);
    c.at(3007 + 3 * p) = 0.0f;
  }
  c.at(3100) = 3200.0f;
  c.at(3101) = 0.0f;
  const float group[] = {0.0f, 0.0f, 1e12f, 0.0f, 0.0f, 1.0f};
  for (int32_t k = 0; k < 6; ++k)
    c.at(3200 + k) = group[k];
  c.at(3206) = 1.0f;                        // response kind
  c.at(3208) = phaseShifter ? 36.0f : 1.0f; // goal type
  c.at(3209) = 90.0f;                       // goal value
  c.at(3216) = 0.0f;                        // no weight words
}

class OptControlTest : public testing::ScreenHostTest {
protected:
  void SetUp() override {
    ScreenHostTest::SetUp();
    optCtl().selector = 1; // stop at the limit
    optCtl().iterations = 100;
    statOpt().statIterLimit() = 0.0f;
    linCtl().OptGoalStart = 0;
    hbState().lmSolverState = 1;
  }
  void TearDown() override {
    linCtl() = LinCtl{};
    statOpt().statIterLimit() = 0.0f;
    common::commandStack() = common::CommandStack{};
    ScreenHostTest::TearDown();
  }

  static TestObjective Objective() {
    return TestObjective(
        {TestVar{1.0, 0.0, 10.0, testing::kBounded}, TestVar{5.0, 0.0, 10.0, testing::kBounded}}, Bowl);
  }
  static common::CommandLevel &Level() { return common::commandStack().current; }
  static std::string Text(const std::array<char, 16> &t) { return std::string(t.data(), t.size()); }
};

TEST_F(OptControlTest, AHostDrivenRunMakesOnePassAndTheOptimumTheNewStart) {
  TestObjective objective = Objective();
  LayGoals(1, 1, false);
  OptControl();
  EXPECT_EQ(common::errorWords().status, 0);
  EXPECT_EQ(optimiserKind().kind, kOptimiserGradient);
  EXPECT_EQ(Count(" Initial Variables and Gradients"), 1) << "exactly one pass";
  EXPECT_EQ(Count(" CPU time = "), 1) << Screen();
  EXPECT_EQ(Count(" Function evaluations"), 1);
  // Finished: the optimum is the variables' new initial value and sits in the circuit.
  EXPECT_NEAR(varTab().start[0], 3.0, 0.04);
  EXPECT_NEAR(varTab().start[1], 2.0, 0.04);
  EXPECT_NEAR(objective.values()[0], 3.0, 0.04);
  EXPECT_TRUE(analysedFlag().on);
  EXPECT_EQ(Level().arg1, 0);
  // The port list of the goal section is loaded: one port, its two termination values.
  EXPECT_EQ(linCtl().portCount, 1);
  EXPECT_EQ(linCtl().ports[0].value[0], 50.0f);
}

TEST_F(OptControlTest, TheMethodDialogue) {
  struct Case {
    int32_t N;
    std::vector<std::string> answers;
    const char *prompt;
    int32_t asked;
    bool optimised;
  };
  const Case cases[] = {
      {0, {""}, " Gradient, Random, Minimax or Quit? (G/R/M/<Q>):", 1, false},
      {0, {"q"}, " Gradient, Random, Minimax or Quit? (G/R/M/<Q>):", 1, false},
      {0, {"cmd"}, " Gradient, Random, Minimax or Quit? (G/R/M/<Q>):", 1, false},
      {0, {"x", "7", "quit"}, " Gradient, Random, Minimax or Quit? (G/R/M/<Q>):", 3, false},
      // A yield optimisation offers no minimax: "m" asks again.
      {20, {"m", ""}, " Gradient, Random or Quit? (G/R/<Q>):", 2, false},
      // "g p": the gradient search, no re-analysis; the pass reaches the target 0 closely enough
      // that the control finishes.
      {0, {"g p", "100"}, " Gradient, Random, Minimax or Quit? (G/R/M/<Q>):", 1, true},
  };
  for (const Case &c : cases) {
    screen_.clear();
    TestObjective objective = Objective();
    LayGoals(1, 1, false);
    optCtl().libMarker = 0;
    statOpt().statIterLimit() = static_cast<float>(c.N);
    common::commandStack() = common::CommandStack{};
    Answer(c.answers);
    int32_t reset = 0;
    common::RdLine(common::kRdResetUnit, reset);
    OptControl();
    SCOPED_TRACE(c.answers.front());
    EXPECT_EQ(Count(c.prompt), c.asked) << Screen();
    EXPECT_EQ(objective.evaluations() > 0, c.optimised);
    EXPECT_EQ(common::errorWords().status, 0);
    EXPECT_EQ(common::commandStack().depth, 0) << "no re-analysis scheduled";
    EXPECT_EQ(Level().arg1, 0) << "the run finished";
  }
}

TEST_F(OptControlTest, TheDialoguesReanalysisRequestSchedulesTheLinearAnalysis) {
  TestObjective objective = Objective();
  LayGoals(1, 1, false);
  optCtl().libMarker = 0;
  Answer({"g", "100"});
  OptControl();
  // The analysis runs next (code 3), then the control again with argument 133.
  common::CommandStack &s = common::commandStack();
  ASSERT_EQ(s.depth, 2);
  EXPECT_EQ(s.levels[0].code, 6);
  EXPECT_EQ(s.levels[0].arg1, kReanalysisRan);
  EXPECT_EQ(s.levels[0].arg2, 3);
  EXPECT_EQ(s.levels[1].code, 3);
  EXPECT_EQ(s.levels[1].arg1, kReanalysisRan);
  EXPECT_EQ(s.levels[1].arg2, 6);
  // Back from the analysis the control decides: the goals are reached, so it finishes.
  common::PopNxt();
  common::PopNxt();
  OptControl();
  EXPECT_EQ(Level().arg1, 0);
  EXPECT_NEAR(varTab().start[0], 3.0, 0.04) << "within the objective target 1e-3";
}

TEST_F(OptControlTest, MinimaxWithoutTheHostGoesBackToTheMethodSelection) {
  TestObjective objective = Objective();
  objective.Deviations([](std::span<const double> v, std::vector<double> &f, std::vector<double> &jac) {
    f = {v[0] - 3.0, 3.0 - v[0], v[1] - 2.0, 2.0 - v[1]};
    jac = {1, 0, -1, 0, 0, 1, 0, -1};
  });
  LayGoals(1, 1, false);
  optCtl().libMarker = 0;
  Answer({"m p", "100", "q"});
  OptControl();
  EXPECT_EQ(Count(" Gradient, Random, Minimax or Quit? (G/R/M/<Q>):"), 2) << Screen();
  EXPECT_NEAR(varTab().start[0], 3.0, 1e-2);
}

TEST_F(OptControlTest, RandomSearchReportsItsBestValues) {
  TestObjective objective = Objective();
  LayGoals(1, 1, false);
  optCtl().optKind = kOptimiserRandom;
  optCtl().iterations = 50;
  OptControl();
  EXPECT_EQ(Count(" Best Values:"), 1) << Screen();
  EXPECT_EQ(Count("  ( 1):"), 1);
  EXPECT_EQ(Count("  ( 2):"), 1);
  EXPECT_EQ(Count(" CPU time = "), 1);
}

TEST_F(OptControlTest, AFailedOptimiserWritesTheLastBestPointBack) {
  TestObjective objective = Objective();
  LayGoals(1, 1, false);
  objective.Inject(Injection{3, 1, 0, false}); // a trial analysis fails
  common::MessageCapture capture;
  OptControl();
  EXPECT_TRUE(Shown("  Last Best Variables:")) << Screen();
  EXPECT_TRUE(Shown(std::string(kVariableHeading)));
  EXPECT_TRUE(Shown("  (     1):"));
  EXPECT_GE(Count("  Obj. F.="), 1);
  EXPECT_EQ(linRunState().stopWord, kStopStatus) << "the run counts as stopped";
  EXPECT_EQ(Count(" CPU time = "), 0) << "no end-of-pass report";
  // The last accepted point is in the circuit.
  for (int32_t i = 1; i <= 2; ++i)
    EXPECT_NEAR(objective.values()[static_cast<size_t>(i - 1)],
                LogToVar(startPoint().x[static_cast<size_t>(i - 1)], i), 1e-5);
}

TEST_F(OptControlTest, RefusedRunsEndWithStatus501) {
  struct Case {
    const char *what;
    int32_t ports, termKind, vars, N, kind;
    bool goals;
    int32_t detail;
  };
  const Case cases[] = {
      {"no goals", 1, 1, 2, 0, 0, false, kOptNoGoals},
      {"no variables", 1, 1, 0, 0, 0, true, kOptNoVariables},
      {"port kind 7", 1, 7, 2, 0, 0, true, kOptBadPortKind},
      {"yield with minimax", 1, 1, 2, 20, 2, true, 0},
      {"yield with least squares", 1, 1, 2, 20, 3, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestObjective objective = Objective();
    varTab().count = c.vars;
    if (c.goals)
      LayGoals(c.ports, c.termKind, false);
    statOpt().statIterLimit() = static_cast<float>(c.N);
    optCtl().optKind = c.kind;
    common::MessageCapture capture;
    OptControl();
    EXPECT_EQ(common::errorWords().status, kOptRunFailed);
    EXPECT_EQ(common::errorWords().detail, c.detail);
    EXPECT_EQ(objective.evaluations(), 0);
    EXPECT_EQ(common::commandStack().current.code, 1) << "the command stack is cleared";
    if (c.N > 0) {
      const std::string text = common::errmsg_text(mk::kYieldKindRefused);
      EXPECT_TRUE(capture.contains(text.substr(0, text.find('%')), common::kSevError)) << capture.texts();
      EXPECT_TRUE(capture.contains(std::to_string(c.kind)));
    }
  }
}

// The yield evaluation of the test: the yield rises by 10 per pass up to 100.
class YieldTest : public OptControlTest {
protected:
  void Run(TestObjective &objective) {
    statOpt().statIterLimit() = 20.0f;
    ScopedEvaluator yield([this, &objective] {
      objective.Evaluate();
      if (optimiserKind().kind == kOptimiserRandom) { // the control's estimate after a pass
        estimate_ = std::min(estimate_ + 10.0f, 100.0f);
        statOpt().yieldEstimate() = estimate_;
        statOpt().bestYield() = estimate_;
      }
      limits_.push_back(Text(Level().text2));
    });
    OptControl();
  }
  float estimate_ = 50.0f;
  std::vector<std::string> limits_;
};

TEST_F(YieldTest, TheFirstPassAlwaysRestartsAndRestartsGoOnWhileTheYieldRises) {
  TestObjective objective = Objective();
  LayGoals(1, 1, false);
  common::commandStack().current.text2.fill(' ');
  Run(objective);
  EXPECT_EQ(common::errorWords().status, 0);
  EXPECT_EQ(optRunState().yieldPasses, 1) << "one estimate after the first pass";
  EXPECT_EQ(Count(" Automatic Restart of Centering Optimization"), 1) << Screen();
  EXPECT_EQ(optRunState().passState, 2);
  EXPECT_EQ(optWork().iterationLimit, 99) << "9999.0 in the second command text";
}

TEST_F(YieldTest, AnExitInTheCommandTextPutsTheInitialValuesBack) {
  TestObjective objective = Objective();
  LayGoals(1, 1, false);
  Level().text1.fill(' ');
  Level().text1[0] = 'e';
  Run(objective);
  EXPECT_EQ(Count(" Automatic Restart of Centering Optimization"), 0);
  EXPECT_NEAR(objective.values()[0], 1.0, 1e-5);
  EXPECT_NEAR(objective.values()[1], 5.0, 1e-5);
}

TEST_F(OptControlTest, APhaseShifterRequestRunsTheLinearAnalysisFirst) {
  TestObjective objective = Objective();
  LayGoals(2, 1, true);
  optCtl().phaseShifter = 1;
  optCtl().phase = {90, 1, 1, 1, 1, 1, 1};
  OptControl();
  common::CommandStack &s = common::commandStack();
  ASSERT_EQ(s.depth, 2);
  EXPECT_EQ(s.levels[0].code, 6);
  EXPECT_EQ(s.levels[0].arg1, kPhaseAnalysisRan);
  EXPECT_EQ(s.levels[1].code, 3);
  EXPECT_EQ(s.levels[1].arg1, kPhaseAnalysisRan);
  EXPECT_EQ(objective.evaluations(), 0);
  EXPECT_EQ(optSpec().phaseMode, 2);
  // Re-entered with 11 the control runs the pass; after it the re-analysis is scheduled (133), and
  // back from it the run finishes with the request cleared.
  common::PopNxt();
  common::PopNxt();
  ASSERT_EQ(Level().arg1, kPhaseAnalysisRan);
  OptControl();
  EXPECT_GT(objective.evaluations(), 0);
  ASSERT_EQ(s.depth, 2);
  EXPECT_EQ(s.levels[0].arg1, kReanalysisRan);
  common::PopNxt();
  common::PopNxt();
  OptControl();
  EXPECT_EQ(optSpec().phaseMode, 0);
  EXPECT_EQ(Level().arg1, 0);
}

// The command loop's code 14 runs the gradient search on what the loop has; here after the
// optimisation control's own pass, from the command stack.
TEST_F(OptControlTest, TheCommandLoopsGradientSearchCommandRunsTheSearch) {
  TestObjective objective = Objective();
  LayGoals(1, 1, false);
  circuit().circuitState = 2; // read
  circuit().nVars = 2;
  common::BufClr();
  common::CommandLevel &l = Level();
  l = common::CommandLevel{};
  l.code = 14;
  common::PutNxt();
  common::MessageCapture capture;
  CmdLoop();
  EXPECT_FALSE(capture.contains(common::errmsg_text(mk::kNotAvailable).substr(0, 10))) << capture.texts();
  EXPECT_EQ(common::errorWords().status, 0) << capture.texts();
  EXPECT_EQ(Count(" Initial Variables and Gradients"), 2) << "the control's pass, then code 14's search";
  EXPECT_NEAR(objective.values()[0], 3.0, 0.04);
  EXPECT_NEAR(objective.values()[1], 2.0, 0.04);
}

} // namespace
} // namespace qjeng
