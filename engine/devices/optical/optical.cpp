// The evaluators of the opto-electronic devices: the laser diode, the light-emitting diode and the
// PIN photodetector. Each samples its controlling voltages, computes its currents and derivatives
// per sample from a junction law, then hands its columns to the shared output forms.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "common/numeric/constants.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/contract/dev_outputs.h"
#include "engine/devices/contract/port_waves.h"
#include "engine/devices/dev_models.h"

namespace qjeng {

namespace {

using O = DerivOutput;
using D = DerivInput;

constexpr double kCharge = common::kChargeDevice;
constexpr double kBoltzmann = common::kBoltzmannDevice;
// The laser and the LED emit with half the electron charge in their junction exponent.
constexpr double kHalfCharge = 0.5 * kCharge;
// The junction exponent is capped above (the current stops growing) and floored below.
constexpr double kExponentCap = 40.0;
constexpr double kExponentFloor = -5000.0;
// The laser's gain terms are given per 1e20 and its photon scale per q x 1e20.
constexpr double kGainScale = 1e20;
constexpr double kPhotonChargeScale = kCharge * kGainScale;
// The PIN's depletion factor at V1 = VJ divides by this instead of 0.
constexpr double kPinGuard = 1e-25;

// Record words (from 1) of the laser diode.
namespace ld {
constexpr int32_t kVolume = 2;
constexpr int32_t kOffsetCurrent = 3;
constexpr int32_t kPowerFactor = 4;
constexpr int32_t kPhotonScale = 12;
constexpr int32_t kTau = 13;
constexpr int32_t kGain = 14;
constexpr int32_t kTransparency = 15;
constexpr int32_t kCompression = 16;
constexpr int32_t kSpontaneous = 17;
constexpr int32_t kConfinement = 18;
constexpr int32_t kTemp = 19;
constexpr int32_t kIs = 20;
} // namespace ld

// Record words of the LED.
namespace led {
constexpr int32_t kOffsetCurrent = 2;
constexpr int32_t kIs = 3;
constexpr int32_t kPowerFactor = 4;
constexpr int32_t kTau = 10;
constexpr int32_t kTemp = 11;
} // namespace led

// Record words of the PIN photodetector.
namespace pin {
constexpr int32_t kScale = 1;
constexpr int32_t kShunt = 2;
constexpr int32_t kCj0 = 6;
constexpr int32_t kVj = 7;
constexpr int32_t kGrading = 8;
constexpr int32_t kIs = 9;
constexpr int32_t kTemp = 10;
constexpr int32_t kLoad = 33;
} // namespace pin

// The junction current F = IS (e^w - 1) with w = c V / (k T) capped at 40, and its conductance
// (c / k T)(IS + F), which keeps growing with F where w was capped.
struct Junction {
  double F = 0.0;
  double g = 0.0;
};
Junction JunctionAt(double charge, double IS, double T, double v) {
  const double slope = charge / (kBoltzmann * T);
  const double w = std::min(slope * v, kExponentCap);
  const double F = IS * (std::exp(std::max(w, kExponentFloor)) - 1.0);
  return {F, slope * (IS + F)};
}

constexpr int32_t kI1V1 = DevWaveNumber(O::kI1, D::kV1);       // 36
constexpr int32_t kI1V2 = DevWaveNumber(O::kI1, D::kV2);       // 37
constexpr int32_t kI2V1 = DevWaveNumber(O::kI2, D::kV1);       // 38
constexpr int32_t kI2V2 = DevWaveNumber(O::kI2, D::kV2);       // 39
constexpr int32_t kI1V1Dot = DevWaveNumber(O::kI1, D::kV1Dot); // 40
constexpr int32_t kR1V1 = DevWaveNumber(O::kR1, D::kV1);       // 34
constexpr int32_t kR2V2 = DevWaveNumber(O::kR2, D::kV2);       // 19

// What differs between the three evaluators after their sample loop: the waveform and derivative
// column counts, the spectra cleared, those whose line 0 is 1 (the port voltage is the auxiliary
// value), and the spectrum of each derivative column in column order.
struct OpticalLayout {
  int32_t waveCols;
  std::span<const int32_t> cleared;
  std::span<const int32_t> unit;
  std::span<const int32_t> derivSpectra;
};

constexpr std::array<int32_t, 14> kLdCleared = {17, 19, 23, 25, 30, 31, 32, 33, 34, 35, 41, 42, 43, 44};
constexpr std::array<int32_t, 16> kLedCleared = {17, 19, 23, 25, 30, 31, 32, 33,
                                                 34, 35, 37, 39, 41, 42, 43, 44};
constexpr std::array<int32_t, 2> kPinCleared = {34, 35};
constexpr std::array<int32_t, 2> kTwoPortUnit = {kR1V1, kR2V2};
constexpr std::array<int32_t, 1> kOnePortUnit = {kR1V1};
constexpr std::array<int32_t, 5> kLdDerivs = {kI1V1, kI1V1Dot, kI1V2, kI2V1, kI2V2};
constexpr std::array<int32_t, 3> kLedDerivs = {kI1V1, kI1V1Dot, kI2V1};
constexpr std::array<int32_t, 2> kPinDerivs = {kI1V1, kI1V1Dot};

const OpticalLayout kLdLayout = {5, kLdCleared, kTwoPortUnit, kLdDerivs};
const OpticalLayout kLedLayout = {5, kLedCleared, kTwoPortUnit, kLedDerivs};
const OpticalLayout kPinLayout = {3, kPinCleared, kOnePortUnit, kPinDerivs};

// The columns of one evaluation; empty derivative columns when derivatives are not wanted.
struct Columns {
  size_t n = 0;
  std::span<double> wave;
  std::span<double> deriv;
  bool derivatives = false;
  std::span<double> w(int32_t k) const { return wave.subspan(static_cast<size_t>(k) * n, n); }
  std::span<double> d(int32_t k) const { return deriv.subspan(static_cast<size_t>(k) * n, n); }
};

// The columns of the work arrays for the layout; false when the arrays are too short for the plan.
bool ColumnsOf(const EvalWork &work, const OpticalLayout &layout, Columns &c) {
  c.n = static_cast<size_t>(std::max(common::spectrumPlan().N, 1));
  if (work.wave.size() < static_cast<size_t>(layout.waveCols) * c.n)
    return false;
  c.wave = work.wave;
  c.derivatives =
      IsOn(analysisFlags().DeviceDerivMode) && work.deriv.size() >= layout.derivSpectra.size() * c.n;
  if (c.derivatives)
    c.deriv = work.deriv;
  return true;
}

// The derivative spectra of the layout from the derivative columns, when they are wanted.
void DerivSpectra(const Columns &c, const OpticalLayout &layout) {
  if (!c.derivatives)
    return;
  for (int32_t s : layout.cleared)
    ZeroDeriv(s);
  for (int32_t s : layout.unit)
    UnitDeriv(s);
  for (size_t k = 0; k < layout.derivSpectra.size(); ++k)
    ColumnToArray(c.d(static_cast<int32_t>(k)), layout.derivSpectra[k]);
}

bool DcPre() { return IsOn(analysisFlags().DcPreMode); }
double Line0(int32_t s) { return devWave().at(s, 0).real(); }

} // namespace

void EvLd(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t i1, int32_t i2) {
  Columns c;
  if (!IsNlPort(v1) || !IsNlPort(v2) || !IsNlPort(i1) || !IsNlPort(i2) || !ColumnsOf(work, kLdLayout, c))
    return;
  const std::span<double> x1 = c.w(0), x2 = c.w(1), x1d = c.w(2), out1 = c.w(3), out2 = c.w(4);
  GetPortV(v1, x1);
  GetPortV(v2, x2);
  GetPortdVdt(v1, x1d);
  const double A = word(rec, ld::kGain) * word(rec, ld::kConfinement) * kGainScale;
  const double B = word(rec, ld::kCompression) * word(rec, ld::kConfinement) * kGainScale;
  const double K = word(rec, ld::kTransparency) * word(rec, ld::kVolume) * kCharge;
  const double tau = word(rec, ld::kTau), T = word(rec, ld::kTemp), IS = word(rec, ld::kIs);
  const double beta = word(rec, ld::kSpontaneous), offset = word(rec, ld::kOffsetCurrent);
  const double slope = kHalfCharge / (kBoltzmann * T);
  for (size_t k = 0; k < c.n; ++k) {
    const Junction j = JunctionAt(kHalfCharge, IS, T, x1[k]);
    const double photons = std::max(x2[k], 0.0);
    const double J = slope * tau * (IS + j.F);
    const double G = tau * j.F - K;
    const double C = 1.0 - B * photons;
    const double H = std::max(photons * A * C * G, 0.0);
    out1[k] = offset + j.F + H + J * x1d[k];
    out2[k] = -H - beta * j.F;
    if (c.derivatives) {
      const double dH = tau * photons * A * C * j.g;
      const double dV2 = (A * C - photons * A * B) * G;
      c.d(0)[k] = dH + j.g * (1.0 + slope * tau * x1d[k]);
      c.d(1)[k] = J;
      c.d(2)[k] = dV2;
      c.d(3)[k] = -dH - beta * j.g;
      c.d(4)[k] = -dV2;
    }
  }
  DerivSpectra(c, kLdLayout);
  ColumnToSpectra(out1, portCurrent().at(i1));
  ColumnToSpectra(out2, portCurrent().at(i2));
  if (DcPre()) {
    DevEval &e = devEval();
    const double Fo = word(rec, ld::kPhotonScale) / (word(rec, ld::kVolume) * kPhotonChargeScale);
    const double v2dc = portState().at(v2).dc;
    e.first[0] = portCurrent().at(i1).dc;
    e.first[1] = Fo * portCurrent().at(i2).dc + v2dc;
    e.second[0] = v2dc * word(rec, ld::kPowerFactor) / Fo;
    if (c.derivatives) {
      e.dcMatrix[0][0] = Line0(kI1V1);
      e.dcMatrix[1][0] = Line0(kI1V2);
      e.dcMatrix[0][1] = Fo * Line0(kI2V1);
      e.dcMatrix[1][1] = Fo * Line0(kI2V2) + 1.0;
    }
  }
  NegateCurrent(i1);
  NegateCurrent(i2);
}

void EvLed(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t v2, int32_t i1, int32_t i2) {
  Columns c;
  if (!IsNlPort(v1) || !IsNlPort(v2) || !IsNlPort(i1) || !IsNlPort(i2) || !ColumnsOf(work, kLedLayout, c))
    return;
  const std::span<double> x1 = c.w(0), x2 = c.w(1), x1d = c.w(2), out1 = c.w(3), out2 = c.w(4);
  GetPortV(v1, x1);
  GetPortV(v2, x2);
  GetPortdVdt(v1, x1d);
  const double tau = word(rec, led::kTau), T = word(rec, led::kTemp), IS = word(rec, led::kIs);
  const double offset = word(rec, led::kOffsetCurrent);
  const double slope = kHalfCharge / (kBoltzmann * T);
  Junction j;
  for (size_t k = 0; k < c.n; ++k) {
    j = JunctionAt(kHalfCharge, IS, T, x1[k]);
    const double J = slope * tau * (IS + j.F);
    out1[k] = offset + j.F + J * x1d[k];
    out2[k] = -j.F;
    if (c.derivatives) {
      c.d(0)[k] = j.g * (1.0 + slope * tau * x1d[k]);
      c.d(1)[k] = J;
      c.d(2)[k] = -j.g;
    }
  }
  DerivSpectra(c, kLedLayout);
  ColumnToSpectra(out1, portCurrent().at(i1));
  ColumnToSpectra(out2, portCurrent().at(i2));
  if (DcPre()) {
    DevEval &e = devEval();
    e.first[0] = portCurrent().at(i1).dc;
    e.first[1] = portAux().at(i2).dc;
    e.second[0] = j.F * word(rec, led::kPowerFactor);
    if (c.derivatives) {
      e.dcMatrix[0][0] = Line0(kI1V1);
      e.dcMatrix[1][0] = Line0(kI1V2);
      e.dcMatrix[0][1] = 0.0;
      e.dcMatrix[1][1] = 1.0;
    }
  }
  NegateCurrent(i1);
  NegateCurrent(i2);
}

void EvPin(const DevParamRec &rec, const EvalWork &work, int32_t v1, int32_t i1) {
  Columns c;
  if (!IsNlPort(v1) || !IsNlPort(i1) || !ColumnsOf(work, kPinLayout, c))
    return;
  const std::span<double> x1 = c.w(0), x1d = c.w(1), out1 = c.w(2);
  GetPortV(v1, x1);
  GetPortdVdt(v1, x1d);
  const double T = word(rec, pin::kTemp), IS = word(rec, pin::kIs);
  const double CJ0 = word(rec, pin::kCj0), VJ = word(rec, pin::kVj), M = word(rec, pin::kGrading);
  Junction j;
  for (size_t k = 0; k < c.n; ++k) {
    j = JunctionAt(kCharge, IS, T, x1[k]);
    const double d = VJ - x1[k];
    double a = 0.0, b = 0.0;
    if (std::abs(d) < kPinGuard)
      a = VJ / ((d < 0.0 ? -1.0 : 1.0) * kPinGuard);
    else if (d > 0.0) {
      a = VJ / d;
      b = VJ / (d * d);
    }
    const double K = CJ0 * std::pow(a, M);
    const double C = 1.0 - M + M * a;
    out1[k] = j.F + C * K * x1d[k];
    if (c.derivatives) {
      // Where b is 0 (at and beyond VJ) the capacitance's slope terms vanish; a^(M - 1) may be
      // infinite there and is not formed.
      const double depletion = b == 0.0 ? 0.0 : (C * b * M * CJ0 * std::pow(a, M - 1.0) + M * b * K) * x1d[k];
      c.d(0)[k] = depletion + j.g;
      c.d(1)[k] = C * K;
    }
  }
  DerivSpectra(c, kPinLayout);
  ColumnToSpectra(out1, portCurrent().at(i1));
  if (DcPre()) {
    DevEval &e = devEval();
    const double shunt = word(rec, pin::kShunt) + word(rec, pin::kLoad);
    const double scale = word(rec, pin::kScale);
    e.first[0] = (portState().at(v1).dc / shunt + j.F) / scale;
    e.second[0] = portCurrent().at(i1).dc;
    if (c.derivatives)
      e.dcMatrix[0][0] = (1.0 / shunt + j.g) / scale;
  }
  NegateCurrent(i1);
}

} // namespace qjeng
