// The evaluator test kit proves itself on a device of known equations:
// i = g x + C dx/dt + a x^3 + b x(t - tau), one port.
#include "engine/devices/testing/dev_testkit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/devices/contract/dev_outputs.h"

namespace qjeng {
namespace {

using devtest::Column;
using devtest::Cplx;
using devtest::SampleSource;
using devtest::WaveKind;

constexpr int32_t kPort = 1;
constexpr double kFreq = 1e9;
constexpr double kTau = 0.1e-9;
// W1: x, x', x(t - tau), i; W2: di/dx, di/dx', di/dx(t - tau).
constexpr int32_t kW1Columns = 4, kW2Columns = 3;
constexpr int32_t kColX = 0, kColDx = 1, kColDelayed = 2, kColI = 3;
// Run fills these arrays and the conversion check finds them by number, so both must name the same
// ones.
constexpr int32_t kArrayX = 36, kArrayDx = 40, kArrayDelayed = 44;

struct TestDevice {
  double g = 0.02, C = 1e-12, a = 0.3, b = 0.05;

  // The three input columns must be filled before the loop reads them. After that each sample
  // stands on its own: with the default values, x = 1, dx = 0 and xd = 1 give i = 0.02 + 0.3 +
  // 0.05 = 0.37 and di/dx = 0.02 + 0.9 = 0.92.
  void Evaluate(std::vector<double> &W1, std::vector<double> &W2) const {
    GetPortV(kPort, Column(W1, kColX));
    GetPortdVdt(kPort, Column(W1, kColDx));
    GetPortVDly(kPort, Column(W1, kColDelayed));
    const std::span<double> x = Column(W1, kColX), dx = Column(W1, kColDx), xd = Column(W1, kColDelayed),
                            i = Column(W1, kColI), gx = Column(W2, 0), gdx = Column(W2, 1),
                            gxd = Column(W2, 2);
    for (size_t s = 0; s < x.size(); ++s) {
      i[s] = g * x[s] + C * dx[s] + a * x[s] * x[s] * x[s] + b * xd[s];
      gx[s] = g + 3.0 * a * x[s] * x[s];
      gdx[s] = C;
      gxd[s] = b;
    }
  }
  // The whole evaluation as the contract has it: arrays, current spectrum, sign turned.
  void Run() const {
    const auto n = static_cast<size_t>(devtest::Samples());
    std::vector<double> W1(kW1Columns * n), W2(kW2Columns * n);
    Evaluate(W1, W2);
    ColumnToArray(Column(W2, 0), kArrayX);
    // With C zero the column is zero in every sample, so the array is cleared without a transform.
    // It must still be written, or it would keep the values of an earlier run.
    if (C == 0.0)
      ZeroDeriv(kArrayDx);
    else
      ColumnToArray(Column(W2, 1), kArrayDx);
    ColumnToArray(Column(W2, 2), kArrayDelayed);
    ColumnToSpectra(Column(W1, kColI), portCurrent().at(kPort));
    NegateCurrent(kPort);
  }
};

class DevTestKit : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(devtest::OneTone(kFreq, 3), 16);
    PortSpectrum &x = portState().at(kPort);
    x.dc = 0.4;
    x.line(1) = {0.3, -0.2};
    x.line(2) = {0.05, 0.1};
    x.line(3) = {-0.02, 0.01};
    // Without the flag GetPortVDly leaves its column unwritten and the b term would drop out of
    // the current.
    portWaveControl().portDelay(kPort) = {kTau, true};
  }
  void TearDown() override {
    ResetDevSpectra();
    common::spectrumPlan() = common::SpectrumPlan{};
  }
  // The current as computed into the device: the stored one turned back.
  static PortSpectrum Computed() {
    PortSpectrum p = portCurrent().at(kPort);
    p.dc = -p.dc;
    for (Cplx &l : p.lines)
      l = -l;
    return p;
  }
};

TEST_F(DevTestKit, PerSampleDifferencesMatchTheDerivativeColumns) {
  SampleSource source;
  const int32_t n = devtest::Samples();
  for (int32_t kind = 0; kind < devtest::kWaveKinds; ++kind) {
    std::vector<double> &w = source.wave(kPort, static_cast<WaveKind>(kind));
    // The factor 1e9 brings C dx/dt to about 1e-3, so that it is not lost beside the other terms.
    for (int32_t s = 0; s < n; ++s)
      w.push_back(std::sin(0.7 * s + kind) * (kind == 1 ? 1e9 : 1.0));
  }
  const TestDevice dev;
  auto evaluate = [&dev](std::vector<double> &W1, std::vector<double> &W2) { dev.Evaluate(W1, W2); };
  // The step follows the size of the input: 1e-5 for waves of order one, 1e3 for the derivative of
  // order 1e9.
  EXPECT_LT(PerSampleFd(source, evaluate, kColI, 0, kPort, WaveKind::kX, 1e-5, kW1Columns, kW2Columns), 1e-7);
  EXPECT_LT(PerSampleFd(source, evaluate, kColI, 1, kPort, WaveKind::kDx, 1e3, kW1Columns, kW2Columns), 1e-7);
  EXPECT_LT(PerSampleFd(source, evaluate, kColI, 2, kPort, WaveKind::kDelayed, 1e-5, kW1Columns, kW2Columns),
            1e-7);
  // The kit sees a wrong column.
  EXPECT_GT(PerSampleFd(source, evaluate, kColI, 2, kPort, WaveKind::kX, 1e-5, kW1Columns, kW2Columns), 1e-3);
}

TEST_F(DevTestKit, ConversionMatchesTheArrays) {
  const TestDevice dev;
  const devtest::StateArrays arrays{kArrayX, kArrayDx, kNoDevWave, kArrayDelayed, kTau};
  // Steps in both directions are needed because the cubic couples a line to its conjugate, which
  // one direction alone cannot separate.
  for (int32_t k = 1; k <= 3; ++k)
    for (Cplx delta : {Cplx(1e-6, 0.0), Cplx(0.0, 1e-6)})
      EXPECT_LT(devtest::ConversionCheck([&dev] { dev.Run(); }, Computed, kPort, k, delta, arrays), 1e-6)
          << "line " << k << " delta " << delta;
  // Leaving the delayed array out is seen.
  const devtest::StateArrays missing{kArrayX, kArrayDx, kNoDevWave, kNoDevWave, kTau};
  EXPECT_GT(devtest::ConversionCheck([&dev] { dev.Run(); }, Computed, kPort, 1, Cplx(1e-6, 0.0), missing),
            1e-3);
}

TEST_F(DevTestKit, StoredCurrentIsTheNegatedComputedOne) {
  TestDevice dev;
  dev.a = 0.0;
  dev.Run();
  const PortSpectrum &x = portState().at(kPort);
  const PortSpectrum &i = portCurrent().at(kPort);
  EXPECT_NEAR(i.dc, -(dev.g + dev.b) * x.dc, 1e-14);
  const double w = common::kTwoPi * kFreq;
  const Cplx y1 = dev.g + Cplx(0.0, w * dev.C) + dev.b * std::polar(1.0, -w * kTau);
  EXPECT_NEAR(std::abs(i.line(1) + y1 * x.line(1)), 0.0, 1e-12);
}

TEST_F(DevTestKit, PureCapacitor) {
  TestDevice dev;
  dev.g = dev.a = dev.b = 0.0;
  dev.C = 2e-12;
  dev.Run();
  const PortSpectrum p = Computed();
  EXPECT_NEAR(p.dc, 0.0, 1e-15);
  const Cplx want = Cplx(0.0, common::kTwoPi * kFreq * dev.C) * portState().at(kPort).line(1);
  EXPECT_NEAR(std::abs(p.line(1) - want), 0.0, 1e-12 * std::abs(want));
}

} // namespace
} // namespace qjeng
