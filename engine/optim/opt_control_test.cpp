// Tests of the optimisation control, run in-process on a test objective with a recording host.
#include "engine/optim/opt_control.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/reader/dialogue_answer.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/api_state.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/evaluator.h"
#include "engine/optim/opt_text.h"
#include "engine/optim/testing/control_fixture.h"
#include "engine/optim/testing/screen_host.h"
#include "engine/optim/testing/test_objective.h"
#include "engine/optim/var_transform.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::Injection;
using testing::TestObjective;
using testing::TestVar;

using testing::LayGoals;

class OptControlTest : public testing::OptControlFixture {};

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
  Answer({"g", "100", "n"});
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

// A failed optimiser (a trial analysis fails) ends the run as a failure: no last best point is
// reported or written back, and the run does not count as stopped by the user.
TEST_F(OptControlTest, AFailedOptimiserLeavesTheCircuitAlone) {
  TestObjective objective = Objective();
  LayGoals(1, 1, false);
  objective.Inject(Injection{3, 1, 0, false}); // a trial analysis fails
  common::MessageCapture capture;
  OptControl();
  EXPECT_FALSE(Shown("  Last Best Variables:")) << Screen();
  EXPECT_NE(common::errorWords().status, 0);
  EXPECT_NE(linRunState().stopWord, kStopStatus);
  EXPECT_EQ(Count(" CPU time = "), 0) << "no end-of-pass report";
}

TEST_F(OptControlTest, RefusedRunsEndWithStatus501) {
  struct Case {
    const char *what;
    int32_t ports, termKind, vars, N, kind;
    bool goals;
    int32_t detail;
  };
  const Case cases[] = {
      {"no goals", 1, 1, 2, 0, 0, false, kOptAlreadySaid},
      {"no variables", 1, 1, 0, 0, 0, true, kOptAlreadySaid},
      {"port kind 7", 1, 7, 2, 0, 0, true, kOptBadPortKind},
      {"yield with minimax", 1, 1, 2, 20, 2, true, 0},
      {"yield with least squares", 1, 1, 2, 20, 3, true, 0},
      {"kind 7", 1, 1, 2, 0, 7, true, 0},
      {"kind -1", 1, 1, 2, 0, -1, true, 0},
      {"yield with kind 9", 1, 1, 2, 20, 9, true, 0},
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
    if (c.N > 0 || c.kind < 0 || c.kind > 3) {
      const bool unknown = c.kind < 0 || c.kind > 3;
      const std::string text = common::errmsg_text(unknown ? mk::kOptKindUnknown : mk::kYieldKindRefused);
      EXPECT_TRUE(capture.contains(text.substr(0, text.find('%')), common::kSevError)) << capture.texts();
      EXPECT_TRUE(capture.contains(std::to_string(c.kind)));
      EXPECT_EQ(Count(" CPU time = "), 0) << "no pass, nothing written back";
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

int StopAtOnce() { return 1; }

// What a run of the control leaves for the comparison of the end of the input with "cmd".
struct Outcome {
  int32_t status = 0, stopKey = 0, phaseMode = 0, depth = 0;
  int64_t evaluations = 0;
  std::array<double, 2> start{};
  bool operator==(const Outcome &) const = default;
};

// Every question of the optimisers' dialogues (console mode), reached through the control with
// the answers before it and then the end of the input: the control returns, the end names the
// question, and the run ends as it does when "cmd" is typed there. A question added to the table
// needs a walk here.
TEST_F(OptControlTest, EveryQuestionEndsAtTheEndOfTheInputAsCmdDoes) {
  enum Setup { kPlain, kYield, kDeviations, kStopRequest, kDeviationsStopped, kPhaseOnePort, kPhaseTwoPorts };
  struct Walk {
    OptQ question;
    Setup setup;
    std::vector<std::string> answers; // before the end
  };
  const Walk walks[] = {
      {OptQ::kMethodMinimax, kPlain, {}},
      {OptQ::kMethod, kYield, {}},
      {OptQ::kGradientLimit, kPlain, {"g"}},
      {OptQ::kGradientPrint, kPlain, {"g", "100"}},
      {OptQ::kGradientGoOn, kStopRequest, {"g", "100 n"}},
      {OptQ::kTrials, kPlain, {"r"}},
      {OptQ::kRandomize, kPlain, {"r", "5"}},
      {OptQ::kRandomGoOn, kStopRequest, {"r", "5 n"}},
      {OptQ::kMoreTrials, kPlain, {"r", "5 n"}},
      {OptQ::kPhaseShifter, kPhaseOnePort, {}},
      {OptQ::kPhaseDifference, kPhaseOnePort, {"y"}},
      {OptQ::kWeightsOnePort, kPhaseOnePort, {"y", "90"}},
      {OptQ::kWeightsTwoPorts, kPhaseTwoPorts, {"y", "90"}},
      {OptQ::kMinimaxLimit, kDeviations, {"m"}},
      {OptQ::kMinimaxPrint, kDeviations, {"m", "3"}},
      {OptQ::kMinimaxGoOn, kDeviationsStopped, {"m", "50 n"}},
  };
  auto run = [&](const Walk &w, const std::vector<std::string> &answers) {
    TestObjective objective = Objective();
    if (w.setup == kDeviations || w.setup == kDeviationsStopped)
      objective.Deviations([](std::span<const double> v, std::vector<double> &f, std::vector<double> &jac) {
        f = {v[0] - 3.0, 3.0 - v[0], v[1] - 2.0, 2.0 - v[1]};
        jac = {1, 0, -1, 0, 0, 1, 0, -1};
      });
    LayGoals(w.setup == kPhaseTwoPorts ? 2 : 1, 1, w.setup == kPhaseOnePort || w.setup == kPhaseTwoPorts);
    common::commandStack() = common::CommandStack{};
    optCtl().libMarker = 0;
    statOpt().statIterLimit() = w.setup == kYield ? 20.0f : 0.0f;
    apiState().callbacks.pollAbort =
        w.setup == kStopRequest || w.setup == kDeviationsStopped ? StopAtOnce : nullptr;
    apiState().stopFlag = 0;
    Answer(answers);
    OptControl();
    apiState().callbacks.pollAbort = nullptr;
    return Outcome{common::errorWords().status, optSpec().lastStopKey,
                   optSpec().phaseMode,         common::commandStack().depth,
                   objective.evaluations(),     {varTab().start[0], varTab().start[1]}};
  };
  std::set<size_t> walked;
  for (const Walk &w : walks) {
    const common::Question &q = kOptQuestions[w.question];
    SCOPED_TRACE(std::string(q.tag) + std::string(q.text));
    walked.insert(static_cast<size_t>(w.question));
    common::MessageCapture capture;
    const Outcome ended = run(w, w.answers);
    const std::string text = common::errmsg_text(mk::kNoAnswerQuits);
    EXPECT_TRUE(capture.contains(text.substr(0, text.find('%')) + std::string(common::QuestionName(q.text))))
        << capture.texts() << Screen();
    std::vector<std::string> typed = w.answers;
    typed.emplace_back("cmd");
    EXPECT_EQ(run(w, typed), ended);
  }
  for (size_t k = 0; k < kOptQuestions.rows.size(); ++k)
    EXPECT_EQ(walked.count(k), 1u) << "no walk reaches " << kOptQuestions.rows[k].tag
                                   << kOptQuestions.rows[k].text;
}

} // namespace
} // namespace qjeng
