// The data manager's complex-number routines.
#include "engine/datamgr/vectors/pcomplex.h"

#include <cmath>
#include <limits>

namespace qjeng::dm {

double complexModulus(Complex z) { return std::hypot(z.real(), z.imag()); }

double complexArgument(Complex z) {
  return z.real() == 0.0 && z.imag() == 0.0 ? 0.0 : std::atan2(z.imag(), z.real());
}

Complex complexExp(Complex z) {
  const double m = std::exp(z.real());
  return {m * std::cos(z.imag()), m * std::sin(z.imag())};
}

Complex complexLog(Complex z) { return {std::log(complexModulus(z)), complexArgument(z)}; }

Complex complexPow(Complex z1, Complex z2) {
  if (z1 == Complex(0.0, 0.0)) {
    if (z2.real() > 0.0)
      return {0.0, 0.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  const Complex l = complexLog(z1);
  const double a = z2.real(), b = z2.imag(), c = l.real(), d = l.imag();
  return complexExp({a * c - b * d, a * d + c * b});
}

} // namespace qjeng::dm
