// The TM0 wave of two layers between plates. In layer i the field varies across it with the
// transverse wavenumber k_i, k_i^2 = k0^2 (er_i - x) for the wave's x = (beta/k0)^2; the plates
// hold Ez at zero and the interface Ez and Hx continuous, which gives
//   er1 C1 q2 S2 + er2 C2 q1 S1 = 0,  q_i = k_i^2, C_i = cos(k_i d_i), S_i = sin(k_i d_i)/k_i,
// all real and smooth in q_i through zero (cosh and sinh where q_i < 0). The TM0 wave is the root
// of largest x: from the larger permittivity down, the first change of sign, closed by bisection.
#include "linephys/layered_plates.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace linephys {

namespace {

constexpr int kSteps = 400;
constexpr int kHalvings = 60;

// cos(k d) and sin(k d)/k for k^2 = q, continued through q = 0.
std::pair<double, double> layerTerms(double q, double d) {
  if (q > 0.0) {
    const double k = std::sqrt(q);
    return {std::cos(k * d), std::sin(k * d) / k};
  }
  if (q < 0.0) {
    const double k = std::sqrt(-q);
    return {std::cosh(k * d), std::sinh(k * d) / k};
  }
  return {1.0, d};
}

// The root of largest x of f between lo and hi: from hi down, the first change of sign on an even
// grid, closed by bisection; NaN where f keeps its sign.
template <typename F> double largestRoot(const F &f, double lo, double hi) {
  double upper = hi, rUpper = f(upper);
  for (int i = 1; i <= kSteps; ++i) {
    double lower = hi - (hi - lo) * i / kSteps, rLower = f(lower);
    if ((rLower < 0.0) != (rUpper < 0.0)) {
      for (int k = 0; k < kHalvings; ++k) {
        const double mid = 0.5 * (lower + upper), rMid = f(mid);
        if ((rMid < 0.0) == (rLower < 0.0)) {
          lower = mid;
          rLower = rMid;
        } else {
          upper = mid;
        }
      }
      return 0.5 * (lower + upper);
    }
    upper = lower;
    rUpper = rLower;
  }
  return NAN;
}

} // namespace

double TwoLayerPlatesKeff(double d1, double er1, double d2, double er2, double k0) {
  const double lo = std::min(er1, er2), hi = std::max(er1, er2);
  if (!(hi > lo) || !(d1 > 0.0) || !(d2 > 0.0))
    return !(d1 > 0.0) ? er2 : !(d2 > 0.0) ? er1 : hi;
  const auto residual = [&](double x) {
    const double q1 = k0 * k0 * (er1 - x), q2 = k0 * k0 * (er2 - x);
    const auto [c1, s1] = layerTerms(q1, d1);
    const auto [c2, s2] = layerTerms(q2, d2);
    return er1 * c1 * q2 * s2 + er2 * c2 * q1 * s1;
  };
  const double x = largestRoot(residual, lo, hi);
  return std::isnan(x) ? lo : x;
}

// The TE1 wave: Ex zero on both plates, Ex and its derivative across the layers continuous at the
// interface, S1 C2 + C1 S2 = 0. Below its cut-off it has no root above zero.
double TwoLayerPlatesTe1Keff(double d1, double er1, double d2, double er2, double k0) {
  const double hi = std::max(er1, er2);
  const auto residual = [&](double x) {
    const auto [c1, s1] = layerTerms(k0 * k0 * (er1 - x), d1);
    const auto [c2, s2] = layerTerms(k0 * k0 * (er2 - x), d2);
    return s1 * c2 + c1 * s2;
  };
  return largestRoot(residual, 0.0, hi);
}

} // namespace linephys
