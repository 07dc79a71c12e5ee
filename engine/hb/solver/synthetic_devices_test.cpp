// The error evaluation on circuits whose exact solution is known: an exponential diode driven
// through 50 ohms by a source chosen so that a given port voltage solves it, with one tone and
// with two. The device currents come from the modified Bessel functions of the first kind, an
// independent route to the transforms the evaluation samples through.
#include "engine/hb/testing/synthetic_devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/eval_stage.h"

namespace qjeng {
namespace {

using C = std::complex<double>;

class SyntheticBenchTest : public ::testing::Test {
protected:
  void SetUp() override { ctrlClearValues(); }
  void TearDown() override { ctrlClearValues(); }

  // One full evaluation (linear part recomputed, every device) of the named bench.
  int32_t Evaluate(std::string_view name, bool exact) {
    bench_ = *testing::FindSyntheticBench(name);
    return testing::EvaluateSyntheticBench(bench_, services_, exact, arrays_);
  }
  // The current balance at the device port: into the linear subnetwork minus out of the device.
  static double DcResidual() { return hbLinCurrents().C0(1) - portCurrent().at(1).dc; }
  static C LineResidual(int32_t k) { return hbLinCurrents().CK(k, 1) - portCurrent().at(1).line(k); }
  double LargestCurrent() const {
    double m = std::abs(hbLinCurrents().C0(1));
    for (int32_t k = 1; k <= bench_.bench.lines; ++k)
      m = std::max(m, std::abs(hbLinCurrents().CK(k, 1)));
    return m;
  }

  testing::SyntheticBench bench_;
  testing::BenchServices services_;
  testing::SyntheticArrays arrays_;
};

TEST_F(SyntheticBenchTest, ExactStatesBalanceEveryLine) {
  for (const char *name : {"diode1t", "diode2t"}) {
    ASSERT_EQ(Evaluate(name, true), 0) << name;
    EXPECT_GE(services_.samplePlans, 1) << name;
    const double scale = LargestCurrent();
    ASSERT_GT(scale, 1e-4) << name; // the DC current is a few milliamperes
    EXPECT_LT(std::abs(DcResidual()), 1e-12 * scale) << name;
    for (int32_t k = 1; k <= bench_.bench.lines; ++k)
      EXPECT_LT(std::abs(LineResidual(k)), 1e-12 * scale) << name << " line " << k;
    EXPECT_LT(hbResid().error, 1e-12 * scale) << name;
    // From the start state (lines 0, DC 0.5 V) the error is large.
    ASSERT_EQ(Evaluate(name, false), 0) << name;
    EXPECT_GT(hbResid().error, 1e-6) << name;
  }
}

TEST_F(SyntheticBenchTest, ResidualAtAnyStateFollowsTheClosedForm) {
  constexpr double kR = 50.0, kIs = 1e-14, kVt = 0.025, kC = 1e-12;
  ASSERT_EQ(Evaluate("diode1t", true), 0);
  // v = 0.58 + |V1| cos(w t + phi): the device current at line m is 2 Is e^a I_m(b) e^{j m phi}.
  const C v1 = std::polar(0.07, 0.4);
  portState().at(1).dc = 0.58;
  portState().at(1).line(1) = v1;
  portState().at(1).line(3) = 0.0;
  int32_t status = -9;
  HbErr(arrays_.yk, arrays_.work(), runOptions(), status);
  ASSERT_EQ(status, 0);
  const double a = 0.58 / kVt, b = std::abs(v1) / kVt;
  const double scale = LargestCurrent();
  EXPECT_NEAR(DcResidual(),
              (0.58 - bench_.sourceDc) / kR + kIs * (std::exp(a) * std::cyl_bessel_i(0, b) - 1.0),
              1e-12 * scale);
  for (int32_t k = 1; k <= bench_.bench.lines; ++k) {
    const C vk = k == 1 ? v1 : C{};
    const C device = 2.0 * kIs * std::exp(a) * std::cyl_bessel_i(k, b) * std::polar(1.0, k * std::arg(v1));
    const C jwc(0.0, common::kTwoPiFifteenDigits * k * 1e8 * kC);
    const C expected = (vk - bench_.sourceLines[static_cast<size_t>(k - 1)]) / kR + device + jwc * vk;
    EXPECT_LT(std::abs(LineResidual(k) - expected), 1e-12 * scale) << "line " << k;
  }
}

TEST_F(SyntheticBenchTest, DerivativeSpectraAndTheLinearModel) {
  constexpr double kIs = 1e-14, kVt = 0.025;
  ASSERT_EQ(Evaluate("diode1t", true), 0);
  analysisFlags().DeviceDerivMode = -1;
  int32_t status = -9;
  HbErr(arrays_.yk, arrays_.work(), runOptions(), status);
  ASSERT_EQ(status, 0);
  using D = testing::SyntheticDevices;
  const double a = 0.6 / kVt, b = 0.05 / kVt;
  const double g0 = kIs / kVt * std::exp(a) * std::cyl_bessel_i(0, b);
  EXPECT_NEAR(devWave().at(D::kDeviceSlope, 0).real(), g0, 1e-12 * g0);
  EXPECT_NEAR(std::abs(devWave().at(D::kDeviceSlope, 2)),
              g0 * std::cyl_bessel_i(2, b) / std::cyl_bessel_i(0, b), 1e-12 * g0);
  EXPECT_EQ(devWave().at(D::kNetworkIdentity, 0), C(1.0, 0.0));
  EXPECT_EQ(devWave().at(D::kNetworkSlope, 0), C{});
  EXPECT_EQ(devWave().at(D::kDeviceCharge, 0), C(1e-12, 0.0));

  // i = G v + C dv/dt gives G V_k + j w_k C V_k at every line, nothing else.
  const testing::SyntheticDevices linear({{testing::SyntheticModel::kLinear, 0.0, 1.0, 2e-12, 0.01}});
  linear.Install(services_);
  portAux().at(1).dc = 0.3;
  portAux().at(1).line(2) = C(0.1, -0.2);
  linear.Evaluate(1, status);
  ASSERT_EQ(status, 0);
  EXPECT_NEAR(portCurrent().at(1).dc, -0.003, 1e-15);
  const C expected = -(0.01 + C(0.0, common::kTwoPiFifteenDigits * 2e8 * 2e-12)) * C(0.1, -0.2);
  EXPECT_LT(std::abs(portCurrent().at(1).line(2) - expected), 1e-15);
  EXPECT_LT(std::abs(portCurrent().at(1).line(5)), 1e-15);
}

TEST_F(SyntheticBenchTest, SingleRebuildEndsTheEvaluationAfterThePlans) {
  ASSERT_EQ(Evaluate("diode1t", false), 0);
  const double start = hbResid().error;
  const int32_t plans = services_.samplePlans;
  services_.evaluated.clear();
  hbEvalState().newPass = false; // past the pass's first evaluation
  hbEvalState().singleRebuild = 1;
  portState().at(1).dc = bench_.exactDc; // a state the next full evaluation will show
  int32_t status = -9;
  HbErr(arrays_.yk, arrays_.work(), runOptions(), status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(services_.samplePlans, plans + 1);
  EXPECT_TRUE(services_.evaluated.empty());
  EXPECT_EQ(hbResid().error, start); // nothing evaluated
  EXPECT_EQ(hbEvalState().singleRebuild, 0);
  HbErr(arrays_.yk, arrays_.work(), runOptions(), status); // plans built: no second rebuild
  EXPECT_EQ(status, 0);
  EXPECT_EQ(services_.samplePlans, plans + 1);
  EXPECT_EQ(services_.evaluated, std::vector<int32_t>{1});
  EXPECT_NE(hbResid().error, start);
}

} // namespace
} // namespace qjeng
