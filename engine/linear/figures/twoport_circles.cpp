// Circles of a two-port in double precision.
#include "engine/linear/figures/twoport_circles.h"

#include <cmath>

namespace qjeng {

namespace {

struct Sides {
  Cplx sa, sb; // the side's own reflection and the other port's
};
Sides sidesOf(const TwoPortS &s, int side) { return side == 1 ? Sides{s.s11, s.s22} : Sides{s.s22, s.s11}; }

bool finite(Cplx z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

std::optional<Circle> circleOf(Cplx centre, double radius) {
  if (!finite(centre) || !std::isfinite(radius))
    return std::nullopt;
  return Circle{centre, radius};
}

// (q - |z|)(q + |z|): q^2 - |z|^2 exact where |z| lies near q.
double squareDifference(double q, Cplx z) {
  const double m = std::abs(z);
  return (q - m) * (q + m);
}

} // namespace

double ReflectionDenominator(const TwoPortS &s, int side, double q) {
  // q^2 |Sa|^2 - |Sa Sb - P|^2 = |Sa|^2 (q^2 - |Sb|^2) + 2 Re(Sa Sb conj(P)) - |P|^2, P = S12 S21:
  // no term is the difference of two numbers near 1.
  const auto [sa, sb] = sidesOf(s, side);
  const Cplx p = s.s12 * s.s21;
  return std::norm(sa) * squareDifference(q, sb) + 2.0 * (sa * sb * std::conj(p)).real() - std::norm(p);
}

std::optional<Circle> ReflectionCircle(const TwoPortS &s, int side, double q) {
  const auto [sa, sb] = sidesOf(s, side);
  const double d = ReflectionDenominator(s, side, q);
  if (d == 0.0)
    return std::nullopt;
  return circleOf(std::conj(q * q * sa - s.delta() * std::conj(sb)) / d,
                  q * std::abs(s.s12 * s.s21) / std::fabs(d));
}

std::optional<Circle> GainCircle(const TwoPortS &s, int side, double g) {
  const double t = std::norm(s.s21);
  if (t == 0.0)
    return std::nullopt;
  const auto [sa, sb] = sidesOf(s, side);
  const double gn = g / t;
  const Cplx p12 = s.s12 * s.s21;
  // 2 K |S12 S21| = 1 - |S11|^2 - |S22|^2 + |Delta|^2 = (1 - |S11|^2)(1 - |S22|^2) - 2 Re(S11 S22
  // conj(P)) + |P|^2.
  const double n = squareDifference(1.0, s.s11) * squareDifference(1.0, s.s22) -
                   2.0 * (s.s11 * s.s22 * std::conj(p12)).real() + std::norm(p12);
  const double radicand = 1.0 - gn * n + gn * gn * std::norm(p12);
  const double p = 1.0 + gn * ReflectionDenominator(s, side, 1.0);
  if (radicand < 0.0 || p == 0.0)
    return std::nullopt;
  return circleOf(gn * std::conj(sa - s.delta() * std::conj(sb)) / p, std::sqrt(radicand) / std::fabs(p));
}

std::optional<Circle> ImageCircle(const TwoPortS &s, int side, const Circle &c) {
  const auto [sa, sb] = sidesOf(s, side);
  const Cplx delta = s.delta(), x = 1.0 - sa * c.centre;
  const double r2 = c.radius * c.radius, den = std::norm(x) - r2 * std::norm(sa);
  if (den == 0.0)
    return std::nullopt;
  return circleOf((x * std::conj(sb - delta * c.centre) - r2 * sa * std::conj(delta)) / den,
                  c.radius * std::abs(s.s12 * s.s21) / std::fabs(den));
}

MappedPoint PointTowards(const TwoPortS &s, int side, const Circle &c, Cplx p) {
  const auto [sa, sb] = sidesOf(s, side);
  const Cplx toward = p - c.centre;
  const double angle = toward == 0.0 ? 0.0 : std::arg(toward);
  const Cplx g = c.centre + std::polar(c.radius, angle);
  return {g, std::conj((sb - s.delta() * g) / (1.0 - sa * g))};
}

std::optional<Circle> MismatchCircle(const TwoPortS &s, int side, Cplx point, double m) {
  if (!(m > 0.0 && m <= 1.0))
    return std::nullopt;
  const auto [sa, sb] = sidesOf(s, side);
  // The port reflects y / x; in x and y the circle keeps its digits where x is small.
  const Cplx x = 1.0 - sa * point, y = sb - s.delta() * point;
  const double room = std::norm(x) - std::norm(y);
  if (!(room > 0.0))
    return std::nullopt;
  const double den = std::norm(x) - (1.0 - m) * std::norm(y);
  return circleOf(m * x * std::conj(y) / den, std::sqrt(1.0 - m) * room / den);
}

std::optional<Circle> NoiseCircle(double f, double fmin, Cplx gopt, double rn) {
  if (!(f >= fmin) || !(rn > 0.0))
    return std::nullopt;
  const double n = (f - fmin) * std::norm(1.0 + gopt) / (4.0 * rn);
  return circleOf(gopt / (1.0 + n), std::sqrt(n * n + n * squareDifference(1.0, gopt)) / (1.0 + n));
}

} // namespace qjeng
