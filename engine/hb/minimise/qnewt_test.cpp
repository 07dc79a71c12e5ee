// The quasi-Newton minimiser on algebraic systems: its hand-over, its line search, its limits and
// the stop request, and the minimisers it reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/minimise/qnewt.h"
#include "engine/hb/testing/algebraic_stage.h"
#include "engine/hb/testing/report_capture.h"

namespace qjeng {
namespace {

using testing::AlgebraicStage;
using testing::Rosenbrock;

// An overdetermined linear system A x - b (4 x 2).
constexpr double kA[4][2] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}};
constexpr double kB[4] = {1, 2.5, 2.9, 4.2};
void LeastSquares(std::span<const double> x, std::span<double> r, std::span<double> J) {
  for (int i = 0; i < 4; ++i) {
    r[static_cast<size_t>(i)] = kA[i][0] * x[0] + kA[i][1] * x[1] - kB[i];
    if (!J.empty()) {
      J[static_cast<size_t>(i)] = kA[i][0];
      J[static_cast<size_t>(4 + i)] = kA[i][1];
    }
  }
}

class QnewtTest : public ::testing::Test {
protected:
  void SetUp() override {
    ctrlClearValues();
    testing::ResetMinimiserWords(1e-12);
    ctrlStoreValue(kOptHbTol, 1e-12);
    qnState() = QnState{};
  }
  void TearDown() override {
    ctrlClearValues();
    testing::ResetMinimiserWords(0.0);
    common::SetStopPoll(nullptr);
    common::errorWords() = common::ErrorWords{};
  }
  // One QNEWT call from x0 over all n variables.
  int32_t Run(AlgebraicStage &stage, std::vector<double> x0, int32_t limit, int32_t force) {
    const auto n = x0.size();
    X_ = x0;
    stage.x = x0; // the solver's state is the start point
    H_.assign(n * (n + 1) / 2, 0.0);
    W_.assign(9 * n + 8, 0.0);
    I_.assign(3 * n, 0);
    for (size_t i = 0; i < n; ++i)
      I_[i] = static_cast<int32_t>(i + 1);
    R_.assign(static_cast<size_t>(stage.m()) + n, 0.0);
    Z_.assign(n, 0.0);
    T_.assign(3 * n, 0.0);
    G_.assign(n, 0.0);
    F_ = stage.Error(X_);
    force_ = force;
    int32_t status = 0;
    QNEWT(H_, arrays_, runOptions(), W_, I_, X_, R_, Z_, T_, G_, std::span<const int32_t>(I_).first(n),
          status, F_, count_, limit, force_);
    return status;
  }
  HbPointArrays arrays_;
  std::vector<double> X_, H_, W_, R_, Z_, T_, G_;
  std::vector<int32_t> I_;
  double F_ = 0.0;
  int32_t count_ = 0, force_ = 0;
};

TEST_F(QnewtTest, NoQuasiNewtonIterationHandsOverAtOnce) {
  AlgebraicStage stage(2, 2, Rosenbrock);
  EXPECT_EQ(Run(stage, {-1.2, 1.0}, 100, 0), 0);
  EXPECT_EQ(count_, 0);
  EXPECT_TRUE(stage.gradientPoints.empty());
  EXPECT_GE(stage.jacobians, 1); // NEWTON ran
  EXPECT_EQ(SolveStopReason(), kReasonConverged);
  EXPECT_NEAR(X_[0], 1.0, 1e-9);
}

TEST_F(QnewtTest, ReachesTheLeastSquaresMinimiser) {
  ctrlStoreValue(kOptItQMin, 1000);
  ctrlStoreValue(kOptMaxIter, 1000);
  AlgebraicStage stage(2, 4, LeastSquares);
  EXPECT_EQ(Run(stage, {0.0, 0.0}, 500, 1), 0);
  // The normal equations: A^T A x = A^T b.
  double s00 = 0, s01 = 0, s11 = 0, t0 = 0, t1 = 0;
  for (int i = 0; i < 4; ++i) {
    s00 += kA[i][0] * kA[i][0];
    s01 += kA[i][0] * kA[i][1];
    s11 += kA[i][1] * kA[i][1];
    t0 += kA[i][0] * kB[i];
    t1 += kA[i][1] * kB[i];
  }
  const double det = s00 * s11 - s01 * s01;
  EXPECT_NEAR(X_[0], (t0 * s11 - t1 * s01) / det, 1e-6);
  EXPECT_NEAR(X_[1], (s00 * t1 - s01 * t0) / det, 1e-6);
  EXPECT_GE(SolveStopReason(), kReasonRounding);
  EXPECT_LE(SolveStopReason(), kReasonQnMinimum);
}

TEST_F(QnewtTest, ReachesRosenbrocksMinimum) {
  ctrlStoreValue(kOptItQMin, 1000);
  ctrlStoreValue(kOptMaxIter, 1000);
  AlgebraicStage stage(2, 2, Rosenbrock);
  Run(stage, {-1.2, 1.0}, 900, 1);
  EXPECT_NEAR(X_[0], 1.0, 1e-5);
  EXPECT_NEAR(X_[1], 1.0, 1e-5);
}

TEST_F(QnewtTest, CountLimitEndsWithAMinimumReached) {
  ctrlStoreValue(kOptItQMin, 100);
  AlgebraicStage stage(2, 2, Rosenbrock);
  EXPECT_EQ(Run(stage, {-1.2, 1.0}, 3, 1), 0);
  EXPECT_EQ(count_, 3);
  EXPECT_EQ(hbState().iterationCounter, 3);
  EXPECT_EQ(SolveStopReason(), kReasonQnMinimum);
  EXPECT_EQ(stage.jacobians, 0);
}

TEST_F(QnewtTest, IterationLimitOfThePoint) {
  ctrlStoreValue(kOptItQMin, 100);
  ctrlStoreValue(kOptMaxIter, 2);
  AlgebraicStage stage(2, 2, Rosenbrock);
  EXPECT_EQ(Run(stage, {-1.2, 1.0}, 50, 1), 0);
  EXPECT_EQ(hbState().iterationCounter, 2);
  EXPECT_EQ(SolveStopReason(), kReasonQnLimit);
}

// A line search that fails with forward differences recomputes the gradient centrally at the same
// point, without a Hessian update, as one more iteration.
TEST_F(QnewtTest, FailedLineSearchChangesToCentralDifferences) {
  ctrlStoreValue(kOptItQMin, 100);
  ctrlStoreValue(kOptVerbose, 6);
  testing::ReportCapture report;
  AlgebraicStage stage(2, 2, Rosenbrock);
  // Forward differences give an uphill gradient: no descent.
  stage.gradientHook = [](int32_t mode, std::span<double> g) {
    if (mode == kForwardDifferences)
      for (double &v : g)
        v = -v;
  };
  Run(stage, {-1.2, 1.0}, 2, 1);
  ASSERT_EQ(stage.gradientModes.size(), 2U);
  EXPECT_EQ(stage.gradientModes[0], kForwardDifferences);
  EXPECT_EQ(stage.gradientModes[1], kCentralDifferences);
  EXPECT_EQ(stage.gradientPoints[0], stage.gradientPoints[1]);
  EXPECT_EQ(hbState().iterationCounter, 2);
  EXPECT_EQ(qnState().IR, 2);
  EXPECT_NE(report.text().find(" Changed to central differences"), std::string::npos) << report.text();
}

int32_t gPolls = 0;
int32_t StopOnThird() { return ++gPolls >= 3 ? 1 : 0; }

TEST_F(QnewtTest, StopRequestEndsAtOnce) {
  ctrlStoreValue(kOptItQMin, 100);
  AlgebraicStage stage(2, 2, Rosenbrock);
  gPolls = 0;
  common::SetStopPoll(&StopOnThird);
  SolveStopReason() = 77;
  std::vector<std::string> screen;
  const auto previous = common::SetScreenSink([&](bool, std::string_view t) { screen.emplace_back(t); });
  EXPECT_EQ(Run(stage, {-1.2, 1.0}, 50, 1), common::kStopStatus);
  common::SetScreenSink(previous);
  EXPECT_EQ(qnState().c, kQnStopped);
  EXPECT_EQ(SolveStopReason(), 77);
  EXPECT_EQ(count_, 2);
  for (int32_t s : stage.stages)
    EXPECT_NE(s, kStageFinal);
  EXPECT_TRUE(screen.empty());
}

// The stage codes of a nonlinear optimisation analysis show the line search's trials and the
// final point.
TEST_F(QnewtTest, StageCodesOfAnOptimisationRun) {
  ctrlStoreValue(kOptItQMin, 100);
  SetFlag(analysisFlags().OPTIMFLAG, true);
  hbState().harmonicUnknowns = 2;
  AlgebraicStage stage(2, 2, Rosenbrock);
  Run(stage, {-1.2, 1.0}, 2, 1);
  ASSERT_FALSE(stage.stages.empty());
  EXPECT_EQ(stage.stages.front(), kStageLineStep);
  EXPECT_EQ(stage.stages.back(), kStageFinal);
}

// With central differences the first trial of every line search steps at least a tenth of the
// direction, even where the last decrease predicts a shorter step.
TEST_F(QnewtTest, CentralDifferencesStepAtLeastATenth) {
  ctrlStoreValue(kOptItQMin, 100);
  ctrlStoreValue(kOptMaxIter, 100);
  ctrlStoreValue(kOptAnaDer, 1);
  SetFlag(analysisFlags().OPTIMFLAG, true);
  hbState().harmonicUnknowns = 2; // every variable spectral: central differences from the start
  AlgebraicStage stage(2, 2, Rosenbrock);
  stage.jacobianGradient = true;
  std::vector<double> predicted, taken;
  stage.objectiveHook = [&](double e, int32_t) -> std::optional<double> {
    const std::vector<int32_t> &st = stage.stages;
    const bool first = st.back() == kStageLineStep && (st.size() == 1 || st[st.size() - 2] == kStageAccepted);
    if (first) {
      const QnState &q = qnState();
      predicted.push_back(q.DF < 0.0 ? 1.0 : -2.0 * q.DF / q.GS);
      // The step factor of the trial along the direction block of T.
      const size_t k = std::fabs(T_[4]) >= std::fabs(T_[5]) ? 0 : 1;
      taken.push_back((stage.points.back()[k] - X_[k]) / T_[4 + k]);
    }
    return e;
  };
  Run(stage, {-1.2, 1.0}, 40, 1);
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(qnState().d, kCentralDifferences);
  bool floored = false;
  for (size_t i = 0; i < taken.size(); ++i) {
    EXPECT_GE(taken[i], 0.1 - 1e-9) << i;
    if (predicted[i] > 0.0 && predicted[i] < 0.1) {
      floored = true;
      EXPECT_NEAR(taken[i], 0.1, 1e-9) << i;
    }
  }
  EXPECT_TRUE(floored);
}

// An optimisation run makes the accepted trial's saved linear subnetwork the one later restores
// return to: slot 2 after a line step or an extrapolation, slot 3 after an interpolation, into
// slot 1, the DC matrix with it.
TEST_F(QnewtTest, AcceptedTrialKeepsItsLinearSubnetwork) {
  ctrlStoreValue(kOptItQMin, 100);
  SetFlag(analysisFlags().OPTIMFLAG, true);
  hbState().harmonicUnknowns = 2;
  hbDims().devicePorts = 1;
  hbDims().externalPorts = 0;
  hbSpectrum().lines = 1;
  hbEvalState().M = hbEvalState().M2 = hbEvalState().M3 = 1;
  std::vector<double> y0Slots{-1.0, -2.0, -3.0};
  std::vector<HbCplx> ykSlots(3);
  arrays_.Y0Slots = y0Slots;
  arrays_.YKSlots = ykSlots;
  AlgebraicStage stage(2, 2, Rosenbrock);
  // The evaluation's save, marked with the evaluation's number.
  stage.objectiveHook = [&](double e, int32_t k) -> std::optional<double> {
    const int32_t code = stage.stages.back();
    if (code == kStageLineStep || code == kStageInterpolation) {
      const auto slot = static_cast<size_t>(code - 10); // slot 2 or 3, from 0
      y0Slots[slot] = k;
      ykSlots[slot] = HbCplx(k, -k);
    }
    return e;
  };
  Run(stage, {-1.2, 1.0}, 6, 1);
  // The final point is the last accepted trial.
  const std::vector<double> last(X_.begin(), X_.end());
  int32_t accepted = 0;
  for (size_t i = 0; i < stage.points.size(); ++i)
    if ((stage.stages[i] == kStageLineStep || stage.stages[i] == kStageInterpolation) &&
        stage.points[i] == last)
      accepted = static_cast<int32_t>(i + 1);
  ASSERT_GT(accepted, 0);
  EXPECT_EQ(y0Slots[0], accepted);
  EXPECT_EQ(ykSlots[0], HbCplx(accepted, -accepted));
  arrays_ = HbPointArrays{};
  hbDims() = HbDims{};
  hbSpectrum().lines = 0;
}

TEST_F(QnewtTest, NewtonKrylovChoiceRunsTheKrylovStages) {
  hbCtl().newtonChoice = 0;
  AlgebraicStage stage(2, 2, Rosenbrock);
  EXPECT_EQ(Run(stage, {-1.2, 1.0}, 10, 0), 0);
  EXPECT_NEAR(X_[0], 1.0, 1e-9);
  EXPECT_NEAR(X_[1], 1.0, 1e-9);
  EXPECT_EQ(SolveStopReason(), kReasonConverged);
  EXPECT_GT(stage.precondForms, 0);
}

// The device evaluation of the Krylov path transforms over the smallest power of two, at least 8,
// that holds 2 K + 2 reals of conversion order K.
TEST(ConversionLength, SmallestPowerOfTwoHoldingTheOrder) {
  const std::pair<int32_t, int32_t> cases[] = {{-1, 8},  {0, 8},    {3, 8},    {4, 16},    {30, 64},
                                               {31, 64}, {32, 128}, {42, 128}, {511, 1024}};
  for (const auto &[K, length] : cases)
    EXPECT_EQ(ConversionLength(K), length) << K;
}

// The hand-over sizes the conversion transform from the order the Jacobian set-up recorded (a
// one-tone plan of 15 lines has order 30; the two-tone plan of order 3 has 6 x 7 = 42), and the
// minimiser's sample count with it.
TEST_F(QnewtTest, KrylovHandOverSizesTheConversionTransform) {
  hbCtl().newtonChoice = 0;
  for (const auto &[K, length] : {std::pair{30, 64}, std::pair{42, 128}}) {
    common::conversionPlan() = common::ConversionPlan{};
    common::conversionPlan().K = K;
    AlgebraicStage stage(2, 2, Rosenbrock);
    EXPECT_EQ(Run(stage, {-1.2, 1.0}, 10, 0), 0);
    EXPECT_EQ(common::conversionPlan().Nc, length) << K;
    EXPECT_EQ(hbDims().samples, length) << K;
  }
  common::conversionPlan() = common::ConversionPlan{};
}

// Huge option values saturate instead of wrapping: no iteration limit is hit.
TEST_F(QnewtTest, HugeOptionValuesSaturate) {
  ctrlStoreValue(kOptItQMin, 1e36);
  ctrlStoreValue(kOptMaxIter, 1e36);
  ctrlStoreValue(kOptPrintStep, 0);
  AlgebraicStage stage(2, 2, Rosenbrock);
  EXPECT_EQ(Run(stage, {-1.2, 1.0}, 5, 1), 0);
  EXPECT_EQ(count_, 5);
  EXPECT_EQ(SolveStopReason(), kReasonQnMinimum);
}

// A probe-only circuit: one current probe gives the identity block, and the one step lands on the
// root of r = (x - 1, y + 2); a voltage probe over an open network gives a singular block, which
// is reported (1088) before the step fails.
void Shifted(std::span<const double> x, std::span<double> r, std::span<double> J) {
  r[0] = x[0] - 1.0;
  r[1] = x[1] + 2.0;
  r[2] = 0.0;
  if (!J.empty())
    std::fill(J.begin(), J.end(), 0.0);
}

TEST_F(QnewtTest, ProbeStepSolvesTheProbeBlocks) {
  for (int32_t family : {19, 18}) {
    nlDevTab() = NlDevTab{};
    nlDevTab().count = 1;
    nlDevTab().family = {family};
    nlDevTab().ports.resize(1);
    AlgebraicStage stage(3, 3, Shifted);
    stage.x = {5.0, 5.0, 7.0};
    std::vector<double> X = stage.x, R(3);
    std::vector<int32_t> I(6);
    qnState().error = 1.0;
    common::MessageCapture capture;
    int32_t status = 0;
    ProbeNewtonStep(HbPointArrays{}, I, X, R, status);
    if (family == 19) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(X, (std::vector<double>{1.0, -2.0, 7.0}));
      EXPECT_EQ(hbState().iterationCounter, 1);
    } else {
      EXPECT_EQ(status, -1);
      EXPECT_TRUE(capture.contains("singular", common::kSevError)) << capture.texts();
    }
  }
  nlDevTab() = NlDevTab{};
}

} // namespace
} // namespace qjeng
