// The logarithmic magnitude of a complex value, as the small-signal and noise analyses of harmonic
// balance show the determinant of their port admittance matrices.
#pragma once

#include <complex>

namespace qjeng {

// Logarithmic compression of z against the reference r (log10(m / r) + 1 above r, its reciprocal
// form below, 0 at 0); the angle is kept. A reference that is not positive leaves z as it is.
void LogMagC(double r, std::complex<double> &z);

} // namespace qjeng
