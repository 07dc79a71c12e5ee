// The pivot search of the complex Kron reduction, and the test for entries that an elimination
// step cancels to rounding; the search looks beyond the diagonal only when the diagonal is small.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <span>

namespace qjeng {

// True when left = was - taken is what rounding leaves of an exact zero: each part within a few
// units of rounding of that part's operands. An elimination step takes such an entry as 0, so that
// no later step divides by rounding; any wider, it would take the digits that the admittances of a
// line near its pole leave (1e-13 of their operands).
inline bool CancelledToRounding(std::complex<double> left, std::complex<double> was,
                                std::complex<double> taken) {
  constexpr double kUnits = 4.0 * std::numeric_limits<double>::epsilon();
  const auto part = [](double l, double w, double t) {
    return std::fabs(l) <= kUnits * std::max(std::fabs(w), std::fabs(t));
  };
  return part(left.real(), was.real(), taken.real()) && part(left.imag(), was.imag(), taken.imag());
}

// Searches the block k+1..m of A (column-major, 1-based, leading dimension ld). pmax holds the
// modulus to beat and receives the one found, (prow, pcol) its position; only strictly larger
// moduli replace the seed: the diagonal first, then below it when pmax is under 1e-6, then above
// it when pmax is under 1e-9.
inline void CplxPivot(std::span<const std::complex<double>> a, int32_t ld, int32_t k, double &pmax, int32_t m,
                      int32_t &prow, int32_t &pcol) {
  auto at = [&](int32_t i, int32_t j) { return std::abs(a[static_cast<size_t>((i - 1) + (j - 1) * ld)]); };
  auto consider = [&](int32_t i, int32_t j) {
    const double v = at(i, j);
    if (v > pmax) {
      pmax = v;
      prow = i;
      pcol = j;
    }
  };
  for (int32_t e = k + 1; e <= m; ++e)
    consider(e, e);
  if (pmax < 1e-6)
    for (int32_t g = k + 2; g <= m; ++g)
      for (int32_t h = k + 1; h < g; ++h)
        consider(g, h);
  if (pmax < 1e-9 && m > k)
    for (int32_t r = k + 1; r < m; ++r)
      for (int32_t c = r + 1; c <= m; ++c)
        consider(r, c);
}

} // namespace qjeng
