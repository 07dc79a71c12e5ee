// The logarithmic magnitude of a complex value.
#include "engine/network/log_magnitude.h"

#include <cmath>

namespace qjeng {

void LogMagC(double r, std::complex<double> &z) {
  const double m = std::abs(z);
  if (m == 0.0 || !(r > 0.0)) {
    z = m == 0.0 ? std::complex<double>() : z;
    return;
  }
  const double angle = std::atan2(z.imag(), z.real());
  const double mag = m >= r ? std::log10(m / r) + 1.0 : 1.0 / (std::log10(r / m) + 1.0);
  z = std::polar(mag, angle);
}

} // namespace qjeng
