// The damped Newton iteration and its damping search on algebraic systems with known roots.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/services/array_store.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/testing/algebraic_stage.h"
#include "engine/hb/testing/report_capture.h"

namespace qjeng {
namespace {

using testing::AlgebraicStage;
using testing::Circle;

// A linear system A x = b (3 x 3).
void Linear(std::span<const double> x, std::span<double> r, std::span<double> J) {
  static const double A[3][3] = {{4, 1, 0}, {1, 3, 1}, {0, 1, 2}};
  static const double b[3] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) {
    r[static_cast<size_t>(i)] = -b[i];
    for (int j = 0; j < 3; ++j)
      r[static_cast<size_t>(i)] += A[i][j] * x[static_cast<size_t>(j)];
  }
  if (!J.empty())
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        J[static_cast<size_t>(j * 3 + i)] = A[i][j];
}

// A singular Jacobian everywhere: r = (x + y - 1, 2x + 2y - 3).
void Singular(std::span<const double> x, std::span<double> r, std::span<double> J) {
  r[0] = x[0] + x[1] - 1.0;
  r[1] = 2 * x[0] + 2 * x[1] - 3.0;
  if (!J.empty()) {
    J[0] = 1;
    J[1] = 2;
    J[2] = 1;
    J[3] = 2;
  }
}

class NewtonTest : public ::testing::Test {
protected:
  void SetUp() override {
    ctrlClearValues();
    testing::ResetMinimiserWords(1e-12);
    ctrlStoreValue(kOptHbTol, 1e-12);
  }
  void TearDown() override {
    ctrlClearValues();
    testing::ResetMinimiserWords(0.0);
    common::errorWords() = common::ErrorWords{};
  }
  // Runs NEWTON from x0 on the stage.
  int32_t Run(AlgebraicStage &stage, std::vector<double> x0) {
    const auto n = x0.size();
    X_ = x0;
    stage.x = x0; // the solver's state is the start point
    R_.assign(n, 0.0);
    V_.assign(n, 0.0);
    X0_.assign(n, 0.0);
    piv_.assign(n, 0);
    double F = stage.Error(X_);
    int32_t status = 0;
    NEWTON(arrays_, runOptions(), piv_, X_, R_, V_, X0_, F, status);
    Fref_ = F;
    return status;
  }
  HbPointArrays arrays_;
  std::vector<double> X_, R_, V_, X0_;
  std::vector<int32_t> piv_;
  double Fref_ = 0.0;
};

TEST_F(NewtonTest, LinearSystemConvergesInOneIteration) {
  AlgebraicStage stage(3, 3, Linear);
  EXPECT_EQ(Run(stage, {0, 0, 0}), 0);
  EXPECT_EQ(SolveStopReason(), kReasonConverged);
  EXPECT_EQ(stage.jacobians, 1);
  EXPECT_EQ(hbState().iterationCounter, 1);
  EXPECT_LT(stage.Error(X_), 1e-14);
}

TEST_F(NewtonTest, WithinToleranceAtEntryBuildsNoJacobian) {
  AlgebraicStage stage(2, 2, Circle);
  const double x = std::sqrt(2.0 + std::sqrt(3.0)), y = 1.0 / x;
  hbEvalState().newtonTol = 1e-6;
  EXPECT_EQ(Run(stage, {x, y}), 0);
  EXPECT_EQ(SolveStopReason(), kReasonConverged);
  EXPECT_EQ(stage.jacobians, 0);
  EXPECT_EQ(stage.residuals, 0);
}

// From a rough start the iteration reaches the root to rounding in a few iterations; wherever a
// Jacobian is rebuilt near the root the error has fallen quadratically since the last one.
TEST_F(NewtonTest, SmoothSystemConvergesFast) {
  AlgebraicStage stage(2, 2, Circle);
  EXPECT_EQ(Run(stage, {1.5, 0.9}), 0);
  EXPECT_EQ(SolveStopReason(), kReasonConverged);
  EXPECT_NEAR(X_[0], std::sqrt(2.0 + std::sqrt(3.0)), 1e-10);
  EXPECT_NEAR(X_[1], 1.0 / std::sqrt(2.0 + std::sqrt(3.0)), 1e-10);
  EXPECT_LE(hbState().iterationCounter, 30);
  const std::vector<double> &e = stage.jacobianErrors;
  for (size_t k = 0; k + 1 < e.size(); ++k) {
    if (e[k] < 0.1) {
      EXPECT_LT(e[k + 1] / (e[k] * e[k]), 10.0) << k;
    }
  }
}

// A trial that raises the error tenfold is retried at lambda / 5 (lambda / 3 without spectral
// lines) along the same correction, with the same Jacobian.
TEST_F(NewtonTest, DivergingTrialShrinksTheDamping) {
  for (int32_t lines : {0, 2}) {
    testing::ResetMinimiserWords(1e-12);
    hbSpectrum().lines = lines;
    SetFlag(hbState().freshStart, true);
    AlgebraicStage stage(3, 3, Linear);
    double first = 0.0;
    int32_t jacobiansAtRetry = 0;
    stage.objectiveHook = [&](double e, int32_t k) -> std::optional<double> {
      if (k == 1) {
        first = e;
        return 1e3;
      }
      if (k == 2)
        jacobiansAtRetry = stage.jacobians;
      return e;
    };
    const std::vector<double> x0{0, 0, 0};
    const double f0 = stage.Error(x0);
    Run(stage, x0);
    ASSERT_GE(stage.points.size(), 2U);
    const double factor = lines == 0 ? 3.0 : 5.0;
    for (size_t i = 0; i < 3; ++i)
      EXPECT_NEAR(stage.points[1][i], stage.points[0][i] / factor, 1e-12) << lines;
    EXPECT_EQ(jacobiansAtRetry, 1);
    EXPECT_LT(first, f0);
    hbSpectrum().lines = 0;
  }
}

TEST_F(NewtonTest, OrigTypeStepsPlainlyThenTurnsParabolic) {
  ctrlStoreValue(kOptNewtType, 0);
  ctrlStoreValue(kOptCfNewt, 0.5);
  ctrlStoreValue(kOptVerbose, 7);
  testing::ReportCapture report;
  AlgebraicStage stage(2, 2, Circle);
  Run(stage, {1.5, 0.9});
  ASSERT_FALSE(stage.points.empty());
  // The first step is damped by cfnewt: half the full correction.
  const std::string text = report.text();
  EXPECT_NE(text.find("   PARA = 1"), std::string::npos) << text;
  EXPECT_EQ(SolveStopReason(), kReasonConverged);
}

TEST_F(NewtonTest, PercentUpdateLimitsEachComponent) {
  ctrlStoreValue(kOptNewtType, 0);
  ctrlStoreValue(kOptUpdType, 1);
  ctrlStoreValue(kOptMaxIter, 1); // one iteration: every trial starts from x0
  AlgebraicStage stage(3, 3, Linear);
  const std::vector<double> x0{10.0, -0.1, 0.0};
  Run(stage, x0);
  ASSERT_FALSE(stage.points.empty());
  for (const std::vector<double> &p : stage.points)
    for (size_t i = 0; i < 3; ++i)
      EXPECT_LE(std::fabs(p[i] - x0[i]), 0.2 * std::max(std::fabs(x0[i]), 0.25) + 1e-12) << i;
  // The limit binds: the full correction is far larger.
  EXPECT_NEAR(std::fabs(stage.points[0][0] - x0[0]), 2.0, 1e-12);
}

TEST_F(NewtonTest, ResidualCountMismatchFails) {
  common::MessageCapture capture;
  AlgebraicStage stage(3, 3, Linear);
  stage.residualCount = 2;
  EXPECT_EQ(Run(stage, {0, 0, 0}), -1);
  EXPECT_TRUE(capture.contains("as many components", common::kSevError)) << capture.texts();
  EXPECT_TRUE(capture.contains("abandoned", common::kSevError)) << capture.texts();
}

TEST_F(NewtonTest, SingularJacobianReportsOrFailsSilently) {
  for (bool messages : {true, false}) {
    testing::ResetMinimiserWords(1e-12);
    SetFlag(hbState().solverMessages, messages);
    common::MessageCapture capture;
    AlgebraicStage stage(2, 2, Singular);
    EXPECT_EQ(Run(stage, {0, 0}), messages ? -1 : kNotConverged);
    EXPECT_EQ(capture.contains("singular"), messages) << capture.texts();
  }
}

TEST_F(NewtonTest, VerboseTraceShowsTheIteration) {
  ctrlStoreValue(kOptVerbose, 7);
  testing::ReportCapture report;
  AlgebraicStage stage(2, 2, Circle);
  Run(stage, {1.5, 0.9});
  const std::string text = report.text();
  for (const char *part : {"%%% ENTER NEWTON:", " NT =   0", "IN NEWTON, FR(I):", " FR(   1) =", " ITER =  1",
                           "FOB =", "IN NEWTON, XTOT(I):", " %%% ANFLAG = F    PARABOLIC = 1"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

// The plain-mode iteration bound: 40 iterations in general, 15 at the first point of an
// oscillator run with the optimisation flag and a search step count of 2 or more.
TEST_F(NewtonTest, PlainModeIterationBoundFollowsTheRun) {
  struct Case {
    bool oscillator;
    int32_t step;
    int32_t bound;
  };
  for (const Case &c : {Case{false, 0, 40}, Case{true, 2, 15}, Case{true, 1, 40}}) {
    testing::ResetMinimiserWords(1e-12);
    ctrlStoreValue(kOptNewtType, 0);
    ctrlStoreValue(kOptMaxIter, 1000);
    hbSpectrum().lines = 2;
    SetFlag(analysisFlags().OSCFLAG, c.oscillator);
    SetFlag(analysisFlags().OPTIMFLAG, c.oscillator);
    oscSearchState().step = c.step;
    AlgebraicStage stage(2, 2, Circle);
    // Every evaluation a little lower: never enough for a reused Jacobian, never converged.
    stage.objectiveHook = [](double, int32_t k) -> std::optional<double> { return std::pow(0.97, k); };
    const int32_t status = Run(stage, {1.5, 0.9});
    EXPECT_EQ(SolveStopReason(), kReasonNotReduced) << c.bound;
    EXPECT_EQ(hbState().iterationCounter, c.bound);
    EXPECT_EQ(status, c.oscillator ? kNotConverged : 0);
    oscSearchState() = OscSearchState{};
    hbSpectrum().lines = 0;
  }
}

// Two trials that fall short of 0.9 of the start error, the second (at half the factor) above the
// chord of ln E: the fitted parabola has a maximum. The third trial goes to the better end of the
// two, the first trial's factor when that one gained, a fifth of the halved factor when it lost.
TEST_F(NewtonTest, BackOffAlongAConcaveErrorHeadsForTheBetterEnd) {
  struct Case {
    double first, second; // the two trials' errors over the start error
    double factor;        // the third trial's damping factor
  };
  for (const Case &c : {Case{0.92, 0.96, 1.0}, Case{1.05, 1.2, 0.1}}) {
    testing::ResetMinimiserWords(1e-12);
    AlgebraicStage stage(3, 3, Linear);
    const std::vector<double> x0{0, 0, 0};
    const double f0 = stage.Error(x0);
    stage.objectiveHook = [&](double e, int32_t k) -> std::optional<double> {
      return k == 1 ? c.first * f0 : k == 2 ? c.second * f0 : e;
    };
    Run(stage, x0);
    ASSERT_GE(stage.points.size(), 3U);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_NEAR(stage.points[2][i], c.factor * stage.points[0][i], 1e-12) << c.first << " " << i;
  }
}

// A run whose error keeps falling by a fifth per step but needs about 600 steps: at maxiter's
// default the budget grows while the error falls and the run ends where a larger fixed limit ends
// it; a limit given at another value is kept.
TEST_F(NewtonTest, ADefaultBudgetGrowsWhileTheErrorFalls) {
  struct Case {
    double maxiter; // 0: left unset
    int32_t reason;
  };
  std::vector<int32_t> counts;
  for (const Case &c :
       {Case{0.0, kReasonConverged}, Case{3000.0, kReasonConverged}, Case{399.0, kReasonIterationLimit}}) {
    testing::ResetMinimiserWords(1e-60);
    ctrlClearValues();
    ctrlStoreValue(kOptHbTol, 1e-60);
    if (c.maxiter > 0.0)
      ctrlStoreValue(kOptMaxIter, c.maxiter);
    AlgebraicStage stage(2, 2, Circle);
    stage.objectiveHook = [](double, int32_t k) -> std::optional<double> { return std::pow(0.8, k); };
    Run(stage, {1.5, 0.9});
    EXPECT_EQ(SolveStopReason(), c.reason) << c.maxiter;
    counts.push_back(hbState().iterationCounter);
  }
  EXPECT_GT(counts[0], 400);
  EXPECT_EQ(counts[1], counts[0]);
  EXPECT_EQ(counts[2], 399);
}

// r = (1, ..., 1) with J = I everywhere: every damping search fails, so each iteration restores
// its start point.
void Constant(std::span<const double> x, std::span<double> r, std::span<double> J) {
  const size_t n = x.size();
  std::fill(r.begin(), r.end(), 1.0);
  if (!J.empty()) {
    std::fill(J.begin(), J.end(), 0.0);
    for (size_t i = 0; i < n; ++i)
      J[i + i * n] = 1.0;
  }
}

// The other limits of the run, with every evaluation 3 % below the last (never within tolerance):
// at the first point of an oscillator run with the optimisation flag and a search step count of 2
// the fifth damping search ends it (20 otherwise), and the first second-level fall-back after a
// restore (the third otherwise); with analytic derivatives a switch to numerical ones comes first.
// Elsewhere the same runs go on to the iteration bound.
TEST_F(NewtonTest, SearchAndFallBackLimitsFollowTheRun) {
  struct Case {
    AlgebraicStage::System system;
    int32_t lines; // 2: every damping search is tried; 4: none (coupling width below H/4)
    bool anader;
    int32_t iterations, jacobians; // at the end of the oscillator run
  };
  const Case cases[] = {{Circle, 2, false, 10, 5}, {Constant, 4, false, 1, 1}, {Constant, 4, true, 1, 2}};
  for (const Case &c : cases) {
    for (bool oscillator : {true, false}) {
      testing::ResetMinimiserWords(1e-300);
      ctrlStoreValue(kOptHbTol, 1e-300);
      ctrlStoreValue(kOptMaxIter, 12);
      hbSpectrum().lines = c.lines;
      hbCtl().AnaDer = c.anader ? 1 : 0;
      SetFlag(analysisFlags().OSCFLAG, oscillator);
      SetFlag(analysisFlags().OPTIMFLAG, oscillator);
      oscSearchState().step = 2;
      AlgebraicStage stage(2, 2, c.system);
      stage.objectiveHook = [](double, int32_t k) -> std::optional<double> { return std::pow(0.97, k); };
      const int32_t status = Run(stage, {1.5, 0.9});
      const std::string what =
          std::to_string(c.lines) + (c.anader ? " anader" : "") + (oscillator ? " osc" : "");
      if (oscillator) {
        EXPECT_EQ(status, kNotConverged) << what;
        EXPECT_EQ(SolveStopReason(), kReasonNotReduced) << what;
        EXPECT_EQ(hbState().iterationCounter, c.iterations) << what;
        EXPECT_EQ(stage.jacobians, c.jacobians) << what;
      } else {
        EXPECT_EQ(status, 0) << what;
        EXPECT_EQ(SolveStopReason(), kReasonIterationLimit) << what;
        EXPECT_EQ(hbState().iterationCounter, 12) << what;
      }
      EXPECT_EQ(hbCtl().AnaDer, c.anader ? 1 : 0) << what; // restored at the end
      oscSearchState() = OscSearchState{};
      hbSpectrum().lines = 0;
    }
  }
}

// The standard limits, reached: the twentieth damping search ends the run. r = x - 1 with a
// Jacobian ten times too steep: each correction is a tenth of the way to the root, so every search
// finds a longer step (the cap 1.5) that shortens the next correction, and the run never nears the
// root; every evaluation 3 % below the last leads each fresh Jacobian to a search. The relaxation
// count rises by one per search and nothing else raises it here.
TEST_F(NewtonTest, TwentiethDampingSearchEndsTheRun) {
  ctrlStoreValue(kOptHbTol, 1e-300);
  ctrlStoreValue(kOptMaxIter, 200);
  ctrlStoreValue(kOptVerbose, 7);
  hbSpectrum().lines = 2;
  testing::ReportCapture report;
  AlgebraicStage stage(1, 1, [](std::span<const double> x, std::span<double> r, std::span<double> J) {
    r[0] = x[0] - 1.0;
    if (!J.empty())
      J[0] = 10.0;
  });
  stage.objectiveHook = [](double, int32_t k) -> std::optional<double> { return std::pow(0.97, k); };
  EXPECT_EQ(Run(stage, {3.0}), 0);
  EXPECT_EQ(SolveStopReason(), kReasonNotReduced);
  EXPECT_LT(hbState().iterationCounter, 200);
  EXPECT_EQ(hbEvalState().relaxCount, 20);
  const std::string text = report.text();
  size_t searches = 0;
  for (size_t at = text.find("NU_FOB ="); at != std::string::npos; at = text.find("NU_FOB =", at + 1))
    ++searches;
  EXPECT_EQ(searches, 20U);
  hbSpectrum().lines = 0;
}

// The second-level fall-backs after a restore on a fresh Jacobian (no damping search: the coupling
// width is below H/4): up to 23 unknowns the third ends the run, beyond that the second. Each one
// that goes on plans the time samples again (one error evaluation without the linear part) and
// steps plainly at a damping factor below 0.002 until three reused corrections have each halved the
// error; then the parabolic mode, held at its start error, backs off to a restore again.
TEST_F(NewtonTest, SecondLevelFallBacksFollowTheUnknownCount) {
  for (const int32_t n : {2, 23, 24}) {
    testing::ResetMinimiserWords(1e-300);
    ctrlStoreValue(kOptHbTol, 1e-300);
    ctrlStoreValue(kOptMaxIter, 200);
    ctrlStoreValue(kOptNewtType, 1);
    ctrlStoreValue(kOptCfNewt, 1e-3);
    hbSpectrum().lines = 4;
    AlgebraicStage stage(n, n, Constant);
    double current = 1.0; // the error at the start point
    stage.objectiveHook = [&](double, int32_t) -> std::optional<double> {
      if (hbState().lambda < 2e-3)
        current *= 0.5;
      return current;
    };
    EXPECT_EQ(Run(stage, std::vector<double>(static_cast<size_t>(n), 0.0)), 0) << n;
    EXPECT_EQ(SolveStopReason(), kReasonNotReduced) << n;
    EXPECT_EQ(stage.errorEvaluations, n > 23 ? 1 : 2) << n;
    EXPECT_LT(hbState().iterationCounter, 200) << n;
    hbSpectrum().lines = 0;
  }
}

// The inverse of a 3 x 3 matrix by cofactors, and the one-norm.
std::array<std::array<double, 3>, 3> Inverse3(const double (&a)[3][3]) {
  std::array<std::array<double, 3>, 3> c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      c[static_cast<size_t>(j)][static_cast<size_t>(i)] = a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1];
    }
  const double det = a[0][0] * c[0][0] + a[0][1] * c[1][0] + a[0][2] * c[2][0];
  for (auto &row : c)
    for (double &v : row)
      v /= det;
  return c;
}

// A stability run measures the Jacobian: its condition at the later traced points and, with its
// solve flag, the determinant at the solution (the linear system's matrix has determinant 18).
TEST_F(NewtonTest, StabilityRunMeasuresTheJacobian) {
  static const double A[3][3] = {{4, 1, 0}, {1, 3, 1}, {0, 1, 2}};
  SetFlag(analysisFlags().Stability, true);
  SetFlag(analysisFlags().stabilitySolve, true);
  hbState().pointCounter = 2;
  ctrlStoreValue(kOptVerbose, 6);
  testing::ReportCapture report;
  AlgebraicStage stage(3, 3, Linear);
  EXPECT_EQ(Run(stage, {0, 0, 0}), 0);
  EXPECT_EQ(SolveStopReason(), kReasonConverged);
  EXPECT_EQ(stage.jacobians, 2); // the iteration's and the solution's
  EXPECT_NEAR(hbState().jacDet[0], 1.8, 1e-12);
  EXPECT_EQ(hbState().jacDet[1], 1.0);
  EXPECT_EQ(hbState().word0 & 1, 0);
  // The estimate never exceeds the true reciprocal condition number by more than the estimator's
  // slack and never falls below it.
  const auto inv = Inverse3(A);
  double invNorm = 0.0;
  for (size_t j = 0; j < 3; ++j)
    invNorm = std::max(invNorm, std::fabs(inv[0][j]) + std::fabs(inv[1][j]) + std::fabs(inv[2][j]));
  const double rcond = 1.0 / (5.0 * invNorm);
  EXPECT_GE(hbState().jacRcond, rcond * (1 - 1e-12));
  EXPECT_LE(hbState().jacRcond, 3.0 * rcond);

  // Without the solve flag, or at the first point without traces, neither is taken.
  testing::ResetMinimiserWords(1e-12);
  SetFlag(analysisFlags().Stability, true);
  AlgebraicStage plain(3, 3, Linear);
  EXPECT_EQ(Run(plain, {0, 0, 0}), 0);
  EXPECT_EQ(plain.jacobians, 1);
  EXPECT_EQ(hbState().jacRcond, 1.0);
  EXPECT_EQ(hbState().jacDet[0], 1.0);
}

int32_t gPolls = 0, gStopAt = 0;
int32_t StopAtPoll() { return ++gPolls == gStopAt ? 1 : 0; }

// A condition estimate that cannot be made ends the stability run: refused work storage (its
// 4n or its n array) with the storage message and -2; a stop seen by the estimate itself (the third
// poll, after the Jacobian and its factorisation) is the host's stop, not a failed estimate.
TEST_F(NewtonTest, ConditionEstimateFailureEndsTheStabilityRun) {
  struct Case {
    int64_t refused; // element count the store refuses; 0: none
    int32_t stopAt;  // stop on this poll; 0: never
    int32_t status;
    int32_t key; // the message reported; 0: none
  };
  for (const Case &c :
       {Case{12, 0, kWorkUnavailable, common::msgkey::kWorkStorage},
        Case{3, 0, kWorkUnavailable, common::msgkey::kWorkStorage}, Case{0, 3, common::kStopStatus, 0}}) {
    testing::ResetMinimiserWords(1e-12);
    SetFlag(analysisFlags().Stability, true);
    hbState().pointCounter = 2;
    ctrlStoreValue(kOptVerbose, 6);
    testing::ReportCapture report;
    common::MessageCapture capture;
    SolveStopReason() = 0;
    AlgebraicStage stage(3, 3, Linear);
    SetArrayAllocHook([&c](int64_t count) { return count != c.refused; });
    gPolls = 0;
    gStopAt = c.stopAt;
    common::SetStopPoll(c.stopAt > 0 ? &StopAtPoll : nullptr);
    const int32_t status = Run(stage, {0, 0, 0});
    SetArrayAllocHook(nullptr);
    common::SetStopPoll(nullptr);
    EXPECT_EQ(status, c.status) << c.refused;
    EXPECT_EQ(stage.jacobians, 1) << c.refused;
    EXPECT_EQ(stage.points.size(), 0U) << c.refused; // no step after the estimate
    EXPECT_FALSE(capture.contains(common::errmsg_text(common::msgkey::kHbConditionFailed)))
        << capture.texts();
    if (c.key != 0)
      EXPECT_TRUE(capture.contains(common::errmsg_text(c.key), common::kSevError)) << capture.texts();
    else
      EXPECT_EQ(SolveStopReason(), kReasonStopped) << capture.texts();
  }
}

// An oscillator point keeps the linear subnetwork of each accepted start point: the evaluation
// saves the trial's into slot 2, and every later iteration start makes it slot 1 (the DC matrix
// is not part of it).
TEST_F(NewtonTest, AcceptedStartPointKeepsItsLinearSubnetwork) {
  testing::LinearSlots slots(arrays_, true);
  std::vector<HbCplx> &ykSlots = slots.yk;
  AlgebraicStage stage(2, 2, Circle);
  std::vector<double> marks; // the mark of each evaluation that saved into slot 2
  stage.objectiveHook = [&](double e, int32_t k) -> std::optional<double> {
    if (stage.stages.back() == kStageSpecial)
      ykSlots[1] = HbCplx(100.0 + k, 0.0);
    marks.push_back(ykSlots[1].real());
    return e;
  };
  Run(stage, {1.5, 0.9});
  EXPECT_GE(hbState().iterationCounter, 2);
  EXPECT_EQ(slots.y0[0], 1.0);
  EXPECT_NE(ykSlots[0].real(), 1.0);
  EXPECT_NE(std::find(marks.begin(), marks.end(), ykSlots[0].real()), marks.end());
}

// One fixed run at verbose 7, line for line: r = (x^2 - 4, y - 1) from (1, 0), its first three
// trials held just above 0.9 of the start error, so that two back-offs lead to a damping search.
TEST_F(NewtonTest, GoldenTraceOfAFixedRun) {
  ctrlStoreValue(kOptVerbose, 7);
  testing::ReportCapture report;
  AlgebraicStage stage(2, 2, [](std::span<const double> x, std::span<double> r, std::span<double> J) {
    r[0] = x[0] * x[0] - 4.0;
    r[1] = x[1] - 1.0;
    if (!J.empty()) {
      J[0] = 2.0 * x[0];
      J[1] = 0.0;
      J[2] = 0.0;
      J[3] = 1.0;
    }
  });
  const double f0 = stage.Error(std::vector<double>{1.0, 0.0});
  stage.objectiveHook = [&](double e, int32_t k) -> std::optional<double> {
    return k <= 3 ? std::optional<double>(0.95 * f0) : std::optional<double>(e);
  };
  hbEvalState().newtonTol = 1e-4;
  Run(stage, {1.0, 0.0});
  EXPECT_EQ(SolveStopReason(), kReasonConverged);
  const std::string golden = " \n"
                             " \n"
                             " %%% ENTER NEWTON:\n"
                             "  NT =   0\n"
                             "  ICTOT =    1      NLGCOUNT =    1\n"
                             "  IN NEWTON, FR(I):\n"
                             "  FR(   1) = -0.30000000E+01\n"
                             "  FR(   2) = -0.10000000E+01\n"
                             " \n"
                             " \n"
                             "  %%% ANFLAG = F    PARABOLIC = 1   NBT =  0   NPJ =    8\n"
                             "\n"
                             "\n"
                             "\n"
                             " NEWTON: JACOBIAN\n"
                             "    0.2000E+01   0.0000E+00   0.0000E+00   0.1000E+01\n"
                             "\n"
                             "\n"
                             "  IN NEWTON, XTOT(I):\n"
                             "  XTOT(   1) =  0.25000000E+01\n"
                             "  XTOT(   2) =  0.10000000E+01\n"
                             " \n"
                             "  ITER =  1   FOB =  0.2124264579E+01\n"
                             "  IN NEWTON, XTOT(I):\n"
                             "  XTOT(   1) =  0.17500000E+01\n"
                             "  XTOT(   2) =  0.50000000E+00\n"
                             " \n"
                             "  ITER =  1   FOB =  0.2124264579E+01\n"
                             "  IN NEWTON, XTOT(I):\n"
                             "  XTOT(   1) =  0.21250000E+01\n"
                             "  XTOT(   2) =  0.75000000E+00\n"
                             " \n"
                             "  ITER =  1   FOB =  0.2124264579E+01\n"
                             "          NU_FOB = 0.1803E+01 -> 0.3166E+00\n"
                             "  IN NEWTON, FR(I):\n"
                             "  FR(   1) =  0.19032756E+00\n"
                             "  FR(   2) = -0.30198069E+00\n"
                             "  IN NEWTON, XTOT(I):\n"
                             "  XTOT(   1) =  0.19806028E+01\n"
                             "  XTOT(   2) =  0.90880766E+00\n"
                             " \n"
                             "  ITER =  2   FOB =  0.8449206525E-01\n"
                             " \n"
                             " \n"
                             "  %%% ANFLAG = F    PARABOLIC = 1   NBT =  0   NPJ =    8\n"
                             "\n"
                             "\n"
                             "\n"
                             " NEWTON: JACOBIAN\n"
                             "    0.3961E+01   0.0000E+00   0.0000E+00   0.1000E+01\n"
                             "\n"
                             "\n"
                             " \n"
                             "  ITER =  3   FOB =  0.2686617510E-03\n"
                             " \n"
                             "  ITER =  4   FOB =  0.2637539805E-05\n";
  EXPECT_EQ(report.text(), golden) << report.text();
}

// The banner opens the first point's run when the state tables are printed (verbose 4).
TEST_F(NewtonTest, BannerOfTheFirstPoint) {
  ctrlStoreValue(kOptVerbose, 4);
  SetFlag(hbState().printState, true);
  testing::ReportCapture report;
  AlgebraicStage stage(3, 3, Linear);
  Run(stage, {0, 0, 0});
  const std::string hyphens(40, '-');
  EXPECT_EQ(report.text().rfind(
                " \n \n \n \n \n  " + hyphens + " NEWTON ALGORITHM STARTS HERE " + hyphens + "\n", 0),
            0U)
      << report.text();
}

// The damping search on a correction norm with a known minimum at lambda = 0.6.
TEST(DampingSearch, FindsTheBestDampingFactor) {
  DampingProbe probe;
  const auto norm = [](double l) { return 0.05 + (l - 0.6) * (l - 0.6); };
  probe.c0 = 1.0;
  probe.current = [&](double &n, double &big, int32_t &st) {
    n = norm(1.0);
    big = n;
    st = 0;
  };
  int32_t trials = 0;
  probe.trial = [&](double l, double &n, double &big, int32_t &st) {
    ++trials;
    n = norm(l);
    big = n / 2;
    st = 0;
  };
  double lambda = 1.0;
  int32_t result = -1, status = -1;
  DampingSearch(probe, lambda, result, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(result, 2);
  EXPECT_NEAR(lambda, 0.6, 0.05);
  EXPECT_LE(trials, kMaxDampedTrials);
}

// A norm that keeps falling slowly never settles: the search ends after its bound.
TEST(DampingSearch, EndsAfterItsTrialBound) {
  DampingProbe probe;
  probe.c0 = 1.0;
  int32_t trials = 0;
  double c = 0.5;
  probe.current = [&](double &n, double &big, int32_t &st) {
    n = c;
    big = 0.0;
    st = 0;
  };
  probe.trial = [&](double, double &n, double &big, int32_t &st) {
    ++trials;
    c *= 0.998;
    n = c;
    big = 0.0;
    st = 0;
  };
  double lambda = 0.5;
  int32_t result = -1, status = -1;
  DampingSearch(probe, lambda, result, status);
  EXPECT_EQ(status, 0);
  EXPECT_LE(trials, kMaxDampedTrials);
  EXPECT_EQ(result, 2);
}

} // namespace
} // namespace qjeng
