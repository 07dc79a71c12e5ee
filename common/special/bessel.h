// Bessel functions of orders 0 and 1, of any real order, and the Gamma function.
#pragma once

#include <array>

namespace common {

// A negative argument reports key 159, sets the numeric-error flag of the current element and
// gives 0; every call clears that flag first.
double BESSJ0L(double x);
double BESSJ1(double x);
double BESSN0(double x); // -1e30 at x = 0
double BESSN1(double x); // -1e30 at x = 0

// J of order nu at x > 0. Leaves J of orders mu, mu+1, ... (mu = nu - floor(nu)) in BesJTable;
// for negative orders entry k holds J of order mu - k. x <= 0 or not finite: NaN, table zeroed.
inline constexpr int kBesJTableSize = 150;
double BesJNu(double x, double nu);
const std::array<double, kBesJTableSize> &BesJTable();

// With x <= 0: Gamma(a). With x > 0: the incomplete gamma function gamma(a, x).
double GammaInc(double a, double x);

} // namespace common
