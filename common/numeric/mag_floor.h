// The magnitude floor of the device evaluators: a divisor that may vanish keeps its sign but never
// falls below 1e-30 in magnitude.
#pragma once

#include <cmath>

namespace common {

inline constexpr double kMagFloor = 1e-30;

// x when |x| >= 1e-30, else 1e-30 with the sign of x (a zero counts as positive, -0 as negative).
inline double MagFloor(double x) { return std::abs(x) < kMagFloor ? std::copysign(kMagFloor, x) : x; }

} // namespace common
