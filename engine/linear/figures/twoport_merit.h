// Two-port figures of merit in double precision, each with whether it exists at the point: the
// stability factor K, the maximum stable and maximum gains, Mason's U, the three power gains at
// the port terminations and the simultaneous-match reflections.
//
// The S-parameters given are power waves referred to the port terminations, so the source and
// load reflections are 0 and every gain is written without them. K, MSG and U are the same in
// every immittance form and in S at any references; taken from Y or Z they keep their digits
// where S would lose them: a lossless reciprocal two-port has K = 1 however weak its coupling,
// and K of a strongly isolating one is not the difference of numbers near 1.
#pragma once

#include <complex>
#include <optional>

namespace qjeng {

using Cplx = std::complex<double>;

struct TwoPortS {
  Cplx s11, s12, s21, s22;
  Cplx delta() const { return s11 * s22 - s12 * s21; }
};

// K, MSG = |S21 / S12| and U. K and MSG do not exist where S12 S21 = 0; U where its denominator
// vanishes.
struct Invariants {
  std::optional<double> k, msg, u;
};
// From Y or Z (m = the immittance matrix).
Invariants InvariantsOfImmittance(Cplx m11, Cplx m12, Cplx m21, Cplx m22);
// From S, where no immittance exists.
Invariants InvariantsOfS(const TwoPortS &s);

// B1 = 1 + |S11|^2 - |S22|^2 - |Delta|^2.
double B1Of(const TwoPortS &s);

// The maximum gain (GMAX): the maximum available gain MSG (K -+ sqrt(K^2 - 1)) where K > 1 (the
// root by the sign of B1, written as a quotient where it is the smaller one), the maximum stable
// gain where K <= 1; without reverse transmission the unilateral maximum |S21|^2 / ((1 - |S11|^2)
// (1 - |S22|^2)), which exists while both ports reflect less than they receive; 0 without forward
// transmission.
std::optional<double> MaxGain(const TwoPortS &s, const Invariants &inv);

// Available gain |S21|^2 / (1 - |S22|^2), operating gain |S21|^2 / (1 - |S11|^2) and transducer
// gain |S21|^2. The first two do not exist where the port the formula divides by reflects as much
// as it receives or more (the textbook value would be negative or infinite).
std::optional<double> AvailableGain(const TwoPortS &s);
std::optional<double> OperatingGain(const TwoPortS &s);
double TransducerGain(const TwoPortS &s);

// The simultaneous-match reflection at the source (side 1) or the load (side 2), in the power
// waves of that port. It exists where K > 1, and without reverse transmission where the port
// reflects less than it receives (conj(S11) or conj(S22)).
std::optional<Cplx> MatchReflection(const TwoPortS &s, const Invariants &inv, int side);

// The available gain from a source of power-wave reflection gs: (1 - |gs|^2) |S21|^2 /
// (|1 - S11 gs|^2 (1 - |Gout|^2)); absent where it would be negative or infinite, or where the
// source has no resistance (|gs| = 1).
std::optional<double> AvailableGainFrom(const TwoPortS &s, Cplx gs);

} // namespace qjeng
