// The limited exponential forms that the evaluators share, so that no sample overflows: the
// exponential continued along its tangent above a limit, the clamped exponential and the clamped
// hyperbolic sine and cosine.
#pragma once

#include <algorithm>
#include <cmath>

namespace qjeng {

// exp(a) up to a = b, then exp(b) (a - b + 1): value and slope continuous at b.
inline double LimExp(double a, double b) { return a <= b ? std::exp(a) : std::exp(b) * (a - b + 1.0); }
// The slope of LimExp in a.
inline double LimExpSlope(double a, double b) { return std::exp(std::min(a, b)); }
// exp(min(a, b)).
inline double MinExp(double a, double b) { return std::exp(std::min(a, b)); }
// Each exponent clamped at b on its own: for |a| > b the value stops growing.
inline double LimSinh(double a, double b) {
  return 0.5 * (std::exp(std::min(a, b)) - std::exp(std::min(-a, b)));
}
inline double LimCosh(double a, double b) {
  return 0.5 * (std::exp(std::min(a, b)) + std::exp(std::min(-a, b)));
}

} // namespace qjeng
