// The goal evaluation over the sweep on networks written per frequency: the resistive tee (S21 =
// 2/3 between 50-ohm ports), a series resistor set by a variable (S21 = 2 / (2 + R/50)); the
// least-squares objective and its gradient against a central difference of the closed form, the
// deviations and the least-pth objective, the active-point skip, and the error words.
#include "engine/optim/goal_sweep.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/messages.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/linear/goals/goal_records.h"
#include "engine/optim/goal_term.h"
#include "engine/optim/testing/goal_fixture.h"

namespace qjeng {
namespace {

using test::Entry;
using test::GoalFixture;
using test::kFixtureRecord;
using test::RecordWalk;
using test::Termination;
using C = std::complex<double>;

constexpr int32_t kVar = 5000; // the variable's value (its lower limit 0 before it)
const std::vector<test::Words> kFifty = {Termination(1, 50), Termination(1, 50)};

// The tee as its Z matrix (Z11 = Z22 = 130, Z12 = Z21 = 120 ohms).
void Tee(double) { test::WriteRecord(kFixtureRecord, 3, {130.0, 120.0, 120.0, 130.0}); }

// A series resistor of the variable's value (times `scale` from the second point on), as a
// chain matrix.
RecordWalk Series(double scale = 1.0) {
  RecordWalk w;
  w.write = [scale](double f) {
    const double r = circuit().at(kVar) * (f > 1.5e9 ? scale : 1.0);
    test::WriteRecord(kFixtureRecord, 1, {1.0, r, 0.0, 1.0});
  };
  return w;
}
double SeriesS21(double r) { return 2.0 / (2.0 + r / 50.0); }

void OneVariable(float value) {
  VarTab &t = varTab();
  t.count = 1;
  t.location[0] = kVar;
  t.typeWord[0] = 1.0f;
  circuit().at(kVar - 1) = 0.0f;
  circuit().at(kVar) = value;
}

class GoalSweepTest : public ::testing::Test {
protected:
  void SetUp() override {
    common::errorWords() = common::ErrorWords{};
    optSpec() = OptSpec{};
    ResetStatForInit();
    varTab().count = 0;
    optimiserKind().kind = kOptimiserGradient;
    goalDevTab().count = 0;
  }
  void Run(RecordWalk &walk, int32_t kind, int32_t lsq) {
    optimiserKind().kind = kind;
    lsqMode().on = lsq;
    GoalSweep(walk);
  }
};

TEST_F(GoalSweepTest, TeeAgainstHalfGivesTheClosedForms) {
  GoalFixture fx({1e9f, 2e9f, 3e9f});
  fx.Block(kFixtureRecord, 1e9f, 3e9f, {fx.Group(1, 1e9f, 3e9f, {Entry(1003, 10, 1, 0.5f)})}, kFifty);
  optSpec().goalScale = 0.5f;
  RecordWalk walk;
  walk.write = Tee;
  Run(walk, kOptimiserGradient, 1);
  ASSERT_EQ(common::errorWords().status, 0);
  // w = 1/s = 2, e = 2/3 - 1/2: the mean of 2 e^2 over the three points.
  EXPECT_NEAR(optSpec().B[0], 2.0 / 36.0, 1e-6);
  Run(walk, kOptimiserGradient, 0);
  const GoalDevTab &t = goalDevTab();
  ASSERT_EQ(t.count, 3);
  for (int32_t r = 0; r < 3; ++r)
    EXPECT_NEAR(t.R[static_cast<size_t>(r)], std::sqrt(2.0) / 6.0, 1e-6);
  EXPECT_NEAR(optSpec().B[0], std::sqrt(3.0) * std::sqrt(2.0) / 6.0, 1e-6);
  Run(walk, kOptimiserMinimax, 0);
  EXPECT_NEAR(t.R[0], 1.0 / 3.0, 1e-6);
}

// |S21| and |Z21| goals in one group (lines with no band between), in either order: each is
// taken in its own form, the exact |Z21| = 120 missing by nothing.
TEST_F(GoalSweepTest, EachEntryOfAGroupIsTakenInItsOwnForm) {
  const test::Words ms21 = Entry(1003, 10, 1, 0.5f), mz21 = Entry(3003, 10, 1, 120.0f);
  for (const bool sFirst : {true, false}) {
    SCOPED_TRACE(sFirst ? "ms21 first" : "mz21 first");
    GoalFixture fx({1e9f});
    const std::vector<test::Words> entries = sFirst ? std::vector{ms21, mz21} : std::vector{mz21, ms21};
    fx.Block(kFixtureRecord, 1e9f, 1e9f, {fx.Group(1, 1e9f, 1e9f, entries)}, kFifty);
    optSpec().goalScale = 0.5f;
    RecordWalk walk;
    walk.write = Tee;
    Run(walk, kOptimiserGradient, 0);
    ASSERT_EQ(common::errorWords().status, 0);
    const GoalDevTab &t = goalDevTab();
    ASSERT_EQ(t.count, 2);
    EXPECT_NEAR(t.R[sFirst ? 0 : 1], std::sqrt(2.0) / 6.0, 1e-6);
    EXPECT_NEAR(t.R[sFirst ? 1 : 0], 0.0, 1e-6);
  }
}

TEST_F(GoalSweepTest, RangeMetInTheMiddleGivesTwoNegativeDeviationsAndNoError) {
  GoalFixture fx({1e9f, 2e9f});
  fx.Block(kFixtureRecord, 1e9f, 2e9f, {fx.Group(1, 1e9f, 2e9f, {Entry(1003, 10, 2, 0.7f, 0.6f)})}, kFifty);
  RecordWalk walk;
  walk.write = Tee;
  Run(walk, kOptimiserGradient, 1);
  EXPECT_EQ(optSpec().B[0], 0.0f);
  Run(walk, kOptimiserGradient, 0);
  const GoalDevTab &t = goalDevTab();
  ASSERT_EQ(t.count, 4);
  EXPECT_NEAR(t.R[0], 0.6 - 2.0 / 3.0, 1e-6);
  EXPECT_NEAR(t.R[1], 2.0 / 3.0 - 0.7, 1e-6);
  EXPECT_LT(optSpec().B[0], 0.0f); // every deviation negative: p = -2
}

// The forward-difference gradient by ln(x - lower) against a central difference of the exact
// objective.
TEST_F(GoalSweepTest, GradientAgreesWithACentralDifference) {
  GoalFixture fx({1e9f});
  fx.Block(kFixtureRecord, 1e9f, 1e9f, {fx.Group(1, 1e9f, 1e9f, {Entry(1003, 10, 1, 0.5f)})}, kFifty);
  const double x = 30.0;
  OneVariable(static_cast<float>(x));
  RecordWalk walk = Series();
  Run(walk, kOptimiserGradient, 1);
  ASSERT_EQ(common::errorWords().status, 0);
  const auto F = [](double r) { return std::pow(SeriesS21(r) - 0.5, 2.0); };
  EXPECT_NEAR(optSpec().B[0], F(x), 1e-6);
  const double d = 1e-4 * x;
  const double central = x * (F(x + d) - F(x - d)) / (2.0 * d);
  EXPECT_NEAR(optSpec().B[1], central, 0.01 * std::fabs(central));
  EXPECT_EQ(circuit().at(kVar), static_cast<float>(x)); // the variable is back
}

TEST_F(GoalSweepTest, ActivePointsSkipMetPointsAndKeepTheRowsAligned) {
  GoalFixture fx({1e9f, 2e9f});
  // |S21| < 0.6: 2/3 at R = 50 (not met), 0.4 at R = 150 (met).
  fx.Block(kFixtureRecord, 1e9f, 2e9f, {fx.Group(1, 1e9f, 2e9f, {Entry(1003, 10, 3, 0.6f)})}, kFifty);
  OneVariable(50.0f);
  statOpt().activePoints() = 2.0f;
  RecordWalk walk = Series(3.0);
  Run(walk, kOptimiserGradient, 0);
  ASSERT_EQ(common::errorWords().status, 0);
  const GoalDevTab &t = goalDevTab();
  ASSERT_EQ(t.count, 2);
  EXPECT_GT(t.R[0], 0.0f);
  EXPECT_LT(t.R[1], 0.0f);
  EXPECT_NE(t.d(1, 1), 0.0f);
  EXPECT_EQ(t.d(2, 1), 0.0f);          // skipped: no derivative
  EXPECT_EQ(linCtl().pointsAbove0, 1); // the gradient pass solved one point
}

TEST_F(GoalSweepTest, NoGoalPointInLeastSquaresIsErrorWord503) {
  GoalFixture fx({1e9f, 2e9f});
  fx.Block(kFixtureRecord, 1e9f, 2e9f, {fx.Group(1, 5e9f, 6e9f, {Entry(1003, 10, 1, 0.5f)})}, kFifty);
  RecordWalk walk;
  walk.write = Tee;
  Run(walk, kOptimiserGradient, 1);
  EXPECT_EQ(common::errorWords().status, kNoGoalPointWord);
  EXPECT_EQ(common::errorWords().detail, -1);
}

TEST_F(GoalSweepTest, BadRecordPositionsEndTheSweepWithDetail18) {
  GoalFixture fx({1e9f});
  const int32_t g = fx.Group(1, 1e9f, 1e9f, {Entry(1003, 10, 1, 0.5f)});
  const int32_t b = fx.Block(kFixtureRecord, 1e9f, 1e9f, {g}, {Termination(12, 60000), Termination(1, 50)});
  (void)b;
  RecordWalk walk;
  walk.write = Tee;
  common::MessageCapture capture;
  Run(walk, kOptimiserGradient, 1);
  EXPECT_EQ(common::errorWords().status, kGoalErrorWord);
  EXPECT_EQ(common::errorWords().detail, 18);
  common::msg_flush();
  EXPECT_TRUE(capture.contains("goal evaluation stops"));
}

TEST_F(GoalSweepTest, PutGoalDevScalesByTheWeight) {
  struct Case {
    int32_t kind;
    float expected;
  };
  for (const Case c : {Case{kOptimiserMinimax, 8.0f}, Case{kOptimiserGradient, 4.0f}}) {
    optimiserKind().kind = c.kind;
    GoalDevTab &t = goalDevTab();
    t.counter = 0;
    t.column = 1;
    PutGoalDev(0.5f, 0.0f, -4.0f);
    EXPECT_FLOAT_EQ(t.d(1, 1), c.expected);
  }
  GoalDevTab &t = goalDevTab();
  t.counter = kGoalDevRows;
  common::MessageCapture capture;
  PutGoalDev(1.0f, 0.0f, 1.0f);
  EXPECT_EQ(common::errorWords().status, 1);
  common::msg_flush();
  EXPECT_TRUE(capture.contains("More than 500 goal deviations"));
}

// A two-sided deviation (an equal goal) is |d| to every optimiser but minimax, which linearises
// it and gets d and -d: the same largest value, each smooth where the goal is met.
TEST_F(GoalSweepTest, MinimaxGetsATwoSidedDeviationAsAPair) {
  struct Case {
    int32_t kind;
    std::vector<float> rows;
  };
  for (const Case &c : {Case{kOptimiserMinimax, {-0.25f, 0.25f}}, Case{kOptimiserGradient, {0.25f}},
                        Case{kOptimiserRandom, {0.25f}}}) {
    optimiserKind().kind = c.kind;
    GoalDevTab &t = goalDevTab();
    t.counter = 0;
    t.column = 1;
    t.twoSided = 1;
    PutGoalDev(-0.25f, 0.0f, 1.0f);
    EXPECT_EQ(t.twoSided, 1) << "the flag is the caller's";
    t.twoSided = 0;
    ASSERT_EQ(t.counter, static_cast<int32_t>(c.rows.size())) << c.kind;
    for (size_t r = 0; r < c.rows.size(); ++r)
      EXPECT_FLOAT_EQ(t.d(static_cast<int32_t>(r) + 1, 1), c.rows[r]) << c.kind;
  }
}

TEST_F(GoalSweepTest, LeastPthOfPositiveAndOfNegativeDeviations) {
  struct Case {
    std::vector<float> d;
    double expected;
  };
  for (const Case &c :
       {Case{{1.0f, 2.0f, -1.0f}, std::sqrt(5.0)}, Case{{-1.0f, -2.0f}, -2.0 / std::sqrt(5.0)}}) {
    GoalDevTab &t = goalDevTab();
    t.count = static_cast<int32_t>(c.d.size());
    t.M = *std::max_element(c.d.begin(), c.d.end());
    for (size_t r = 0; r < c.d.size(); ++r)
      t.R[r] = c.d[r];
    LeastPth(0);
    EXPECT_NEAR(optSpec().B[0], c.expected, 1e-6);
  }
}

TEST_F(GoalSweepTest, RangeEdgesHoldWithinOnePartInAMillion) {
  GoalPoint p;
  for (const auto &[f, inside] :
       {std::pair{3e9f * (1.0f + 1e-6f), true}, std::pair{3e9f * (1.0f + 1e-5f), false},
        std::pair{1e9f * (1.0f - 1e-6f), true}, std::pair{1e9f * (1.0f - 1e-5f), false}}) {
    p.f = f;
    EXPECT_EQ(InGoalWindow(1e9f, 3e9f, p), inside) << f;
  }
}

} // namespace
} // namespace qjeng
