// One determinant kernel with two entry points: in place, and on a copy.
#include "common/linalg/cplxdet.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace common {

namespace {

using Cplx = std::complex<double>;

bool fits(std::size_t size, int32_t n, int32_t ld) {
  return ld >= n &&
         static_cast<std::size_t>(ld) * static_cast<std::size_t>(n - 1) + static_cast<std::size_t>(n) <= size;
}

Cplx explicitDet(std::span<const Cplx> A, int32_t n, int32_t ld) {
  auto a = [&](int32_t i, int32_t j) {
    return A[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * ld];
  };
  if (n == 1)
    return a(0, 0);
  if (n == 2)
    return a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
  return a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) -
         a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0)) +
         a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
}

// In-place LU with implicit row scaling; returns the determinant.
Cplx luDet(std::span<Cplx> A, int32_t n, int32_t ld, std::span<double> scale, std::span<int32_t> pivots) {
  auto a = [&](int32_t i, int32_t j) -> Cplx & {
    return A[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * ld];
  };
  for (int32_t i = 0; i < n; ++i) {
    double rowMax = 0.0;
    for (int32_t j = 0; j < n; ++j)
      rowMax = std::max(rowMax, std::abs(a(i, j)));
    scale[i] = rowMax > 0.0 ? 1.0 / rowMax : 1.0;
  }
  Cplx det = 1.0;
  for (int32_t k = 0; k < n; ++k) {
    int32_t p = k;
    double best = -1.0;
    for (int32_t i = k; i < n; ++i) {
      const double rated = std::abs(a(i, k)) * scale[i];
      if (rated > best || std::isnan(rated)) {
        best = rated;
        p = i;
        if (std::isnan(rated))
          break;
      }
    }
    pivots[k] = p + 1;
    if (best == 0.0)
      return 0.0;
    if (p != k) {
      for (int32_t j = 0; j < n; ++j)
        std::swap(a(k, j), a(p, j));
      std::swap(scale[k], scale[p]);
      det = -det;
    }
    const Cplx pivot = a(k, k);
    det *= pivot;
    for (int32_t i = k + 1; i < n; ++i) {
      const Cplx f = a(i, k) / pivot;
      a(i, k) = f;
      if (f == 0.0)
        continue;
      for (int32_t j = k + 1; j < n; ++j)
        a(i, j) -= f * a(k, j);
    }
  }
  return det;
}

// Orders up to 3 and arrays too short for the order; true when the determinant is settled.
bool settledWithoutLu(std::span<const Cplx> A, int32_t n, int32_t ld, Cplx &det) {
  det = 1.0;
  if (n < 1)
    return true;
  if (!fits(A.size(), n, ld)) {
    det = 0.0;
    return true;
  }
  if (n > 3)
    return false;
  det = explicitDet(A, n, ld);
  return true;
}

} // namespace

void CplxDet(std::span<Cplx> A, int32_t n, int32_t ld, std::span<double> scale, std::span<int32_t> pivots,
             Cplx &det) {
  if (settledWithoutLu(A, n, ld, det))
    return;
  if (scale.size() < static_cast<std::size_t>(n) || pivots.size() < static_cast<std::size_t>(n)) {
    det = 0.0;
    return;
  }
  det = luDet(A, n, ld, scale, pivots);
}

void ZDetSmall(std::span<const Cplx> A, int32_t n, int32_t ld, std::span<int32_t> pivots,
               std::span<Cplx> work, Cplx &det) {
  if (settledWithoutLu(A, n, ld, det))
    return;
  const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
  if (work.size() < cells || pivots.size() < static_cast<std::size_t>(n)) {
    det = 0.0;
    return;
  }
  for (int32_t j = 0; j < n; ++j)
    std::copy_n(A.begin() + static_cast<std::ptrdiff_t>(j) * ld, n,
                work.begin() + static_cast<std::ptrdiff_t>(j) * n);
  std::vector<double> scale(static_cast<std::size_t>(n));
  det = luDet(work, n, n, scale, pivots);
}

} // namespace common
