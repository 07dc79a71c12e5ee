// Helpers of the conversions on the leading block of a Mat23: determinants and adjugate inverses
// of orders 1 to 3, products, and one solve that takes the closed form for small orders and the
// scaled LU above them.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/network/mat23.h"

namespace qjeng {

// Determinant of the leading block of order 1 to 3.
inline Cplx smallDet(const Mat23 &a, int32_t n) {
  if (n == 1)
    return a(1, 1);
  if (n == 2)
    return a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
  return a(1, 1) * (a(2, 2) * a(3, 3) - a(2, 3) * a(3, 2)) -
         a(2, 1) * (a(1, 2) * a(3, 3) - a(1, 3) * a(3, 2)) +
         a(3, 1) * (a(1, 2) * a(2, 3) - a(1, 3) * a(2, 2));
}

// Inverse of the leading block of order 1 to 3 by the adjugate; false (inv untouched) when the
// determinant is not above the floor in modulus.
inline bool smallInverse(const Mat23 &a, int32_t n, Mat23 &inv, double floor) {
  const Cplx det = smallDet(a, n);
  if (!(std::abs(det) > floor))
    return false;
  const Cplx r = Cplx(1.0) / det;
  if (n == 1) {
    inv(1, 1) = r;
  } else if (n == 2) {
    inv(1, 1) = a(2, 2) * r;
    inv(1, 2) = -a(1, 2) * r;
    inv(2, 1) = -a(2, 1) * r;
    inv(2, 2) = a(1, 1) * r;
  } else {
    // Cofactor of (i, j) with cyclic indices gives the sign without a table.
    for (int32_t i = 1; i <= 3; ++i)
      for (int32_t j = 1; j <= 3; ++j) {
        const int32_t i1 = i % 3 + 1, i2 = (i + 1) % 3 + 1, j1 = j % 3 + 1, j2 = (j + 1) % 3 + 1;
        inv(j, i) = (a(i1, j1) * a(i2, j2) - a(i1, j2) * a(i2, j1)) * r;
      }
  }
  return true;
}

// c = a b on the leading n x n blocks (c must not be a or b).
inline void matMul(const Mat23 &a, const Mat23 &b, int32_t n, Mat23 &c) {
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      Cplx s = 0.0;
      for (int32_t k = 1; k <= n; ++k)
        s += a(i, k) * b(k, j);
      c(i, j) = s;
    }
}

// Exchanges of two rows (over columns 1..n) or two columns (over rows 1..n).
inline void swapRows(Mat23 &a, int32_t p, int32_t q, int32_t n) {
  for (int32_t j = 1; j <= n; ++j)
    std::swap(a(p, j), a(q, j));
}
inline void swapCols(Mat23 &a, int32_t p, int32_t q, int32_t n) {
  for (int32_t i = 1; i <= n; ++i)
    std::swap(a(i, p), a(i, q));
}

// b becomes t^-1 b. Orders 1 to 3: adjugate with the determinant floor; above: scaled LU, where
// only a singular factorisation fails. On failure b is untouched.
bool solveInPlace(const Mat23 &t, Mat23 &b, int32_t n, double floor);
// The same through the scaled LU at every order: where t is a large matrix of low rank plus a
// bounded one (an admittance near its pole), the adjugate's minors cancel in their products.
bool solveInPlacePivoted(const Mat23 &t, Mat23 &b, int32_t n);

} // namespace qjeng
