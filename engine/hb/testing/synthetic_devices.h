// Synthetic one-state devices for the harmonic-balance benches, and two manufactured diode circuits
// whose exact solution is known in closed form.
//
// A synthetic device has one port whose state is the port voltage. Its current is evaluated on the
// sampling plan through the harmonic-balance transforms and stored, as every device stores it, as
// the current out of the device; in derivative mode its derivative spectra hold the identity of
// the network side at DC, di/dv and di/d(dv/dt), and line 0 of them is kept as the device's
// linear block, as the device evaluation keeps it. Models:
//   expdiode  i = Is (exp(v / Vt) - 1) + C dv/dt
//   linear    i = G v + C dv/dt
//   bilinear  one to three states x1..x3; each port's network-side voltage u_i and current into
//             the device w_i are sums of terms coefficient x a x b, a and b taken from 1, the
//             states, their first and second time derivatives and x1(t - tau) (tau the delay of
//             the device's first port); every partial derivative is written to its spectrum of
//             the slot table, every other spectrum cleared
//
// The manufactured benches put an expdiode (Vt 25 mV, Is 1e-14 A, C 1 pF) on device port 1 and a
// 50-ohm resistor from it to a voltage-source port, and choose the source so that a given port
// voltage solves the circuit exactly (a = V0/Vt, b = V1/Vt, I_m the modified Bessel functions):
//   diode1t  f1 = 100 MHz, 8 lines, v = 0.6 + 0.05 cos w1 t
//   diode2t  tones 100 and 110 MHz, the mixing products of order 3,
//            v = 0.6 + 0.03 cos w1 t + 0.03 cos w2 t
// the driven diode_drive (DriveBench below), and a bench, mixed3, of one-, two- and three-state devices from
// a given start state (MixedBench below). diode1t_plugin and diode1t_dev are diode1t with the diode as a
// plug-in model device (family 25, its spectra record made by the bench's plug-in evaluation) or as a
// user-defined device element whose user routine slot 1 holds the same diode.
// exp(a + b cos x) = e^a (I_0(b) + 2 sum I_m(b) cos m x), so the device current at line (m, n) is
// 2 Is e^a I_|m|(b1) I_|n|(b2) and Is (e^a I_0(b1) I_0(b2) - 1) at DC; the source at each line is
// the line voltage plus R times the device current there.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/numeric/constants.h"
#include "common/transform/hb_fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/run_options.h"
#include "engine/devices/dev_eval.h"
#include "engine/devices/udm_hb.h"
#include "engine/devices/usr_dev_slots.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/eval_stage.h"
#include "engine/hb/testing/bench_services.h"
#include "engine/hb/testing/benches.h"

namespace qjeng::testing {

// One term of a bilinear output: coefficient x signal a x signal b. Signal 0 is the constant 1,
// signal n >= 1 the input DerivInput(n - 1): x1..x3, their first and second derivatives, x1(t - tau).
struct SyntheticTerm {
  DerivOutput output = DerivOutput::kI1;
  double coefficient = 0.0;
  int32_t a = 0;
  int32_t b = 0;
};
inline constexpr int32_t kSignalOne = 0;
constexpr int32_t Signal(DerivInput input) { return static_cast<int32_t>(input) + 1; }

struct SyntheticModel {
  enum Kind : int32_t { kExpDiode, kLinear, kCubic };
  Kind kind = kExpDiode;
  double Is = 1e-14; // amperes
  double Vt = 0.025; // volts
  double C = 1e-12;  // farads
  double G = 0.0;    // siemens (linear)
  double C1 = 0.0;   // farads per volt: a plug-in device's dQ/dV is C + C1 v
  double G3 = 0.0;   // amperes per volt cubed (cubic)

  double Current(double v) const {
    switch (kind) {
    case kExpDiode:
      return Is * std::expm1(v / Vt);
    case kCubic:
      return G * v + G3 * v * v * v;
    default:
      return G * v;
    }
  }
  double Slope(double v) const {
    switch (kind) {
    case kExpDiode:
      return Is / Vt * std::exp(v / Vt);
    case kCubic:
      return G + 3.0 * G3 * v * v;
    default:
      return G;
    }
  }
};

// A bilinear device of 1..3 states (0: the device is a one-port model).
struct BilinearModel {
  int32_t states = 0;
  std::vector<SyntheticTerm> terms;
};

// The family the benches give a synthetic device: one port whose state is its voltage; and the
// families of the two- and three-state bilinear devices (their port and state counts).
inline constexpr int32_t kSyntheticFamily = 13;
inline constexpr int32_t kTwoStateSyntheticFamily = 2;
inline constexpr int32_t kThreeStateSyntheticFamily = 9;

// The device models of a bench, one per device in device order.
class SyntheticDevices {
public:
  SyntheticDevices() = default;
  explicit SyntheticDevices(std::vector<SyntheticModel> models, std::vector<BilinearModel> bilinear = {})
      : models_(std::move(models)), bilinear_(std::move(bilinear)) {}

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
    if (static_cast<size_t>(d - 1) < bilinear_.size() && bilinear_[static_cast<size_t>(d - 1)].states > 0) {
      EvaluateBilinear(bilinear_[static_cast<size_t>(d - 1)], devices.ports[static_cast<size_t>(d - 1)],
                       status);
      if (status == 0 && IsOn(analysisFlags().DeviceDerivMode))
        KeepLinBlock(d, FamilyOfDevice(d));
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
    KeepLinBlock(d, FamilyOfDevice(d));
  }

  // Evaluates device d as a plug-in model device: its current I(v) + dQ/dt with Q = C v + C1 v^2 / 2
  // through the transforms and, in derivative mode, its spectra record (dI/dV + j w dQ/dV and
  // dQ/dV over the product grid) into the models' spectra list.
  void EvaluatePlugin(int32_t d, int32_t &status) const {
    status = -1;
    if (d < 1 || d > static_cast<int32_t>(models_.size()) ||
        d > static_cast<int32_t>(nlDevTab().ports.size()))
      return;
    const SyntheticModel &m = models_[static_cast<size_t>(d - 1)];
    const int32_t p = nlDevTab().ports[static_cast<size_t>(d - 1)].volt[0];
    const int32_t q = nlDevTab().ports[static_cast<size_t>(d - 1)].curr[0];
    if (!IsNlPort(p) || !IsNlPort(q))
      return;
    const common::SpectrumPlan &plan = common::spectrumPlan();
    const int32_t H = std::min(plan.H, kPortLines);
    const PortSpectrum &v = portAux().at(p);
    const size_t samples = static_cast<size_t>(plan.N) + 2;
    std::vector<double> wave(samples, 0.0), iw(samples, 0.0), qw(samples, 0.0), gw(samples, 0.0),
        cw(samples, 0.0);
    common::SpecToWave(wave, v.dc,
                       std::span<const std::complex<double>>(v.lines.data(), static_cast<size_t>(H)));
    for (size_t t = 0; t < static_cast<size_t>(plan.N); ++t) {
      const double x = wave[t];
      iw[t] = m.Current(x);
      qw[t] = m.C * x + 0.5 * m.C1 * x * x;
      gw[t] = m.Slope(x);
      cw[t] = m.C + m.C1 * x;
    }
    std::vector<std::complex<double>> iLines(static_cast<size_t>(H)), qLines(static_cast<size_t>(H));
    double iDc = 0.0, qDc = 0.0;
    common::WaveToSpec(iw, iDc, iLines);
    common::WaveToSpec(qw, qDc, qLines);
    PortSpectrum &out = portCurrent().at(q);
    out.dc = -iDc;
    for (int32_t k = 1; k <= H; ++k) {
      const size_t at = static_cast<size_t>(k - 1);
      out.line(k) = -(iLines[at] + std::complex<double>(0.0, BenchServices::Omega(k)) * qLines[at]);
    }
    status = 0;
    if (!IsOn(analysisFlags().DeviceDerivMode))
      return;
    UdmSpecRec rec;
    rec.device = d;
    rec.P = 1;
    rec.L = std::clamp(plan.G, 0, common::kHbMaxGrid);
    common::TwoSidedSpectrum g{}, c{};
    common::WaveToSpec2(gw, g);
    common::WaveToSpec2(cw, c);
    UdmSpecRec::Spectrum Y(static_cast<size_t>(2 * rec.L + 1)), C(Y.size());
    for (int32_t l = -rec.L; l <= rec.L; ++l) {
      const size_t at = static_cast<size_t>(l + rec.L),
                   two = static_cast<size_t>(common::kTwoSidedCentre + l);
      const double w = l < 0 ? -LineAngularFrequency(-l) : LineAngularFrequency(l);
      C[at] = c[two];
      Y[at] = g[two] + std::complex<double>(0.0, w) * c[two];
    }
    rec.Y = {Y};
    rec.C = {C};
    UdmKeepSpecRec(std::move(rec));
  }

  // Makes the bench services evaluate these devices.
  void Install(BenchServices &services) const {
    services.devices = [this](int32_t d, std::span<double>, std::span<double>, int32_t &status) {
      Evaluate(d, status);
    };
    services.plugins = [this](int32_t d, int32_t &status) { EvaluatePlugin(d, status); };
  }

  static constexpr int32_t kNetworkIdentity = DevWaveNumber(DerivOutput::kR1, DerivInput::kV1); // 34
  static constexpr int32_t kNetworkSlope = DevWaveNumber(DerivOutput::kR1, DerivInput::kV1Dot); // 35
  static constexpr int32_t kDeviceSlope = DevWaveNumber(DerivOutput::kI1, DerivInput::kV1);     // 36
  static constexpr int32_t kDeviceCharge = DevWaveNumber(DerivOutput::kI1, DerivInput::kV1Dot); // 40

  // Model of device d (1-based; the first one outside the list).
  const SyntheticModel &model(int32_t d) const {
    return models_.at(d >= 1 && d <= static_cast<int32_t>(models_.size()) ? static_cast<size_t>(d - 1) : 0);
  }

private:
  static constexpr int32_t kSignals = kDerivInputs + 1;

  // The states are read from the solver's state (the network side of a port may differ from it).
  static void EvaluateBilinear(const BilinearModel &m, const DevPorts &ports, int32_t &status) {
    const common::SpectrumPlan &plan = common::spectrumPlan();
    const int32_t H = std::min(plan.H, kPortLines);
    const size_t samples = static_cast<size_t>(plan.N) + 2;
    const int32_t P = std::clamp(m.states, 1, 3);
    for (int32_t i = 0; i < P; ++i)
      if (!IsNlPort(ports.volt[static_cast<size_t>(i)]) || !IsNlPort(ports.curr[static_cast<size_t>(i)])) {
        status = -1;
        return;
      }
    const int32_t first = ports.volt[0];
    const double tau =
        portWaveControl().portDelay(first).delayed ? portWaveControl().portDelay(first).tau : 0.0;
    std::array<std::vector<double>, kSignals> wave;
    wave[kSignalOne].assign(samples, 1.0);
    for (int32_t i = 0; i < P; ++i) {
      const int32_t s =
          nonlinearPortTable().voltState[static_cast<size_t>(ports.volt[static_cast<size_t>(i)] - 1)];
      const PortSpectrum x = IsNlPort(s) ? portState().at(s) : PortSpectrum{};
      std::array<std::vector<std::complex<double>>, 4> lines; // x, x', x'', x(t - tau)
      for (auto &l : lines)
        l.assign(static_cast<size_t>(H), {});
      for (int32_t k = 1; k <= H; ++k) {
        const double w = common::kTwoPiFifteenDigits * hbSpectrum().LineFreq[static_cast<size_t>(k)];
        const std::complex<double> v = x.line(k), jw(0.0, w);
        const size_t at = static_cast<size_t>(k - 1);
        lines[0][at] = v;
        lines[1][at] = jw * v;
        lines[2][at] = jw * jw * v;
        lines[3][at] = std::exp(-jw * tau) * v;
      }
      const std::array<int32_t, 4> signal = {Signal(DerivInput(i)), Signal(DerivInput(3 + i)),
                                             Signal(DerivInput(6 + i)),
                                             i == 0 ? Signal(DerivInput::kV1Delayed) : -1};
      for (size_t n = 0; n < 4; ++n) {
        if (signal[n] < 0)
          continue;
        std::vector<double> &out = wave[static_cast<size_t>(signal[n])];
        out.assign(samples, 0.0);
        common::SpecToWave(out, n == 1 || n == 2 ? 0.0 : x.dc, lines[n]);
      }
    }
    for (std::vector<double> &w : wave)
      if (w.empty())
        w.assign(samples, 0.0);
    auto sampleOf = [&](int32_t signal, int32_t t) {
      return wave[static_cast<size_t>(signal)][static_cast<size_t>(t)];
    };
    // the outputs
    for (int32_t i = 0; i < P; ++i)
      for (const bool network : {true, false}) {
        const DerivOutput o = static_cast<DerivOutput>(i + (network ? 0 : 3));
        std::vector<double> out(samples, 0.0);
        for (const SyntheticTerm &t : m.terms)
          if (t.output == o)
            for (int32_t n = 0; n < plan.N; ++n)
              out[static_cast<size_t>(n)] += t.coefficient * sampleOf(t.a, n) * sampleOf(t.b, n);
        std::vector<std::complex<double>> lines(static_cast<size_t>(H));
        double dc = 0.0;
        common::WaveToSpec(out, dc, lines);
        PortSpectrum &to = network ? portAux().at(ports.volt[static_cast<size_t>(i)])
                                   : portCurrent().at(ports.curr[static_cast<size_t>(i)]);
        const double sign = network ? 1.0 : -1.0; // currents are kept out of the device
        to.dc = sign * dc;
        for (int32_t k = 1; k <= H; ++k)
          to.line(k) = sign * lines[static_cast<size_t>(k - 1)];
      }
    status = 0;
    if (!IsOn(analysisFlags().DeviceDerivMode))
      return;
    DevWave &dw = devWave();
    for (int32_t s = 0; s < kDevWaveCount; ++s)
      ClearDevWave(s, kDevWaveHalf);
    for (int32_t o = 0; o < kDerivOutputs; ++o)
      for (int32_t in = 0; in < kDerivInputs; ++in) {
        const int32_t slot = DevWaveNumber(DerivOutput(o), DerivInput(in));
        const int32_t signal = Signal(DerivInput(in));
        std::vector<double> g(samples, 0.0);
        bool any = false;
        for (const SyntheticTerm &t : m.terms) {
          if (static_cast<int32_t>(t.output) != o)
            continue;
          for (const auto &[self, other] : {std::pair{t.a, t.b}, std::pair{t.b, t.a}})
            if (self == signal) {
              any = true;
              for (int32_t n = 0; n < plan.N; ++n)
                g[static_cast<size_t>(n)] += t.coefficient * sampleOf(other, n);
            }
        }
        if (!any || slot == kNoDevWave)
          continue;
        common::TwoSidedSpectrum spectrum{};
        common::WaveToSpec2(g, spectrum);
        for (int32_t j = -plan.G; j <= plan.G; ++j)
          dw.at(slot, j) = spectrum[static_cast<size_t>(common::kTwoSidedCentre + j)];
      }
  }

  std::vector<SyntheticModel> models_;
  std::vector<BilinearModel> bilinear_; // per device; states 0 for the one-port models
};

// How a bench's first device enters the circuit: as a built-in device, as a plug-in model device
// (the bench's families say which) or as a user-defined device element of one port.
enum class DeviceRoute : int32_t { kBuiltin, kPlugin, kUserElement };

// The user routine of the user-defined diode: parameters 2..4 are Is, Vt and C; the port keeps
// its voltage and carries Is (exp(v / Vt) - 1) + C dv/dt.
inline void SyntheticDiodeRoutine(UsrDevArray p, UsrDevArray v, UsrDevArray, UsrDevArray dvdt,
                                  UsrDevArray vOut, UsrDevArray, UsrDevArray iOut, UsrDevArray, UsrDevArray,
                                  int32_t &firstCall, int32_t &, int32_t &errorFlag) {
  const double Is = p[1], Vt = p[2], C = p[3];
  errorFlag = Vt > 0.0 ? 0 : 1;
  if (errorFlag != 0)
    return;
  vOut[0] = v[0];
  iOut[0] = Is * std::expm1(v[0] / Vt) + C * dvdt[0];
  firstCall = 1;
}
// The element code under which the benches register their plug-in model.
inline constexpr int32_t kPluginElementCode = 200;

// A bench of synthetic devices: the network, its models and, for the manufactured benches, the
// exact port voltage (DC and lines) and the sources that make it the solution.
struct SyntheticBench {
  HbBench bench;
  DeviceRoute route = DeviceRoute::kBuiltin;
  SyntheticDevices devices;
  int32_t tones = 1;
  double f2 = 0.0;                                // hertz, the second tone
  std::vector<std::array<int32_t, 2>> products;   // (k1, k2) of each line
  double exactDc = 0.0;                           // the device port's exact voltage
  std::vector<std::complex<double>> exactLines;   // lines 1..H
  double sourceDc = 0.0;                          // E0
  std::vector<std::complex<double>> sourceLines;  // E1..EH
  std::vector<PortSpectrum> start;                // when given: every state's start, exact or not
  std::vector<std::pair<int32_t, double>> delays; // (port, tau in seconds) of delayed first ports
  // An oscillator analysis: the fundamental of state 1 is the phase reference, its frequency over
  // freqRef an unknown, and the amplitude norm of the first points divides by |V1| / ampRef.
  bool oscillator = false;
  double freqRef = 0.0, ampRef = 0.0;
};

// The sampling plan of a synthetic bench: 64 samples for one tone (128 beyond 15 lines), 32 x 32
// for two, which keeps
// the aliasing of these exponentials far below 1e-20 of their lines.
inline void SyntheticSamplePlan(const SyntheticBench &b, int32_t &status) {
  common::SpectrumPlan &plan = common::spectrumPlan();
  plan = common::SpectrumPlan{};
  plan.T = b.tones;
  plan.H = b.bench.lines;
  plan.G = b.bench.lines;
  if (b.tones == 1) {
    // Enough samples that the Jacobian's grid of twice the lines stays within half of them.
    int32_t samples = 64;
    while (samples < 4 * b.bench.lines + 4)
      samples *= 2;
    plan.N = plan.N1 = samples;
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

inline SyntheticBench MixedBench();
inline SyntheticBench OscTankBench();
inline SyntheticBench LinTwoPortBench();

// diode_drive: the diode with C 5 pF driven by E = 0.6 + 0.05 cos w1 t behind the 50 ohms, f1 =
// 100 MHz, 20 lines; it has no closed form (its lines fall by about 4 each), so its exact state is
// its start state (DC 0.5 V, every line 0) and its truth is computed elsewhere.
inline constexpr double kBenchSeriesR = 50.0;                   // ohms, from the diode to the source port
inline constexpr double kDriveCapacitance = 5e-12;              // farads
inline constexpr double kDriveDc = 0.6, kDriveAmplitude = 0.05; // volts
inline constexpr int32_t kDriveLines = 20;
template <class Make> SyntheticBench DriveBench(Make &&make) {
  std::vector<std::array<int32_t, 2>> products;
  for (int32_t k = 1; k <= kDriveLines; ++k)
    products.push_back({k, 0});
  SyntheticBench s = make("diode_drive", 1e8, 0.0, 0.0, 0.0, products);
  SyntheticModel diode = s.devices.model(1);
  diode.C = kDriveCapacitance;
  s.devices = SyntheticDevices({diode});
  s.exactDc = 0.5;
  s.exactLines.assign(static_cast<size_t>(kDriveLines), {});
  s.sourceDc = kDriveDc;
  s.sourceLines.assign(static_cast<size_t>(kDriveLines), {});
  s.sourceLines[0] = kDriveAmplitude;
  return s;
}

inline std::vector<SyntheticBench> SyntheticBenches() {
  constexpr double kR = kBenchSeriesR, kIs = 1e-14, kVt = 0.025, kC = 1e-12, kV0 = 0.6;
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
  SyntheticBench plugin = all.back();
  plugin.bench.name = "diode1t_plugin";
  plugin.bench.families = {kFirstUserFamily};
  plugin.route = DeviceRoute::kPlugin;
  all.push_back(plugin);
  SyntheticBench element = all.back();
  element.bench.name = "diode1t_dev";
  element.bench.families = {};
  element.route = DeviceRoute::kUserElement;
  all.push_back(element);
  // The two-tone products of order 3 at positive frequencies.
  all.push_back(make(
      "diode2t", 1e8, 1.1e8, 0.03, 0.03,
      {{1, 0}, {0, 1}, {-1, 1}, {2, 0}, {1, 1}, {0, 2}, {2, -1}, {-1, 2}, {3, 0}, {2, 1}, {1, 2}, {0, 3}}));
  all.push_back(DriveBench(make));
  all.push_back(MixedBench());
  all.push_back(OscTankBench());
  // The diode held at V0 by the DC source alone; line 1 is the small-signal frequency.
  all.push_back(make("diode_bias", 1e8, 0.0, 0.0, 0.0, {{1, 0}}));
  all.push_back(LinTwoPortBench());
  return all;
}

// mixed3: a one-state expdiode (port 1), a two-state (ports 2, 3) and a three-state (ports 4..6)
// bilinear device whose every quantity of the slot table is non-zero, one tone of 4 lines. Ports
// 1 and 2 share a capacitor and both reach the source port 7; the three-state device's ports reach
// only ground and each other, so no linear path joins it to the others. Network-side voltages of
// ports other than a device's first depend linearly, with constant coefficients, on their states.
inline SyntheticBench MixedBench() {
  using B = Branch;
  using I = DerivInput;
  using O = DerivOutput;
  constexpr int32_t one = kSignalOne;
  const int32_t v1 = Signal(I::kV1), v2 = Signal(I::kV2), v3 = Signal(I::kV3);
  const int32_t d1 = Signal(I::kV1Dot), d2 = Signal(I::kV2Dot), d3 = Signal(I::kV3Dot);
  const int32_t e1 = Signal(I::kV1Dot2), e2 = Signal(I::kV2Dot2), e3 = Signal(I::kV3Dot2);
  const int32_t x1d = Signal(I::kV1Delayed);
  BilinearModel two;
  two.states = 2;
  two.terms = {
      {O::kR1, 1.0, one, v1},   {O::kR1, 0.3, v1, v2},    {O::kR1, 1e-10, d1, v2},  {O::kR1, 5e-11, one, d2},
      {O::kR2, 1.0, one, v2},   {O::kR2, 2e-11, one, d2}, {O::kI1, 0.02, one, v1},  {O::kI1, 0.01, v1, v2},
      {O::kI1, 1e-12, one, d1}, {O::kI1, 5e-13, d1, v2},  {O::kI1, 2e-22, e1, v2},  {O::kI1, 1e-22, one, e2},
      {O::kI1, 1e-12, d2, v1},  {O::kI2, 0.01, one, v2},  {O::kI2, 0.005, v1, v2},  {O::kI2, 0.004, x1d, x1d},
      {O::kI2, 1e-12, d1, v2},  {O::kI2, 1e-22, one, e1}, {O::kI2, 2e-12, one, d2}, {O::kI2, 1e-22, e2, v1}};
  BilinearModel three;
  three.states = 3;
  three.terms = {
      {O::kR1, 1.0, one, v1},   {O::kR1, 0.2, v2, v3},     {O::kR1, 0.1, v1, v3},    {O::kR1, 4e-11, d1, v2},
      {O::kR1, 5e-11, d2, v3},  {O::kR1, 3e-11, d3, v1},   {O::kR2, 1.0, one, v2},   {O::kR2, 1e-11, one, d2},
      {O::kR3, 0.3, one, v1},   {O::kR3, 0.2, one, v2},    {O::kR3, 1.0, one, v3},   {O::kI1, 0.02, one, v1},
      {O::kI1, 0.01, v1, v2},   {O::kI1, 0.005, v2, v3},   {O::kI1, 1e-12, d1, v3},  {O::kI1, 2e-12, one, d2},
      {O::kI1, 1e-12, d3, v1},  {O::kI1, 1e-22, e1, v2},   {O::kI1, 2e-22, e2, one}, {O::kI1, 1e-22, e3, v3},
      {O::kI2, 0.015, one, v2}, {O::kI2, 0.004, x1d, v3},  {O::kI2, 0.003, v1, v2},  {O::kI2, 1e-12, d1, one},
      {O::kI2, 1e-22, e1, v2},  {O::kI2, 1.5e-12, d2, v3}, {O::kI2, 1e-22, e2, one}, {O::kI2, 2e-12, d3, v1},
      {O::kI2, 3e-22, e3, one}, {O::kI3, 0.01, one, v3},   {O::kI3, 0.002, v1, v3},  {O::kI3, 0.003, v2, v2},
      {O::kI3, 1e-12, d1, v2},  {O::kI3, 1e-12, d2, v3},   {O::kI3, 1e-12, d3, one}, {O::kI3, 1e-22, e1, v3},
      {O::kI3, 1e-22, e2, v1}};
  SyntheticBench s;
  s.bench = HbBench{"mixed3",
                    6,
                    {kVoltageSourcePort},
                    1e8,
                    4,
                    FakePortNetwork(7, {{B::kR, 1, 7, 50.0},
                                        {B::kC, 1, 2, 1e-12},
                                        {B::kR, 2, 7, 100.0},
                                        {B::kR, 3, 0, 200.0},
                                        {B::kC, 2, 3, 0.5e-12},
                                        {B::kG, 3, 0, 1e-3},
                                        {B::kR, 4, 0, 75.0},
                                        {B::kR, 5, 0, 150.0},
                                        {B::kC, 4, 5, 0.3e-12},
                                        {B::kR, 6, 0, 300.0},
                                        {B::kL, 5, 6, 10e-9, 2.0}}),
                    {kSyntheticFamily, kTwoStateSyntheticFamily, kThreeStateSyntheticFamily}};
  const SyntheticModel diode{SyntheticModel::kExpDiode, 1e-14, 0.025, 1e-12, 0.0};
  s.devices = SyntheticDevices({diode, diode, diode}, {BilinearModel{}, two, three});
  s.products = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
  s.sourceDc = 1.2;
  s.sourceLines = {{0.3, 0.1}, {0.0, 0.05}, {-0.02, 0.01}, {0.01, 0.0}};
  for (int32_t p = 1; p <= 6; ++p) {
    PortSpectrum x;
    x.dc = p == 1 ? 0.6 : 0.2 + 0.05 * p;
    for (int32_t k = 1; k <= 4; ++k)
      x.line(k) = std::polar((p == 1 ? 0.03 : 0.08) / k, 0.3 * p + k);
    s.start.push_back(x);
  }
  s.delays = {{2, 0.2e-9}, {4, 0.15e-9}};
  return s;
}

// osc_tank: a parallel R-L-C tank (1 kohm, 10 nH, 2.5 pF: about 1 GHz) on device port 1, loosely
// tied (10 kohm) to a voltage-source port that drives nothing, with a one-state device i = -g1 v +
// g3 v^3 + C dv/dt (g1 2 mS, g3 1 mA/V^3, C 0.2 pF) and three harmonics of 1 GHz, analysed as an
// oscillator from a start state off its solution.
inline SyntheticBench OscTankBench() {
  using B = Branch;
  SyntheticBench s;
  s.bench = HbBench{
      "osc_tank",
      1,
      {kVoltageSourcePort},
      1e9,
      3,
      FakePortNetwork(
          2, {{B::kR, 1, 0, 1000.0}, {B::kL, 1, 0, 10e-9, 0.2}, {B::kC, 1, 0, 2.5e-12}, {B::kR, 1, 2, 1e4}}),
      {kSyntheticFamily}};
  SyntheticModel cubic{SyntheticModel::kCubic, 0.0, 0.025, 0.2e-12, -2e-3};
  cubic.G3 = 1e-3;
  s.devices = SyntheticDevices({cubic});
  s.products = {{1, 0}, {2, 0}, {3, 0}};
  s.sourceDc = 0.0;
  s.sourceLines = {{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}};
  PortSpectrum x;
  x.dc = 0.05;
  x.line(1) = {0.8, 0.0};
  x.line(2) = {0.03, -0.02};
  x.line(3) = {0.05, 0.01};
  s.start = {x};
  s.oscillator = true;
  s.freqRef = 1e9;
  s.ampRef = 0.5;
  return s;
}

// lin2port: a static two-state bilinear device (family 2) whose network-side voltage of port 1
// depends on both states (u1 = v1 + 0.3 v1 v2, u2 = v2; w1 = 0.02 v1 + 0.01 v1 v2, w2 = 0.01 v2 +
// 0.005 v1 v2), its ports fed from a 1.5 V source port 3 through 50 and 100 ohms, port 2 also
// 200 ohms to ground; one line of 100 MHz. Its DC solution (LinTwoPortDc) is the start state.
struct LinTwoPortModel {
  static constexpr double kR13 = 50.0, kR23 = 100.0, kR20 = 200.0, kE = 1.5;
  static std::array<double, 2> U(const std::array<double, 2> &v) { return {v[0] + 0.3 * v[0] * v[1], v[1]}; }
  static std::array<double, 2> W(const std::array<double, 2> &v) {
    return {0.02 * v[0] + 0.01 * v[0] * v[1], 0.01 * v[1] + 0.005 * v[0] * v[1]};
  }
  // The network's currents into nodes 1 and 2 from the device side: what the device draws must
  // come from the network: g (u - E) terms plus w = 0.
  static std::array<double, 2> Residual(const std::array<double, 2> &v, double E) {
    const std::array<double, 2> u = U(v), w = W(v);
    return {(u[0] - E) / kR13 + w[0], (u[1] - E) / kR23 + u[1] / kR20 + w[1]};
  }
  // The states solving the DC circuit at source E (Newton with central-difference Jacobian).
  static std::array<double, 2> Solve(double E) {
    std::array<double, 2> v{0.5, 0.5};
    for (int32_t it = 0; it < 60; ++it) {
      const std::array<double, 2> F = Residual(v, E);
      double J[2][2];
      for (int32_t j = 0; j < 2; ++j) {
        std::array<double, 2> p = v, m = v;
        const double h = 1e-6 * std::max(std::abs(v[static_cast<size_t>(j)]), 0.1);
        p[static_cast<size_t>(j)] += h;
        m[static_cast<size_t>(j)] -= h;
        const std::array<double, 2> Fp = Residual(p, E), Fm = Residual(m, E);
        for (int32_t i = 0; i < 2; ++i)
          J[i][j] = (Fp[static_cast<size_t>(i)] - Fm[static_cast<size_t>(i)]) / (2.0 * h);
      }
      const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
      v[0] -= (J[1][1] * F[0] - J[0][1] * F[1]) / det;
      v[1] -= (J[0][0] * F[1] - J[1][0] * F[0]) / det;
    }
    return v;
  }
  // The current the source delivers into port 3 at E.
  static double SourceCurrent(double E) {
    const std::array<double, 2> u = U(Solve(E));
    return (E - u[0]) / kR13 + (E - u[1]) / kR23;
  }
};

inline SyntheticBench LinTwoPortBench() {
  using B = Branch;
  using I = DerivInput;
  using O = DerivOutput;
  using M = LinTwoPortModel;
  constexpr int32_t one = kSignalOne;
  const int32_t v1 = Signal(I::kV1), v2 = Signal(I::kV2);
  BilinearModel two;
  two.states = 2;
  two.terms = {{O::kR1, 1.0, one, v1},  {O::kR1, 0.3, v1, v2},  {O::kR2, 1.0, one, v2},
               {O::kI1, 0.02, one, v1}, {O::kI1, 0.01, v1, v2}, {O::kI2, 0.01, one, v2},
               {O::kI2, 0.005, v1, v2}};
  SyntheticBench s;
  s.bench =
      HbBench{"lin2port",
              2,
              {kVoltageSourcePort},
              1e8,
              1,
              FakePortNetwork(3, {{B::kR, 1, 3, M::kR13}, {B::kR, 2, 3, M::kR23}, {B::kR, 2, 0, M::kR20}}),
              {kTwoStateSyntheticFamily}};
  const SyntheticModel unused{};
  s.devices = SyntheticDevices({unused}, {two});
  s.products = {{1, 0}};
  s.sourceDc = M::kE;
  s.sourceLines = {{0.0, 0.0}};
  const std::array<double, 2> v = M::Solve(M::kE);
  for (const double x : v) {
    PortSpectrum p;
    p.dc = x;
    s.start.push_back(p);
  }
  return s;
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
  if (b.route == DeviceRoute::kPlugin)
    SetUserFamily(1, 1, kPluginElementCode);
  ApplyBench(b.bench);
  hbUserElements() = HbUserElements{};
  services.userDevices.clear();
  int32_t noList = 0;
  UdmFreeSpecList(noList);
  if (b.route == DeviceRoute::kUserElement) {
    // One element of one port (state and port 1) and no auxiliary equation, in user slot 1.
    hbDims().states = 1;
    hbUserElements().elements = {{1, 0}};
    nlDevTab().userDevices = {{1, 1, 1}, {2, 2, 1}};
    nlDevTab().auxMark = 1;
    nlDevTab().auxPorts = 1;
    const SyntheticModel &m = b.devices.model(1);
    UsrDev dev;
    dev.t = {0.0, m.Is, m.Vt, m.C, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    dev.nprt = dev.nsv = 1;
    dev.umod = 1;
    dev.dsv = 1;
    services.userDevices = {dev};
    InstallUsrDevSlot(1, &SyntheticDiodeRoutine, nullptr);
  }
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
    v.line(k) = exact && static_cast<size_t>(k) <= b.exactLines.size()
                    ? b.exactLines[static_cast<size_t>(k - 1)]
                    : std::complex<double>{};
  for (size_t s = 0; s < b.start.size() && s < static_cast<size_t>(kMaxNlPorts); ++s)
    portState().ports[s] = b.start[s];
  portWaveControl() = PortWaveControl{};
  for (const auto &[port, tau] : b.delays)
    if (IsNlPort(port))
      portWaveControl().portDelay(port) = {tau, true};
  biasSourceTable() = BiasSourceTable{};
  biasSourceTable().count = 1;
  biasSourceTable().port[0] = 1;
  hbPorts()[0].dc = b.sourceDc;
  rfSourceValues() = RfSourceValues{};
  for (int32_t k = 1; k <= b.bench.lines; ++k)
    rfSourceValues().sources.push_back({1, k, b.sourceLines[static_cast<size_t>(k - 1)], 0.0});
  int32_t port = 1;
  for (size_t d = 0; d < b.bench.families.size(); ++d) {
    const int32_t f = b.bench.families[d];
    for (int32_t i = 0; i < devFamilyTable().row(f).ports && i < kDevSlots; ++i, ++port) {
      nlDevTab().ports[d].volt[static_cast<size_t>(i)] = port;
      nlDevTab().ports[d].curr[static_cast<size_t>(i)] = port;
    }
  }
  b.devices.Install(services);
  services.samplePlan = [&b](int32_t &status) { SyntheticSamplePlan(b, status); };
  services.linesFollowFund = b.oscillator;
  if (b.oscillator) {
    SetFlag(analysisFlags().OSCFLAG, true);
    OscSearchState &osc = oscSearchState();
    osc.OscRefState = 1;
    osc.OscRefLine = 1;
    osc.FreqRef = b.freqRef;
    osc.ampRef = b.ampRef;
    osc.ampFlag[0] = 1;
  }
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
  HbErrLin(a.y0, a.yk, a.ykn, a.y0Slots, a.ykSlots, a.work(), a.dw2, a.dw1, runOptions(), status);
  return status;
}

} // namespace qjeng::testing
