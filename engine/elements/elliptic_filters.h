// The design of the elliptic filter elements, exposed for their tests.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace qjeng {

// The normalised low-pass prototype: order n, ripple factor eps^2, the pass-band zeros s(i) of R,
// the stop-band zeros W(i), the scale h, and the n left-half-plane poles of H.
struct EllipticDesign {
  int32_t n = 0;
  double eps2 = 0.0;
  double k = 0.0;
  std::vector<double> s, w;
  double h = 1.0;
  std::vector<std::complex<double>> poles;
};

// Designs the prototype for selectivity k (below 1) and the ripple and attenuation; false with the
// key to report (kFilterOrder for an order above 41, the no-convergence key when the poles fail).
bool designElliptic(double amax, double amin, double k, EllipticDesign &d, int32_t &key);

// R(X) of the design (R(1) = 1).
double ellipticR(const EllipticDesign &d, double x);

void ELLPF();
void ELHPF();
void ELBPF();
void ELBRF();

} // namespace qjeng
