// Test support for device evaluators: a one-tone plan, a waveform source that sets each port's
// samples of x, dx/dt, d2x/dt2 and delayed x independently, the per-sample check of derivative
// columns by central differences, and the conversion check of derivative arrays against the change
// of the output spectra after a small change of one line of one state.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/devices/contract/one_tone_plan.h"
#include "engine/devices/contract/port_waves.h"

namespace qjeng::devtest {

using Cplx = std::complex<double>;

// The one-tone plan of H lines at freq with n the smallest power of two of at least 4H + 2 samples
// and a grid half-width of 2H; the samples count.
inline int32_t OneTone(double freq, int32_t H) {
  const int32_t n = OneToneSamples(H);
  return PlanOneTone(freq, H, n) ? n : 0;
}
inline int32_t Samples() { return std::max(common::spectrumPlan().N, 1); }

// What a sample source holds per port: the four input waveforms.
enum class WaveKind { kX, kDx, kD2x, kDelayed };
inline constexpr int32_t kWaveKinds = 4;

// Serves set samples in place of the port states; unset ports leave w alone. Installed while alive.
class SampleSource final : public PortWaveSource {
public:
  SampleSource() { SetPortWaveSource(this); }
  ~SampleSource() override { SetPortWaveSource(nullptr); }
  SampleSource(const SampleSource &) = delete;
  SampleSource &operator=(const SampleSource &) = delete;

  std::vector<double> &wave(int32_t p, WaveKind kind) {
    return waves_[static_cast<size_t>(p - 1)][static_cast<size_t>(kind)];
  }
  void GetPortV(int32_t p, std::span<double> w) override { Serve(p, WaveKind::kX, w); }
  void GetPortdVdt(int32_t p, std::span<double> w) override { Serve(p, WaveKind::kDx, w); }
  void GetPortd2Vdt2(int32_t p, std::span<double> w) override { Serve(p, WaveKind::kD2x, w); }
  void GetPortVDly(int32_t p, std::span<double> w) override { Serve(p, WaveKind::kDelayed, w); }
  void GetDevTdV(std::span<double>, std::span<const Cplx>) override {}

private:
  void Serve(int32_t p, WaveKind kind, std::span<double> w) {
    if (!IsNlPort(p))
      return;
    const std::vector<double> &v = wave(p, kind);
    if (!v.empty() && w.size() >= v.size())
      std::copy(v.begin(), v.end(), w.begin());
  }
  std::array<std::array<std::vector<double>, kWaveKinds>, kMaxNlPorts> waves_;
};

// Column c (from 0) of a column array of n samples.
inline std::span<double> Column(std::vector<double> &a, int32_t c) {
  const auto n = static_cast<size_t>(Samples());
  return std::span<double>(a).subspan(static_cast<size_t>(c) * n, n);
}

// An evaluator as the kit drives it: W1 and W2 as column arrays of n samples.
using KitEvaluator = std::function<void(std::vector<double> &W1, std::vector<double> &W2)>;

// The largest difference, over the samples, between derivative column w2Column and the central
// difference of output column w1Column after the input (port, kind) moves by +-h at every sample
// (each sample's output depends on its own inputs only).
inline double PerSampleFd(SampleSource &source, const KitEvaluator &evaluate, int32_t w1Column,
                          int32_t w2Column, int32_t port, WaveKind kind, double h, int32_t c1, int32_t c2) {
  const auto n = static_cast<size_t>(Samples());
  std::vector<double> W1(static_cast<size_t>(c1) * n), W2(static_cast<size_t>(c2) * n);
  evaluate(W1, W2);
  const std::vector<double> analytic(Column(W2, w2Column).begin(), Column(W2, w2Column).end());
  std::vector<double> &in = source.wave(port, kind);
  const std::vector<double> saved = in;
  std::array<std::vector<double>, 2> out;
  for (int32_t side = 0; side < 2; ++side) {
    in = saved;
    for (double &x : in)
      x += side == 0 ? h : -h;
    std::fill(W1.begin(), W1.end(), 0.0);
    evaluate(W1, W2);
    out[static_cast<size_t>(side)].assign(Column(W1, w1Column).begin(), Column(W1, w1Column).end());
  }
  in = saved;
  double worst = 0.0;
  for (size_t i = 0; i < n; ++i)
    worst = std::max(worst, std::abs((out[0][i] - out[1][i]) / (2.0 * h) - analytic[i]));
  return worst;
}

// The derivative arrays of one state's inputs (kNoDevWave where the output does not depend on it).
struct StateArrays {
  int32_t x = kNoDevWave;
  int32_t dx = kNoDevWave;
  int32_t d2x = kNoDevWave;
  int32_t delayed = kNoDevWave;
  double tau = 0.0;
};

// The change of the output spectrum (DC and lines 1..H, as the evaluation computes it into the
// device) after line k of port p's state moves by +-delta (central difference over 2 delta), against
// the prediction of the arrays that one evaluation at the unmoved state left: output line m changes
// by A(m - k) u + A(m + k) conj(u) (DC: half of that), u being delta times 1, j omega_k, -omega_k^2
// or exp(-j omega_k tau) for the arrays of x, x', x'' and the delayed x. The largest difference
// relative to the largest predicted change.
inline double ConversionCheck(const std::function<void()> &evaluate,
                              const std::function<PortSpectrum()> &output, int32_t p, int32_t k, Cplx delta,
                              const StateArrays &arrays) {
  const int32_t H = common::spectrumPlan().H;
  evaluate();
  const double omega = LineAngularFrequency(k);
  struct Term {
    int32_t array;
    Cplx factor;
  };
  const Term terms[] = {{arrays.x, 1.0},
                        {arrays.dx, Cplx(0.0, omega)},
                        {arrays.d2x, -omega * omega},
                        {arrays.delayed, std::polar(1.0, -omega * arrays.tau)}};
  std::vector<Cplx> predicted(static_cast<size_t>(H) + 1);
  for (const Term &t : terms) {
    if (t.array == kNoDevWave)
      continue;
    const Cplx u = delta * t.factor;
    for (int32_t m = 0; m <= H; ++m) {
      const Cplx change = devWave().at(t.array, m - k) * u + devWave().at(t.array, m + k) * std::conj(u);
      predicted[static_cast<size_t>(m)] += m == 0 ? 0.5 * change : change;
    }
  }
  PortSpectrum &state = portState().at(p);
  const Cplx saved = state.line(k);
  std::array<PortSpectrum, 2> out;
  for (int32_t side = 0; side < 2; ++side) {
    state.line(k) = saved + (side == 0 ? delta : -delta);
    evaluate();
    out[static_cast<size_t>(side)] = output();
  }
  state.line(k) = saved;
  double worst = 0.0, scale = 0.0;
  for (int32_t m = 0; m <= H; ++m) {
    const Cplx seen = m == 0 ? Cplx(out[0].dc - out[1].dc) : out[0].line(m) - out[1].line(m);
    worst = std::max(worst, std::abs(seen / 2.0 - predicted[static_cast<size_t>(m)]));
    scale = std::max(scale, std::abs(predicted[static_cast<size_t>(m)]));
  }
  return scale > 0.0 ? worst / scale : worst;
}

// The conversion check of a two-port FET whose gate control is delayed by tau: each of its outputs
// (the gate port's voltage, the gate and drain currents into the device) against both port
// voltages at lines 1 and 2, after `evaluate` has run the device; `label` names the device in a
// failure.
inline void FetConversionChecks(const std::function<void()> &evaluate, double tau, const std::string &label) {
  using Out = DerivOutput;
  using In = DerivInput;
  for (int32_t out = 0; out < 3; ++out) {
    auto computed = [out] {
      if (out == 0)
        return portAux().at(1);
      PortSpectrum q = portCurrent().at(out);
      q.dc = -q.dc;
      for (Cplx &l : q.lines)
        l = -l;
      return q;
    };
    const Out o = out == 0 ? Out::kR1 : out == 1 ? Out::kI1 : Out::kI2;
    for (int32_t in = 1; in <= 2; ++in) {
      StateArrays arrays;
      arrays.x = DevWaveNumber(o, in == 1 ? In::kV1 : In::kV2);
      arrays.dx = DevWaveNumber(o, in == 1 ? In::kV1Dot : In::kV2Dot);
      arrays.d2x = DevWaveNumber(o, in == 1 ? In::kV1Dot2 : In::kV2Dot2);
      if (o == Out::kI2 && in == 1) {
        arrays.delayed = DevWaveNumber(o, In::kV1Delayed);
        arrays.tau = tau;
      }
      for (int32_t k = 1; k <= 2; ++k)
        EXPECT_LT(ConversionCheck(evaluate, computed, in, k, Cplx(1e-6, 1e-6), arrays), 1e-4)
            << label << " output " << out << " input " << in << " line " << k;
    }
  }
}

} // namespace qjeng::devtest
