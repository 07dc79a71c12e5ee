// The level-1 BLAS kernels of the Newton-Krylov path, from the system BLAS that LAPACK links: vector
// norm, copy, scaled addition, dot product and the Givens rotation. The wrappers take spans of at
// least n values (unit stride).
#pragma once

#include <cstdint>
#include <span>

extern "C" {
double dnrm2_(const int *n, const double *x, const int *incx);
void dcopy_(const int *n, const double *x, const int *incx, double *y, const int *incy);
void daxpy_(const int *n, const double *a, const double *x, const int *incx, double *y, const int *incy);
double ddot_(const int *n, const double *x, const int *incx, const double *y, const int *incy);
void drotg_(double *a, double *b, double *c, double *s);
}

namespace qjeng {

inline double DNRM2(int32_t n, std::span<const double> x) {
  const int one = 1;
  return n > 0 ? dnrm2_(&n, x.data(), &one) : 0.0;
}
inline void DCOPY(int32_t n, std::span<const double> x, std::span<double> y) {
  const int one = 1;
  if (n > 0)
    dcopy_(&n, x.data(), &one, y.data(), &one);
}
// y := y + a x.
inline void DAXPY(int32_t n, double a, std::span<const double> x, std::span<double> y) {
  const int one = 1;
  if (n > 0)
    daxpy_(&n, &a, x.data(), &one, y.data(), &one);
}
inline double DDOT(int32_t n, std::span<const double> x, std::span<const double> y) {
  const int one = 1;
  return n > 0 ? ddot_(&n, x.data(), &one, y.data(), &one) : 0.0;
}
// The rotation (c, s) with [c s; -s c] (a, b) = (r, 0); a returns r.
inline void DROTG(double &a, double &b, double &c, double &s) { drotg_(&a, &b, &c, &s); }

} // namespace qjeng
