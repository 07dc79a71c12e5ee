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

// S of a two-port with the relative precision its entries carry: a quantity a figure is formed from
// counts as 0 where it is no larger than the rounding of its operands (tol 0: every value exact).
// So a figure whose closed form is 0/0 or infinite has no value however the rounding falls.
struct TwoPortS {
  Cplx s11, s12, s21, s22;
  double tol = 0.0;
  Cplx delta() const { return s11 * s22 - s12 * s21; }
  // The magnitude the rounding of an entry is relative to: the largest entry, at least 1 (the size
  // of a passive network's S).
  double scale() const;
  // Whether a quantity of the size of an entry (an entry, a difference of two) is 0.
  bool negligible(Cplx v) const;
  // Whether a port of reflection z reflects at least as much as it receives: |z| >= 1 to the
  // precision of the entries.
  bool reflectsAll(Cplx z) const;
};

// K, MSG = |S21 / S12| and Mason's U. K and MSG do not exist where S12 or S21 is 0; U where its
// denominator, det(Re M) of an immittance M (det(I - S S^H) + |S21 - S12|^2 of S), is 0: a lossless
// two-port's, whose U is 0/0 when it is reciprocal. kBeyondOne: K exceeds 1 by more than the
// rounding of its operands (a lossless reciprocal two-port has K = 1 however K's digits fall).
struct Invariants {
  std::optional<double> k, msg, u;
  bool kBeyondOne = false;
};
// From Y or Z (m = the immittance matrix, its entries carried with the relative precision tol).
Invariants InvariantsOfImmittance(Cplx m11, Cplx m12, Cplx m21, Cplx m22, double tol = 0.0);
// From S, where no immittance exists.
Invariants InvariantsOfS(const TwoPortS &s);

// B1 = 1 + |S11|^2 - |S22|^2 - |Delta|^2.
double B1Of(const TwoPortS &s);

// The maximum gain (GMAX): the maximum available gain MSG (K -+ sqrt(K^2 - 1)) where K > 1 beyond
// rounding (the root by the sign of B1, written as a quotient where it is the smaller one), the
// maximum stable gain where K <= 1; without reverse transmission the unilateral maximum |S21|^2 / ((1 -
// |S11|^2) (1 - |S22|^2)), which exists while both ports reflect less than they receive; 0 without forward
// transmission (the transducer gain is 0 at every termination).
std::optional<double> MaxGain(const TwoPortS &s, const Invariants &inv);

// Available gain |S21|^2 / (1 - |S22|^2), operating gain |S21|^2 / (1 - |S11|^2) and transducer
// gain |S21|^2. The first two do not exist where the port the formula divides by reflects as much
// as it receives or more (the textbook value would be negative, infinite or 0/0).
std::optional<double> AvailableGain(const TwoPortS &s);
std::optional<double> OperatingGain(const TwoPortS &s);
double TransducerGain(const TwoPortS &s);

// The simultaneous-match reflection at the source (side 1) or the load (side 2), in the power
// waves of that port. It exists where K > 1, and without transmission one way where both ports
// reflect less than they receive (conj(S11) and conj(S22)): the two sides exist together.
std::optional<Cplx> MatchReflection(const TwoPortS &s, const Invariants &inv, int side);

// The available gain from a source of power-wave reflection gs: (1 - |gs|^2) |S21|^2 /
// (|1 - S11 gs|^2 (1 - |Gout|^2)); absent where it would be negative or infinite, or where the
// source has no resistance (|gs| = 1).
std::optional<double> AvailableGainFrom(const TwoPortS &s, Cplx gs);

} // namespace qjeng
