// A point solve for the oscillator search's tests: a parallel G-L-C tank with one memoryless
// device on its node (the reference state), solved at the fundamental alone by the device's
// describing function. The device is i = -g1 v + g3 v^3 (fundamental admittance -g1 + 3/4 g3 A^2)
// or a linear negative conductance -Gneg beside an antiparallel diode pair 2 Is sinh(v / Vt)
// (fundamental 4 Is I1(A / Vt)). With the probe on, the node voltage V solves
// (Yt + Yd(|V|) + Gp) V = Gp Vp and the probe current is Ip = Gp (Vp - V); without the probe (the
// direct solve with the frequency unknown) a start within the basin lands on the oscillation
// itself, any other start fails with -101. Chosen calls can be scripted to fail with -101.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/osc/osc_search.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/solver/hb_setup_sink.h"
#include "engine/hb/solver/line_accuracy.h"

namespace qjeng::testing {

struct TankCircuit {
  enum class Device { kCubic, kDiodePair };
  double G = 0.2, L = 0.0, C = 0.0; // siemens, henry, farad
  Device device = Device::kCubic;
  double g1 = 0.8, g3 = 0.8;                // cubic: siemens, A/V^3
  double Gneg = 0.0, Is = 0.0, Vt = 0.0257; // diode pair
  // L and C for resonance at f0 with the capacitor's susceptance B at f0.
  static TankCircuit Resonant(double f0, double B) {
    TankCircuit t;
    const double w = common::kTwoPiFifteenDigits * f0;
    t.C = B / w;
    t.L = 1.0 / (w * w * t.C);
    return t;
  }
  double Yd(double A) const {
    if (device == Device::kCubic)
      return -g1 + 0.75 * g3 * A * A;
    const double x = A / Vt;
    const double ratio = x < 1e-8 ? 0.5 : std::cyl_bessel_i(1.0, x) / x; // I1(x)/x -> 1/2
    return -Gneg + 4.0 * Is * ratio / Vt;
  }
  std::complex<double> Yt(double f) const {
    const double w = common::kTwoPiFifteenDigits * f;
    return {G, w * C - 1.0 / (w * L)};
  }
  double f0() const { return 1.0 / (common::kTwoPiFifteenDigits * std::sqrt(L * C)); }
};

class TankPointSolver {
public:
  explicit TankPointSolver(TankCircuit c) : c_(c) {}

  // The oscillation amplitude the direct solve lands on (its own truth, by bisection of G + Yd).
  double Amplitude() const {
    double lo = 0.0, hi = 1.0;
    while (c_.G + c_.Yd(hi) < 0.0 && hi < 1e6)
      hi *= 2.0;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (c_.G + c_.Yd(mid) < 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }

  void operator()(const HbArrays &, int32_t &status) {
    ++calls;
    status = 0;
    const double f = hbState().toneFreq[0];
    if (failAt.count(calls) != 0) {
      status = -101;
      return;
    }
    std::complex<double> &V = portState().at(1).line(1);
    HbEvalState &ev = hbEvalState();
    if (!IsOn(analysisFlags().OscProbeMode)) {
      directStarts.push_back({f, std::abs(V)});
      const double A0 = Amplitude();
      if (!(std::abs(f / c_.f0() - 1.0) <= directBasin) || std::abs(V) < A0 / 3.0 || std::abs(V) > 3.0 * A0) {
        status = -101;
        return;
      }
      hbSetupSink().SetFund(c_.f0());
      V = std::polar(A0, std::arg(V));
      ev.probeI = 0.0;
      hbLinCurrents().CK(1, 1) = c_.Yt(c_.f0()) * V;
      // On the oscillation exactly: the error norm and every line within their tolerances.
      hbResid().error = 0.0;
      statesSettled() = true;
      return;
    }
    probeTrials.push_back(f);
    probeAmps.push_back(std::abs(hbEvalState().probeV));
    const double Gp = ev.probeG;
    const std::complex<double> Vp = ev.probeV;
    const std::complex<double> Yt = c_.Yt(f);
    // |V| solves A |Yt + Yd(A) + Gp| = Gp |Vp|; the left side rises with A for the tanks used here.
    const double target = Gp * std::abs(Vp);
    auto g = [&](double A) { return A * std::abs(Yt + c_.Yd(A) + Gp); };
    double lo = 0.0, hi = 1.0;
    while (g(hi) < target && hi < 1e6)
      hi *= 2.0;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (g(mid) < target ? lo : hi) = mid;
    }
    const double A = 0.5 * (lo + hi);
    V = Gp * Vp / (Yt + c_.Yd(A) + Gp);
    ev.probeI = Gp * (Vp - V);
    hbLinCurrents().CK(1, 1) = Yt * V;
  }

  std::set<int32_t> failAt;  // calls (from 1) that fail with -101
  double directBasin = 0.01; // relative frequency window of the direct solve
  int32_t calls = 0;
  std::vector<double> probeTrials;                     // frequencies of the probe solves
  std::vector<double> probeAmps;                       // and their probe amplitudes
  std::vector<std::pair<double, double>> directStarts; // (f, |V|) of each direct solve

private:
  TankCircuit c_;
};

// The solver state of a tank point, on the run's blocks at their defaults: one device port and
// state (the reference), the fundamental alone as line 1, an oscillator analysis at the first point
// of the first run, the search's words fresh; and the search's arrays sized for it.
inline void ApplyTankBench() {
  ResetRunBlocks();
  hbEvalState() = HbEvalState{};
  oscSearchWords() = OscSearchWords{};
  hbDims().states = 1;
  hbDims().devicePorts = 1;
  hbSpectrum().lines = 1;
  hbSpectrum().harmonics[1] = {1, 0, 0};
  hbState().pointCounter = 1;
  hbState().runCounter = 1;
  hbCtl().tones = 1;
  hbCtl().IMD = 15;
  SetFlag(analysisFlags().OSCFLAG, true);
  oscSearchState().OscRefState = 1;
}
struct TankArrays {
  std::vector<std::complex<double>> yk = std::vector<std::complex<double>>(1);
  std::vector<std::complex<double>> slots = std::vector<std::complex<double>>(2);
  std::vector<std::complex<double>> spec = std::vector<std::complex<double>>(2);
  std::vector<double> dc = std::vector<double>(2);
  OscArrays view() {
    OscArrays a;
    a.sw.YK = yk;
    a.slots = YkSaveSlots{slots, 1, 1};
    a.dcSave = dc;
    a.specSave = spec;
    a.specLines = 1;
    return a;
  }
};

} // namespace qjeng::testing
