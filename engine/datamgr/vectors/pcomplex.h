// The data manager's complex-number routines. Their guards (a floor for the logarithm of 0, a cap
// on the exponential) keep every result finite, which the vector functions rely on.
#pragma once

#include <complex>

namespace qjeng::dm {

using Complex = std::complex<double>;

inline constexpr double kExpArgLimit = 231.0; // above it the exponential's magnitude is capped
inline constexpr double kExpMagnitudeCap = 1e100;
inline constexpr double kLogOfZero = -1e150;

double complexModulus(Complex z);
// atan2(im, re) in radians; 0 for 0.
double complexArgument(Complex z);
Complex complexExp(Complex z);
// (ln |z|, argument); the real part is -1e150 for 0.
Complex complexLog(Complex z);
// exp(z2 * log(z1)).
Complex complexPow(Complex z1, Complex z2);

} // namespace qjeng::dm
