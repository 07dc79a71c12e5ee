// Two-port figures of merit in double precision.
#include "engine/linear/figures/twoport_merit.h"

#include <algorithm>
#include <cmath>

#include "engine/network/port_relation.h"

namespace qjeng {

namespace {

// 1 - |z|^2 as (1 - |z|)(1 + |z|): for |z| near 1 the difference is exact.
double oneMinusNorm(Cplx z) {
  const double m = std::abs(z);
  return (1.0 - m) * (1.0 + m);
}

// sqrt(K^2 - 1) without squaring K.
double rootOf(double k) { return std::sqrt(k - 1.0) * std::sqrt(k + 1.0); }

// 1 + |Sa|^2 - |Sb|^2 - |Sa Sb - P|^2 = (1 + |Sa|^2)(1 - |Sb|^2) + 2 Re(Sa Sb conj(P)) - |P|^2 (B1
// with Sa = S11, B2 with Sa = S22; P = S12 S21): no term is the difference of two numbers near 1.
double bOf(Cplx sa, Cplx sb, Cplx p) {
  return (1.0 + std::norm(sa)) * oneMinusNorm(sb) + 2.0 * (sa * sb * std::conj(p)).real() - std::norm(p);
}

// How many roundings of its operands a sum of a few products may carry.
constexpr double kProductRoundings = 4.0;

// Whether a sum of products whose operand products reach `scale` is 0 to the precision tol.
bool sumWithinRounding(double value, double scale, double tol) {
  return WithinRounding(value, kProductRoundings * scale, tol);
}

// 1 - |S11|^2 - |S22|^2 + |Delta|^2 (= 2 K |S12 S21|) with the size of its operand products.
struct KNumerator {
  double value = 0.0, scale = 0.0;
};
KNumerator kNumeratorOf(const TwoPortS &s) {
  // As (1 - |S11|^2)(1 - |S22|^2) - 2 Re(S11 S22 conj(P)) + |P|^2, P = S12 S21: no term is the
  // difference of two numbers near 1.
  const Cplx p = s.s12 * s.s21;
  const double a = std::abs(s.s11), b = std::abs(s.s22), mp = std::abs(p);
  return {oneMinusNorm(s.s11) * oneMinusNorm(s.s22) - 2.0 * (s.s11 * s.s22 * std::conj(p)).real() + mp * mp,
          (1.0 + a * a) * (1.0 + b * b) + 2.0 * a * b * mp + mp * mp};
}

// Mason's U from its numerator |M21 - M12|^2 (0 where the difference is within rounding) and its
// denominator with the size of the denominator's operand products: none where the denominator is
// 0 to the precision tol.
std::optional<double> masonU(bool reciprocal, Cplx difference, double den, double denScale, double tol) {
  if (sumWithinRounding(den, denScale, tol) || !std::isfinite(den))
    return std::nullopt;
  const double u = reciprocal ? 0.0 : std::norm(difference) / den;
  return std::isfinite(u) ? std::optional<double>(u) : std::nullopt;
}

std::optional<double> positiveQuotient(double num, double den) {
  if (!(den > 0.0) || num < 0.0)
    return std::nullopt;
  const double v = num / den;
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

} // namespace

double TwoPortS::scale() const {
  return std::max({1.0, std::abs(s11), std::abs(s12), std::abs(s21), std::abs(s22)});
}

bool TwoPortS::negligible(Cplx v) const { return WithinRounding(std::abs(v), scale(), tol); }

bool TwoPortS::reflectsAll(Cplx z) const { return !(1.0 - std::abs(z) > tol * scale()); }

Invariants InvariantsOfImmittance(Cplx m11, Cplx m12, Cplx m21, Cplx m22, double tol) {
  Invariants inv;
  const double scale = std::max({std::abs(m11), std::abs(m12), std::abs(m21), std::abs(m22)});
  const Cplx p = m12 * m21;
  const double mp = std::abs(p);
  const double a = std::abs(m11), b = std::abs(m22);
  if (!WithinRounding(std::abs(m12), scale, tol) && !WithinRounding(std::abs(m21), scale, tol) &&
      std::isfinite(mp)) {
    const double twice = 2.0 * m11.real() * m22.real();
    inv.k = (twice - p.real()) / mp;
    inv.msg = std::abs(m21) / std::abs(m12);
    // K - 1 = (2 Re M11 Re M22 - Re P - |P|) / |P|.
    const double excess = twice - p.real() - mp;
    inv.kBeyondOne = excess > 0.0 && !sumWithinRounding(excess, 2.0 * a * b + 2.0 * mp, tol);
  }
  // U = |M21 - M12|^2 / (4 (Re M11 Re M22 - Re M12 Re M21)).
  const double den = 4.0 * (m11.real() * m22.real() - m12.real() * m21.real());
  inv.u = masonU(WithinRounding(std::abs(m21 - m12), scale, tol), m21 - m12, den,
                 4.0 * (a * b + std::abs(m12) * std::abs(m21)), tol);
  return inv;
}

Invariants InvariantsOfS(const TwoPortS &s) {
  Invariants inv;
  const KNumerator n = kNumeratorOf(s);
  const double mp = std::abs(s.s12 * s.s21);
  if (!s.negligible(s.s12) && !s.negligible(s.s21) && std::isfinite(mp)) {
    inv.k = n.value / (2.0 * mp);
    inv.msg = std::abs(s.s21) / std::abs(s.s12);
    const double excess = n.value - 2.0 * mp;
    inv.kBeyondOne = excess > 0.0 && !sumWithinRounding(excess, n.scale + 2.0 * mp, s.tol);
  }
  // U = |u - 1|^2 / (2 (K |u| - Re u)) with u = S21 / S12, multiplied out: 2 K |S12 S21| is n, so
  // U = |S21 - S12|^2 / (n - 2 Re(S21 conj(S12))), without the difference of K |u| and Re u, two
  // numbers near 1 for a two-port near reciprocity.
  const double cross = 2.0 * std::abs(s.s21) * std::abs(s.s12);
  inv.u = masonU(s.negligible(s.s21 - s.s12), s.s21 - s.s12,
                 n.value - 2.0 * (s.s21 * std::conj(s.s12)).real(), n.scale + cross, s.tol);
  return inv;
}

double B1Of(const TwoPortS &s) { return bOf(s.s11, s.s22, s.s12 * s.s21); }

std::optional<double> MaxGain(const TwoPortS &s, const Invariants &inv) {
  if (inv.k && inv.msg) {
    const double k = *inv.k, msg = *inv.msg;
    // K within the rounding of 1 is 1, where both maxima are MSG.
    if (!inv.kBeyondOne)
      return msg;
    const double big = k + rootOf(k); // the larger root's factor; the smaller is its inverse
    const double mag = B1Of(s) > 0.0 ? msg / big : msg * big;
    return std::isfinite(mag) ? std::optional<double>(mag) : std::nullopt;
  }
  if (s.negligible(s.s21))
    return 0.0;
  // No reverse transmission: each port matched on its own.
  if (s.reflectsAll(s.s11) || s.reflectsAll(s.s22))
    return std::nullopt;
  return positiveQuotient(std::norm(s.s21), oneMinusNorm(s.s11) * oneMinusNorm(s.s22));
}

namespace {

// |S21|^2 over 1 - |Sa|^2 of the port the gain refers its power to.
std::optional<double> gainAt(const TwoPortS &s, Cplx sa) {
  if (s.reflectsAll(sa))
    return std::nullopt;
  return positiveQuotient(s.negligible(s.s21) ? 0.0 : std::norm(s.s21), oneMinusNorm(sa));
}

} // namespace

std::optional<double> AvailableGain(const TwoPortS &s) { return gainAt(s, s.s22); }

std::optional<double> OperatingGain(const TwoPortS &s) { return gainAt(s, s.s11); }

double TransducerGain(const TwoPortS &s) { return s.negligible(s.s21) ? 0.0 : std::norm(s.s21); }

std::optional<Cplx> MatchReflection(const TwoPortS &s, const Invariants &inv, int side) {
  const Cplx sa = side == 1 ? s.s11 : s.s22, sb = side == 1 ? s.s22 : s.s11;
  if (!inv.k) {
    // No transmission one way: each port sees its own reflection, and the match is the pair of
    // their conjugates, where neither port reflects everything.
    if (s.reflectsAll(s.s11) || s.reflectsAll(s.s22))
      return std::nullopt;
    return std::conj(sa);
  }
  const double k = *inv.k;
  if (!inv.kBeyondOne)
    return std::nullopt;
  const Cplx delta = s.delta();
  const double b = bOf(sa, sb, s.s12 * s.s21);
  const Cplx c = sa - delta * std::conj(sb);
  // (B - sgn(B) X) / 2C with X^2 = B^2 - 4|C|^2, written as 2 conj(C) / (B + sgn(B) X) so that a
  // nearly matched two-port (C near 0) gives a reflection near 0 rather than noise over noise.
  const double x = 2.0 * std::abs(s.s12 * s.s21) * rootOf(k);
  const double den = b + (b >= 0.0 ? x : -x);
  if (den == 0.0)
    return std::nullopt;
  const Cplx g = 2.0 * std::conj(c) / den;
  return std::isfinite(g.real()) && std::isfinite(g.imag()) ? std::optional<Cplx>(g) : std::nullopt;
}

std::optional<double> AvailableGainFrom(const TwoPortS &s, Cplx gs) {
  const Cplx a = 1.0 - s.s11 * gs;
  // A source without resistance has no available power to refer a gain to.
  if (a == 0.0 || !(oneMinusNorm(gs) > 0.0))
    return std::nullopt;
  const Cplx gout = s.s22 + s.s12 * s.s21 * gs / a;
  return positiveQuotient(oneMinusNorm(gs) * std::norm(s.s21), std::norm(a) * oneMinusNorm(gout));
}

} // namespace qjeng
