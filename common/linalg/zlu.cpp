// Crout-order complex LU with implicit row scaling, in the storage the LINPACK-style solve
// expects: after the factorisation the row exchanges are undone in the multiplier columns.
#include "common/linalg/zlu.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/linalg/crout_steps.h"
#include "common/linalg/pivot_search.h"
#include "common/numeric/numeric_hooks.h"

namespace common {

namespace {

using Cplx = std::complex<double>;

double mag(const Cplx &v) { return std::abs(v.real()) + std::abs(v.imag()); }

template <class T> struct Mat {
  std::span<T> v;
  int32_t ld;
  T &operator()(int32_t i, int32_t j) const { // 1-based
    return v[static_cast<std::size_t>(i - 1) +
             static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld)];
  }
};

void floorEntry(Cplx &v) {
  if (mag(v) < kZLuFloor)
    v.real(kZLuFloor);
}

bool fits(std::size_t size, int32_t n, int32_t ld) {
  return n < 1 || (ld >= n && static_cast<std::size_t>(ld) * static_cast<std::size_t>(n - 1) +
                                      static_cast<std::size_t>(n) <=
                                  size);
}

} // namespace

int32_t ZScaledPivot(int32_t n, std::span<const Cplx> x, std::span<const double> s) {
  return FirstMaxIndex(n, [&](int32_t i) { return mag(x[i]) * s[i]; });
}

int32_t ZIdAbsMax(int32_t n, std::span<const Cplx> x, int32_t stride) {
  return FirstMaxIndex(n, [&](int32_t i) { return mag(x[static_cast<std::size_t>(i) * stride]); });
}

void ZLuFact(int32_t N, std::span<Cplx> A, int32_t lda, std::span<int32_t> pivots, std::span<double> scale,
             int32_t &status) {
  status = 0;
  if (N < 1 || !fits(A.size(), N, lda) || pivots.size() < static_cast<std::size_t>(N) ||
      scale.size() < static_cast<std::size_t>(N))
    return;
  Mat<Cplx> a{A, lda};
  for (int32_t i = 1; i <= N; ++i)
    floorEntry(a(i, i));
  CroutRowScales(a, N, mag, kZLuScaleFloor, scale);
  for (int32_t k = 1; k <= N; ++k) {
    if (StopRequested()) {
      status = kStopStatus;
      return;
    }
    CroutColumn(a, N, k);
    const std::size_t colK = static_cast<std::size_t>(k - 1) * lda;
    const int32_t l = k - 1 + ZScaledPivot(N - k + 1, A.subspan(colK + k - 1), scale.subspan(k - 1));
    pivots[k - 1] = l;
    std::swap(scale[l - 1], scale[k - 1]);
    floorEntry(a(l, k));
    if (l != k)
      for (int32_t j = 1; j <= N; ++j)
        std::swap(a(l, j), a(k, j));
    CroutMultipliers(a, N, k);
    CroutRow(a, N, k);
  }
  pivots[N - 1] = N;
  floorEntry(a(N, N));
  if (StopRequested()) {
    status = kStopStatus;
    return;
  }
  CroutUnswapMultipliers(a, N, pivots);
}

void ZLuSolve(int32_t N, std::span<const Cplx> A, int32_t lda, std::span<const int32_t> pivots,
              std::span<Cplx> b, int32_t mode) {
  if (N < 1 || (mode != 1 && mode != 2) || !fits(A.size(), N, lda) ||
      pivots.size() < static_cast<std::size_t>(N) || b.size() < static_cast<std::size_t>(N))
    return;
  Mat<const Cplx> a{A, lda};
  auto bb = [&](int32_t i) -> Cplx & { return b[i - 1]; };
  if (mode == 1) {
    for (int32_t k = 1; k < N; ++k) {
      const int32_t l = pivots[k - 1];
      const Cplx t = bb(l);
      if (l != k)
        std::swap(bb(l), bb(k));
      for (int32_t i = k + 1; i <= N; ++i)
        bb(i) += t * a(i, k);
    }
    for (int32_t k = N; k >= 1; --k) {
      bb(k) /= a(k, k);
      const Cplx t = bb(k);
      for (int32_t i = 1; i < k; ++i)
        bb(i) -= t * a(i, k);
    }
    return;
  }
  for (int32_t k = 1; k <= N; ++k) {
    Cplx sum = bb(k);
    for (int32_t i = 1; i < k; ++i)
      sum -= std::conj(a(i, k)) * bb(i);
    bb(k) = sum / std::conj(a(k, k));
  }
  for (int32_t k = N - 1; k >= 1; --k) {
    Cplx sum = bb(k);
    for (int32_t i = k + 1; i <= N; ++i)
      sum += std::conj(a(i, k)) * bb(i);
    bb(k) = sum;
    const int32_t p = pivots[k - 1];
    if (p != k)
      std::swap(bb(k), bb(p));
  }
}

} // namespace common
