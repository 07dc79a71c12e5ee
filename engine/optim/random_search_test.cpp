/*
 * Runs the random search on small test functions and checks trial counts, reported texts and the
 * variables it leaves behind. One test calls WrapUnit directly; the others build a TestObjective
 * from variables (start, lower limit, upper limit) and a function, set the controls, and let Run
 * prepare the objective and start the search. Results come back through global engine state, the
 * objective's record of evaluations and the screen text kept by the base fixture. That state
 * outlives a run, so tests that search repeatedly set the budget again, and clear the screen where
 * texts are compared.
 */
#include "engine/optim/random_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/urand.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/testing/screen_host.h"
#include "engine/optim/testing/test_functions.h"
#include "engine/optim/testing/test_objective.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::Injection;
using testing::TestObjective;
using testing::TestVar;

// MoreIter takes no arguments, so its answer has to come from a global; SetUp puts it back to 0,
// which grants no further trials.
int gMoreAnswer = 0;
int MoreIter() { return gMoreAnswer; }
int StopNow() { return 1; }

// A host-driven run, stopping at its budget, with the screen recorded in the library mode.
class RandomSearchTest : public testing::ScreenHostTest {
protected:
  // The base fixture is set up first, so the values assigned here are the ones in force when a
  // test body starts; a test overrides them before it calls Run.
  void SetUp() override {
    ScreenHostTest::SetUp();
    optCtl().selector = 1;
    optCtl().iterations = 50;
    gMoreAnswer = 0;
  }

  // Prepare must come before the search. A setting that has to be made on the prepared state
  // cannot use this helper, as the target in ClosingTexts shows.
  static void Run(TestObjective &objective) {
    objective.Prepare(kOptimiserRandom);
    RandomSearch();
  }
};

TEST(RandomSearchBox, WrapUnitFoldsIntoTheUnitInterval) {
  struct Case {
    double u, wrapped;
  };
  // The tolerance is needed because 1.05 less its whole part is not exactly 0.05 in binary. The
  // case 0.95 + 0.1 is a step over the upper edge that re-enters just above the lower one.
  for (const Case &c : {Case{1.05, 0.05}, Case{-1.0, 1.0}, Case{0.0, 0.0}, Case{2.3, 0.3}, Case{-0.25, 0.75},
                        Case{0.95 + 0.1, 0.05}, Case{1e12, 0.0}, Case{std::nan(""), 0.0}})
    EXPECT_NEAR(WrapUnit(c.u), c.wrapped, 1e-12) << c.u;
}

TEST_F(RandomSearchTest, FirstTrialFromTheFixedSequence) {
  std::vector<std::vector<double>> seen;
  TestObjective objective({{5.0, 0.0, 10.0}, {5.0, 0.0, 10.0}},
                          [&](std::span<const double> v, std::span<double>) {
                            seen.emplace_back(v.begin(), v.end());
                            return (v[0] - 1.0) * (v[0] - 1.0) + v[1];
                          });
  optCtl().iterations = 1;
  Run(objective);
  // Entry 0 is the start point, 1 the plus point and 2 the minus point. The start 5 is 0.5 in the
  // unit box, so the first variable goes to 10 * (0.5 - 0.2 * 0.761649), about 3.4767, and its
  // mirror image is about 6.5233.
  ASSERT_GE(seen.size(), 3u);
  // z = (-0.761649, 0.675554), v = 0.2 z of the unit box.
  EXPECT_NEAR(seen[1][0], 3.476701, 1e-5);
  EXPECT_NEAR(seen[1][1], 6.351108, 1e-5);
  EXPECT_NEAR(seen[2][0], 6.523299, 1e-5);
  EXPECT_NEAR(seen[2][1], 3.648892, 1e-5);
}

TEST_F(RandomSearchTest, TwoRunsWithoutRandomisingRepeatTheirTrials) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("sphere", fn));
  std::vector<std::vector<double>> runs;
  for (int run = 0; run < 2; ++run) {
    TestObjective objective(fn.vars, fn.fn);
    optCtl().iterations = 50; // a run stopped at its budget leaves the allowance 0
    Run(objective);
    runs.push_back(objective.history());
  }
  EXPECT_EQ(runs[0], runs[1]);
  // Two empty histories would also compare equal, so the length shows that the trials really ran.
  EXPECT_GT(runs[0].size(), 50u);
}

TEST_F(RandomSearchTest, TwoEvaluationsPerTrial) {
  // A slope that no trial reaches the bottom of: every trial evaluates plus and minus.
  TestObjective objective({{5.0, 0.0, 10.0}, {5.0, 0.0, 10.0}},
                          [](std::span<const double> v, std::span<double>) { return 1.0 + v[0] + v[1]; });
  for (int32_t T : {1, 7, 40}) {
    optCtl().iterations = T;
    // The objective is reused for all three budgets and its counters keep running, so each run is
    // measured as a difference. Full analyses are taken out, which leaves the start point plus two
    // per trial: 15 for a budget of 7.
    const int32_t before = objective.evaluations() - objective.fullAnalyses();
    Run(objective);
    EXPECT_EQ(objective.evaluations() - objective.fullAnalyses() - before, 1 + 2 * T) << T;
    EXPECT_EQ(optWork().trials, T);
  }
}

TEST_F(RandomSearchTest, FailingTrialsAreRedrawnAtMostFiveTimes) {
  struct Case {
    const char *what;
    int32_t first, stride; // evaluations whose analysis fails: first, first + stride, ...
  };
  // Evaluation 1 is the start point. A failing plus skips its minus, so the six failures are
  // evaluations 2 to 7; a failing minus follows a good plus, so they are 3, 5, 7, 9, 11 and 13.
  // The first draw and five redraws therefore end at 2 + 5 * 1 = 7 and 3 + 5 * 2 = 13.
  for (const Case &c : {Case{"plus", 2, 1}, Case{"minus", 3, 2}}) {
    TestObjective objective({{5.0, 0.0, 10.0}, {5.0, 0.0, 10.0}},
                            [](std::span<const double> v, std::span<double>) { return v[0] + v[1]; });
    for (int32_t k = 0; k < 6; ++k)
      objective.Inject(Injection{c.first + k * c.stride, 0, 77, false});
    common::MessageCapture capture;
    Run(objective);
    EXPECT_TRUE(capture.contains(common::errmsg_text(mk::kOptRetriesExhausted), common::kSevError))
        << c.what << capture.texts();
    EXPECT_EQ(objective.evaluations(), c.first + 5 * c.stride) << c.what;
    // In the minus case a plus point may already be better than the start, but it must not be kept
    // when its partner fails.
    EXPECT_EQ(objective.values(), (std::vector<double>{5.0, 5.0})) << c.what << ": the best point is kept";
    EXPECT_EQ(common::errorWords().status, 0);
  }
}

TEST_F(RandomSearchTest, ConstantObjectiveShrinksTheStepsToNothing) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("flat", fn));
  fn.vars = {{1.0, 0.0, 10.0}, {2.0, 0.0, 10.0}};
  TestObjective objective(fn.vars, fn.fn);
  // The budget is far beyond what the shrinking steps need, so a trial count below it proves that
  // the search gave up by itself.
  optCtl().iterations = 100000;
  Run(objective);
  EXPECT_TRUE(Shown(" Random search is unable to find a better solution."));
  EXPECT_LT(optWork().trials, 100000);
  // Nobody interrupted it: the closing text says how it ended.
  EXPECT_TRUE(Shown(" Random search ended without reaching the goals."));
  EXPECT_FALSE(Shown(" Random search interrupted by user."));
}

TEST_F(RandomSearchTest, SphereImprovesSteadily) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("sphere", fn));
  TestObjective objective(fn.vars, fn.fn);
  optCtl().iterations = 300;
  Run(objective);
  // The comparison is strict: a recorded line that merely repeats the previous objective would
  // fail the test.
  const std::vector<double> record = IterationObjectives();
  ASSERT_FALSE(record.empty());
  for (size_t k = 1; k < record.size(); ++k)
    EXPECT_LT(record[k], record[k - 1]) << k;
  // The sphere starts at (3, -2), so its objective is 9 + 4 = 13 and the search has to get below
  // 0.13.
  const double start = 13.0;
  EXPECT_LT(optWork().bestObjective, 0.01 * start);
  EXPECT_LT(objective.history().back(), 0.01 * start) << "the final analysis is at the best point";
}

TEST_F(RandomSearchTest, BudgetFromTheCommandTextReadsTwoCharacters) {
  for (const char *text : {"25x", "250"}) {
    testing::TestFunction fn;
    ASSERT_TRUE(testing::FindTestFunction("sphere", fn));
    TestObjective objective(fn.vars, fn.fn);
    optCtl().libMarker = 0; // the dialogue: the command text gives the budget
    auto &t2 = common::commandStack().current.text2;
    // The text is a fixed-width field and copy_n writes no terminator, so blanks must first
    // replace whatever the field held.
    t2.fill(' ');
    std::copy_n(text, std::string_view(text).size(), t2.begin());
    Answer({""}); // no additional trials
    Run(objective);
    EXPECT_EQ(optSpec().iterations, 25) << text;
    EXPECT_EQ(optWork().trials, 25) << text;
  }
}

TEST_F(RandomSearchTest, AStopRequestEndsWithTheBestPoint) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("sphere", fn));
  TestObjective objective(fn.vars, fn.fn);
  // The callback asks for a stop at every poll, so the run ends before its first trial and the
  // best point is still the start.
  apiState().callbacks.pollAbort = StopNow;
  Run(objective);
  EXPECT_EQ(optWork().trials, 0);
  EXPECT_EQ(linRunState().stopWord, 1501);
  EXPECT_EQ(objective.values(), (std::vector<double>{3.0, -2.0}));
  EXPECT_TRUE(Shown(" Random search interrupted by user."));
  EXPECT_EQ(objective.fullAnalyses(), 0) << "no final analysis after a stop";
}

TEST_F(RandomSearchTest, AFailedPeriodicReanalysisIsReportedOnce) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("sphere", fn));
  TestObjective objective(fn.vars, fn.fn);
  objective.FailFullAnalysis(1);
  circuit().iterLimit = 1;
  optCtl().iterations = 40;
  common::MessageCapture capture;
  Run(objective);
  // The count stays at 1 over all 40 trials: after the failure neither a later periodic analysis
  // nor a closing one is made.
  EXPECT_EQ(objective.fullAnalyses(), 1);
  EXPECT_EQ(optWork().trials, 40) << "the search went on";
  int32_t warnings = 0;
  for (const auto &r : capture.records())
    warnings += r.severity == common::kSevWarning ? 1 : 0;
  EXPECT_EQ(warnings, 1) << capture.texts();
  EXPECT_EQ(common::errorWords().status, 0);
}

TEST_F(RandomSearchTest, TheBudgetDialogue) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("sphere", fn));
  struct Case {
    std::vector<std::string> answers;
    int32_t trials;
  };
  // The second question can be answered on its own line or behind the number, as in "7 yes". The
  // next answer adds trials, giving 7 + 3 = 10, and an empty one adds none. "cmd" at either
  // question, or a first answer that is no number, ends the run with no trial.
  for (const Case &c : {Case{{"12", "n", ""}, 12}, Case{{"7 yes", "3", ""}, 10}, Case{{"cmd"}, 0},
                        Case{{"x"}, 0}, Case{{"5", "cmd"}, 0}}) {
    // Without this, the interruption text of an earlier case would satisfy the check of a later
    // one.
    screen_.clear();
    TestObjective objective(fn.vars, fn.fn);
    optCtl().libMarker = 0;
    Answer(c.answers);
    Run(objective);
    EXPECT_EQ(optWork().trials, c.trials) << c.answers[0];
    // An answer left over would mean that the dialogue asked fewer questions than the case
    // expects.
    EXPECT_TRUE(answers_.empty()) << c.answers[0];
    if (c.trials == 0) {
      EXPECT_TRUE(Shown(" Random search interrupted by user.")) << c.answers[0];
    }
  }
}

TEST_F(RandomSearchTest, ClosingTexts) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("sphere", fn));
  {
    // Below a target that is not 0: one more trial counted, the step reported.
    TestObjective objective(fn.vars, fn.fn);
    // Run is split here so that the target can be set between the preparation and the search.
    objective.Prepare(kOptimiserRandom);
    optSpec().X[0] = 1e-3f;
    optCtl().iterations = 100000;
    RandomSearch();
    EXPECT_LE(optWork().bestObjective, 1e-3f);
    EXPECT_EQ(optWork().trials, optWork().lastSuccess + 1);
    EXPECT_TRUE(Shown(" Optimization record shows insignificant improvement"));
  }
  screen_.clear();
  {
    // The start is already the minimum, with objective 0, so the start evaluation alone meets the
    // goal.
    TestObjective objective({{0.0, -1.0, 1.0}, {0.0, -1.0, 1.0}}, fn.fn);
    Run(objective);
    EXPECT_EQ(objective.evaluations() - objective.fullAnalyses(), 1) << "no trial";
    EXPECT_TRUE(Shown(" Optimization goals have been reached"));
  }
  screen_.clear();
  {
    // The budget used up and the host grants no more.
    TestObjective objective(fn.vars, fn.fn);
    optCtl().selector = 0;
    optCtl().iterations = 5;
    // MoreIter answers 0, so the run ends at its 5 trials; the closing text must tell this apart
    // from a stop by the user.
    apiState().callbacks.moreIter = MoreIter;
    Run(objective);
    EXPECT_EQ(optWork().trials, 5);
    EXPECT_TRUE(Shown(" Random search ended without reaching the goals."));
    EXPECT_FALSE(Shown(" Random search interrupted by user."));
  }
}

} // namespace
} // namespace qjeng
