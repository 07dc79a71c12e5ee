// The Newton iteration with line search of the Newton-Krylov path on algebraic systems.
#include "engine/hb/minimise/newton_ls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/msg/error_report.h"
#include "engine/core/control_options.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/hb/testing/algebraic_stage.h"

namespace qjeng {
namespace {

using testing::AlgebraicStage;
using testing::Circle;
using testing::Shift;

class NewtonLsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ctrlClearValues();
    testing::ResetMinimiserWords(1e-12);
    ctrlStoreValue(kOptHbTol, 1e-12);
    KrylovRestoreCount() = 0;
    KrylovStepForcing() = 0.0;
  }
  void TearDown() override {
    ctrlClearValues();
    testing::ResetMinimiserWords(0.0);
    common::errorWords() = common::ErrorWords{};
  }
  int32_t Run(AlgebraicStage &stage, std::vector<double> x0) {
    const size_t n = x0.size();
    stage.x = x0;
    x_ = x0;
    hbResid().error = stage.Error(x0);
    for (auto *v : {&F_, &dX_, &dXw_, &r_, &Fw_, &X0_})
      v->assign(n, 0.0);
    xs_ = x0;
    KW_.assign(static_cast<size_t>(
                   KrylovWorkLength(static_cast<int64_t>(n), KrylovDimension(static_cast<int32_t>(n)))),
               0.0);
    int32_t status = 0;
    NewtonLs(arrays_, DW_, NewtonLsVectors{x_, F_, dX_, dXw_, r_, Fw_, X0_, xs_, KW_}, KrylovScratch{}, Fref_,
             status);
    return status;
  }
  HbPointArrays arrays_;
  std::vector<double> DW_, x_, F_, dX_, dXw_, r_, Fw_, X0_, xs_, KW_;
  double Fref_ = 0.0;
};

TEST_F(NewtonLsTest, ConvergesToTheRootInBothModes) {
  for (bool plain : {false, true}) {
    ctrlClearValues();
    ctrlStoreValue(kOptHbTol, 1e-12);
    if (plain)
      ctrlStoreValue(kOptNewtType, 0);
    AlgebraicStage stage(2, 2, Circle);
    SolveStopReason() = 0;
    ASSERT_EQ(Run(stage, {2.0, 0.3}), 0) << plain;
    EXPECT_NEAR(x_[0] * x_[0] + x_[1] * x_[1], 4.0, 1e-10) << plain;
    EXPECT_NEAR(x_[0] * x_[1], 1.0, 1e-10) << plain;
    EXPECT_EQ(SolveStopReason(), kReasonConverged);
  }
}

TEST_F(NewtonLsTest, UnsetTypeTakesTheFullNewtonStepFirst) {
  AlgebraicStage stage(2, 2, Circle);
  ASSERT_EQ(Run(stage, {2.0, 0.3}), 0);
  // Entry evaluation at x0, then x0 - J^-1 R(x0).
  ASSERT_GE(stage.points.size(), 2u);
  const double x = 2.0, y = 0.3;
  const double r0 = x * x + y * y - 4.0, r1 = x * y - 1.0;
  const double det = 2 * x * x - 2 * y * y;
  const double dx = (x * r0 - 2 * y * r1) / det, dy = (-y * r0 + 2 * x * r1) / det;
  EXPECT_NEAR(stage.points[1][0], x - dx, 1e-9);
  EXPECT_NEAR(stage.points[1][1], y - dy, 1e-9);
}

TEST_F(NewtonLsTest, TrialsAreAcceptedOrConvergedByTheirError) {
  struct Case {
    double Fref, trial, hbtol;
    int32_t trials;
  };
  // E <= 0.9 Fref is accepted (the next iteration's trial lands on the root); 0.9 Fref < E <=
  // min(hbtol, 1e-8) ends the stage as converged at once.
  for (const Case c : {Case{1.0, 0.9, 1e-12, 2}, Case{1.05e-8, 1e-8, 1.0, 1}}) {
    ctrlStoreValue(kOptHbTol, c.hbtol);
    AlgebraicStage stage(1, 1, Shift);
    stage.objectiveHook = [&](double e, int32_t k) -> std::optional<double> {
      return k == 1 ? c.Fref : k == 2 ? c.trial : e;
    };
    SolveStopReason() = 0;
    ASSERT_EQ(Run(stage, {3.0}), 0);
    EXPECT_EQ(static_cast<int32_t>(stage.points.size()) - 1, c.trials) << c.trial;
    EXPECT_EQ(SolveStopReason(), kReasonConverged);
  }
}

TEST_F(NewtonLsTest, SecondBackOffGoesToTheParabolaMinimum) {
  AlgebraicStage stage(1, 1, Shift);
  const double Fref = 1.0, E1 = 0.97, E = 0.93; // at lambda 1 and 0.5
  stage.objectiveHook = [&](double, int32_t k) -> std::optional<double> {
    if (k == 1)
      return Fref;
    if (k == 2)
      return E1;
    if (k == 3)
      return E;
    return 1e-20; // the third trial converges
  };
  ASSERT_EQ(Run(stage, {3.0}), 0);
  ASSERT_EQ(stage.points.size(), 4u);
  // The minimum of the parabola through (0, ln Fref), (0.5, ln E), (1, ln E1), fitted here.
  const double a = std::log(Fref), b = std::log(E), c = std::log(E1);
  const double curv = (c - 2 * b + a) / (2 * 0.25);
  const double slope = (4 * b - 3 * a - c) / (2 * 0.5);
  const double expected = std::clamp(-slope / (2 * curv), 0.001, 1.0);
  EXPECT_NEAR((3.0 - stage.points[3][0]) / 2.0, expected, 1e-12);
}

TEST_F(NewtonLsTest, TenfoldRiseRetriesShorterWithoutANewCorrection) {
  for (int lines : {0, 2}) {
    AlgebraicStage stage(1, 1, Shift);
    hbSpectrum().lines = lines;
    int32_t evaluationsAtRetry = -1;
    stage.objectiveHook = [&](double e, int32_t k) -> std::optional<double> {
      if (k == 3)
        evaluationsAtRetry = stage.deviceEvaluations;
      return k == 1 ? 1.0 : k == 2 ? 10.0 : e;
    };
    ASSERT_EQ(Run(stage, {3.0}), 0);
    ASSERT_GE(stage.points.size(), 3u);
    EXPECT_NEAR((3.0 - stage.points[2][0]) / 2.0, lines == 0 ? 1.0 / 3 : 0.2, 1e-12);
    EXPECT_EQ(evaluationsAtRetry, 1);
  }
}

TEST_F(NewtonLsTest, IterationLimitWithinHbtolCountsAsConverged) {
  ctrlStoreValue(kOptMaxIter, 1);
  ctrlStoreValue(kOptHbTol, 0.5);
  AlgebraicStage stage(1, 1, Shift);
  stage.objectiveHook = [&](double, int32_t k) -> std::optional<double> { return k == 1 ? 1.0 : 0.45; };
  SolveStopReason() = 0;
  ASSERT_EQ(Run(stage, {3.0}), 0);
  EXPECT_EQ(SolveStopReason(), kReasonConverged);
  EXPECT_EQ(hbState().iterationCounter, 1);
}

TEST_F(NewtonLsTest, FiftyRestoresEndAsNotReduced) {
  // At the root the correction is zero, yet the error stays: every damping search fails.
  AlgebraicStage stage(1, 1, Shift);
  stage.objectiveHook = [](double, int32_t) -> std::optional<double> { return 1.0; };
  SolveStopReason() = 77;
  ASSERT_EQ(Run(stage, {1.0}), 0);
  EXPECT_EQ(SolveStopReason(), kReasonNotReduced);
  EXPECT_EQ(stage.errorEvaluations, kMaxRestores - 1);
}

} // namespace
} // namespace qjeng
