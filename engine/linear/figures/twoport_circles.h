// Circles of a two-port in double precision, from its S at the port terminations (power waves, so
// the terminations themselves reflect nothing): the circles of terminations that give one port a
// reflection of a set magnitude (the stability circles at magnitude 1), the constant-gain circles
// and their images at the other port, the mismatch circle around the image of a point, and the
// constant-noise circle. Each is absent where it does not exist (a circle that is a line, a gain
// beyond reach, no transmission).
//
// Side 1 is the source plane (terminations of port 1), side 2 the load plane.
#pragma once

#include <optional>

#include "engine/linear/figures/twoport_merit.h"

namespace qjeng {

struct Circle {
  Cplx centre;
  double radius = 0.0;
};

// |Sa|^2 q^2 - |Delta|^2 for the side's own reflection Sa (S11 on side 1, S22 on side 2), written
// so that it keeps its digits where Sa, Sb and Delta all lie near the unit circle.
double ReflectionDenominator(const TwoPortS &s, int side, double q);

// The terminations at `side` with which the other port reflects with magnitude q: centre
// conj(q^2 Sa - Delta conj(Sb)) / d, radius q |S12 S21| / |d|, d the denominator above; none
// where d = 0 (the terminations form a line).
std::optional<Circle> ReflectionCircle(const TwoPortS &s, int side, double q);

// The available-gain circle in the source plane (side 1) or the operating-gain circle in the load
// plane (side 2) of gain g (a ratio): with gn = g / |S21|^2 and p = 1 + gn (|Sa|^2 - |Delta|^2),
// centre gn conj(Sa - Delta conj(Sb)) / p, radius sqrt(1 - 2 K |S12 S21| gn + |S12 S21|^2 gn^2) / |p|.
// None without forward transmission, where p = 0 or where the radicand is negative (no
// termination gives g).
std::optional<Circle> GainCircle(const TwoPortS &s, int side, double g);

// The image of a circle of terminations at `side` at the other port, as the reflection that
// conjugately matches what the port sees: conj((Sb - Delta G) / (1 - Sa G)) over the circle. None
// where the circle passes through the pole 1/Sa (its image is a line).
std::optional<Circle> ImageCircle(const TwoPortS &s, int side, const Circle &c);

// The point of the circle nearest the direction of p from its centre, and its image at the other
// port as ImageCircle maps it.
struct MappedPoint {
  Cplx point, image;
};
MappedPoint PointTowards(const TwoPortS &s, int side, const Circle &c, Cplx p);

// The terminations at the other port whose mismatch factor against the port's reflection
// (Sb - Delta G) / (1 - Sa G), with G the point, is m: none where the port does not reflect less
// than it receives or m lies outside (0, 1].
std::optional<Circle> MismatchCircle(const TwoPortS &s, int side, Cplx point, double m);

// The sources of noise factor f for the noise parameters Fmin, the optimum reflection gopt and the
// noise resistance rn normalised to the source's resistance: with N = (f - Fmin) |1 + gopt|^2 /
// (4 rn), centre gopt / (1 + N), radius sqrt(N^2 + N (1 - |gopt|^2)) / (1 + N). None where f lies
// below Fmin or rn is not above 0 (the noise parameters then tell no circle).
std::optional<Circle> NoiseCircle(double f, double fmin, Cplx gopt, double rn);

} // namespace qjeng
