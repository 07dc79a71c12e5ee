// Chebyshev-series approximations of J0, J1, K0 and K1. Their coefficients come from
// testdata/gen_chebyshev.py; the asymptotic forms use seven- and eight-digit constants, which
// limits them to about 1e-7 relative accuracy.
#pragma once

namespace common {

double ChebJ0(double x);
double ChebJ1(double x);
// K0 and K1 for x > 0; 0 from x = 180 on.
double ChebK0(double x);
double ChebK1(double x);

} // namespace common
