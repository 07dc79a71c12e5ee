// The data manager's complex-number routines. They compute in plain double precision: a result the
// doubles cannot hold (an overflow, the logarithm of 0, a power of 0 that has no value) is an
// infinity or not a number, which the vector operations turn into their undefined value.
#pragma once

#include <complex>

namespace qjeng::dm {

using Complex = std::complex<double>;

double complexModulus(Complex z);
// atan2(im, re) in radians; 0 for 0.
double complexArgument(Complex z);
Complex complexExp(Complex z);
// (ln |z|, argument); the real part is -infinity for 0.
Complex complexLog(Complex z);
// exp(z2 * log(z1)); for z1 = 0, 0 when the real part of z2 is above 0, else not a number (0^0,
// 0^-1 and 0^j have no value).
Complex complexPow(Complex z1, Complex z2);

} // namespace qjeng::dm
