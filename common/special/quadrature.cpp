// Carlson's symmetric elliptic integral R_F by duplication, the incomplete integral of the
// first kind from it, and the 16-point Gauss-Legendre rule by Newton's method.
#include "common/special/quadrature.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numeric/constants.h"

namespace common {

namespace {

constexpr double kRfTolerance = 0.0008; // truncation error below 1e-18
constexpr int kRfMaxSteps = 100;
constexpr double kNodeTolerance = 3e-14;
constexpr int kNewtonMaxSteps = 100;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Legendre polynomial P_n(x) and its derivative.
void legendre(int n, double x, double &p, double &dp) {
  double p0 = 1.0, p1 = x;
  for (int k = 2; k <= n; ++k) {
    const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
    p0 = p1;
    p1 = p2;
  }
  p = p1;
  dp = n * (x * p1 - p0) / (x * x - 1.0);
}

} // namespace

bool CarlsonRF(double x, double y, double z, double &result) {
  result = kNaN;
  if (!(x >= 0.0 && y >= 0.0 && z >= 0.0) || (x == 0.0 ? 1 : 0) + (y == 0.0 ? 1 : 0) + (z == 0.0 ? 1 : 0) > 1)
    return false;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
    return false;
  for (int step = 0; step < kRfMaxSteps; ++step) {
    const double A = (x + y + z) / 3.0;
    const double X = 1.0 - x / A, Y = 1.0 - y / A, Z = 1.0 - z / A;
    if (std::max({std::abs(X), std::abs(Y), std::abs(Z)}) < kRfTolerance) {
      const double E2 = X * Y - Z * Z, E3 = X * Y * Z;
      result = (1.0 - E2 / 10.0 + E3 / 14.0 + E2 * E2 / 24.0 - 3.0 * E2 * E3 / 44.0) / std::sqrt(A);
      return true;
    }
    const double sx = std::sqrt(x), sy = std::sqrt(y), sz = std::sqrt(z);
    const double lambda = sx * (sy + sz) + sy * sz;
    x = (x + lambda) * 0.25;
    y = (y + lambda) * 0.25;
    z = (z + lambda) * 0.25;
  }
  return false;
}

bool EllipF(double phi, double k, double &result) {
  result = kNaN;
  if (!(k >= 0.0 && k <= 1.0) || !std::isfinite(phi))
    return false;
  // F(phi + m pi) = F(phi) + 2 m K: reduce to |phi| <= pi/2.
  const double m = std::nearbyint(phi / kPi);
  const double reduced = phi - m * kPi;
  const double s = std::sin(reduced), c = std::cos(reduced);
  double part = 0.0;
  if (!CarlsonRF(c * c, 1.0 - k * k * s * s, 1.0, part))
    return false;
  part *= s;
  if (m == 0.0) {
    result = part;
    return true;
  }
  if (k == 1.0)
    return false; // K(1) is infinite
  double K = 0.0;
  if (!CarlsonRF(0.0, 1.0 - k * k, 1.0, K))
    return false;
  result = part + 2.0 * m * K;
  return true;
}

bool GaussLegendre16(GaussRule &rule) {
  constexpr int n = kGaussPoints;
  for (int i = 0; i < (n + 1) / 2; ++i) {
    double x = std::cos(kPi * (i + 0.75) / (n + 0.5));
    double p = 0, dp = 0;
    bool settled = false;
    for (int step = 0; step < kNewtonMaxSteps && !settled; ++step) {
      legendre(n, x, p, dp);
      const double dx = p / dp;
      x -= dx;
      settled = std::abs(dx) <= kNodeTolerance;
    }
    if (!settled)
      return false;
    legendre(n, x, p, dp);
    const double w = 2.0 / ((1.0 - x * x) * dp * dp);
    rule.x[static_cast<std::size_t>(i)] = -x;
    rule.x[static_cast<std::size_t>(n - 1 - i)] = x;
    rule.w[static_cast<std::size_t>(i)] = w;
    rule.w[static_cast<std::size_t>(n - 1 - i)] = w;
  }
  return true;
}

} // namespace common
