// Right-looking LU with partial pivoting, column by column.
#include "engine/hb/solver/jacobian/small_lu.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace qjeng {

namespace {

// c[i] -= l[i] c[k] for i in [from, n), unless c[k] is zero.
inline void UpdateOne(const double *__restrict l, double *__restrict c, int32_t from, int32_t n) {
  const double u = c[from - 1];
  if (u == 0.0)
    return;
  for (int32_t i = from; i < n; ++i)
    c[i] -= l[i] * u;
}

// The same for four distinct columns with non-zero pivot-row entries.
inline void UpdateFour(const double *__restrict l, double *__restrict c0, double *__restrict c1,
                       double *__restrict c2, double *__restrict c3, int32_t from, int32_t n) {
  const double u0 = c0[from - 1], u1 = c1[from - 1], u2 = c2[from - 1], u3 = c3[from - 1];
  for (int32_t i = from; i < n; ++i) {
    const double m = l[i];
    c0[i] -= m * u0;
    c1[i] -= m * u1;
    c2[i] -= m * u2;
    c3[i] -= m * u3;
  }
}

// Built twice, the loader picking the 256-bit build where the processor has it: every vector
// operation here is element by element, so both builds round alike. Not under ThreadSanitizer,
// which instruments the loader's choosing routine, run before the sanitizer's own start.
#if defined(__SANITIZE_THREAD__)
#define ORV_TWO_BUILDS
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORV_TWO_BUILDS
#endif
#endif
#ifndef ORV_TWO_BUILDS
#define ORV_TWO_BUILDS __attribute__((target_clones("avx2", "default")))
#endif

} // namespace

ORV_TWO_BUILDS void SmallLuFactor(int32_t n, std::span<double> a, int32_t lda, std::span<int32_t> ipiv,
                                  int32_t &info) {
  info = 0;
  const auto ld = static_cast<std::ptrdiff_t>(lda);
  double *const base = a.data();
  const auto col = [&](int32_t j) { return base + j * ld; };
  for (int32_t k = 0; k < n; ++k) {
    double *const ck = col(k);
    // The first entry of largest magnitude; a NaN is never larger, as in IDAMAX.
    int32_t p = k;
    double largest = std::fabs(ck[k]);
    for (int32_t i = k + 1; i < n; ++i)
      if (const double v = std::fabs(ck[i]); v > largest) {
        largest = v;
        p = i;
      }
    ipiv[static_cast<size_t>(k)] = p + 1;
    const double pivot = ck[p];
    if (pivot != 0.0) {
      if (p != k)
        for (int32_t j = 0; j < n; ++j)
          std::swap(col(j)[k], col(j)[p]);
      if (std::fabs(pivot) >= std::numeric_limits<double>::min()) {
        const double r = 1.0 / pivot;
        for (int32_t i = k + 1; i < n; ++i)
          ck[i] *= r;
      } else {
        for (int32_t i = k + 1; i < n; ++i)
          ck[i] /= pivot;
      }
    } else if (info == 0) {
      info = k + 1;
    }
    // The trailing columns, four at a time while their pivot-row entries are all non-zero (the
    // multipliers are then read once for four columns); a zero entry changes nothing (up to the
    // sign of a zero) and is skipped, as LAPACK's triangular solve skips it.
    int32_t j = k + 1;
    for (; j + 3 < n; j += 4) {
      double *const c0 = col(j), *const c1 = col(j + 1), *const c2 = col(j + 2), *const c3 = col(j + 3);
      if (c0[k] != 0.0 && c1[k] != 0.0 && c2[k] != 0.0 && c3[k] != 0.0)
        UpdateFour(ck, c0, c1, c2, c3, k + 1, n);
      else
        for (double *const c : {c0, c1, c2, c3})
          UpdateOne(ck, c, k + 1, n);
    }
    for (; j < n; ++j)
      UpdateOne(ck, col(j), k + 1, n);
  }
}

ORV_TWO_BUILDS void SmallLuSolve(int32_t n, std::span<const double> a, int32_t lda,
                                 std::span<const int32_t> ipiv, std::span<double> b) {
  const auto ld = static_cast<std::ptrdiff_t>(lda);
  const double *const base = a.data();
  double *const x = b.data();
  for (int32_t i = 0; i < n; ++i)
    if (const int32_t p = ipiv[static_cast<size_t>(i)] - 1; p != i)
      std::swap(x[i], x[p]);
  for (int32_t k = 0; k < n; ++k) {
    const double xk = x[k];
    if (xk == 0.0)
      continue;
    const double *const ck = base + k * ld;
    for (int32_t i = k + 1; i < n; ++i)
      x[i] -= xk * ck[i];
  }
  for (int32_t k = n - 1; k >= 0; --k) {
    if (x[k] == 0.0)
      continue;
    const double *const ck = base + k * ld;
    x[k] /= ck[k];
    const double xk = x[k];
    for (int32_t i = 0; i < k; ++i)
      x[i] -= xk * ck[i];
  }
}

} // namespace qjeng
