// The response-surface model against the full analysis of a two-parameter network whose |S21| is
// quadratic and separable in the scaled parameters (x1 = R / 10 for R = 50 ohms +-10 %, x2 = 10 C for
// C = 0.2 +-20 %): the quadratic model and its derivative columns reproduce it at a sample; the
// linear model ignores the minus steps; a two-sided goal folds back to its magnitude; and the
// decimal scaling of the parameters.
#include "engine/optim/resp_model.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/optim/goal_sweep.h"
#include "engine/optim/stat_sample.h"
#include "engine/optim/testing/goal_fixture.h"
#include "engine/optim/testing/stat_store.h"

namespace qjeng {
namespace {

using test::Entry;
using test::kFixtureRecord;
using test::Termination;

// |S21| in the scaled parameters.
double Quadratic(double x1, double x2) {
  return 0.2 + 0.03 * (x1 - 4.0) * (x1 - 4.0) + 0.02 * x2 + 0.01 * x2 * x2;
}

class RespModelTest : public ::testing::Test {
protected:
  void TearDown() override {
    common::errorWords() = common::ErrorWords{};
    statOpt().modelState() = 0.0f;
  }

  // Both parameters toleranced and mapped to variables 1 and 2; one goal entry of `type` at 1 GHz.
  void Plant(int32_t type, float target, int32_t model) {
    testing::PlantStore(
        {testing::TolSpec{2, 50.0f, -1.0f, 0.1f, 1.0f}, testing::TolSpec{2, 0.2f, -1.0f, 0.2f, 1.0f}});
    StatOpt &so = statOpt();
    so.modelMap() = static_cast<float>(so.fill);
    so.at(so.fill++) = 1.0f;
    so.at(so.fill++) = 2.0f;
    so.statSwitch() = static_cast<float>(model);
    so.modelState() = static_cast<float>(kModelStateBuild);
    test::GoalFixture fx({1e9f});
    fx.Block(kFixtureRecord, 1e9f, 1e9f, {fx.Group(1, 1e9f, 1e9f, {Entry(1003, 10, type, target)})},
             {Termination(1, 50), Termination(1, 50)});
    circuit().at(testing::kFirstValue) = 50.0f;
    circuit().at(testing::kFirstValue + 1) = 0.2f;
    varTab().count = 2;
    optSpec() = OptSpec{};
    optimiserKind().kind = kOptimiserRandom;
    common::errorWords() = common::ErrorWords{};
  }

  void Network(std::function<double(double, double)> s21) {
    walk_.write = [s21](double) {
      const double s =
          s21(circuit().at(testing::kFirstValue) / 10.0, 10.0 * circuit().at(testing::kFirstValue + 1));
      test::WriteRecord(kFixtureRecord, 100, {0.0, s, s, 0.0});
    };
  }

  void Build() {
    int32_t status = 0;
    BuildRespModel(walk_, status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(common::errorWords().status, 0);
    ASSERT_EQ(statOpt().modelState(), static_cast<float>(kModelStateBuilt));
    ASSERT_EQ(circuit().at(testing::kFirstValue), 50.0f) << "the nominal values are back";
  }

  // The deviation of the full analysis at the circuit's values.
  float Full() {
    const float state = statOpt().modelState();
    statOpt().modelState() = 0.0f;
    GoalSweep(walk_);
    statOpt().modelState() = state;
    return goalDevTab().R[0];
  }

  // x dDeviation/dx of parameter j (0 or 1) by a central difference of the full analysis, exact for
  // a quadratic.
  float FullSlope(int32_t j) {
    float &x = circuit().at(testing::kFirstValue + j);
    const float x0 = x;
    constexpr float kRel = 0.01f;
    x = x0 * (1.0f + kRel);
    const float up = Full();
    x = x0 * (1.0f - kRel);
    const float down = Full();
    x = x0;
    return (up - down) / (2.0f * kRel);
  }

  // The model and the full analysis at sample k; a two-sided deviation is compared as the magnitude
  // the full analysis stores, with the slopes of that magnitude.
  void CompareAtSample(int32_t k) {
    int32_t status = 0;
    for (int32_t s = 1; s <= k && status == 0; ++s)
      StatSample(s, status);
    ASSERT_EQ(status, 0);
    EvalRespModel(2, status);
    ASSERT_EQ(status, 0);
    const GoalDevTab &dev = goalDevTab();
    ASSERT_EQ(dev.count, 1);
    const float model = dev.R[0], d1 = dev.d(1, 1), d2 = dev.d(1, 2);
    EXPECT_EQ(dev.M, model);
    EXPECT_NEAR(model, Full(), 2e-6);
    EXPECT_NEAR(d1, FullSlope(0), 1e-4);
    EXPECT_NEAR(d2, FullSlope(1), 1e-4);
    StatSample(0, status);
  }

  test::RecordWalk walk_;
};

TEST(ScaleTolPar, ExponentsBringValuesBetweenOneAndTen) {
  struct Case {
    float value;
    int32_t exponent;
    float scaled;
  };
  for (const Case c :
       {Case{0.0f, 0, 0.0f}, Case{1e-37f, 0, 1e-37f}, Case{10.0f, 0, 10.0f}, Case{100.0f, -1, 10.0f},
        Case{0.5f, 1, 5.0f}, Case{0.05f, 2, 5.0f}, Case{0.005f, 3, 5.0f}, Case{-250.0f, -2, -2.5f},
        Case{INFINITY, -kMaxScaleDigits, INFINITY}}) {
    StatOpt &so = statOpt();
    so.modelParams() = 1.0f;
    so.sampleArea() = 500.0f;
    so.at(500) = c.value;
    ScaleTolPar(1);
    EXPECT_EQ(respModel().exponents[0], c.exponent) << c.value;
    EXPECT_FLOAT_EQ(so.at(500), c.scaled) << c.value;
    so.at(500) = 2.0f * c.value; // later steps scale by the same exponent
    ScaleTolPar(0);
    EXPECT_FLOAT_EQ(so.at(500), 2.0f * c.scaled) << c.value;
  }
}

TEST_F(RespModelTest, QuadraticModelReproducesAQuadraticDeviationAndItsSlopes) {
  Plant(4, 0.5f, kModelQuadratic);
  Network(Quadratic);
  Build();
  EXPECT_EQ(respModel().exponents[0], -1);
  EXPECT_EQ(respModel().exponents[1], 1);
  CompareAtSample(2);
  CompareAtSample(5);
}

TEST_F(RespModelTest, TwoSidedDeviationFoldsBackWithItsSlopes) {
  Plant(1, 0.5f, kModelQuadratic); // |S21| - 0.5 < 0 everywhere, stored as a magnitude
  Network(Quadratic);
  Build();
  EXPECT_EQ(respModel().absolute[0], 1);
  EXPECT_LT(respModel().R0[0] + respModel().P[0][0] * 5.0f + respModel().Q[0][0] * 25.0f +
                respModel().P[0][1] * 2.0f + respModel().Q[0][1] * 4.0f,
            0.0f)
      << "the model keeps the sign";
  CompareAtSample(3);
}

TEST_F(RespModelTest, LinearModelIgnoresTheMinusSteps) {
  const auto linear = [](double x1, double x2) { return 0.3 + 0.01 * x1 - 0.02 * x2; };
  // The same network, but different wherever a parameter lies below its nominal value.
  const auto altered = [linear](double x1, double x2) {
    return linear(x1, x2) + (x1 < 5.0 || x2 < 2.0 ? 0.1 : 0.0);
  };
  RespModel built[2];
  for (int32_t model : {2, kModelQuadratic}) {
    for (int32_t i = 0; i < 2; ++i) {
      Plant(4, 0.5f, model);
      Network(i == 0 ? std::function<double(double, double)>(linear) : altered);
      Build();
      built[i] = respModel();
    }
    const bool same = built[0].R0[0] == built[1].R0[0] && built[0].P[0] == built[1].P[0];
    EXPECT_EQ(same, model == 2) << "model " << model;
  }
  Plant(4, 0.5f, 2);
  Network(linear);
  Build();
  CompareAtSample(4);
}

TEST_F(RespModelTest, UnmappedVariableAndZeroStepAreRefused) {
  Plant(4, 0.5f, kModelQuadratic);
  Network(Quadratic);
  Build();
  statOpt().at(statOpt().count(49) + 1) = 3.0f; // variable 2 names no parameter of the model
  goalDevTab().count = 0;
  int32_t status = 0;
  EvalRespModel(2, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(goalDevTab().count, 0) << "nothing written";

  Plant(4, 0.5f, kModelQuadratic);
  statOpt().stepMultiplier() = 0.0f;
  Network(Quadratic);
  BuildRespModel(walk_, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(statOpt().modelState(), static_cast<float>(kModelStateBuild));
  EXPECT_EQ(circuit().at(testing::kFirstValue), 50.0f);
  EXPECT_EQ(statOpt().lastStep(), 0.0f);
}

} // namespace
} // namespace qjeng
