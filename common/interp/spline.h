// Natural cubic splines in one and two variables, the two-variable polynomial, the 1-norm of a
// square matrix and the rounding of FFT lengths. Arrays are 0-based spans of the 1-based
// quantities (x(1) is x[0]); two-dimensional tables are column-major.
#pragma once

#include <cstdint>
#include <span>

namespace common {

// Second derivatives y2 of the natural spline through (x, y), n points; work holds n values.
void SplNat(std::span<const double> x, std::span<const double> y, int32_t n, std::span<double> y2,
            std::span<double> work);
// Spline value at t. Outside the table the end value is held (y(1) below it, y(n) above it);
// equal abscissae give the mean of the two ordinates; n < 1 gives 0.
void SplValN(std::span<const double> x, std::span<const double> y, std::span<const double> y2, int32_t n,
             double t, double &v);
// Second derivatives along x2 of every row j of the m x n table Y.
void Spl2Cof(std::span<const double> x2, std::span<const double> Y, int32_t m, int32_t n,
             std::span<double> Y2);
// Bicubic spline value at (t1, t2).
void Spl2Val(std::span<const double> x1, std::span<const double> x2, std::span<const double> Y,
             std::span<const double> Y2, int32_t m, int32_t n, double t1, double t2, double &v);
// v = sum_i sum_j C(j, i) x^(i-1) y^(j-1), C m x n column-major.
void Poly2D(double &v, double x, double y, std::span<const double> C, int32_t n, int32_t m);
// The largest column sum of |A(i, j)| of the N x N matrix A; 0 for N < 1.
void DMNorm1(double &v, int32_t N, std::span<const double> A);
// Rounds n up to a length the FFT plans: with one tone (the harmonic-balance control's tone
// count) the next power of two, at least 2; otherwise the next 2, 3, 5 number reached in steps
// of `step`. n <= 0 is taken as 1 and a step below 1 as 1.
void FftLen(int32_t &n, int32_t step);

} // namespace common
