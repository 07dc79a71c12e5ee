// A stored word read as a whole number, rounded half away from zero as lround does, for the
// loops that read words at every point: the common range is rounded inline (in double the sum
// with one half is exact for every float below 2^30), the rest through the library.
#pragma once

#include <cmath>
#include <cstdint>

namespace common {

[[gnu::always_inline]] inline int32_t RoundWord(float v) {
  if (std::fabs(v) < 1.0e9f) {
    const double d = v;
    return static_cast<int32_t>(d + std::copysign(0.5, d));
  }
  return static_cast<int32_t>(std::lround(v));
}

} // namespace common
