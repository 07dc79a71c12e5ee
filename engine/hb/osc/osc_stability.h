// Whether a periodic solution of an oscillator analysis is a stable limit cycle. A small
// perturbation of the orbit grows or decays as exp(lambda t) times a periodic function; the
// exponents lambda (Floquet's) are the complex frequencies s at which the linearised periodic
// solution has a free response: where the conversion matrix D(s) of the solved state -- the linear
// subnetwork at the sidebands s + j k w0 (k = -H..H) beside the devices' conversion of each
// sideband into the others -- is singular. Each exponent counts modulo j w0, and in conjugate
// pairs, so the strip 0 <= Im s <= w0 / 2 holds each once. One exponent is zero in every
// autonomous circuit: the orbit shifted in time is the orbit again; its mode is the orbit's own time
// derivative, by which it is told apart and set aside. The solution is stable when every other
// exponent lies left of the imaginary axis.
//
// The linear subnetwork is known on the real frequency axis only, so the exponents are found near
// it: at offsets Omega across the strip, D(j Omega + mu) ~ D(j Omega) + mu dD/ds gives the
// exponents near j Omega as the eigenvalues mu of a matrix pencil; each is moved to the offset of its
// own imaginary part and found again until it stays, which leaves its real part exact to the order
// of its square.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace qjeng {

// One Floquet exponent of the solution, with its imaginary part in [0, w0 / 2].
struct FloquetExponent {
  std::complex<double> lambda; // 1/s
  double multiplier = 0.0;     // |exp(lambda T)|: the factor a perturbation changes by in one period
  int32_t harmonic = 0;        // the sideband that carries most of its mode: k of s + j k w0
  double frequency = 0.0;      // hertz: where that sideband lies, |k f1 + Im lambda / 2 pi|
};

// The verdict on the solution in the state the solver left.
struct OscStability {
  bool checked = false; // false: a plan of more tones, or a device without a conversion form
  bool stable = true;
  double f1 = 0.0;
  // The time-shift exponent as found, |lambda| / w0: how near zero the solution puts it, the
  // check's resolution.
  double shiftResidue = 0.0;
  // The other exponents found near the axis, rightmost first.
  std::vector<FloquetExponent> exponents;
  // The rightmost exponent's mode, per state (1..NS) and harmonic k = -H..H: entry (k + H) NS + s - 1,
  // the state's phasor on the sideband k f1 + Im lambda / 2 pi.
  std::vector<std::complex<double>> mode;
  int32_t H = 0;
  int32_t states = 0;
};

// The share of w0 by which an exponent must lie right of the axis to count as growing: a
// perturbation that grows by less than 0.1 % a period (or any exponent closer to the axis than
// ten times the time-shift exponent found) is taken as neutral.
inline constexpr double kGrowingShare = 1.5e-4;

// Checks the solved state of a one-tone oscillator analysis (frequency f1, the state spectra and
// the devices as the solver left them). status 0, 1501 on a stop, or a failure of the linear
// subnetwork's solve or of a device's evaluation (already reported); the state, the line plan and
// the solver's arrays are as they were on every way out. The exponents near each offset are taken
// as the few eigenvalues of the local pencil nearest it (shift and invert, one factorisation each),
// the whole pencil only where those do not settle; fullScan takes the whole pencil everywhere (the
// plain reference the cheaper way is measured and tested against).
void CheckOscStability(OscStability &result, int32_t &status, bool fullScan = false);

// The verdicts of the present point's search, in the order the search met its oscillations (the
// search clears it when it starts).
std::vector<OscStability> &oscStabilityRecord();

} // namespace qjeng
