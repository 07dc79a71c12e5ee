// Single-precision inverse hyperbolic cosine and logarithm of the twin-lead model, with their
// support routines (Chebyshev sum, fraction/exponent split, machine constants).
#pragma once

#include <cstdint>
#include <span>

namespace common {

float ACOSH(float x);  // x >= 1
float SngLog(float x); // x > 0
// Sum of the first n terms of the Chebyshev series coef at x (n is bounded by coef.size()).
float ChebSum(float x, std::span<const float> coef, int32_t n);
// x = y * 2^e with 0.5 <= |y| < 1; y = e = 0 for x = 0.
void SngUnpack(float x, float &y, int32_t &e);
// Single-precision machine constant i = 1..5; any other index gives 0.
float R1MACH(int32_t i);

} // namespace common
