// The pivot search of the complex Kron reduction, and the tests for entries and pivots that
// elimination cancels to rounding; the search looks beyond the diagonal only when the diagonal is
// small.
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

// True when a pivot of modulus p is what is left of a cancellation against its largest coupling:
// the admittances of a line at an exact pole cancel to 1e-15 of themselves beside ideal windings
// or a pair tied at both ends, over more than one step, which leaves up to about 1e-12 of the
// couplings, and the pole's phase, a unit of rounding off a multiple of 180 degrees, leaves as much
// in the imaginary part. Divided by, it fills the block with entries far beyond its couplings,
// whose own rounding swamps what S depends on. A true pivot this small (a line some 1e-11 radian
// off its pole, finer than single-precision lengths and frequencies place one) would move S by
// about as little as taking it as 0.
inline bool RoundingPivot(double p, double coupling) {
  constexpr double kRoundingPivot = 1e-11;
  return p <= kRoundingPivot * coupling;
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
