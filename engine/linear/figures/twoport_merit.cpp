// Two-port figures of merit in double precision.
#include "engine/linear/figures/twoport_merit.h"

#include <cmath>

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

std::optional<double> positiveQuotient(double num, double den) {
  if (!(den > 0.0) || num < 0.0)
    return std::nullopt;
  const double v = num / den;
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

} // namespace

Invariants InvariantsOfImmittance(Cplx m11, Cplx m12, Cplx m21, Cplx m22) {
  Invariants inv;
  const Cplx p = m12 * m21;
  const double mp = std::abs(p);
  if (mp > 0.0 && std::isfinite(mp)) {
    inv.k = (2.0 * m11.real() * m22.real() - p.real()) / mp;
    inv.msg = std::abs(m21) / std::abs(m12);
  }
  const double den = 4.0 * (m11.real() * m22.real() - m12.real() * m21.real());
  if (den != 0.0 && std::isfinite(den))
    inv.u = std::norm(m21 - m12) / den;
  return inv;
}

Invariants InvariantsOfS(const TwoPortS &s) {
  Invariants inv;
  const double mp = std::abs(s.s12 * s.s21);
  if (!(mp > 0.0) || !std::isfinite(mp))
    return inv;
  // 1 - |S11|^2 - |S22|^2 + |Delta|^2 as (1 - |S11|^2)(1 - |S22|^2) - 2 Re(S11 S22 conj(P)) + |P|^2,
  // P = S12 S21: no term is the difference of two numbers near 1.
  const Cplx p = s.s12 * s.s21;
  const double n =
      oneMinusNorm(s.s11) * oneMinusNorm(s.s22) - 2.0 * (s.s11 * s.s22 * std::conj(p)).real() + std::norm(p);
  inv.k = n / (2.0 * mp);
  inv.msg = std::abs(s.s21) / std::abs(s.s12);
  // U = |u - 1|^2 / (2 (K |u| - Re u)) with u = S21 / S12, multiplied out: 2 K |S12 S21| is n, so
  // U = |S21 - S12|^2 / (n - 2 Re(S21 conj(S12))), without the difference of K |u| and Re u, two
  // numbers near 1 for a two-port near reciprocity.
  const double d = n - 2.0 * (s.s21 * std::conj(s.s12)).real();
  if (d != 0.0)
    inv.u = std::norm(s.s21 - s.s12) / d;
  return inv;
}

double B1Of(const TwoPortS &s) { return bOf(s.s11, s.s22, s.s12 * s.s21); }

std::optional<double> MaxGain(const TwoPortS &s, const Invariants &inv) {
  if (inv.k && inv.msg) {
    const double k = *inv.k, msg = *inv.msg;
    if (!(k > 1.0))
      return msg;
    const double big = k + rootOf(k); // the larger root's factor; the smaller is its inverse
    const double mag = B1Of(s) > 0.0 ? msg / big : msg * big;
    return std::isfinite(mag) ? std::optional<double>(mag) : std::nullopt;
  }
  if (std::abs(s.s21) == 0.0)
    return 0.0;
  // No reverse transmission: each port matched on its own.
  const double g = oneMinusNorm(s.s11), h = oneMinusNorm(s.s22);
  if (!(g > 0.0) || !(h > 0.0))
    return std::nullopt;
  return positiveQuotient(std::norm(s.s21), g * h);
}

std::optional<double> AvailableGain(const TwoPortS &s) {
  return positiveQuotient(std::norm(s.s21), oneMinusNorm(s.s22));
}

std::optional<double> OperatingGain(const TwoPortS &s) {
  return positiveQuotient(std::norm(s.s21), oneMinusNorm(s.s11));
}

double TransducerGain(const TwoPortS &s) { return std::norm(s.s21); }

std::optional<Cplx> MatchReflection(const TwoPortS &s, const Invariants &inv, int side) {
  const Cplx sa = side == 1 ? s.s11 : s.s22, sb = side == 1 ? s.s22 : s.s11;
  if (!inv.k) {
    // No transmission one way: each port's match is its own conjugate.
    if (!(oneMinusNorm(sa) > 0.0))
      return std::nullopt;
    return std::conj(sa);
  }
  const double k = *inv.k;
  if (!(k > 1.0))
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
