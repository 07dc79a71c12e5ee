// The Newton-Krylov iteration on algebraic systems with their exact Jacobian-vector products.
#include "engine/hb/minimise/newton_krylov.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/hb/testing/algebraic_stage.h"

namespace qjeng {
namespace {

using testing::AlgebraicStage;
using testing::Shift;

// r_i = x_i^3 + x_i - c_i with the roots x_i = i / 2 (n unknowns, a weak coupling through x_{i+1}).
void Cubic(std::span<const double> x, std::span<double> r, std::span<double> J) {
  const size_t n = x.size();
  for (size_t i = 0; i < n; ++i) {
    const double root = 0.5 * static_cast<double>(i + 1);
    const double next = i + 1 < n ? 0.1 * (x[i + 1] - 0.5 * static_cast<double>(i + 2)) : 0.0;
    r[i] = x[i] * x[i] * x[i] + x[i] - root * root * root - root + next;
  }
  if (J.empty())
    return;
  std::fill(J.begin(), J.end(), 0.0);
  for (size_t i = 0; i < n; ++i) {
    J[i + i * n] = 3.0 * x[i] * x[i] + 1.0;
    if (i + 1 < n)
      J[i + (i + 1) * n] = 0.1;
  }
}

int32_t gPolls = 0, gStopAt = 0;
int32_t StopAtPoll() { return ++gPolls == gStopAt ? 1 : 0; }

class NewtonKrylovTest : public ::testing::Test {
protected:
  void SetUp() override {
    ctrlClearValues();
    testing::ResetMinimiserWords(1e-12);
    ctrlStoreValue(kOptHbTol, 1e-12);
  }
  void TearDown() override {
    ctrlClearValues();
    testing::ResetMinimiserWords(0.0);
    common::SetStopPoll(nullptr);
    common::errorWords() = common::ErrorWords{};
  }
  // E0 < 0: the error of x0.
  int32_t Run(AlgebraicStage &stage, std::vector<double> x0, double E0 = -1.0, size_t work = 0) {
    const size_t n = x0.size();
    x_ = x0;
    stage.x = x0;
    hbResid().error = E0 < 0.0 ? stage.Error(x0) : E0;
    for (auto *v : {&F_, &s_, &r_, &xt_, &Fs_, &xb_})
      v->assign(n, 0.0);
    KW_.assign(work > 0
                   ? work
                   : static_cast<size_t>(KrylovWorkLength(
                         static_cast<int64_t>(n), KrylovDimension(runOptions(), static_cast<int32_t>(n)))),
               0.0);
    int32_t status = 0;
    NewtonKrylov(arrays_, runOptions(), DW_, KrylovVectors{x_, F_, s_, r_, xt_, Fs_, xb_, KW_},
                 KrylovScratch{}, status);
    return status;
  }
  // The step length of each evaluated point p = x - lambda s, with r = x - 1 (Shift): s = x - 1.
  static std::vector<double> Lambdas(const AlgebraicStage &stage, size_t from, double x) {
    std::vector<double> l;
    for (size_t k = from; k < stage.points.size(); ++k)
      l.push_back((x - stage.points[k][0]) / (x - 1.0));
    return l;
  }
  HbPointArrays arrays_;
  std::vector<double> DW_, x_, F_, s_, r_, xt_, Fs_, xb_, KW_;
};

TEST_F(NewtonKrylovTest, ConvergesToTheRootsWithEveryPreconditioner) {
  using P = AlgebraicStage::Precond;
  for (P p : {P::kIdentity, P::kExact, P::kBlockDiagonal}) {
    AlgebraicStage stage(8, 8, Cubic);
    stage.precond = p;
    SolveStopReason() = 0;
    EXPECT_EQ(Run(stage, std::vector<double>(8, 1.0)), 0);
    for (size_t i = 0; i < 8; ++i)
      EXPECT_NEAR(x_[i], 0.5 * static_cast<double>(i + 1), 1e-10) << static_cast<int>(p);
    EXPECT_EQ(SolveStopReason(), kReasonConverged);
    EXPECT_LE(stage.Error(x_), 1e-12);
  }
}

TEST_F(NewtonKrylovTest, ExactPreconditionerNeedsOneArnoldiStepPerSolve) {
  AlgebraicStage stage(6, 6, Cubic);
  ASSERT_EQ(Run(stage, std::vector<double>(6, 1.0)), 0);
  // The initial guess M^-1 F is the Newton step: per iteration one product for its residual and
  // one for the linear-model residual, no Arnoldi step.
  EXPECT_EQ(stage.precondSolves, stage.precondForms);
  EXPECT_EQ(stage.products, 2 * stage.precondForms);
}

TEST_F(NewtonKrylovTest, ResidualCountMismatchFailsBeforeAnyDeviceEvaluation) {
  common::MessageCapture capture;
  AlgebraicStage stage(3, 3, Shift);
  stage.residualCount = 2;
  EXPECT_EQ(Run(stage, {2.0, 2.0, 2.0}), -1);
  EXPECT_EQ(stage.deviceEvaluations, 0);
  EXPECT_TRUE(capture.contains(common::errmsg_text(common::msgkey::kHbResidualCount))) << capture.texts();
}

TEST_F(NewtonKrylovTest, ScanTriesShorterStepsWhileTheyImprove) {
  // Every trial a little better than the one before, none good enough for the full step.
  AlgebraicStage stage(1, 1, Shift);
  double next = 2.0;
  stage.objectiveHook = [&](double, int32_t) -> std::optional<double> { return next -= 1e-3; };
  ctrlStoreValue(kOptMaxIter, 2);
  ASSERT_EQ(Run(stage, {5.0}, 1.0), 0);
  // First iteration: 1, 0.5 .. 0.10 (the scan stops there), then x moved by 0.1 s.
  std::vector<double> first = Lambdas(stage, 0, 5.0);
  ASSERT_GE(first.size(), 10u);
  EXPECT_NEAR(first[0], 1.0, 1e-12);
  for (size_t k = 1; k <= 9; ++k)
    EXPECT_NEAR(first[k], 0.5 - 0.05 * static_cast<double>(k - 1), 1e-12) << k;
  // Second iteration from x1 = 5 - 0.1 * 4 = 4.6: 0.5 .. 0.10, then 0.09 .. 0.01.
  const size_t start = 10;
  const std::vector<double> second = Lambdas(stage, start, 4.6);
  ASSERT_EQ(second.size(), 18u);
  for (size_t k = 0; k < 9; ++k)
    EXPECT_NEAR(second[k], 0.5 - 0.05 * static_cast<double>(k), 1e-12) << k;
  for (size_t k = 9; k < 18; ++k)
    EXPECT_NEAR(second[k], 0.09 - 0.01 * static_cast<double>(k - 9), 1e-12) << k;
  EXPECT_NEAR(x_[0], 4.6 - 0.01 * 3.6, 1e-12);
}

TEST_F(NewtonKrylovTest, RejectedHalfStepTakesTheFullStepWithItsOwnError) {
  AlgebraicStage stage(1, 1, Shift);
  // E(x0) = 1, the full step 1.0 (not a sufficient decrease), the half step 1.5 (worse).
  stage.objectiveHook = [&](double e, int32_t k) -> std::optional<double> {
    if (k == 1)
      return 1.0;
    if (k == 2)
      return 1.5;
    return e;
  };
  ctrlStoreValue(kOptMaxIter, 1);
  ASSERT_EQ(Run(stage, {3.0}, 1.0), 0);
  EXPECT_DOUBLE_EQ(x_[0], 1.0); // lambda_b = 1
  // The step's point was evaluated after the scan: E and the state are those of x.
  ASSERT_EQ(stage.points.size(), 3u);
  EXPECT_DOUBLE_EQ(stage.points.back()[0], 1.0);
  EXPECT_DOUBLE_EQ(stage.x[0], 1.0);
  EXPECT_EQ(hbResid().error, 0.0);
}

TEST_F(NewtonKrylovTest, StallsRestartFromTheBestPointThenRelax) {
  AlgebraicStage stage(2, 2, Shift);
  // No point is ever better than the start.
  stage.objectiveHook = [](double, int32_t) -> std::optional<double> { return 1.0; };
  ctrlStoreValue(kOptMaxIter, 15);
  ASSERT_EQ(Run(stage, {3.0, 3.0}, 1.0), 0);
  // Iterations 1..11 stall; the 11th and the next three restart from the start point (stages 1-4),
  // the next relaxes the error evaluation; then stage 5 counts up to the limit.
  int32_t restarts = 0;
  for (size_t k = 1; k < stage.points.size(); ++k)
    restarts += stage.points[k] == std::vector<double>{3.0, 3.0} ? 1 : 0;
  EXPECT_EQ(restarts, 4);
  EXPECT_EQ(stage.errorEvaluations, 1);
  EXPECT_EQ(hbState().iterationCounter, 15);
}

TEST_F(NewtonKrylovTest, StopDuringTheScanKeepsTheCount) {
  AlgebraicStage stage(1, 1, Shift);
  stage.objectiveHook = [](double, int32_t) -> std::optional<double> { return 2.0; };
  hbState().iterationCounter = 7;
  gPolls = 0;
  gStopAt = 3; // after the device evaluation, before the solve, then in the scan
  common::SetStopPoll(&StopAtPoll);
  EXPECT_EQ(Run(stage, {3.0}), common::kStopStatus);
  EXPECT_EQ(SolveStopReason(), kReasonStopped);
  EXPECT_EQ(hbState().iterationCounter, 8);
}

TEST_F(NewtonKrylovTest, CappedSolveWithinTheToleranceEndsConverged) {
  // J = 2P (P the cyclic shift) and a constant residual v with (I - 2P) v = e1, that is
  // v_i = -2^i / 255: from the initial guess M^-1 v = v (identity) the linear residual is e1, which
  // GMRES cannot lower before its n-th step. The first solve may take all 8; once E <= hbtol only
  // 5 are allowed, so the second solve fails.
  constexpr size_t n = 8;
  AlgebraicStage stage(n, n, [](std::span<const double>, std::span<double> r, std::span<double> J) {
    for (size_t i = 0; i < n; ++i)
      r[i] = -std::ldexp(1.0, static_cast<int>(i)) / 255.0;
    if (J.empty())
      return;
    std::fill(J.begin(), J.end(), 0.0);
    for (size_t j = 0; j < n; ++j)
      J[(j + 1) % n + j * n] = 2.0;
  });
  stage.precond = AlgebraicStage::Precond::kIdentity;
  // The full step of the first iteration is scripted within hbtol, above the Newton tolerance.
  stage.objectiveHook = [](double e, int32_t k) -> std::optional<double> {
    return k == 1 ? std::optional<double>(1e-6) : e;
  };
  ctrlStoreValue(kOptHbTol, 1e-3);
  ctrlStoreValue(kOptMaxIter, 10);
  SolveStopReason() = 0;
  ASSERT_EQ(Run(stage, std::vector<double>(n, 1.0), 1.0), 0);
  EXPECT_EQ(SolveStopReason(), kReasonConverged);
  EXPECT_EQ(stage.deviceEvaluations, 2);
  // No trial after the failed solve: the state is the accepted step, with its own E.
  ASSERT_EQ(stage.points.size(), 1u);
  EXPECT_EQ(x_, stage.points[0]);
  EXPECT_EQ(hbResid().error, 1e-6);
}

TEST_F(NewtonKrylovTest, ShortKrylovWorkspaceFailsWithTheStorageMessage) {
  common::MessageCapture capture;
  AlgebraicStage stage(4, 4, Shift);
  EXPECT_EQ(Run(stage, {2.0, 2.0, 2.0, 2.0}, -1.0, 5), kWorkUnavailable);
  EXPECT_TRUE(capture.contains(common::errmsg_text(common::msgkey::kWorkStorage))) << capture.texts();
}

} // namespace
} // namespace qjeng
