// The tone-frequency derivatives of the devices: the harmonic index of the unknown tone, the
// closed form of a diode's charge current (d/dw1 of j w_k C V_k is j k C V_k), and the change of a
// two- and a three-state device's outputs when the tone frequency moves with their states held.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/dev_eval.h"
#include "engine/hb/solver/jacobian/freq_derivs.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/unknown_vector.h"
#include "engine/hb/testing/analytic_columns.h"
#include "engine/hb/testing/synthetic_devices.h"

namespace qjeng {
namespace {

using C = std::complex<double>;

class FreqDerivsTest : public ::testing::Test {
protected:
  void TearDown() override { testing::ResetColumnBenchState(); }
  testing::ColumnBench &Bench(const std::string &name) {
    bench_.emplace(*testing::FindSyntheticBench(name));
    EXPECT_EQ(bench_->Prepare(0.0, 0), 0) << name;
    return *bench_;
  }
  std::optional<testing::ColumnBench> bench_;
};

TEST_F(FreqDerivsTest, ToneHarmonicFollowsTheSweptTone) {
  hbSpectrum().harmonics[4] = {2, 3, 5};
  EXPECT_EQ(ToneHarmonic(4), C(0.0, 2.0));
  SetFlag(analysisFlags().SWTCON, true);
  switchedContinuation().sweptKind = kSweptFrequency;
  struct Case {
    int32_t tone;
    double n;
  };
  for (const Case c : {Case{1, 2.0}, Case{2, 3.0}, Case{5, 5.0}}) {
    switchedContinuation().index = c.tone;
    EXPECT_EQ(ToneHarmonic(4), C(0.0, c.n)) << c.tone;
  }
  switchedContinuation().sweptKind = kSweptSource;
  EXPECT_EQ(ToneHarmonic(4), C(0.0, 2.0));
  hbSpectrum().harmonics[4] = {0, 1, 0};
  switchedContinuation() = SwitchedContinuation{};
  EXPECT_EQ(ToneHarmonic(4), C(0.0, 0.0)); // a pure tone-2 line does not move with tone 1
}

TEST_F(FreqDerivsTest, DiodeChargeCurrentMovesAsJKCV) {
  Bench("diode1t"); // its only device was evaluated last in derivative mode
  DevFreqDerivArrays out;
  Dev1FreqDeriv(1, 1, out);
  for (int32_t k = 1; k <= 8; ++k) {
    const C expected = C(0.0, k * 1e-12) * portState().at(1).line(k);
    EXPECT_NEAR(std::abs(out.devLine(1, k) - expected), 0.0, 1e-9 * 1e-12 * 0.05) << k;
    EXPECT_EQ(out.netLine(1, k), C(0.0, 0.0)) << k;
  }
  EXPECT_NEAR(out.devDc(1), 0.0, 1e-25);
  // Without charge content every entry is zero.
  ClearDevWave(testing::SyntheticDevices::kDeviceCharge, kDevWaveHalf);
  Dev1FreqDeriv(1, 1, out);
  for (int32_t k = 1; k <= 8; ++k)
    EXPECT_EQ(out.devLine(1, k), C(0.0, 0.0)) << k;
}

// Moves tone 1 by a factor (1 + r) with the states held and evaluates device d: its network-side
// and device-side spectra (current into the device) at ports first..first + P - 1.
struct Outputs {
  std::vector<PortSpectrum> net, dev;
};
Outputs EvaluateAt(int32_t d, int32_t first, int32_t P, double r, const HbSpectrum &base) {
  HbSpectrum &sp = hbSpectrum();
  for (int32_t k = 1; k <= sp.lines; ++k)
    sp.LineFreq[static_cast<size_t>(k)] = base.LineFreq[static_cast<size_t>(k)] * (1.0 + r);
  hbState().toneFreq[0] = base.LineFreq[1] * (1.0 + r);
  int32_t status = -1;
  EvDev(d, {}, {}, status);
  EXPECT_EQ(status, 0);
  Outputs o;
  for (int32_t p = first; p < first + P; ++p) {
    o.net.push_back(portAux().at(p));
    PortSpectrum i = portCurrent().at(p);
    i.dc = -i.dc;
    for (C &v : i.lines)
      v = -v;
    o.dev.push_back(i);
  }
  return o;
}

TEST_F(FreqDerivsTest, MultiStateDevicesEqualTheChangeOfTheirOutputs) {
  Bench("mixed3"); // device 2: ports 2, 3 (port 2 delayed); device 3: ports 4..6 (port 4 delayed)
  const HbSpectrum base = hbSpectrum();
  const double f1 = base.LineFreq[1], r = 1e-6;
  for (const int32_t d : {2, 3}) {
    const int32_t first = DeviceFirstPort(d), P = DeviceEntryCount(d);
    const double tau = portWaveControl().portDelay(first).tau;
    SetFlag(analysisFlags().DeviceDerivMode, true);
    EvaluateAt(d, first, P, 0.0, base);
    SetFlag(analysisFlags().DeviceDerivMode, false);
    DevFreqDerivArrays out;
    if (P == 2)
      Dev2FreqDeriv(first, first + 1, first, first + 1, tau, out);
    else
      Dev3FreqDeriv(first, first + 1, first + 2, first, first + 1, first + 2, tau, out);
    const Outputs plus = EvaluateAt(d, first, P, r, base), minus = EvaluateAt(d, first, P, -r, base);
    hbSpectrum() = base;
    hbState().toneFreq[0] = f1;
    const double dw = 2.0 * r * f1 * common::kTwoPiFifteenDigits;
    for (int32_t i = 0; i < P; ++i) {
      const int32_t p = first + i;
      const PortSpectrum &dp = plus.dev[static_cast<size_t>(i)], &dm = minus.dev[static_cast<size_t>(i)];
      double scale = std::abs(dp.dc - dm.dc) / dw;
      for (int32_t k = 1; k <= 4; ++k)
        scale = std::max(scale, std::abs(dp.line(k) - dm.line(k)) / dw);
      ASSERT_GT(scale, 0.0) << d;
      EXPECT_NEAR(out.devDc(p), (dp.dc - dm.dc) / dw, 1e-5 * scale) << d << " port " << p;
      for (int32_t k = 1; k <= 4; ++k)
        EXPECT_NEAR(std::abs(out.devLine(p, k) - (dp.line(k) - dm.line(k)) / dw), 0.0, 1e-5 * scale)
            << d << " port " << p << " line " << k;
      if (i == 0) {
        const PortSpectrum &np = plus.net[0], &nm = minus.net[0];
        for (int32_t k = 1; k <= 4; ++k)
          EXPECT_NEAR(std::abs(out.netLine(p, k) - (np.line(k) - nm.line(k)) / dw), 0.0,
                      1e-5 * std::abs(np.line(k) - nm.line(k)) / dw + 1e-20)
              << d << " network side, line " << k;
      }
    }
  }
}

} // namespace
} // namespace qjeng
