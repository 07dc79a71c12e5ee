// The Newton iteration with line search of the Newton-Krylov path on algebraic systems.
#include "engine/hb/minimise/newton_ls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/msg/error_report.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/minimise/newton.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "engine/hb/solver/solver_words.h"
#include "engine/hb/testing/algebraic_stage.h"
#include "engine/hb/testing/report_capture.h"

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
    return Run(stage, std::move(x0), runOptions());
  }
  // The stage handed `options`, its Krylov work sized from them.
  int32_t Run(AlgebraicStage &stage, std::vector<double> x0, const RunOptions &options) {
    const size_t n = x0.size();
    stage.x = x0;
    x_ = x0;
    hbResid().error = stage.Error(x0);
    for (auto *v : {&F_, &dX_, &dXw_, &r_, &Fw_, &X0_})
      v->assign(n, 0.0);
    xs_ = x0;
    KW_.assign(static_cast<size_t>(KrylovWorkLength(static_cast<int64_t>(n),
                                                    KrylovDimension(options, static_cast<int32_t>(n)))),
               0.0);
    int32_t status = 0;
    NewtonLs(arrays_, options, DW_, NewtonLsVectors{x_, F_, dX_, dXw_, r_, Fw_, X0_, xs_, KW_},
             KrylovScratch{}, Fref_, status);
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

// The stored values ask for a wider Krylov space, a tighter tolerance and more iterations than the
// record the stage is handed. Every step follows the record: the work sized from it suffices (a
// step reading the stored dimension would find it short), and the one iteration allowed ends
// within the record's tolerance as converged.
TEST_F(NewtonLsTest, EveryStepFollowsTheOptionsItIsHanded) {
  ctrlStoreValue(kOptDKrylov, 4);
  ctrlStoreValue(kOptMaxIter, 50);
  RunOptions given = runOptions();
  given.dkrylov = 2;
  given.maxiter = 1;
  given.hbtol = 0.5;
  ASSERT_LT(KrylovWorkLength(4, KrylovDimension(given, 4)),
            KrylovWorkLength(4, KrylovDimension(runOptions(), 4)));
  AlgebraicStage stage(4, 4, Shift);
  stage.objectiveHook = [&](double, int32_t k) -> std::optional<double> { return k == 1 ? 1.0 : 0.45; };
  SolveStopReason() = 0;
  ASSERT_EQ(Run(stage, {3.0, -2.0, 0.5, 4.0}, given), 0);
  EXPECT_EQ(SolveStopReason(), kReasonConverged);
  EXPECT_EQ(hbState().iterationCounter, 1);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
}

TEST_F(NewtonLsTest, FiftyRestoresEndAsNotReduced) {
  // At the root the correction is zero, yet the error stays: every damping search fails.
  AlgebraicStage stage(1, 1, Shift);
  stage.objectiveHook = [](double, int32_t) -> std::optional<double> { return 1.0; };
  SolveStopReason() = 77;
  ASSERT_EQ(Run(stage, {1.0}), 0);
  EXPECT_EQ(SolveStopReason(), kReasonNotReduced);
  EXPECT_EQ(stage.errorEvaluations, kMaxRestores - 1);
  EXPECT_TRUE(IsOn(hbState().couplingReset)); // each damping search resets the coupling
}

// A run that needs no damping search leaves the coupling alone; every run sets the gradient
// driver's four range words to 1.
TEST_F(NewtonLsTest, PlainRunLeavesTheCouplingAndSetsTheRangeWords) {
  paramDerivRanges() = {0, 7, 0, 7};
  AlgebraicStage stage(2, 2, Circle);
  ASSERT_EQ(Run(stage, {2.0, 0.3}), 0);
  EXPECT_FALSE(IsOn(hbState().couplingReset));
  EXPECT_EQ(paramDerivRanges(), (std::array<int32_t, 4>{1, 1, 1, 1}));
}

// One fixed run at verbose 7, line for line: r = x - 1 from 3, the first trial (on the root) held
// at half the start error, the second converging.
TEST_F(NewtonLsTest, GoldenTraceOfAFixedRun) {
  ctrlStoreValue(kOptVerbose, 7);
  testing::ReportCapture report;
  AlgebraicStage stage(1, 1, Shift);
  stage.objectiveHook = [](double e, int32_t k) -> std::optional<double> {
    return k == 1 ? 1.0 : k == 2 ? 0.5 : e;
  };
  ASSERT_EQ(Run(stage, {3.0}), 0);
  EXPECT_EQ(SolveStopReason(), kReasonConverged);
  const std::string golden = " \n"
                             " \n"
                             " %%% ENTER NEWTON:\n"
                             "  NT =   0\n"
                             "  ICTOT =    1      NLGCOUNT =    1\n"
                             " \n"
                             " \n"
                             "  %%% ANFLAG = F    PARABOLIC = 1   NBT =  0   NPJ =    8\n"
                             " \n"
                             " \n"
                             "  IN NEWTON, XTOT(I):\n"
                             "  XTOT(   1) =  0.10000000E+01\n"
                             " \n"
                             "  ITER =  1   FOB =  0.5000000000E+00\n"
                             " \n"
                             " \n"
                             "  %%% ANFLAG = F    PARABOLIC = 1   NBT =  0   NPJ =    8\n"
                             " \n"
                             " \n"
                             "  IN NEWTON, XTOT(I):\n"
                             "  XTOT(   1) =  0.10000000E+01\n"
                             " \n"
                             "  ITER =  2   FOB =  0.0000000000E+00\n";
  EXPECT_EQ(report.text(), golden) << report.text();
}

size_t Count(const std::string &text, const std::string &what) {
  size_t c = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++c;
  return c;
}

// At verbose 4 with the state tables on: the banner of the first point, and the table after the
// entry re-evaluation, at iterations 1..9 and at the multiples of printstep (none below 1); none
// at all during a sweep. Every trial is accepted (E falls by 15 %) until maxiter ends the run at
// iteration 12 (13 with the quasi-Newton stage's).
TEST_F(NewtonLsTest, BannerAndStateTablesFollowTheIterations) {
  struct Case {
    int32_t printStep;
    bool sweep;
    size_t tables;
  };
  for (const Case c : {Case{4, false, 11}, Case{0, false, 10}, Case{4, true, 0}}) {
    testing::ResetMinimiserWords(1e-12);
    ctrlStoreValue(kOptHbTol, 1e-12);
    ctrlStoreValue(kOptVerbose, 4);
    ctrlStoreValue(kOptItQMin, 5);
    ctrlStoreValue(kOptMaxIter, 13);
    ctrlStoreValue(kOptPrintStep, c.printStep);
    SetFlag(hbState().printState, true);
    hbCtl().IMD = 10;               // one tone, so that the table has a plan to show
    hbState().iterationCounter = 1; // the quasi-Newton stage ran
    if (c.sweep)
      swpTab().count = 1;
    testing::ReportCapture report;
    AlgebraicStage stage(1, 1, Shift);
    stage.objectiveHook = [](double, int32_t k) -> std::optional<double> { return std::pow(0.85, k); };
    ASSERT_EQ(Run(stage, {3.0}), 0);
    EXPECT_EQ(SolveStopReason(), kReasonIterationLimit);
    EXPECT_EQ(hbState().iterationCounter, 13);
    const std::string text = report.text();
    const std::string hyphens(40, '-');
    EXPECT_EQ(
        text.rfind(" \n \n \n \n \n  " + hyphens + " NEWTON ALGORITHM STARTS HERE " + hyphens + "\n", 0), 0U)
        << c.printStep << c.sweep;
    EXPECT_EQ(Count(text, "+++++"), c.tables) << c.printStep << c.sweep;
  }
}

// With a frequency unknown each later iteration start makes the accepted trial's linear
// subnetwork (slot 2, saved by its evaluation) the one a restore returns to (slot 1); without one
// the slots stay.
TEST_F(NewtonLsTest, AcceptedStartPointKeepsItsLinearSubnetwork) {
  for (const bool oscillator : {true, false}) {
    testing::ResetMinimiserWords(1e-12);
    ctrlStoreValue(kOptHbTol, 1e-12);
    testing::LinearSlots slots(arrays_, oscillator);
    std::vector<HbCplx> &ykSlots = slots.yk;
    AlgebraicStage stage(2, 2, Circle);
    std::vector<double> marks; // the mark each evaluation left in slot 2
    stage.objectiveHook = [&](double e, int32_t k) -> std::optional<double> {
      ykSlots[1] = HbCplx(100.0 + k, 0.0);
      marks.push_back(ykSlots[1].real());
      return e;
    };
    Run(stage, {1.5, 0.9});
    EXPECT_GE(hbState().iterationCounter, 2) << oscillator;
    EXPECT_EQ(slots.y0[0], 1.0) << oscillator;
    if (oscillator)
      EXPECT_NE(std::find(marks.begin(), marks.end(), ykSlots[0].real()), marks.end());
    else
      EXPECT_EQ(ykSlots[0].real(), 1.0);
  }
}

} // namespace
} // namespace qjeng
