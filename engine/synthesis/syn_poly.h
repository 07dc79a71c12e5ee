// The polynomial operations of the synthesis: Chebyshev polynomials, sum, product, binomial
// powers, interpolation through points, and the roots of a polynomial in s² given as roots in s.
// A polynomial is its degree and the 17 coefficients of a SynPolynomial in ascending powers; every
// operation refuses a result above degree 16 instead of writing past the array.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/synthesis/syn_store.h"

namespace qjeng {

inline constexpr int32_t kPolyMaxDegree = kPolyCoefficients - 1;

// T = the Chebyshev polynomial of the first kind T_n, Tprev = T_{n-1} (T_0 for n = 0); false for n
// outside 0..16.
bool ChebyPoly(int32_t n, SynPolynomial &T, SynPolynomial &Tprev);

// a = a + b, the degree the larger of the two. The elements of a and of b above their degrees, up to
// the new degree, are cleared first (so b changes when it is the shorter). False for a degree
// outside 0..16 (nothing changed).
bool PolyAdd(SynPolynomial &a, SynPolynomial &b);

// a = a·b; false when the product would pass degree 16 (a unchanged).
bool PolyMul(SynPolynomial &a, const SynPolynomial &b);

// c = (b + a·x)^n; false for n outside 0..16.
bool BinomPoly(SynPolynomial &c, int32_t n, double a, double b);

// Replaces y by the coefficients c0..c(m-1) of the polynomial through the m points (x_j, y_j), by
// Gauss-Jordan elimination of the Vandermonde system with complete pivoting. The result: 0 done;
// -1 no solution (a remaining pivot of 0, or more than 17 or fewer than 1 points; y unchanged);
// k > 0 the pivot of step k + 1 was not above 1e-12 times the largest matrix element (significance
// may be lost; the coefficients are still given).
int32_t PolyInterp(std::span<const double> x, std::span<double> y);

// The roots z of the polynomial c0 + c1·z + ... + cn·z^n (Newton's iteration with deflation), each
// turned into the square root with a non-negative real part, in the order found; `pi` is the value
// of π the quadrant rules use. The result: 0 done (n values in roots); 1 degree below 1; 2 degree
// above 36 (or beyond the coefficients given); 3 no convergence from five starts; 4 a leading
// coefficient of 0.
int32_t PolyRoots(std::span<const double> c, int32_t n, std::vector<std::complex<double>> &roots, double pi);

} // namespace qjeng
