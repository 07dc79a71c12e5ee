// Synthetic one-state devices for the harmonic-balance benches, and two manufactured diode circuits
// whose exact solution is known in closed form.
//
// A synthetic device has one port whose state is the port voltage. Its current is evaluated on the
// sampling plan through the harmonic-balance transforms and stored, as every device stores it, as
// the current out of the device; in derivative mode its derivative spectra hold the identity of
// the network side at DC, di/dv and di/d(dv/dt). Models:
//   expdiode  i = Is (exp(v / Vt) - 1) + C dv/dt
//   linear    i = G v + C dv/dt
//
// The manufactured benches put an expdiode (Vt 25 mV, Is 1e-14 A, C 1 pF) on device port 1 and a
// 50-ohm resistor from it to a voltage-source port, and choose the source so that a given port
// voltage solves the circuit exactly (a = V0/Vt, b = V1/Vt, I_m the modified Bessel functions):
//   diode1t  f1 = 100 MHz, 8 lines, v = 0.6 + 0.05 cos w1 t
//   diode2t  tones 100 and 110 MHz, the mixing products of order 3,
//            v = 0.6 + 0.03 cos w1 t + 0.03 cos w2 t
// exp(a + b cos x) = e^a (I_0(b) + 2 sum I_m(b) cos m x), so the device current at line (m, n) is
// 2 Is e^a I_|m|(b1) I_|n|(b2) and Is (e^a I_0(b1) I_0(b2) - 1) at DC; the source at each line is
// the line voltage plus R times the device current there.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/numeric/constants.h"
#include "common/numeric/hb_fft.h"
#include "common/numeric/hb_words.h"
#include "engine/core/dev_spectra.h"
#include "engine/core/devwave_slots.h"
#include "engine/core/hb_blocks.h"
#include "engine/core/hb_outputs.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/testing/bench_services.h"
#include "engine/hb/testing/benches.h"

namespace qjeng::testing {

struct SyntheticModel {
  enum Kind : int32_t { kExpDiode, kLinear };
  Kind kind = kExpDiode;
  double Is = 1e-14; // amperes
  double Vt = 0.025; // volts
  double C = 1e-12;  // farads
  double G = 0.0;    // siemens (linear)

  double Current(double v) const { return kind == kExpDiode ? Is * std::expm1(v / Vt) : G * v; }
  double Slope(double v) const { return kind == kExpDiode ? Is / Vt * std::exp(v / Vt) : G; }
};

// The family the benches give a synthetic device: one port whose state is its voltage.
inline constexpr int32_t kSyntheticFamily = 13;

// The device models of a bench, one per device in device order.
class SyntheticDevices {
public:
  SyntheticDevices() = default;
  explicit SyntheticDevices(std::vector<SyntheticModel> models) : models_(std::move(models)) {}

  // Evaluates device d (1-based) at the port voltages the evaluation handed over (portAux).
  void Evaluate(int32_t d, int32_t &status) const {
    status = 0;
    if (d < 1 || d > static_cast<int32_t>(models_.size())) {
      status = -1;
      return;
    }
    const SyntheticModel &m = models_[static_cast<size_t>(d - 1)];
    const NlDevTab &devices = nlDevTab();
    if (d > static_cast<int32_t>(devices.ports.size())) {
      status = -1;
      return;
    }
    const int32_t p = devices.ports[static_cast<size_t>(d - 1)].volt[0];
    const int32_t q = devices.ports[static_cast<size_t>(d - 1)].curr[0];
    if (!IsNlPort(p) || !IsNlPort(q)) {
      status = -1;
      return;
    }
    const common::SpectrumPlan &plan = common::spectrumPlan();
    const int32_t H = std::min(plan.H, kPortLines);
    const PortSpectrum &v = portAux().at(p);
    std::vector<double> wave(static_cast<size_t>(plan.N) + 2, 0.0);
    common::SpecToWave(wave, v.dc,
                       std::span<const std::complex<double>>(v.lines.data(), static_cast<size_t>(H)));
    std::vector<double> iw(wave.size(), 0.0), gw(wave.size(), 0.0);
    for (int32_t s = 0; s < plan.N; ++s) {
      iw[static_cast<size_t>(s)] = m.Current(wave[static_cast<size_t>(s)]);
      gw[static_cast<size_t>(s)] = m.Slope(wave[static_cast<size_t>(s)]);
    }
    PortSpectrum &out = portCurrent().at(q);
    std::vector<std::complex<double>> lines(static_cast<size_t>(H));
    double dc = 0.0;
    common::WaveToSpec(iw, dc, lines);
    out.dc = -dc;
    for (int32_t k = 1; k <= H; ++k) {
      const double w = common::kTwoPiFifteenDigits * hbSpectrum().LineFreq[static_cast<size_t>(k)];
      out.line(k) = -(lines[static_cast<size_t>(k - 1)] + std::complex<double>(0.0, w * m.C) * v.line(k));
    }
    if (!IsOn(analysisFlags().DeviceDerivMode))
      return;
    DevWave &dw = devWave();
    for (const int32_t s : {kNetworkIdentity, kNetworkSlope, kDeviceSlope, kDeviceCharge})
      ClearDevWave(s, kDevWaveHalf);
    dw.at(kNetworkIdentity, 0) = 1.0;
    dw.at(kDeviceCharge, 0) = m.C;
    common::TwoSidedSpectrum g{};
    common::WaveToSpec2(gw, g);
    for (int32_t j = -plan.G; j <= plan.G; ++j)
      dw.at(kDeviceSlope, j) = g[static_cast<size_t>(common::kTwoSidedCentre + j)];
  }

  // Makes the bench services evaluate these devices.
  void Install(BenchServices &services) const {
    services.devices = [this](int32_t d, std::span<double>, std::span<double>, int32_t &status) {
      Evaluate(d, status);
    };
  }

  static constexpr int32_t kNetworkIdentity = DevWaveNumber(DerivOutput::kR1, DerivInput::kV1); // 34
  static constexpr int32_t kNetworkSlope = DevWaveNumber(DerivOutput::kR1, DerivInput::kV1Dot); // 35
  static constexpr int32_t kDeviceSlope = DevWaveNumber(DerivOutput::kI1, DerivInput::kV1);     // 36
  static constexpr int32_t kDeviceCharge = DevWaveNumber(DerivOutput::kI1, DerivInput::kV1Dot); // 40

private:
  std::vector<SyntheticModel> models_;
};

// A bench of synthetic devices: the network, its models and, for the manufactured benches, the
// exact port voltage (DC and lines) and the sources that make it the solution.
struct SyntheticBench {
  HbBench bench;
  SyntheticDevices devices;
  int32_t tones = 1;
  double f2 = 0.0;                               // hertz, the second tone
  std::vector<std::array<int32_t, 2>> products;  // (k1, k2) of each line
  double exactDc = 0.0;                          // the device port's exact voltage
  std::vector<std::complex<double>> exactLines;  // lines 1..H
  double sourceDc = 0.0;                         // E0
  std::vector<std::complex<double>> sourceLines; // E1..EH
};

// The sampling plan of a synthetic bench: 64 samples for one tone, 32 x 32 for two, which keeps
// the aliasing of these exponentials far below 1e-20 of their lines.
inline void SyntheticSamplePlan(const SyntheticBench &b, int32_t &status) {
  common::SpectrumPlan &plan = common::spectrumPlan();
  plan = common::SpectrumPlan{};
  plan.T = b.tones;
  plan.H = b.bench.lines;
  plan.G = b.bench.lines;
  if (b.tones == 1) {
    plan.N = plan.N1 = 64;
  } else {
    plan.N1 = plan.N2 = 32;
    plan.N = plan.N1 * plan.N2;
  }
  for (int32_t j = 1; j <= plan.H; ++j) {
    const std::array<int32_t, 2> &k = b.products[static_cast<size_t>(j - 1)];
    plan.harmonic[static_cast<size_t>(j)] = b.tones == 1 ? k[0] : 0;
    plan.mix[static_cast<size_t>(j)] = {k[0], k[1], 0};
  }
  status = 0;
  common::HbFftPlan(status);
}

inline std::vector<SyntheticBench> SyntheticBenches() {
  constexpr double kR = 50.0, kIs = 1e-14, kVt = 0.025, kC = 1e-12, kV0 = 0.6;
  const double w0 = common::kTwoPiFifteenDigits;
  auto make = [&](std::string_view name, double f1, double f2, double v1, double v2,
                  std::vector<std::array<int32_t, 2>> products) {
    SyntheticBench s;
    const int32_t lines = static_cast<int32_t>(products.size());
    s.bench = HbBench{name,
                      1,
                      {kVoltageSourcePort},
                      f1,
                      lines,
                      FakePortNetwork(2, {{Branch::kR, 1, 2, kR}}),
                      {kSyntheticFamily}};
    s.devices = SyntheticDevices({SyntheticModel{SyntheticModel::kExpDiode, kIs, kVt, kC, 0.0}});
    s.tones = f2 > 0.0 ? 2 : 1;
    s.f2 = f2;
    s.products = products;
    const double a = kV0 / kVt, b1 = v1 / kVt, b2 = v2 / kVt;
    auto bessel = [](int32_t m, double b) {
      return b == 0.0 ? (m == 0 ? 1.0 : 0.0) : std::cyl_bessel_i(std::abs(m), b);
    };
    s.exactDc = kV0;
    s.sourceDc = kV0 + kR * kIs * (std::exp(a) * bessel(0, b1) * bessel(0, b2) - 1.0);
    for (const std::array<int32_t, 2> &k : products) {
      std::complex<double> v = 0.0;
      if (k[0] == 1 && k[1] == 0)
        v = v1;
      if (k[0] == 0 && k[1] == 1)
        v = v2;
      const double f = k[0] * f1 + k[1] * f2;
      const std::complex<double> i = 2.0 * kIs * std::exp(a) * bessel(k[0], b1) * bessel(k[1], b2) +
                                     std::complex<double>(0.0, w0 * f * kC) * v;
      s.exactLines.push_back(v);
      s.sourceLines.push_back(v + kR * i);
    }
    return s;
  };
  std::vector<SyntheticBench> all;
  all.push_back(
      make("diode1t", 1e8, 0.0, 0.05, 0.0, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}}));
  // The two-tone products of order 3 at positive frequencies.
  all.push_back(make(
      "diode2t", 1e8, 1.1e8, 0.03, 0.03,
      {{1, 0}, {0, 1}, {-1, 1}, {2, 0}, {1, 1}, {0, 2}, {2, -1}, {-1, 2}, {3, 0}, {2, 1}, {1, 2}, {0, 3}}));
  return all;
}

inline std::optional<SyntheticBench> FindSyntheticBench(std::string_view name) {
  for (SyntheticBench &b : SyntheticBenches())
    if (b.bench.name == name)
      return std::move(b);
  return std::nullopt;
}

// Puts the bench's solver state in place (ApplyBench plus its spectrum, its sources and either its
// exact state or the start state: every line 0, DC 0.5 V) and makes the services evaluate its
// devices on its sampling plan.
inline void ApplySyntheticBench(const SyntheticBench &b, BenchServices &services, bool exact) {
  ApplyBench(b.bench);
  HbSpectrum &sp = hbSpectrum();
  for (int32_t k = 1; k <= b.bench.lines; ++k) {
    const std::array<int32_t, 2> &p = b.products[static_cast<size_t>(k - 1)];
    sp.harmonics[static_cast<size_t>(k)] = {p[0], p[1], 0};
    sp.LineFreq[static_cast<size_t>(k)] = p[0] * b.bench.f1 + p[1] * b.f2;
  }
  hbCtl().tones = b.tones;
  hbCtl().IMD = b.tones == 1 ? 10 : 21;
  hbState().toneFreq[1] = b.f2;
  hbResid().ErrNormDiv = std::sqrt(static_cast<double>(hbDims().states * (b.bench.lines + 1)));
  portState() = PortSpectrumSet{};
  portCurrent() = PortSpectrumSet{};
  portAux() = PortSpectrumSet{};
  PortSpectrum &v = portState().at(1);
  v.dc = exact ? b.exactDc : 0.5;
  for (int32_t k = 1; k <= b.bench.lines; ++k)
    v.line(k) = exact ? b.exactLines[static_cast<size_t>(k - 1)] : std::complex<double>{};
  biasSourceTable() = BiasSourceTable{};
  biasSourceTable().count = 1;
  biasSourceTable().port[0] = 1;
  hbPorts()[0].dc = b.sourceDc;
  rfSourceValues() = RfSourceValues{};
  for (int32_t k = 1; k <= b.bench.lines; ++k)
    rfSourceValues().sources.push_back({1, k, b.sourceLines[static_cast<size_t>(k - 1)], 0.0});
  nlDevTab().ports[0].volt[0] = 1;
  nlDevTab().ports[0].curr[0] = 1;
  b.devices.Install(services);
  services.samplePlan = [&b](int32_t &status) { SyntheticSamplePlan(b, status); };
}

// The caller-owned arrays of one evaluation of a synthetic bench.
struct SyntheticArrays {
  std::vector<double> y0, y0Slots, dw1, dw2;
  std::vector<std::complex<double>> yk, ykn, ykSlots;
  std::vector<int32_t> iw = std::vector<int32_t>(kRows * kColumns, 0);
  static constexpr int32_t kRows = 64, kColumns = 16;
  HbEvalWork work() { return HbEvalWork{iw, kRows}; }
};

// One full evaluation of the bench (linear subnetwork recomputed, every device) at its exact or
// start state; the evaluation's status.
inline int32_t EvaluateSyntheticBench(const SyntheticBench &b, BenchServices &services, bool exact,
                                      SyntheticArrays &a) {
  services.SetNetwork(const_cast<FakePortNetwork *>(&b.bench.network));
  ApplySyntheticBench(b, services, exact);
  evalStageCode() = EvalStageCode{};
  evalStageCode().linear = 0;
  evalStageCode().device = -1;
  const size_t n = static_cast<size_t>(b.bench.ports()), lines = static_cast<size_t>(b.bench.lines);
  a.y0.assign(n * n, 0.0);
  a.yk.assign(n * n * lines, {});
  a.ykn.assign(lines, {});
  int32_t status = -9;
  HbErrLin(a.y0, a.yk, a.ykn, a.y0Slots, a.ykSlots, a.work(), a.dw2, a.dw1, status);
  return status;
}

} // namespace qjeng::testing
