// The incomplete elliptic integral of the first kind by Carlson's symmetric form, and the
// nodes and weights of Gauss-Legendre quadrature found by Newton's method on the Legendre
// polynomial. Both iterate with a bound and say whether they converged; callers report.
#pragma once

#include <array>
#include <cstdint>

namespace common {

// Carlson's R_F(x, y, z) for x, y, z >= 0 with at most one of them 0. False (result NaN) for
// arguments outside that domain or when the duplication does not settle within its bound.
bool CarlsonRF(double x, double y, double z, double &result);

// F(phi, k) = integral from 0 to phi of dt / sqrt(1 - k^2 sin^2 t), for 0 <= k <= 1 (k = 1 only
// for |phi| < pi/2) and any real phi. False (result NaN) outside that domain or without
// convergence.
bool EllipF(double phi, double k, double &result);

// Nodes (ascending, in (-1, 1)) and weights of the n-point Gauss-Legendre rule on [-1, 1].
inline constexpr int kGaussPoints = 16;
struct GaussRule {
  std::array<double, kGaussPoints> x{};
  std::array<double, kGaussPoints> w{};
};
// The 16-point rule; false when a node's Newton iteration did not reach 3e-14 within its bound.
bool GaussLegendre16(GaussRule &rule);

} // namespace common
