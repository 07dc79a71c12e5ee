#include "engine/optim/gradient_search.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/api_state.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/opt_text.h"
#include "engine/optim/testing/screen_host.h"
#include "engine/optim/testing/test_functions.h"
#include "engine/optim/testing/test_objective.h"
#include "engine/optim/var_transform.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::Injection;
using testing::TestObjective;
using testing::TestVar;

int gMoreAnswer = 0;
int gMoreCalls = 0;
int MoreIter() {
  ++gMoreCalls;
  return gMoreAnswer;
}
int StopNow() { return 1; }

// A host-driven run (stop at the limit) with the screen recorded; the library mode shows the stop
// texts.
class GradientSearchTest : public testing::ScreenHostTest {
protected:
  void SetUp() override {
    ScreenHostTest::SetUp();
    optCtl().selector = 1;
    optCtl().iterations = 200;
    gMoreAnswer = 0;
    gMoreCalls = 0;
  }

  static void Run(TestObjective &objective) {
    objective.Prepare(kOptimiserGradient);
    SEARCH();
  }
  // The first line of a stop reason's text.
  static std::string StopLine(int32_t reason) {
    const std::string text = common::errmsg_text(SearchStopKey(reason));
    return text.substr(0, text.find('\n'));
  }
};

struct Convergence {
  const char *name;
  double maxF;
  std::vector<double> at;
  double tolerance;
  int32_t maxIterations;
};

TEST_F(GradientSearchTest, ReachesTheMinimaOfTheTestFunctions) {
  const Convergence cases[] = {
      {"rosenbrock", 1e-6, {1.0, 1.0}, 1e-2, 200},
      {"beale", 1e-6, {3.0, 0.5}, 1e-2, 200},
      {"quad5", 1e-8, {}, 0.0, 25},
      {"sphere", 1e-6, {0.0, 0.0}, 1e-2, 200},
  };
  for (const Convergence &c : cases) {
    SCOPED_TRACE(c.name);
    screen_.clear();
    testing::TestFunction fn;
    ASSERT_TRUE(testing::FindTestFunction(c.name, fn));
    TestObjective objective(fn.vars, fn.fn);
    optCtl().iterations = c.maxIterations;
    Run(objective);
    EXPECT_LE(optWork().bestObjective, c.maxF) << Screen();
    EXPECT_LE(optSpec().iterations, c.maxIterations);
    const std::vector<double> v = objective.values();
    for (size_t i = 0; i < c.at.size(); ++i)
      EXPECT_NEAR(v[i], c.at[i], c.tolerance) << i;
    // The best point is what the circuit holds, and the objective there is the best one met.
    std::vector<double> grad(v.size());
    EXPECT_NEAR(fn.fn(v, grad), *std::min_element(objective.history().begin(), objective.history().end()),
                1e-9);
    // The objective of accepted points never rises.
    const std::vector<double> f = IterationObjectives();
    ASSERT_FALSE(f.empty());
    for (size_t k = 1; k < f.size(); ++k)
      EXPECT_LE(f[k], f[k - 1]) << k;
    EXPECT_GE(optSpec().R[0], 1e-15f);
    EXPECT_EQ(common::errorWords().status, 0);
  }
}

TEST_F(GradientSearchTest, TheFirstStepMovesNoCoordinateByMoreThanOne) {
  // Steep and shallow objectives from several starts: the second evaluation lies within 1 of the
  // first in every logarithmic coordinate.
  const double scales[] = {1e-4, 1.0, 1e6};
  const double starts[] = {-5.0, 0.5, 40.0};
  for (double scale : scales) {
    for (double start : starts) {
      std::vector<std::vector<double>> seen;
      TestObjective objective({{start}, {start / 2.0}}, [&](std::span<const double> v, std::span<double> g) {
        seen.emplace_back(v.begin(), v.end());
        g[0] = 2.0 * scale * (v[0] - 3.0);
        g[1] = 2.0 * scale * (v[1] + 1.0);
        return scale * ((v[0] - 3.0) * (v[0] - 3.0) + (v[1] + 1.0) * (v[1] + 1.0));
      });
      optCtl().iterations = 1;
      Run(objective);
      ASSERT_GE(seen.size(), 2u);
      for (size_t i = 0; i < 2; ++i)
        EXPECT_LE(std::fabs(std::log(seen[1][i] + 10.0) - std::log(seen[0][i] + 10.0)), 1.0 + 1e-5)
            << scale << " " << start << " " << i;
    }
  }
}

TEST_F(GradientSearchTest, EveryVariableAtItsBoundaryStopsWithReasonOne) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("box", fn));
  TestObjective objective(fn.vars, fn.fn);
  Run(objective);
  EXPECT_EQ(optSpec().lastStopKey, mk::kGradAllAtBoundary);
  EXPECT_TRUE(Shown(" All variables are at boundary")) << Screen();
  EXPECT_TRUE(Shown(" Optimization is terminated"));
  EXPECT_EQ(common::errorWords().code, 0); // a stop reason is no error
  const std::vector<double> v = objective.values();
  EXPECT_FLOAT_EQ(v[0], 2.0f);
  EXPECT_FLOAT_EQ(v[1], 2.0f);
}

TEST_F(GradientSearchTest, NoDirectionDownStopsAtALocalMinimum) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("flat", fn));
  TestObjective objective(fn.vars, fn.fn);
  Run(objective);
  EXPECT_EQ(optSpec().lastStopKey, mk::kGradLocalMinimum);
  EXPECT_TRUE(Shown(StopLine(kStopLocalMinimum))) << Screen();
  const std::vector<double> v = objective.values();
  EXPECT_NEAR(v[0], 1.0, 1e-5);
  EXPECT_NEAR(v[1], 2.0, 1e-5);
}

TEST_F(GradientSearchTest, ASlopeThatStaysShallowStopsWithReasonTwo) {
  // Every evaluation lowers the objective by 1 % of its size, so no iteration looks
  // insignificant, but the slope along the direction stays above -1e-4 until the stall count has
  // reached its maximum.
  int32_t calls = 0;
  TestObjective objective({{1.0}, {2.0}}, [&](std::span<const double>, std::span<double> g) {
    ++calls;
    // A shallow slope, a little steeper at the start.
    g[0] = calls == 1 ? 2e-3 : 1e-3;
    g[1] = 0.0;
    return -100.0 * std::pow(1.01, calls);
  });
  objective.GradientInCoordinates(true);
  optCtl().iterations = 1000;
  objective.Prepare(kOptimiserGradient);
  optSpec().X[0] = -1e38f; // no goal is ever reached
  SEARCH();
  EXPECT_EQ(optSpec().lastStopKey, mk::kGradTooSmall) << Screen();
  EXPECT_TRUE(Shown(" Gradient values are too small"));
  // The stall count rises at every descent test and, from the second iteration on, at the end of
  // every line search (the slope does not change along the direction): 25 at the 14th test.
  EXPECT_EQ(optSpec().iterations, 14);
}

TEST_F(GradientSearchTest, ALineSearchThatKeepsInterpolatingIsCut) {
  // Every trial lowers the objective a lot but overshoots (the slope along the direction turns
  // positive), so cubic interpolation keeps the step almost as it is and would retry for ever.
  int32_t calls = 0;
  TestObjective objective({{1.0}}, [&](std::span<const double>, std::span<double> g) {
    ++calls;
    g[0] = calls == 1 ? 1.0 : -1.0;
    return 1e8 - 1e5 * calls;
  });
  objective.GradientInCoordinates(true);
  optCtl().iterations = 1;
  common::MessageCapture capture;
  Run(objective);
  const std::string cap = common::msg_fmt_context(common::errmsg_text(mk::kLineSearchCap), 100);
  int32_t warnings = 0;
  for (const auto &r : capture.records())
    warnings += r.text == cap && r.severity == common::kSevWarning ? 1 : 0;
  EXPECT_EQ(warnings, 1) << capture.texts();
  EXPECT_EQ(objective.evaluations(), 1 + 100);
  EXPECT_EQ(optSpec().lastStopKey, 0) << "the iteration limit: no stop reason of its own";
}

TEST_F(GradientSearchTest, ObjectivesThatAreNoNumbersEndTheSearch) {
  const double nan = std::nan("");
  for (bool nanGradient : {false, true}) {
    int32_t calls = 0;
    TestObjective objective({{1.0}, {2.0}}, [&](std::span<const double> v, std::span<double> g) {
      ++calls;
      g[0] = nanGradient && calls > 1 ? nan : 2.0 * v[0];
      g[1] = 2.0 * v[1];
      return calls == 1 ? 5.0 : nan;
    });
    optCtl().iterations = 100000;
    Run(objective);
    EXPECT_NE(optSpec().lastStopKey, 0) << nanGradient;
    EXPECT_LT(objective.evaluations(), 10000) << nanGradient;
    EXPECT_FLOAT_EQ(optWork().bestObjective, 5.0f) << nanGradient;
    const std::vector<double> v = objective.values(); // the start is the best point
    EXPECT_NEAR(v[0], 1.0, 1e-5);
    EXPECT_NEAR(v[1], 2.0, 1e-5);
  }
}

TEST_F(GradientSearchTest, ACreepingObjectiveRestartsTenTimesThenStops) {
  // Each evaluation lowers the objective by 1e-6 of its start (far below 0.1 % per iteration); the
  // gradient turns with every evaluation, so the search keeps finding a way down.
  int32_t calls = 0;
  TestObjective objective({{1.0}, {2.0}}, [&](std::span<const double>, std::span<double> g) {
    ++calls;
    g[0] = 0.02 * std::cos(calls);
    g[1] = 0.02 * std::sin(calls);
    return 100.0 * (1.0 - 1e-6 * calls);
  });
  optCtl().iterations = 100000;
  Run(objective);
  EXPECT_EQ(optSpec().lastStopKey, mk::kGradInsignificant) << Screen();
  EXPECT_EQ(Count(" Initial Variables and Gradients"), 11); // the start and ten restarts
}

TEST_F(GradientSearchTest, AMinimumWithAVariableAtItsLimitStopsWithReasonFour) {
  TestObjective objective({{1.5, 1.0, 2.0, testing::kBounded}, {3.0}},
                          [](std::span<const double> v, std::span<double> g) {
                            g[0] = -1.0;
                            g[1] = 2.0 * (v[1] - 1.0);
                            return 10.0 - v[0] + (v[1] - 1.0) * (v[1] - 1.0);
                          });
  optCtl().optSwitch = 1; // list the variables every iteration
  Run(objective);
  EXPECT_EQ(optSpec().lastStopKey, mk::kGradMinimumAtLimit) << Screen();
  EXPECT_TRUE(Shown(" Minimum reached with variable(s) at limit."));
  EXPECT_TRUE(Shown(" Further improvment may be possible with the Random search"));
  const std::vector<double> v = objective.values();
  EXPECT_FLOAT_EQ(v[0], 2.0f);
  EXPECT_NEAR(v[1], 1.0, 1e-2);
  // The last listing marks variable 1 at its limit.
  const auto last = std::find_if(screen_.rbegin(), screen_.rend(),
                                 [](const std::string &l) { return l.rfind("  (     1):", 0) == 0; });
  ASSERT_NE(last, screen_.rend());
  EXPECT_NE(last->find(" At limit"), std::string::npos) << *last;
}

TEST_F(GradientSearchTest, ReachingTheObjectiveTargetStopsWithReasonSix) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("sphere", fn));
  TestObjective objective(fn.vars, fn.fn);
  objective.Prepare(kOptimiserGradient);
  optSpec().X[0] = 1e-3f; // ObjTarget
  SEARCH();
  EXPECT_EQ(optSpec().lastStopKey, mk::kGradGoalsReached);
  EXPECT_TRUE(Shown(" Optimization goals have been reached"));
  EXPECT_LE(optWork().bestObjective, 1e-3f);
  EXPECT_GT(optWork().bestObjective, 1e-9f); // it stopped there, not at the minimum
}

TEST_F(GradientSearchTest, AHostThatGrantsNoMoreIterationsStopsTheSearch) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("rosenbrock", fn));
  TestObjective objective(fn.vars, fn.fn);
  optCtl().selector = 0; // ask the host at the limit
  optCtl().iterations = 5;
  apiState().callbacks.moreIter = MoreIter;
  Run(objective);
  EXPECT_EQ(gMoreCalls, 1);
  EXPECT_EQ(optSpec().iterations, 5);
  // The allowance is spent: no interruption, no stop message.
  EXPECT_EQ(optSpec().lastStopKey, 0);
  EXPECT_FALSE(Shown(" Gradient search interrupted by user."));
}

TEST_F(GradientSearchTest, AHostAllowanceOfZeroEndsAfterOneIteration) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("rosenbrock", fn));
  TestObjective objective(fn.vars, fn.fn);
  optCtl().selector = 0;
  optCtl().iterations = 0;
  apiState().callbacks.moreIter = MoreIter;
  Run(objective);
  EXPECT_EQ(optSpec().lastStopKey, 0);
  EXPECT_EQ(optSpec().iterations, 1);
}

TEST_F(GradientSearchTest, AnUnboundedVariableMovesTheLimitItMeetsOutward) {
  // An objective that falls without end drives the variable down to its lower limit: a positive
  // limit halves, a negative one doubles, and the search goes on.
  struct Case {
    double lower, start, moved;
  };
  const Case cases[] = {{2.0, 2.5, 1.0}, {-2.0, -1.5, -4.0}};
  for (const Case &c : cases) {
    std::vector<double> lowers;
    TestObjective *self = nullptr;
    TestObjective objective({{c.start, c.lower}}, [&](std::span<const double> v, std::span<double> g) {
      lowers.push_back(self->lower(1));
      // Falls by 1 per unit of the logarithmic coordinate, without end.
      g[0] = 1.0;
      return 100.0 + optSpec().X[1] + 0.0 * v[0];
    });
    self = &objective;
    objective.GradientInCoordinates(true);
    optCtl().iterations = 20;
    Run(objective);
    ASSERT_FALSE(lowers.empty());
    EXPECT_EQ(lowers[0], c.lower);
    const auto moved = std::find_if(lowers.begin(), lowers.end(), [&](double l) { return l != c.lower; });
    ASSERT_NE(moved, lowers.end()) << Screen();
    EXPECT_EQ(*moved, c.moved);
  }
}

TEST_F(GradientSearchTest, AFailedFirstEvaluationReportsByTheConvergenceCheck) {
  struct Case {
    float error;
    int32_t key;
  };
  const Case cases[] = {{1e30f, mk::kOptFirstNotConverged}, {0.0f, mk::kOptFirstFailed}};
  for (const Case &c : cases) {
    screen_.clear();
    testing::TestFunction fn;
    ASSERT_TRUE(testing::FindTestFunction("sphere", fn));
    TestObjective objective(fn.vars, fn.fn);
    objective.Inject({1, 1, 0, false});
    hbResid().error = c.error;
    hbState().pointCounter = 0;
    common::MessageCapture capture;
    Run(objective);
    EXPECT_TRUE(capture.contains(common::errmsg_text(c.key), common::kSevError)) << capture.texts();
    EXPECT_EQ(common::messageContext().currentRoutine, "SEARCH");
    EXPECT_EQ(optSpec().lastStopKey, 0);
    EXPECT_FALSE(Shown(" Optimization is terminated"));
    hbResid().error = 0.0f;
  }
}

TEST_F(GradientSearchTest, AFailedTrialReportsAndAStoppedOneEndsQuietly) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("sphere", fn));
  {
    TestObjective objective(fn.vars, fn.fn);
    objective.Inject({3, 2, 0, false});
    common::MessageCapture capture;
    Run(objective);
    EXPECT_TRUE(capture.contains(common::errmsg_text(mk::kOptTrialFailed), common::kSevError));
    EXPECT_EQ(objective.evaluations(), 3);
  }
  {
    TestObjective objective(fn.vars, fn.fn);
    objective.Inject({3, 0, 1501, false});
    common::MessageCapture capture;
    Run(objective);
    EXPECT_TRUE(capture.records().empty()) << capture.texts();
    EXPECT_EQ(linRunState().stopWord, 1501);
    EXPECT_EQ(objective.evaluations(), 3);
    EXPECT_EQ(optSpec().lastStopKey, 0);
  }
  {
    TestObjective objective(fn.vars, fn.fn);
    objective.Inject({2, 0, 0, true}); // the engine error flag: back at once, nothing said
    common::MessageCapture capture;
    Run(objective);
    EXPECT_TRUE(capture.records().empty()) << capture.texts();
    EXPECT_EQ(objective.evaluations(), 2);
  }
}

TEST_F(GradientSearchTest, APeriodicReanalysisThatFailsIsReportedAndTheSearchGoesOn) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("rosenbrock", fn));
  for (int32_t period : {3, 0}) {
    TestObjective objective(fn.vars, fn.fn);
    objective.FailFullAnalysis(1);
    circuit().iterLimit = period;
    optCtl().iterations = 10;
    common::MessageCapture capture;
    Run(objective);
    EXPECT_EQ(optSpec().iterations, 10) << period;
    if (period == 3) {
      EXPECT_EQ(objective.fullAnalyses(), 3); // at iterations 3, 6 and 9
      EXPECT_TRUE(capture.contains(common::msg_fmt_context(common::errmsg_text(mk::kOptReanalysisFailed), 3),
                                   common::kSevWarning))
          << capture.texts();
    } else {
      EXPECT_EQ(objective.fullAnalyses(), 0);
    }
    EXPECT_EQ(common::errorWords().status, 0);
    EXPECT_EQ(circuit().FullAnalysis, 0);
  }
}

TEST_F(GradientSearchTest, AStopRequestOfTheHostStopsWithReasonSeven) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("rosenbrock", fn));
  TestObjective objective(fn.vars, fn.fn);
  apiState().callbacks.pollAbort = StopNow;
  Run(objective);
  EXPECT_EQ(optSpec().iterations, 1);
  EXPECT_EQ(optSpec().lastStopKey, mk::kOptStoppedByUser);
  EXPECT_EQ(linRunState().stopWord, 1501);
}

TEST_F(GradientSearchTest, TheDialogueTakesTheLimitAndThePrintSwitch) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("rosenbrock", fn));
  optCtl().libMarker = 0;
  std::deque<std::string> answers;
  common::SetConsoleReader([&](std::string &line) {
    if (answers.empty())
      return false;
    line = answers.front();
    answers.pop_front();
    return true;
  });
  int32_t reset = 0;
  {
    // "10 y": ten iterations with the variables listed; at the limit "cmd" declines more.
    answers = {"10 y", "cmd"};
    common::RdLine(common::kRdResetUnit, reset);
    TestObjective objective(fn.vars, fn.fn);
    Run(objective);
    EXPECT_EQ(optSpec().iterations, 10);
    EXPECT_EQ(Count(" Number of iterations? (x/<0>):"), 2);
    EXPECT_GE(Count("  (     2):"), 10) << Screen();
    EXPECT_EQ(optSpec().lastStopKey, mk::kOptStoppedByUser);
  }
  {
    // Non-numbers ask again; in protocol mode the question's key is recorded and the limit met a
    // second time ends the search without a stop reason.
    answers = {"many", "3", "n"};
    common::RdLine(common::kRdResetUnit, reset);
    screen_.clear();
    // The protocol's run log is written into the current directory: a scratch one.
    const std::filesystem::path home = std::filesystem::current_path();
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("gradient_search_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);
    common::cnstblk().protocolFlag = 1;
    ::testing::internal::CaptureStdout();
    TestObjective objective(fn.vars, fn.fn);
    Run(objective);
    const std::string protocol = ::testing::internal::GetCapturedStdout();
    common::cnstblk().protocolFlag = 0;
    std::filesystem::current_path(home);
    std::filesystem::remove_all(scratch);
    EXPECT_NE(protocol.find("SIMINPTotp005"), std::string::npos) << protocol;
    EXPECT_NE(protocol.find("SIMINPTotp006"), std::string::npos) << protocol;
    EXPECT_EQ(Count(" Number of iterations? (x/<0>):"), 2);
    EXPECT_EQ(optSpec().iterations, 3);
    EXPECT_EQ(optSpec().lastStopKey, 0);
    EXPECT_EQ(Count("  (     2):"), 2); // the initial list and the last iteration's
  }
}

TEST_F(GradientSearchTest, TheLimitFromTheCommandTextUsesItsFirstTwoCharacters) {
  struct Case {
    const char *text;
    int32_t limit;
    bool seen;
  };
  // Read limits in 1..31999 are taken; anything else leaves the host's allowance (7).
  const Case cases[] = {{"9999.0", 99, false}, {" 5", 5, false}, {"12abc", 12, false},
                        {"0", 7, true},        {"ab", 7, true},  {"-3", 7, true}};
  optCtl().iterations = 7;
  for (const Case &c : cases) {
    optSpec().iterations = 0;
    optWork().iterationLimit = 0;
    auto &text = common::commandStack().current.text2;
    text.fill(' ');
    std::copy_n(c.text, std::string_view(c.text).size(), text.begin());
    int32_t N = 0, readStatus = 0, nvar = 0, stopCode = -1, kind = 0, index = 5;
    bool seen = false, echo = false;
    SearchIterCtl(N, readStatus, nvar, stopCode, seen, kind, index, echo);
    EXPECT_EQ(optWork().iterationLimit, c.limit) << c.text;
    EXPECT_EQ(seen, c.seen) << c.text;
    EXPECT_EQ(stopCode, kIterGoOn);
    EXPECT_EQ(std::string(text.begin(), text.end()), std::string(16, ' ')) << "the text is used once";
  }
}

TEST_F(GradientSearchTest, TheDialogueAsksWhetherToGoOnAfterAStopRequest) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("rosenbrock", fn));
  optCtl().libMarker = 0;
  apiState().callbacks.pollAbort = StopNow;
  std::deque<std::string> answers{"5 n", "c", "x", "e"};
  common::SetConsoleReader([&](std::string &line) {
    if (answers.empty())
      return false;
    line = answers.front();
    answers.pop_front();
    return true;
  });
  int32_t reset = 0;
  common::RdLine(common::kRdResetUnit, reset);
  TestObjective objective(fn.vars, fn.fn);
  Run(objective);
  EXPECT_EQ(optSpec().iterations, 2); // "c" goes on once, "x" asks again, "e" stops
  EXPECT_EQ(Count(" Continue or Exit? (<C>/E):"), 3);
  EXPECT_EQ(optSpec().lastStopKey, mk::kOptStoppedByUser);
  EXPECT_EQ(linRunState().stopWord, 0) << "only a host-driven stop marks the analysis stopped";
}

TEST_F(GradientSearchTest, AnEmptyAnswerToTheLimitQuestionDeclines) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("sphere", fn));
  optCtl().libMarker = 0;
  std::deque<std::string> answers{""};
  common::SetConsoleReader([&](std::string &line) {
    if (answers.empty())
      return false;
    line = answers.front();
    answers.pop_front();
    return true;
  });
  int32_t reset = 0;
  common::RdLine(common::kRdResetUnit, reset);
  TestObjective objective(fn.vars, fn.fn);
  Run(objective);
  EXPECT_EQ(optSpec().iterations, 0);
  EXPECT_EQ(optSpec().lastStopKey, mk::kOptStoppedByUser);
  EXPECT_EQ(objective.evaluations(), 1);
}

TEST_F(GradientSearchTest, TheFirstLinesFollowTheReportFormats) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("rosenbrock", fn));
  TestObjective objective(fn.vars, fn.fn);
  optCtl().optSwitch = 1;
  optCtl().iterations = 200;
  Run(objective);
  const std::vector<std::string> expected{" Initial Variables and Gradients",
                                          std::string(kVariableHeading),
                                          "  (     1):",
                                          "  (     2):",
                                          "  Obj. F.=",
                                          std::string(kGradientSeparator),
                                          "  (     1):",
                                          "  (     2):",
                                          " (     1/   200)  Obj. F.="};
  size_t at = 0;
  for (const std::string &l : screen_) {
    if (at < expected.size() && l.rfind(expected[at], 0) == 0)
      ++at;
  }
  EXPECT_EQ(at, expected.size()) << Screen();
  ASSERT_GE(screen_.size(), 4u);
  EXPECT_EQ(screen_[1], " Initial Variables and Gradients");
  EXPECT_EQ(screen_[2], kVariableHeading);
  // The initial objective: 24.2 at (-1.2, 1).
  EXPECT_NE(Screen().find("  Obj. F.= 0.24"), std::string::npos);
}

TEST_F(GradientSearchTest, AFallingYieldEndsTheYieldOptimisation) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("sphere", fn));
  TestObjective objective(fn.vars, fn.fn);
  StatOpt &so = statOpt();
  so.statIterLimit() = 10.0f;
  so.statSwitch() = 1.0f;
  so.yieldEstimate() = 60.0f;
  so.bestYield() = 80.0f;
  so.previousYield() = 70.0f;
  Run(objective);
  EXPECT_EQ(common::errorWords().status, -77);
  EXPECT_TRUE(Shown("   Quadratic modeling no longer valid"));
  EXPECT_TRUE(Shown("      Yield Optimization is terminated"));
  so.statIterLimit() = 0.0f;
  so.statSwitch() = 0.0f;
}

} // namespace
} // namespace qjeng
