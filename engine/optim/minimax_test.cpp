// The minimax optimiser on published minimax test problems (optima from the literature), its
// dialogue and host protocol, its failure paths, and the stage-2 solver and BFGS update against
// closed forms.
#include "engine/optim/minimax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/services/api_state.h"
#include "engine/linear/solve/solve.h"
#include "engine/optim/evaluator.h"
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

int gMoreCalls = 0;
int NoMore() {
  ++gMoreCalls;
  return 0;
}
int StopNow() { return 1; }

class MinimaxTest : public testing::ScreenHostTest {
protected:
  void SetUp() override {
    ScreenHostTest::SetUp();
    optCtl().selector = 1;
    optCtl().iterations = 200;
    gMoreCalls = 0;
  }

  // Runs MMLC on the objective; records F* and Lambda at every evaluation after the first.
  // Each run uses up the allowance: the next one starts with `allowance_`.
  void Run(TestObjective &objective) {
    if (optCtl().iterations == 0)
      optCtl().iterations = allowance_;
    objective.Prepare(kOptimiserMinimax);
    ScopedEvaluator watch([&] {
      if (common::commandStack().current.arg1 != kMmlFirstPoint) {
        fstar_.push_back(optWork().bestObjective);
        lambda_.push_back(mmlOpt().lambda);
      }
      objective.Evaluate();
    });
    MMLC();
  }

  std::vector<float> fstar_, lambda_;
  int32_t allowance_ = 200;
};

struct Published {
  const char *name;
  double optimum;
  double x1, x2;
};

TEST_F(MinimaxTest, ReachesThePublishedOptima) {
  // Charalambous and Conn (CB2, CB3), Demyanov and Malozemov (DEM), Madsen's QL and LQ.
  for (const Published &p : {Published{"cb2", 1.9522245, 1.1390, 0.8996}, Published{"cb3", 2.0, 1.0, 1.0},
                             Published{"dem", -3.0, 0.0, -3.0}, Published{"ql", 7.2, 1.2, 2.4},
                             Published{"lq", -1.4142136, 0.70711, 0.70711}}) {
    SCOPED_TRACE(p.name);
    testing::TestFunction fn;
    ASSERT_TRUE(testing::FindTestFunction(p.name, fn));
    TestObjective objective(fn.vars, fn.fn, fn.residuals, fn.nonlinear);
    objective.Deviations(fn.deviations);
    fstar_.clear();
    lambda_.clear();
    Run(objective);
    EXPECT_EQ(MmlLastResult(), kMmlLocalMinimum) << Screen();
    EXPECT_NEAR(optSpec().B[0], p.optimum, 1e-5);
    EXPECT_NEAR(objective.values()[0], p.x1, 1e-3);
    EXPECT_NEAR(objective.values()[1], p.x2, 1e-3);
    EXPECT_TRUE(Shown(" Minimax termination after"));
    EXPECT_TRUE(Shown(" Local minimum -- gradient search cannot improve"));
    // F* never increases; Lambda changes only by the ratio rules (a quarter or twice a step, or
    // half a stage-2 step on a fall-back), and stays positive.
    for (size_t k = 1; k < fstar_.size(); ++k)
      EXPECT_LE(fstar_[k], fstar_[k - 1] + 1e-6f * (1.0f + std::fabs(fstar_[k - 1]))) << k;
    for (const float l : lambda_)
      EXPECT_GT(l, 0.0f);
    // At the optimum the active deviations agree.
    std::vector<double> f, jac;
    fn.deviations(objective.values(), f, jac);
    const double top = *std::max_element(f.begin(), f.end());
    int32_t close = 0;
    for (const double v : f)
      close += std::fabs(v - top) <= 1e-4 * (1.0 + std::fabs(top)) ? 1 : 0;
    EXPECT_GE(close, 2);
    screen_.clear();
  }
}

TEST_F(MinimaxTest, ThirtyOneVariablesDoNotFitTheWorkSpace) {
  std::vector<TestVar> vars(31, TestVar{1.0});
  // One deviation, the first variable, over all 31.
  const auto first = [](std::span<const double> v, std::vector<double> &f, std::vector<double> &jac) {
    f = {v[0]};
    jac.assign(v.size(), 0.0);
    jac[0] = 1.0;
  };
  TestObjective objective(vars, testing::MaxOf(first));
  objective.Deviations(first);
  Run(objective);
  EXPECT_EQ(MmlLastResult(), kMmlNoMemory);
  EXPECT_TRUE(Shown(" Not Enough Memory For Minimax Optimization"));
  EXPECT_EQ(objective.evaluations(), 1);
  EXPECT_FALSE(MmlFits(31, 1, 0));
  EXPECT_TRUE(MmlFits(30, 1, 0));
}

TEST_F(MinimaxTest, BoundedVariablesGiveTheirLimitConstraints) {
  struct Case {
    double lower;
    int32_t nc;
  };
  for (const Case c : {Case{0.0, 1}, Case{-3.0, 1}, Case{5.0, 2}}) {
    SCOPED_TRACE(c.lower);
    TestObjective objective({TestVar{7.0, c.lower, 20.0, testing::kBounded}},
                            [](std::span<const double> v, std::span<double> g) {
                              g[0] = 2.0 * (v[0] - 30.0);
                              return (v[0] - 30.0) * (v[0] - 30.0);
                            });
    objective.Deviations([](std::span<const double> v, std::vector<double> &f, std::vector<double> &jac) {
      f = {30.0 - v[0], v[0] - 40.0};
      jac = {-1.0, 1.0};
    });
    optCtl().iterations = 50;
    Run(objective);
    const MmlOpt &o = mmlOpt();
    ASSERT_EQ(o.nc, c.nc);
    // The upper limit: ln(20 - lower) - y >= 0, and the run ends on it.
    EXPECT_FLOAT_EQ(o.c[static_cast<size_t>(c.nc - 1)], static_cast<float>(std::log(20.0 - c.lower)));
    EXPECT_EQ(o.A(c.nc, 1), -1.0f);
    if (c.nc == 2) {
      EXPECT_FLOAT_EQ(o.c[0], static_cast<float>(-kLogFloor));
      EXPECT_EQ(o.A(1, 1), 1.0f);
    }
    EXPECT_NEAR(objective.values()[0], 20.0, 1e-3);
    screen_.clear();
  }
}

TEST_F(MinimaxTest, TheCommandTextLimitHasTwoImpliedDecimals) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("cb2", fn));
  optCtl().libMarker = 0;
  struct Case {
    const char *text;
    bool asks;
    int32_t limit;
  };
  for (const Case c :
       {Case{"25", true, 0}, Case{"2500", false, 25}, Case{"3.", false, 3}, Case{"x1", true, 0}}) {
    SCOPED_TRACE(c.text);
    TestObjective objective(fn.vars, fn.fn, fn.residuals, fn.nonlinear);
    objective.Deviations(fn.deviations);
    auto &text = common::commandStack().current.text2;
    text.fill(' ');
    std::copy_n(c.text, std::char_traits<char>::length(c.text), text.begin());
    Answer({"0"});
    int32_t reset = 0;
    common::RdLine(common::kRdResetUnit, reset);
    screen_.clear();
    Run(objective);
    EXPECT_EQ(std::string(text.begin(), text.end()), std::string(16, ' '));
    if (c.asks) {
      EXPECT_EQ(Count(" Number of iterations? (x/<0>):"), 1);
      EXPECT_EQ(MmlLastResult(), kMmlInterrupted);
      EXPECT_EQ(optSpec().iterations, 0);
    } else {
      EXPECT_EQ(optWork().iterationLimit, c.limit);
      EXPECT_LE(optSpec().iterations, c.limit + 1);
    }
  }
}

TEST_F(MinimaxTest, TheDialogueTakesTheLimitAndThePrintSwitch) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("dem", fn));
  optCtl().libMarker = 0;
  TestObjective objective(fn.vars, fn.fn, fn.residuals, fn.nonlinear);
  objective.Deviations(fn.deviations);
  Answer({"what", "3", "y", "0"});
  int32_t reset = 0;
  common::RdLine(common::kRdResetUnit, reset);
  Run(objective);
  EXPECT_EQ(Count(" Number of iterations? (x/<0>):"), 3); // "what" asks again; "0" after 3 ends
  EXPECT_EQ(Count(" Print best values each iteration? (Y/<N>):"), 1);
  EXPECT_EQ(MmlLastResult(), kMmlInterrupted);
  EXPECT_TRUE(Shown(" Optimization interrupted"));
  // Every iteration lists its variables and ends with the separator.
  EXPECT_TRUE(Shown(" (     3/     3)     Maximum Error = "));
  EXPECT_GE(Count("         ------******------"), 4);
}

TEST_F(MinimaxTest, AFailedTrialEvaluationEndsTheRun) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("cb2", fn));
  struct Case {
    Injection injection;
    int32_t key;
  };
  for (const Case &c : {Case{{2, 7, 0, false}, mk::kOptFirstFailed}, Case{{2, 0, -1, false}, 0}}) {
    TestObjective objective(fn.vars, fn.fn, fn.residuals, fn.nonlinear);
    objective.Deviations(fn.deviations);
    objective.Inject(c.injection);
    common::MessageCapture capture;
    screen_.clear();
    Run(objective);
    EXPECT_EQ(MmlLastResult(), kMmlFailed);
    EXPECT_TRUE(Shown(" The objective function calculation failed."));
    EXPECT_TRUE(Shown(" The optimization is terminated."));
    EXPECT_EQ(objective.evaluations(), 2) << "no further evaluation";
    if (c.key != 0) {
      ASSERT_FALSE(capture.records().empty());
      EXPECT_NE(capture.records().front().text.find("The analysis at the start"), std::string::npos);
    }
    common::errorWords() = common::ErrorWords{};
    linRunState().stopWord = 0;
  }
}

TEST_F(MinimaxTest, AFailedFirstEvaluationReportsAndEnds) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("cb2", fn));
  TestObjective objective(fn.vars, fn.fn, fn.residuals, fn.nonlinear);
  objective.Deviations(fn.deviations);
  objective.Inject({1, 7, 0, false});
  common::MessageCapture capture;
  Run(objective);
  ASSERT_FALSE(capture.records().empty());
  EXPECT_NE(capture.records().front().text.find("The analysis at the start"), std::string::npos);
  EXPECT_FALSE(Shown(" Initial Variables"));
}

TEST_F(MinimaxTest, AStopRequestAsksAndContinuesOrEnds) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("cb2", fn));
  optCtl().libMarker = 0;
  apiState().callbacks.pollAbort = StopNow;
  TestObjective objective(fn.vars, fn.fn, fn.residuals, fn.nonlinear);
  objective.Deviations(fn.deviations);
  Answer({"50 n", "c", "", "x", "e"});
  int32_t reset = 0;
  common::RdLine(common::kRdResetUnit, reset);
  Run(objective);
  EXPECT_EQ(optWork().runIterations, 3); // "c" and "" go on, "x" asks again, "e" ends
  EXPECT_EQ(Count(" Continue or Exit? (<C>/E):"), 4);
  EXPECT_EQ(MmlLastResult(), kMmlInterrupted);
  EXPECT_TRUE(Shown(" Optimization interrupted"));
  EXPECT_LE(optSpec().B[0], objective.history().front());
}

TEST_F(MinimaxTest, TheHostProtocol) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("cb2", fn));
  {
    // An allowance of 0 after the first request: one more iteration counted, then the end.
    TestObjective objective(fn.vars, fn.fn, fn.residuals, fn.nonlinear);
    objective.Deviations(fn.deviations);
    optCtl().selector = 0;
    optCtl().iterations = 2;
    apiState().callbacks.moreIter = NoMore;
    Run(objective);
    EXPECT_EQ(gMoreCalls, 1);
    EXPECT_EQ(optWork().runIterations, 2);
    EXPECT_EQ(optSpec().iterations, 3);
    EXPECT_EQ(MmlLastResult(), kMmlInterrupted);
    EXPECT_TRUE(Shown(" Optimization interrupted"));
  }
  {
    // The host's stop request: the analysis is marked stopped, no end text.
    screen_.clear();
    TestObjective objective(fn.vars, fn.fn, fn.residuals, fn.nonlinear);
    objective.Deviations(fn.deviations);
    optCtl().selector = 1;
    optCtl().iterations = 20;
    apiState().callbacks.pollAbort = StopNow;
    Run(objective);
    EXPECT_EQ(optWork().runIterations, 1);
    EXPECT_EQ(MmlLastResult(), kMmlInterrupted);
    EXPECT_EQ(linRunState().stopWord, 1501);
    EXPECT_FALSE(Shown(" Optimization interrupted"));
  }
}

TEST_F(MinimaxTest, NoPredictedDecreaseIsALocalMinimum) {
  TestObjective objective({TestVar{1.0}, TestVar{2.0}}, testing::Flat);
  objective.Deviations([](std::span<const double>, std::vector<double> &f, std::vector<double> &jac) {
    f = {1.0, 1.0};
    jac.assign(4, 0.0);
  });
  Run(objective);
  EXPECT_EQ(MmlLastResult(), kMmlLocalMinimum);
  EXPECT_TRUE(Shown(" Local minimum -- gradient search cannot improve"));
}

TEST_F(MinimaxTest, EchoOffLeavesOutTheObjectiveLines) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("cb3", fn));
  for (const bool nonlinear : {false, true}) {
    SCOPED_TRACE(nonlinear);
    screen_.clear();
    TestObjective objective(fn.vars, fn.fn, nullptr, nonlinear);
    objective.Deviations(fn.deviations);
    Run(objective);
    EXPECT_EQ(Shown(" Maximum Error = "), !nonlinear) << Screen();
    EXPECT_TRUE(Shown(" Initial Variables"));
  }
}

TEST_F(MinimaxTest, DeviationsThatAreNotNumbersEndTheRun) {
  // Finite at the start, not a number at every trial point.
  TestObjective objective({TestVar{1.0}, TestVar{2.0}}, testing::Flat);
  int32_t calls = 0;
  objective.Deviations([&](std::span<const double> v, std::vector<double> &f, std::vector<double> &jac) {
    const double nan = ++calls == 1 ? 0.0 : std::nan("");
    f = {v[0] + nan, v[1] + nan, -v[0] + nan};
    jac = {1.0, nan, nan, 1.0, -1.0, 0.0};
  });
  optCtl().iterations = 30;
  Run(objective);
  EXPECT_NE(MmlLastResult(), 0);
  EXPECT_LE(objective.evaluations(), 40);
  // The start is the best point: the run ends there.
  EXPECT_NEAR(objective.values()[0], 1.0, 1e-5);
  EXPECT_NEAR(objective.values()[1], 2.0, 1e-5);
}

TEST_F(MinimaxTest, PeriodicReanalysesStopAfterAFailure) {
  testing::TestFunction fn;
  ASSERT_TRUE(testing::FindTestFunction("ql", fn));
  for (const int32_t status : {0, 5}) {
    SCOPED_TRACE(status);
    TestObjective objective(fn.vars, fn.fn, nullptr, false);
    objective.Deviations(fn.deviations);
    objective.FailFullAnalysis(status);
    circuit().iterLimit = 2;
    common::MessageCapture capture;
    Run(objective);
    EXPECT_EQ(MmlLastResult(), kMmlLocalMinimum);
    const int32_t count = optWork().runIterations;
    if (status == 0) {
      // Every second iteration, and once more at the end.
      EXPECT_EQ(objective.fullAnalyses(), (count - 1) / 2 + 1);
      EXPECT_TRUE(capture.records().empty());
    } else {
      EXPECT_EQ(objective.fullAnalyses(), 1);
      EXPECT_TRUE(capture.contains("periodic re-analysis at iteration 2", common::kSevWarning))
          << capture.texts();
    }
    EXPECT_NEAR(optSpec().B[0], 7.2, 1e-5);
    EXPECT_EQ(circuit().FullAnalysis, 0);
    common::errorWords() = common::ErrorWords{};
  }
}

TEST(MinimaxSolve, SolvesAndReportsSingularSystems) {
  // [[4, 1], [1, 3]] x = [1, 2]: x = (1/11, 7/11).
  std::vector<float> S{4, 1, 0, 0, 1, 3, 0, 0}, rhs{1, 2};
  int32_t rank = 0;
  MmlSolve(S, rhs, 4, 2, rank, kMmlEpsilon);
  EXPECT_EQ(rank, 2);
  EXPECT_NEAR(rhs[0], 1.0 / 11.0, 1e-6);
  EXPECT_NEAR(rhs[1], 7.0 / 11.0, 1e-6);
  std::vector<float> singular{1, 2, 2, 4}, b{1, 1};
  MmlSolve(singular, b, 2, 2, rank, kMmlEpsilon);
  EXPECT_LT(rank, 2);
  std::vector<float> tiny{1e-35f}, c{1.0f};
  MmlSolve(tiny, c, 1, 1, rank, kMmlEpsilon);
  EXPECT_EQ(rank, 0);
}

TEST(MinimaxBfgs, KeepsBSymmetricAndSkipsUpdatesThatFailItsTests) {
  constexpr int32_t n = 3;
  std::vector<float> B{1, 0, 0, 0, 1, 0, 0, 0, 1}, scratch(n);
  // The update reproduces the secant condition B s = y.
  const std::vector<float> s{1.0f, 0.5f, -0.25f}, y{2.0f, 0.3f, 0.1f};
  MmlBfgs(B, n, y, s, scratch, kMmlEpsilon);
  for (int32_t i = 0; i < n; ++i) {
    double bs = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      EXPECT_EQ(B[i * n + j], B[j * n + i]);
      bs += B[i * n + j] * s[j];
    }
    EXPECT_NEAR(bs, y[i], 1e-5);
  }
  // y orthogonal to s, or a step below epsilon: B stays.
  const std::vector<float> before = B;
  MmlBfgs(B, n, std::vector<float>{0.5f, -1.0f, 0.0f}, s, scratch, kMmlEpsilon);
  EXPECT_EQ(B, before);
  MmlBfgs(B, n, y, std::vector<float>{1e-8f, 0.0f, 0.0f}, scratch, kMmlEpsilon);
  EXPECT_EQ(B, before);
}

} // namespace
} // namespace qjeng
