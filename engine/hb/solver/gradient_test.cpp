// The gradient driver on the synthetic benches: its Jacobian, analytic or differenced, against the
// test's own central differences of the residual vector; its gradient against J^T R from the
// analytic Jacobian; the evaluation counts of the two difference orders; and the state it leaves
// after a stop or a failing evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "engine/core/array_store.h"
#include "engine/core/dev_spectra.h"
#include "engine/core/hb_blocks.h"
#include "engine/hb/solver/gradient.h"
#include "engine/hb/solver/jacobian_array.h"
#include "engine/hb/solver/jacobian_layout.h"
#include "engine/hb/solver/unknown_vector.h"
#include "engine/hb/testing/analytic_columns.h"
#include "engine/hb/testing/synthetic_devices.h"

namespace qjeng {
namespace {

int32_t gPolls = 0, gStopAt = 0;
int32_t CountingPoll() { return ++gPolls == gStopAt ? 1 : 0; }

class GradientTest : public ::testing::Test {
protected:
  void TearDown() override {
    common::SetStopPoll(nullptr);
    SetArrayAllocHook(nullptr);
    testing::ResetColumnBenchState();
  }

  testing::ColumnBench &Bench(const std::string &name, int32_t reach = 0) {
    bench_.emplace(*testing::FindSyntheticBench(name));
    EXPECT_EQ(bench_->Prepare(0.0, reach), 0) << name;
    SetFlag(hbCtl().AnaDer, true);
    return *bench_;
  }
  // The largest difference of the stored Jacobian from the central differences, relative to each
  // column's largest.
  double LargestDeviation(testing::ColumnBench &b, const std::string &label) {
    double largest = 0.0;
    int32_t compared = 0;
    EXPECT_EQ(b.CompareWithDifferences([&](const testing::ColumnBench::Element &x) {
      ++compared;
      if (x.columnScale > 0.0)
        largest = std::max(largest, std::abs(x.stamped - x.difference) / x.columnScale);
    }),
              0)
        << label;
    EXPECT_GT(compared, jacobLayout().N) << label;
    return largest;
  }

  std::optional<testing::ColumnBench> bench_;
  std::vector<double> g_;
};

TEST_F(GradientTest, JacobianEqualsCentralDifferencesOfTheResidual) {
  struct Case {
    std::string bench;
    int32_t differencedFamily = 0; // sent to finite differences
    bool anader = true;
    int32_t reach = 0;
  };
  const std::vector<Case> cases = {
      {"diode1t"},
      {"diode2t"},
      {"mixed3"},
      {"diode1t_plugin"},
      {"mixed3", testing::kTwoStateSyntheticFamily},
      {"mixed3", 0, false},
      {"diode2t", 0, true, 2},
  };
  for (const Case &c : cases) {
    const std::string label = c.bench + " family " + std::to_string(c.differencedFamily) +
                              (c.anader ? "" : " anader off") + (c.reach > 0 ? " banded" : "");
    testing::ColumnBench &b = Bench(c.bench, c.reach);
    if (c.differencedFamily != 0)
      SetFamilyAnalyticSwitch(c.differencedFamily, false);
    SetFlag(hbCtl().AnaDer, c.anader);
    ASSERT_EQ(b.Drive(true, 1, g_), 0) << label;
    // A forward difference is off by about h f'' / 2 of the bilinear devices' quadratic terms.
    EXPECT_LT(LargestDeviation(b, label), c.anader && c.differencedFamily == 0 ? 1e-6 : 1e-4) << label;
    testing::ResetColumnBenchState();
  }
}

TEST_F(GradientTest, FamilyElevenAndAnaderOffAreDifferenced) {
  EXPECT_FALSE(FamilyAnalyticSwitch(11));
  EXPECT_TRUE(FamilyAnalyticSwitch(1));
  EXPECT_TRUE(FamilyAnalyticSwitch(kFirstUserFamily));
  testing::ColumnBench &b = Bench("diode1t");
  SetFlag(hbCtl().AnaDer, false);
  const int32_t before = hbResid().evaluations;
  ASSERT_EQ(b.Drive(true, 1, g_), 0);
  // One forward difference per unknown of the state: 2H + 1 evaluations.
  EXPECT_EQ(hbResid().evaluations - before, 2 * jacobLayout().lines + 1);
}

TEST_F(GradientTest, StepIsTheFloorOrTheRelativePart) {
  EXPECT_DOUBLE_EQ(FdStep(0.0), 1e-7);
  EXPECT_DOUBLE_EQ(FdStep(200.0), 2e-4);
  EXPECT_DOUBLE_EQ(FdStep(-200.0), 2e-4);
  EXPECT_TRUE(std::isnan(FdStep(std::nan(""))) || FdStep(std::nan("")) == 1e-7);
}

// The gradient of F = |R| / ErrNormDiv is J^T R / (ErrNormDiv |R|) (no caps, no penalty here).
TEST_F(GradientTest, GradientEqualsJacobianTransposeTimesResidual) {
  for (const std::string name : {"diode1t", "mixed3"}) {
    testing::ColumnBench &b = Bench(name);
    ASSERT_EQ(b.Drive(true, 1, g_), 0) << name;
    std::vector<double> R;
    ASSERT_EQ(b.Residual(R), 0);
    double norm = 0.0;
    for (const double r : R)
      norm += r * r;
    norm = std::sqrt(norm);
    const int32_t N = jacobLayout().N;
    std::vector<double> expected(static_cast<size_t>(N) + 1, 0.0);
    for (int32_t j = 1; j <= N; ++j)
      for (int32_t i = 1; i <= N; ++i)
        expected[static_cast<size_t>(j)] +=
            b.Stamped(i, j).value_or(0.0) * R[static_cast<size_t>(i - 1)] / (hbResid().ErrNormDiv * norm);
    const int32_t before = hbResid().evaluations;
    ASSERT_EQ(b.Drive(false, 2, g_), 0) << name;
    const int32_t evaluations = hbResid().evaluations - before;
    double scale = 0.0;
    for (const double v : expected)
      scale = std::max(scale, std::abs(v));
    int32_t checked = 0;
    for (size_t e = 0; e < b.unknownList().size(); ++e) {
      const int32_t j = b.unknownList()[e];
      if (j < 1 || j > N)
        continue;
      ++checked;
      EXPECT_NEAR(g_[e], expected[static_cast<size_t>(j)], 1e-6 * scale) << name << " unknown " << j;
    }
    EXPECT_EQ(checked, N) << name;
    // Central differences: two objective evaluations per unknown.
    EXPECT_EQ(evaluations, 2 * N) << name;
    ASSERT_EQ(b.Drive(false, 1, g_), 0) << name;
    testing::ResetColumnBenchState();
  }
}

// A stop between two devices or inside the finite-difference evaluations of the third device ends
// with 1501, the Jacobian partly filled and the unknowns, states and device responses as on entry.
// Every evaluation polls once per device: the nominal residual takes polls 1..3, the driver polls
// 4, 5 and 6 before the devices, and the third device's first difference polls from 7 on.
TEST_F(GradientTest, StopLeavesTheStateAsOnEntry) {
  for (const int32_t stopAt : {6, 7}) {
    testing::ColumnBench &b = Bench("mixed3");
    SetFamilyAnalyticSwitch(testing::kThreeStateSyntheticFamily, false);
    std::vector<double> R0;
    ASSERT_EQ(b.Residual(R0), 0);
    const PortSpectrumSet state = portState(), current = portCurrent(), aux = portAux();
    gPolls = 0;
    gStopAt = stopAt;
    common::SetStopPoll(&CountingPoll);
    EXPECT_EQ(b.Drive(true, 1, g_), common::kStopStatus) << stopAt;
    common::SetStopPoll(nullptr);
    EXPECT_GE(gPolls, stopAt);
    for (int32_t p = 1; p <= 6; ++p) {
      EXPECT_EQ(portState().at(p).line(1), state.at(p).line(1)) << p;
      EXPECT_EQ(portState().at(p).dc, state.at(p).dc) << p;
      EXPECT_EQ(portCurrent().at(p).line(2), current.at(p).line(2)) << p;
      EXPECT_EQ(portAux().at(p).line(3), aux.at(p).line(3)) << p;
    }
    std::vector<double> X(b.unknowns().size());
    std::vector<int32_t> list(X.size());
    GatherState(X, list);
    EXPECT_EQ(std::vector<double>(b.unknowns().begin(), b.unknowns().end()), X) << stopAt;
    double filled = 0.0;
    for (const double v : jacobianArray().values)
      filled += std::abs(v);
    EXPECT_GT(filled, 0.0); // the first two devices' columns
    testing::ResetColumnBenchState();
  }
}

// A second Jacobian of the same layout reuses the array, cleared: the same values again.
TEST_F(GradientTest, SameLengthReusesTheArrayCleared) {
  testing::ColumnBench &b = Bench("diode2t");
  ASSERT_EQ(b.Drive(true, 1, g_), 0);
  const std::vector<double> first = jacobianArray().values;
  const double *data = jacobianArray().values.data();
  ASSERT_EQ(b.Drive(true, 1, g_), 0);
  EXPECT_EQ(jacobianArray().values.data(), data);
  EXPECT_EQ(jacobianArray().values, first);
}

// A Jacobian that cannot be obtained ends the driver with the work-storage message and -1, leaving
// no array behind; the unknowns are untouched.
TEST_F(GradientTest, RefusedJacobianReportsWorkStorage) {
  testing::ColumnBench &b = Bench("diode1t");
  jacobianArray() = JacobianArray{}; // the driver must allocate
  SetArrayAllocHook([](int64_t) { return false; });
  common::MessageCapture capture;
  EXPECT_EQ(b.Drive(true, 1, g_), -1);
  SetArrayAllocHook(nullptr);
  EXPECT_TRUE(capture.contains(common::errmsg_text(common::msgkey::kWorkStorage))) << capture.texts();
  EXPECT_EQ(jacobianArray().length, 0);
  std::vector<double> X(b.unknowns().size());
  std::vector<int32_t> list(X.size());
  GatherState(X, list);
  EXPECT_EQ(std::vector<double>(b.unknowns().begin(), b.unknowns().end()), X);
}

} // namespace
} // namespace qjeng
