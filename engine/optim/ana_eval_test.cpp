// The objective evaluation on the series resistor of testing/series_yield.h, whose samples pass
// exactly when R < 52.5 ohms (three quarters of its 10 % tolerance). The evaluation modes, the
// yield against that closed form, the combination of the sample objectives, the weights, the
// response-surface model against the full analysis, and the refusals.
#include "engine/optim/ana_eval.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/optim/goal_sweep.h"
#include "engine/optim/resp_model.h"
#include "engine/optim/stat_sample.h"
#include "engine/optim/testing/series_yield.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

using test::kSeriesR;
using test::SeriesWalk;
constexpr int32_t kR = kSeriesR;
constexpr float kSentinel = 123.0f; // a value no evaluation writes

class AnaEvalTest : public ::testing::Test {
protected:
  void SetUp() override { Plant(0.1f); }
  void TearDown() override {
    common::errorWords() = common::ErrorWords{};
    common::commandStack() = common::CommandStack{};
    circuit().FullAnalysis = 0;
    tuneEval().flag = 0;
  }

  void Plant(float tolerance) { test::PlantSeriesYield(tolerance); }

  // One evaluation over n samples with the model option; the counter as given.
  void Evaluate(int32_t n, int32_t model = 0, int32_t counter = -1) {
    statOpt().statIterLimit() = static_cast<float>(n);
    statOpt().statSwitch() = static_cast<float>(model);
    optSpec().evaluations = counter;
    EvaluateCircuitObjective(walk_);
  }

  // The resistance of each of the first n samples, as the sampler draws them.
  static std::vector<double> SampleValues(int32_t n) {
    std::vector<double> r;
    int32_t status = 0;
    StatSample(1, status);
    for (int32_t k = 2; k <= n + 1 && status == 0; ++k) {
      StatSample(k, status);
      r.push_back(circuit().at(kR));
    }
    StatSample(0, status);
    return r;
  }

  SeriesWalk walk_;
};

TEST_F(AnaEvalTest, DeterministicModesFollowTheSampleCountAndTheOptimiser) {
  struct Case {
    int32_t n;
    int32_t kind;
    int32_t lsq;
  };
  for (const Case c : {Case{0, kOptimiserRandom, 1}, Case{1, kOptimiserRandom, 0},
                       Case{0, kOptimiserMinimax, 0}, Case{5, kOptimiserMinimax, 0}}) {
    Plant(0.1f);
    optimiserKind().kind = c.kind;
    optSpec().B[0] = kSentinel;
    Evaluate(c.n, 0, 0);
    SCOPED_TRACE(::testing::Message() << "N " << c.n << " kind " << c.kind);
    ASSERT_EQ(common::errorWords().status, 0);
    EXPECT_EQ(lsqMode().on, c.lsq);
    EXPECT_TRUE(analysedFlag().on);
    EXPECT_EQ(walk_.solves > 0, true);
    EXPECT_EQ(statOpt().yieldEstimate(), -1.0f);
    // |S21| = 2/3 at 50 ohms passes the goal: least squares gives 0, the least-pth objective of the
    // one negative deviation is negative, and the minimax objective is the largest deviation.
    if (c.lsq == 1)
      EXPECT_EQ(optSpec().B[0], 0.0f);
    else if (c.kind == kOptimiserMinimax)
      EXPECT_EQ(optSpec().B[0], goalDevTab().M);
    else
      EXPECT_LT(optSpec().B[0], 0.0f);
    EXPECT_EQ(optSpec().evaluations, 1);
    EXPECT_FALSE(IsOn(circuit().OptEvalWord));
    EXPECT_TRUE(walk_.evaluating) << "the optimiser-evaluation word is on while the circuit is solved";
  }
}

TEST_F(AnaEvalTest, TuningAndTheReportRunLeaveTheVariablesAlone) {
  optSpec().X[1] = 45.0f; // placed by an evaluation, but not while the tuning run evaluates
  common::commandStack().current.arg2 = kTuningEvalArgument;
  Evaluate(0, 0, 0);
  EXPECT_EQ(circuit().at(kR), 50.0f);
  EXPECT_EQ(tuneEval().errorFunction, optSpec().B[0]);
  common::commandStack().current.arg2 = 0;
  tuneEval().flag = 1;
  Evaluate(0, 0, 0);
  EXPECT_EQ(circuit().at(kR), 50.0f);
  tuneEval().flag = 0;
  Evaluate(0, 0, 0);
  EXPECT_EQ(circuit().at(kR), 45.0f);

  // The report run analyses with its reports instead: no objective, the counter unchanged.
  circuit().FullAnalysis = -1;
  optSpec().B[0] = kSentinel;
  optSpec().evaluations = 7;
  const int32_t solves = walk_.solves;
  common::MessageCapture capture;
  EvaluateCircuitObjective(walk_);
  EXPECT_EQ(optSpec().evaluations, 7);
  EXPECT_EQ(optSpec().B[0], kSentinel);
  EXPECT_EQ(walk_.solves, solves);
}

// 15 of the first 20 uniform numbers from the statistics seed lie below 0.75: the analytic 75 %.
TEST_F(AnaEvalTest, YieldAgreesWithTheClosedFormSampleBySample) {
  const std::vector<double> r = SampleValues(20);
  Evaluate(20);
  ASSERT_EQ(common::errorWords().status, 0);
  const SampleErrTab &t = sampleErrTab();
  ASSERT_EQ(t.samples, 20);
  int32_t passing = 0;
  for (int32_t k = 1; k <= 20; ++k) {
    const bool passes = r[static_cast<size_t>(k - 1)] < test::kSeriesPassLimit;
    passing += passes ? 1 : 0;
    EXPECT_EQ(t.E[static_cast<size_t>(k - 1)] <= 0.0f, passes) << "sample " << k << " R " << r[k - 1];
  }
  EXPECT_EQ(passing, 15);
  EXPECT_FLOAT_EQ(statOpt().yieldEstimate(), 75.0f);
  EXPECT_EQ(statOpt().failFlag(), 1.0f);
  EXPECT_EQ(circuit().at(kR), 50.0f) << "the nominal value is back";
  EXPECT_EQ(statOpt().samplingFlag(), 0.0f);
  EXPECT_TRUE(analysedFlag().on);
}

// Weights of 1: the harmonic combination when every sample passes; the sum over the failing (and
// exactly met) samples otherwise.
TEST_F(AnaEvalTest, SampleObjectivesCombineByTheirSigns) {
  struct Case {
    std::vector<float> E;
    std::vector<float> G;
    float objective;
    float gradient;
    float yield;
  };
  const double h = 1.0 / (1.0 / -1.0 + 1.0 / -2.0);
  for (const Case &c : {Case{{-1.0f, -2.0f},
                             {3.0f, 5.0f},
                             static_cast<float>(h),
                             static_cast<float>(h * h * (3.0 + 5.0 / 4.0)),
                             100.0f},
                        Case{{0.0f, 0.5f, -1.0f}, {3.0f, 5.0f, 7.0f}, 0.5f, 8.0f, 200.0f / 3.0f},
                        Case{{2.0f, 0.25f}, {1.0f, 1.0f}, 2.25f, 2.0f, 0.0f}}) {
    const auto n = static_cast<int32_t>(c.E.size());
    SampleErrTab &t = sampleErrTab();
    t.Size(n, 1);
    for (int32_t k = 1; k <= n; ++k) {
      t.e(k) = c.E[static_cast<size_t>(k - 1)];
      t.g(k, 1) = c.G[static_cast<size_t>(k - 1)];
      t.largest = k == 1 ? t.e(k) : std::max(t.largest, t.e(k));
    }
    statOpt().statIterLimit() = static_cast<float>(n);
    statOpt().weightOption() = 1.0f;
    ASSERT_TRUE(SampleWeights(true));
    CombineSamples(true);
    EXPECT_NEAR(optSpec().B[0], c.objective, 1e-6);
    EXPECT_NEAR(optSpec().B[1], c.gradient, 1e-5);
    EXPECT_NEAR(statOpt().yieldEstimate(), c.yield, 1e-4);
  }
  EXPECT_NEAR(1.0 / (1.0 / -1.0 + 1.0 / -2.0), -0.6666667, 1e-7);
}

TEST_F(AnaEvalTest, RandomSearchGetsNoGradient) {
  optSpec().B[1] = kSentinel;
  Evaluate(20);
  EXPECT_EQ(optSpec().B[1], kSentinel);
  for (float g : sampleErrTab().G)
    EXPECT_EQ(g, 0.0f);
  Plant(0.1f);
  optimiserKind().kind = kOptimiserGradient;
  optSpec().X[1] = static_cast<float>(std::log(10.0)); // ln(50 - 40)
  Evaluate(20);
  ASSERT_EQ(common::errorWords().status, 0);
  EXPECT_NE(sampleErrTab().G[0], 0.0f);
  EXPECT_NE(optSpec().B[1], kSentinel);
}

// The weights are fixed by the first evaluation after a reset and kept by later ones; they live in
// an area of their own past the named elements even when the counter starts at 0 with no area.
TEST_F(AnaEvalTest, WeightsAreFormedOnceInAnAreaOfTheirOwn) {
  StatOpt &so = statOpt();
  so.weightOption() = 0.0f;
  const int32_t fill = so.fill;
  Evaluate(20, 0, 0);
  ASSERT_EQ(common::errorWords().status, 0);
  EXPECT_EQ(so.count(53), fill);
  EXPECT_EQ(so.fill, fill + 20);
  EXPECT_EQ(so.statIterLimit(), 20.0f) << "the weights do not overwrite the named elements";
  std::vector<float> first(so.elements.begin() + fill - 1, so.elements.begin() + fill - 1 + 20);
  for (int32_t k = 1; k <= 20; ++k)
    EXPECT_FLOAT_EQ(first[static_cast<size_t>(k - 1)], 1.0f / std::max(sampleErrTab().e(k), 0.01f));

  circuit().at(kR) = 52.0f; // other sample objectives, the same weights
  optSpec().X[1] = 52.0f;
  Evaluate(20, 0, optSpec().evaluations);
  ASSERT_EQ(common::errorWords().status, 0);
  EXPECT_NE(sampleErrTab().e(1), 0.0f);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), so.elements.begin() + fill - 1));

  Evaluate(20, 0, -1); // a reset re-forms them in the same area
  EXPECT_EQ(so.count(53), fill);
  EXPECT_EQ(so.fill, fill + 20);
  EXPECT_FALSE(std::equal(first.begin(), first.end(), so.elements.begin() + fill - 1));
}

TEST_F(AnaEvalTest, RefusalsEndTheEvaluationWithTheNominalValuesBack) {
  struct Case {
    const char *what;
    int32_t key;
    const char *text;
  };
  for (const Case c : {Case{"201 samples", mk::kYieldSampleLimit, "201 lies outside 0 to 200"},
                       Case{"5 model parameters", mk::kModelParamLimit,
                            "at most 4 toleranced parameters; the circuit has 5"},
                       Case{"no room for the weights", mk::kWeightStoreFull, "no room for 20 sample weights"},
                       Case{"tolerance 0 with the model", mk::kRespModelBuild, "could not be built"},
                       Case{"sampler fails at sample 3", mk::kStatSampleFailed, "could not draw a sample"}}) {
    SCOPED_TRACE(c.what);
    Plant(c.key == mk::kRespModelBuild ? 0.0f : 0.1f);
    int32_t n = 20, model = 0;
    if (c.key == mk::kYieldSampleLimit)
      n = kMaxYieldSamples + 1;
    if (c.key == mk::kModelParamLimit) {
      statOpt().modelParams() = 5.0f;
      model = kModelQuadratic;
    }
    if (c.key == mk::kRespModelBuild)
      model = kModelQuadratic;
    if (c.key == mk::kWeightStoreFull)
      statOpt().fill = kStatElements - 10;
    walk_.solves = 0;
    walk_.after = nullptr;
    if (c.key == mk::kStatSampleFailed) // a distribution kind no sampler knows, after sample 2
      walk_.after = [](int32_t solves) {
        if (solves == 2)
          statOpt().at(testing::RecordFirst(1)) = 99.0f;
      };
    common::MessageCapture capture;
    Evaluate(n, model);
    common::msg_flush();
    EXPECT_TRUE(capture.contains(c.text, common::kSevError)) << capture.texts();
    EXPECT_EQ(common::errorWords().status, c.key);
    EXPECT_FALSE(analysedFlag().on);
    EXPECT_EQ(circuit().at(kR), 50.0f);
    EXPECT_EQ(statOpt().lastSample(), 0.0f);
    EXPECT_EQ(statOpt().samplingFlag(), 0.0f);
    if (c.key == mk::kYieldSampleLimit || c.key == mk::kModelParamLimit) {
      EXPECT_EQ(walk_.solves, 0) << "no sample drawn, nothing analysed";
    }
    if (c.key == mk::kStatSampleFailed) {
      EXPECT_EQ(walk_.solves, 2);
    }
  }
}

// The quadratic model reproduces the full analysis' verdict on every sample (142 of 200 pass); the
// linear one errs by about 1e-4 in |S21| near 52.5 ohms and passes two samples more.
TEST_F(AnaEvalTest, ResponseModelsAgainstTheFullAnalysis) {
  struct Case {
    int32_t model;
    int32_t passing;
  };
  Evaluate(200);
  ASSERT_EQ(common::errorWords().status, 0);
  EXPECT_FLOAT_EQ(statOpt().yieldEstimate(), 71.0f);
  const std::vector<float> full = sampleErrTab().E;
  for (const Case c : {Case{kModelQuadratic, 142}, Case{2, 144}}) {
    Plant(0.1f);
    walk_.solves = 0;
    Evaluate(200, c.model);
    ASSERT_EQ(common::errorWords().status, 0);
    EXPECT_EQ(walk_.solves, 3) << "2m + 1 analyses build the model, none per sample";
    EXPECT_EQ(statOpt().modelState(), static_cast<float>(kModelStateBuilt));
    EXPECT_FLOAT_EQ(statOpt().yieldEstimate(), c.passing * 0.5f);
    const std::vector<float> &model = sampleErrTab().E;
    int32_t agree = 0;
    for (size_t k = 0; k < full.size(); ++k)
      agree += (model[k] <= 0.0f) == (full[k] <= 0.0f) ? 1 : 0;
    EXPECT_EQ(agree, 200 - (c.passing - 142));
  }
}

// A sample count that rises after the first evaluation finds the model unbuilt: it is built before
// it is used, never evaluated empty (which would pass every sample).
TEST_F(AnaEvalTest, ModelNeverBuiltIsBuiltBeforeItIsUsed) {
  Evaluate(1, kModelQuadratic, 0);
  ASSERT_EQ(statOpt().modelState(), 0.0f);
  walk_.solves = 0;
  Evaluate(20, kModelQuadratic, optSpec().evaluations);
  ASSERT_EQ(common::errorWords().status, 0);
  EXPECT_EQ(walk_.solves, 3);
  EXPECT_FLOAT_EQ(statOpt().yieldEstimate(), 75.0f);
}

TEST_F(AnaEvalTest, ClrNxtPutsTheNominalValuesBackAndKeepsTheStatus) {
  int32_t status = 0;
  for (int32_t k = 1; k <= 7 && status == 0; ++k)
    StatSample(k, status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(circuit().at(kR), 50.0f);
  common::CommandStack &stack = common::commandStack();
  stack.current.code = 6;
  stack.current.arg1 = 11;
  stack.current.text1[0] = 'g';
  common::PutNxt();
  common::PutNxt();
  common::errorWords().status = 501;
  common::errorWords().detail = 2;
  ClrNxt();
  EXPECT_EQ(circuit().at(kR), 50.0f);
  EXPECT_EQ(statOpt().lastSample(), 0.0f);
  EXPECT_EQ(stack.depth, 0);
  EXPECT_EQ(stack.current.code, common::kCommandEnd);
  EXPECT_EQ(stack.current.arg1, 0);
  EXPECT_EQ(stack.current.text1[0], ' ');
  for (const common::CommandLevel &l : stack.levels)
    EXPECT_EQ(l.code, 0);
  EXPECT_EQ(common::errorWords().status, 501);
  EXPECT_EQ(common::errorWords().detail, 2);
}

} // namespace
} // namespace qjeng
