// Complex determinants of small dense matrices. Orders 1 to 3 use explicit formulas; larger
// orders an LU factorisation with row scaling and partial pivoting, the determinant being the
// sign of the row permutation times the product of the diagonal. A column without a non-zero
// pivot gives 0. No failure is reported; NaN in the matrix gives a NaN determinant.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace common {

// Determinant of the leading n x n block of A (leading dimension ld). Orders above 3 overwrite
// A with its factors; scale and pivots are work vectors of n entries. n < 1 gives 1.
void CplxDet(std::span<std::complex<double>> A, int32_t n, int32_t ld, std::span<double> scale,
             std::span<int32_t> pivots, std::complex<double> &det);

// The same determinant, leaving A unchanged: orders above 3 factorise a copy in work
// (n * n values).
void ZDetSmall(std::span<const std::complex<double>> A, int32_t n, int32_t ld, std::span<int32_t> pivots,
               std::span<std::complex<double>> work, std::complex<double> &det);

} // namespace common
