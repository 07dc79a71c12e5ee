// The steps the Crout-order factorisations share, real and complex alike: the implicit row scales
// and the update of column k from the columns before it. `a` is a 1-based (i, j) accessor of the
// matrix's entries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

namespace common {

// scale[i - 1] := 1 / the largest magnitude of row i (mag of each entry), 1 for a row whose largest
// magnitude lies below floor; rows 1 .. n.
template <class Matrix, class Mag>
void CroutRowScales(const Matrix &a, int32_t n, Mag mag, double floor, std::span<double> scale) {
  for (int32_t i = 1; i <= n; ++i) {
    double rowMax = 0.0;
    for (int32_t j = 1; j <= n; ++j)
      rowMax = std::max(rowMax, mag(a(i, j)));
    scale[static_cast<std::size_t>(i - 1)] = rowMax < floor ? 1.0 : 1.0 / rowMax;
  }
}

// Column k from row k down: a(i, k) += the sum over j < k of a(i, j) a(j, k), added in that order.
template <class Matrix> void CroutColumn(const Matrix &a, int32_t n, int32_t k) {
  for (int32_t i = k; i <= n; ++i) {
    auto sum = a(i, k);
    for (int32_t j = 1; j < k; ++j)
      sum += a(i, j) * a(j, k);
    a(i, k) = sum;
  }
}

// Row k right of the diagonal: a(k, j) += the sum over i < k of a(k, i) a(i, j), for j > k.
template <class Matrix> void CroutRow(const Matrix &a, int32_t n, int32_t k) {
  for (int32_t j = k + 1; j <= n; ++j) {
    auto sum = a(k, j);
    for (int32_t i = 1; i < k; ++i)
      sum += a(k, i) * a(i, j);
    a(k, j) = sum;
  }
}

// The multipliers of column k below the diagonal: each times -1 / a(k, k).
template <class Matrix> void CroutMultipliers(const Matrix &a, int32_t n, int32_t k) {
  if (k >= n)
    return;
  const auto t = -1.0 / a(k, k);
  for (int32_t i = k + 1; i <= n; ++i)
    a(i, k) *= t;
}

// The row exchanges of pivots (row k with row pivots[k - 1]) undone in the multiplier columns
// left of the diagonal, last exchange first.
template <class Matrix>
void CroutUnswapMultipliers(const Matrix &a, int32_t n, std::span<const int32_t> pivots) {
  for (int32_t k = n - 1; k >= 1; --k) {
    const int32_t p = pivots[static_cast<std::size_t>(k - 1)];
    if (p != k)
      for (int32_t j = 1; j < k; ++j)
        std::swap(a(k, j), a(p, j));
  }
}

} // namespace common
