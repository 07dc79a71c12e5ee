// The data manager's complex-number routines.
#include "engine/datamgr/vectors/pcomplex.h"

#include <cmath>

namespace qjeng::dm {

double complexModulus(Complex z) { return std::hypot(z.real(), z.imag()); }

double complexArgument(Complex z) {
  return z.real() == 0.0 && z.imag() == 0.0 ? 0.0 : std::atan2(z.imag(), z.real());
}

Complex complexExp(Complex z) {
  const double m = z.real() > kExpArgLimit ? kExpMagnitudeCap : std::exp(z.real());
  return {m * std::cos(z.imag()), m * std::sin(z.imag())};
}

Complex complexLog(Complex z) {
  const double r = complexModulus(z);
  return {r == 0.0 ? kLogOfZero : std::log(r), complexArgument(z)};
}

Complex complexPow(Complex z1, Complex z2) {
  const Complex l = complexLog(z1);
  const double a = z2.real(), b = z2.imag(), c = l.real(), d = l.imag();
  return complexExp({a * c - b * d, a * d + c * b});
}

} // namespace qjeng::dm
