// The gradient driver on the synthetic benches: its Jacobian, analytic or differenced, against the
// test's own central differences of the residual vector; its gradient against J^T R from the
// analytic Jacobian; its gradient by the variables after the state against the test's own central
// differences of the objective; the evaluation counts of the two difference orders; and the state
// it leaves after a stop or a failing evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/numeric/numeric_hooks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/run_options.h"
#include "engine/core/services/array_store.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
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

// Differencing a device's states with that device alone evaluated gives the same Jacobian, bit for
// bit, as evaluating every device at every moved state; mixed3's devices write network-side port
// voltages that differ from their states, the case where the kept responses matter.
TEST_F(GradientTest, DeviceAloneDifferencesEqualEveryDeviceEvaluated) {
  struct Case {
    std::string bench;
    int32_t differencedFamily = 0; // 0: anader off, every device differenced
  };
  const std::vector<Case> cases = {{"diode2t"}, {"mixed3"}, {"mixed3", testing::kTwoStateSyntheticFamily}};
  for (const Case &c : cases) {
    const std::string label = c.bench + " family " + std::to_string(c.differencedFamily);
    std::vector<std::vector<double>> jacobians;
    for (const bool alone : {true, false}) {
      testing::ColumnBench &b = Bench(c.bench);
      if (c.differencedFamily != 0)
        SetFamilyAnalyticSwitch(c.differencedFamily, false);
      else
        SetFlag(hbCtl().AnaDer, false);
      differenceDeviceAlone() = alone;
      EXPECT_EQ(DifferencedDevicesAlone(), alone) << label;
      const int32_t status = b.Drive(true, 1, g_);
      differenceDeviceAlone() = true;
      ASSERT_EQ(status, 0) << label;
      jacobians.push_back(jacobianArray().values);
      testing::ResetColumnBenchState();
    }
    ASSERT_EQ(jacobians[0].size(), jacobians[1].size()) << label;
    EXPECT_EQ(0, std::memcmp(jacobians[0].data(), jacobians[1].data(), jacobians[0].size() * sizeof(double)))
        << label;
  }
}

// Where a moved unknown can reach every device (an oscillator's frequency, a switched
// continuation's parameter) or every evaluation leaves a trace (linearised analysis, noise pass),
// every device is evaluated.
TEST_F(GradientTest, EveryDeviceEvaluatedWhereAMovedUnknownReachesAll) {
  Bench("mixed3");
  EXPECT_TRUE(DifferencedDevicesAlone());
  AnalysisFlags &af = analysisFlags();
  for (int32_t *flag : {&af.OSCFLAG, &af.SWTCON, &af.LinSSAna, &af.devNoisePass}) {
    SetFlag(*flag, true);
    EXPECT_FALSE(DifferencedDevicesAlone());
    SetFlag(*flag, false);
  }
  EXPECT_TRUE(DifferencedDevicesAlone());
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

// The variables after the state (one optimisation variable and one further variable) set a shunt
// conductance G = v1 + v2^2 at the diode's port, as the placement of the variables does with a
// circuit value: the gradient in their entries equals the test's own central differences of the
// objective (another step, the subnetwork solved afresh at each value), dF/dv2 = 2 v2 dF/dv1, and
// the driver leaves the unknowns, the subnetwork's matrices and the objective as it found them.
class VariableGradient : public GradientTest {
protected:
  // The bench with the two variables after its n state unknowns at v1 and v2.
  void SetUpVariables(double v1, double v2) {
    testing::ColumnBench &b = Bench("diode1t");
    SetFlag(analysisFlags().OPTIMFLAG, true);
    n_ = std::min(hbDims().states, kMaxHbStates) * (2 * jacobLayout().lines + 1);
    HbDims &d = hbDims();
    d.NStateUnknowns = n_;
    d.NOptVar = 1;
    d.NExtraVar = 1;
    d.NUnknowns = d.NActive = n_ + 2;
    X_.assign(static_cast<size_t>(n_) + 2, 0.0);
    list_.assign(X_.size(), 0);
    GatherState(X_, list_);
    X_[static_cast<size_t>(n_)] = v1;
    X_[static_cast<size_t>(n_) + 1] = v2;
    list_[static_cast<size_t>(n_)] = n_ + 1;
    list_[static_cast<size_t>(n_) + 1] = n_ + 2;
    b.network().SetShunt(1, [] {
      const std::span<double> x = unknownIndexTable().vector;
      const auto at = static_cast<size_t>(hbDims().NStateUnknowns);
      return x.size() >= at + 2 ? x[at] + x[at + 1] * x[at + 1] : 0.0;
    });
    hbState().iterationCounter = 1;
  }
  // The objective at X with the subnetwork solved afresh.
  double Objective() {
    const HbPointArrays a = bench_->arrays();
    evalStageCode() = EvalStageCode{0, -1};
    double F = 0.0;
    int32_t status = -9;
    HbObjEval(a.Y0, a.YK, a.YKn, a.Y0Slots, a.YKSlots, a.IW, a.DW2, a.DW1, runOptions(), X_, F, status);
    EXPECT_EQ(status, 0);
    return F;
  }
  // The test's central difference in entry e (from 0) with a relative step of 1e-4.
  double Difference(size_t e) {
    const double x0 = X_[e], h = 1e-4 * std::abs(x0);
    X_[e] = x0 + h;
    const double plus = Objective();
    X_[e] = x0 - h;
    const double minus = Objective();
    X_[e] = x0;
    Objective();
    return (plus - minus) / (2.0 * h);
  }
  int32_t Drive(int32_t order, double F0) {
    const HbPointArrays a = bench_->arrays();
    std::vector<double> r0(static_cast<size_t>(jacobLayout().N), 0.0), work(r0.size(), 0.0);
    g_.assign(X_.size(), 0.0);
    SetFlag(derivFlags().WantGradient, true);
    SetFlag(derivFlags().WantJacobian, false);
    evalStageCode() = EvalStageCode{};
    int32_t status = -9;
    HbGrad(a, X_, r0, work, g_, list_, bench_->map(), bench_->offsets(), F0, order, status);
    derivFlags() = DerivFlags{};
    return status;
  }
  void TearDown() override {
    analysisFlags() = AnalysisFlags{};
    hbDims() = HbDims{};
    GradientTest::TearDown();
  }

  int32_t n_ = 0;
  std::vector<double> X_;
  std::vector<int32_t> list_;
};

TEST_F(VariableGradient, EqualsCentralDifferencesOfTheObjective) {
  struct Case {
    int32_t order;
    double tolerance; // relative to the entry
  };
  for (const Case c : {Case{2, 1e-5}, Case{1, 1e-3}}) {
    SetUpVariables(0.01, 0.1);
    const double F0 = Objective();
    const double dv1 = Difference(static_cast<size_t>(n_)), dv2 = Difference(static_cast<size_t>(n_) + 1);
    ASSERT_GT(std::abs(dv1), 0.0);
    const std::vector<double> X = X_, y0(bench_->arrays().Y0.begin(), bench_->arrays().Y0.end());
    const std::vector<HbCplx> yk(bench_->arrays().YK.begin(), bench_->arrays().YK.end());
    const int32_t before = hbResid().evaluations;
    ASSERT_EQ(Drive(c.order, F0), 0) << c.order;
    // One (forward) or two (central) evaluations for every unknown, the two variables included.
    EXPECT_EQ(hbResid().evaluations - before, c.order * (n_ + 2)) << c.order;
    const double g1 = g_[static_cast<size_t>(n_)], g2 = g_[static_cast<size_t>(n_) + 1];
    EXPECT_NEAR(g1, dv1, c.tolerance * std::abs(dv1)) << c.order;
    EXPECT_NEAR(g2, dv2, c.tolerance * std::abs(dv2)) << c.order;
    EXPECT_NEAR(g2, 2.0 * 0.1 * g1, c.tolerance * std::abs(g2)) << c.order;
    EXPECT_EQ(X_, X) << c.order;
    EXPECT_EQ(std::vector<double>(bench_->arrays().Y0.begin(), bench_->arrays().Y0.end()), y0) << c.order;
    EXPECT_EQ(std::vector<HbCplx>(bench_->arrays().YK.begin(), bench_->arrays().YK.end()), yk) << c.order;
    EXPECT_EQ(hbResid().F, F0) << c.order;
    testing::ResetColumnBenchState();
  }
}

// A subnetwork solve that fails while a variable is moved ends the driver with -1; the unknowns
// and the subnetwork's matrices are as on entry.
TEST_F(VariableGradient, FailingSolveLeavesTheUnknownsAndMatrices) {
  SetUpVariables(0.01, 0.1);
  const double F0 = Objective();
  const std::vector<double> X = X_;
  const std::vector<HbCplx> yk(bench_->arrays().YK.begin(), bench_->arrays().YK.end());
  bench_->network().ClearFrequencies();
  bench_->network().FailAt(1); // the first solve: the first variable's first evaluation
  EXPECT_EQ(Drive(2, F0), -1);
  EXPECT_EQ(X_, X);
  EXPECT_EQ(std::vector<HbCplx>(bench_->arrays().YK.begin(), bench_->arrays().YK.end()), yk);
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
