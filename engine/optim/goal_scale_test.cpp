// The goal scale before a run: the residual count over the goal points, the largest target
// magnitude, its floor and the yield override; and the source-sweep grid walked through its index
// digits.
#include "engine/optim/goal_scale.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/array_store.h"
#include "engine/optim/testing/goal_fixture.h"

namespace qjeng {
namespace {

using test::Entry;
using test::GoalFixture;

class GoalScaleTest : public ::testing::Test {
protected:
  void SetUp() override {
    optSpec() = OptSpec{};
    ResetStatForInit();
    optimiserKind().kind = kOptimiserGradient;
  }
  // Two points; the second group holds only at the second.
  void Goals(float t1, float t2) {
    GoalFixture fx({1e9f, 2e9f});
    const int32_t a = fx.Group(1, 1e9f, 2e9f, {Entry(1003, 10, 1, t1), Entry(1005, 1, 3, t2)});
    const int32_t b = fx.Group(1, 2e9f, 2e9f, {Entry(1003, 10, 4, t1)});
    fx.Block(test::kFixtureRecord, 1e9f, 2e9f, {a, b}, {test::Termination(1, 50), test::Termination(1, 50)});
  }
  void Scale() {
    int32_t status = -1;
    GoalScale(status);
    EXPECT_EQ(status, 0);
  }
};

TEST_F(GoalScaleTest, LargestTargetCountsAndTheNormaliserByOptimiser) {
  struct Case {
    float t1, t2;
    int32_t kind;
    float yield;
    float scale, normaliser;
  };
  for (const Case &c : {Case{0.5f, -3.0f, kOptimiserGradient, 0.0f, 3.0f, 3.0f},
                        Case{0.0f, 0.0f, kOptimiserGradient, 0.0f, 1.0f, 1.0f},
                        Case{0.5f, -3.0f, kOptimiserLevMar, 0.0f, 3.0f, 9.0f},
                        Case{0.5f, -3.0f, kOptimiserGradient, 10.0f, 1.0f, 1.0f}}) {
    Goals(c.t1, c.t2);
    optimiserKind().kind = c.kind;
    statOpt().at(11) = c.yield;
    Scale();
    EXPECT_FLOAT_EQ(optSpec().goalScale, c.scale);
    EXPECT_FLOAT_EQ(optSpec().normaliser, c.normaliser);
    EXPECT_EQ(lmState().K, 5); // two entries at both points, one at the second
  }
}

// A goal that names a table takes the scale from the table's values at each point, not from the
// table's position: a complex pair its magnitude (of a polar pair the first value), a matrix goal's
// table every value.
TEST_F(GoalScaleTest, GoalTablesScaleByTheirValues) {
  struct Case {
    float type;
    std::vector<float> record;
    float scale;
  };
  constexpr int32_t kTable = 5000;
  for (const Case &c : {Case{33, {-12, 2, 170, -12, -4, 0}, 4.0f}, Case{33, {12, 3, 4, 12, 0, 1}, 5.0f},
                        Case{32, {11, -7, 11, 3}, 7.0f}, Case{39, {14, 1, 2, 3, 4, 14, 0, 0, 0, 6}, 6.0f}}) {
    GoalFixture fx({1e9f, 2e9f});
    const int32_t a = fx.Group(1, 1e9f, 2e9f, {Entry(1001, c.type == 39 ? 0 : 10, c.type, kTable, 1)});
    fx.Block(test::kFixtureRecord, 1e9f, 2e9f, {a}, {test::Termination(1, 50), test::Termination(1, 50)});
    for (size_t k = 0; k < c.record.size(); ++k)
      circuit().at(kTable + static_cast<int32_t>(k)) = c.record[k];
    Scale();
    EXPECT_FLOAT_EQ(optSpec().goalScale, c.scale) << c.type;
    EXPECT_EQ(lmState().K, 2);
  }
}

TEST_F(GoalScaleTest, GridIndicesStepLikeAnOdometer) {
  SwpTab &sw = swpTab();
  sw = SwpTab{};
  sw.count = 2;
  sw.dimensions = 2;
  sw.entries[0] = SwpEntry{.kind = kToneEntry, .index = 1, .position = 100, .points = 2, .dimension = 1};
  sw.entries[1] = SwpEntry{.kind = kToneEntry, .index = 2, .position = 200, .points = 3, .dimension = 2};
  for (int32_t k = 0; k < 3; ++k) {
    circuit().at(100 + k) = 1e9f * static_cast<float>(k + 1);
    circuit().at(200 + k) = 1e6f * static_cast<float>(k + 1);
  }
  std::vector<std::pair<double, double>> seen;
  for (int32_t p = 1; p <= 6; ++p) {
    SweepSetPoint(p);
    seen.emplace_back(hbState().toneFreq[0], hbState().toneFreq[1]);
  }
  const std::vector<std::pair<double, double>> expected{{1e9, 1e6}, {1e9, 2e6}, {1e9, 3e6},
                                                        {2e9, 1e6}, {2e9, 2e6}, {2e9, 3e6}};
  EXPECT_EQ(seen, expected);
  int32_t index = 0, count = 0;
  GetSweepIdx(2, index, count);
  EXPECT_EQ(count, 3);
  SetSweepIdx(2, 2);
  GetSweepIdx(2, index, count);
  EXPECT_EQ(index, 2);
  sw = SwpTab{};
}

} // namespace
} // namespace qjeng
