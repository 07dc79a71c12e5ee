// The Kron reduction of a complex port matrix: the trailing ports are eliminated one by one
// (left open), with the largest pivot the search finds, and the noise correlation is carried as
// T B T^H with T = [I, -A12 A22^-1] for the current elimination step.
#include <algorithm>
#include <utility>

#include "engine/network/cplx_pivot.h"
#include "engine/network/cplx_reduce.h"

namespace qjeng {

namespace {
// Below this the remaining block has no usable pivot and the reduction stops.
constexpr double kPivotFloor = 1e-15;
} // namespace

void CplxReduce(std::span<std::complex<double>> A, std::span<std::complex<double>> B, int32_t ld, int32_t &n,
                int32_t nkeep, int32_t withNoise) {
  const int32_t keep = std::max(nkeep, 0);
  if (n <= keep || ld < n)
    return;
  const size_t used = static_cast<size_t>(ld) * static_cast<size_t>(n - 1) + static_cast<size_t>(n);
  const bool noise = (withNoise & 1) != 0;
  if (A.size() < used || (noise && B.size() < used))
    return;
  auto a = [&](int32_t i, int32_t j) -> std::complex<double> & {
    return A[static_cast<size_t>(i - 1) + static_cast<size_t>(j - 1) * static_cast<size_t>(ld)];
  };
  auto b = [&](int32_t i, int32_t j) -> std::complex<double> & {
    return B[static_cast<size_t>(i - 1) + static_cast<size_t>(j - 1) * static_cast<size_t>(ld)];
  };
  for (int32_t c = n; c > keep; --c) {
    double pmax = std::abs(a(c, c));
    int32_t prow = c, pcol = c;
    CplxPivot(A, ld, keep, pmax, c, prow, pcol);
    // A pivot that is what a cancellation left (the search, which beyond 1e-9 looks at the whole
    // block, found nothing larger) leaves the block to the stage after, its rounding taken as 0;
    // so does one under the floor, whose rounding the stage after would otherwise divide by.
    double coupling = 0.0;
    for (int32_t i = 1; i <= c; ++i)
      coupling = std::max(
          {coupling, i == prow ? 0.0 : std::abs(a(i, pcol)), i == pcol ? 0.0 : std::abs(a(prow, i))});
    if (!(pmax >= kPivotFloor) || RoundingPivot(pmax, coupling)) {
      for (int32_t j = keep + 1; j <= c; ++j)
        for (int32_t i = keep + 1; i <= c; ++i)
          if (RoundingPivot(std::abs(a(i, j)), coupling))
            a(i, j) = 0.0;
      n = c;
      return;
    }
    if (pcol < c)
      for (int32_t i = 1; i <= c; ++i)
        std::swap(a(i, pcol), a(i, c));
    if (prow < c) {
      for (int32_t j = 1; j <= c; ++j)
        std::swap(a(prow, j), a(c, j));
      if (noise) {
        for (int32_t j = 1; j <= c; ++j)
          std::swap(b(prow, j), b(c, j));
        for (int32_t i = 1; i <= c; ++i)
          std::swap(b(i, prow), b(i, c));
      }
    }
    // Column c above the pivot becomes t = A(., c) / A(c, c); it is not part of the result.
    const std::complex<double> r = 1.0 / a(c, c);
    for (int32_t i = 1; i < c; ++i)
      a(i, c) *= r;
    for (int32_t j = 1; j < c; ++j) {
      const std::complex<double> pivotRow = a(c, j);
      for (int32_t i = 1; i < c; ++i) {
        const std::complex<double> update = a(i, c) * pivotRow, before = a(i, j);
        a(i, j) = before - update;
        // An entry still to eliminate that cancels to rounding (the nodes that ideal windings
        // tie) is 0: divided by, it would swamp the block's other entries.
        if (i > keep && j > keep && CancelledToRounding(a(i, j), before, update))
          a(i, j) = 0.0;
      }
    }
    // B(i, j) += t(i) conj(t(j)) B(c, c) - t(i) conj(B(j, c)) - B(i, c) conj(t(j)).
    if (noise) {
      const std::complex<double> bcc = b(c, c);
      for (int32_t j = 1; j < c; ++j) {
        const std::complex<double> tj = std::conj(a(j, c));
        const std::complex<double> u = tj * bcc - std::conj(b(j, c));
        for (int32_t i = 1; i < c; ++i)
          b(i, j) += a(i, c) * u - b(i, c) * tj;
      }
    }
  }
  n = keep;
}

} // namespace qjeng
