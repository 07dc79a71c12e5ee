// The solver's heap arrays: the Jacobian with its LAPACK and banded operations, the device work
// arrays and YK/YKn.
#include "engine/hb/solver/jacobian/jacobian_array.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>

#include "common/linalg/band_solve.h"
#include "common/linalg/lapack_layer.h"
#include "common/numeric/numeric_hooks.h"
#include "engine/core/services/array_store.h"
#include "engine/hb/solver/hb_report_sink.h"
#include "engine/hb/solver/jacobian/small_lu.h"

namespace qjeng {

namespace {

JacobianArray gJacobian;
LinYKArrays gLinYK;

// The determinant's mantissa is kept in [1, 10).
constexpr double kDecade = 10.0;

// Element k (1-based) of v; the index is checked in builds with assertions only.
template <class T> T &At(std::vector<T> &v, int64_t k) {
  assert(k >= 1 && static_cast<size_t>(k) <= v.size());
  return v[static_cast<size_t>(k - 1)];
}

int64_t YkIndex(int32_t i, int32_t j, int32_t k) {
  const int64_t n = gLinYK.order;
  return ((int64_t{k} - 1) * n + (j - 1)) * n + i;
}

// Releases v, then obtains count elements; false (v empty) when that fails.
template <class T> bool Renew(std::vector<T> &v, int64_t count) {
  std::vector<T>().swap(v);
  return AllocateArray(v, count);
}

} // namespace

JacobianArray &jacobianArray() { return gJacobian; }
LinYKArrays &linYKArrays() { return gLinYK; }

void jac_alloc(int32_t n, int32_t &status) {
  status = 0;
  gJacobian.length = 0;
  if (!Renew(gJacobian.values, n)) {
    status = kStoreAllocFailed;
    return;
  }
  gJacobian.length = n;
}

void jac_zero(int32_t n) {
  const int32_t count = std::clamp<int64_t>(n, 0, static_cast<int64_t>(gJacobian.values.size()));
  std::fill_n(gJacobian.values.begin(), count, 0.0);
  gJacobian.length = count;
}

void jac_dump(int32_t n) {
  const size_t count = std::min(static_cast<size_t>(std::max(n, 0)), gJacobian.values.size());
  hbReportSink().PrJacobian(std::span<const double>(gJacobian.values).first(count), n);
}

void jac_set(int32_t k, double v) { At(gJacobian.values, k) = v; }
void jac_add(int32_t k, double v) { At(gJacobian.values, k) += v; }
void jac_get(int32_t k, double &v) { v = At(gJacobian.values, k); }

void jac_get_ij(double &v, int32_t i, int32_t j, int32_t m) {
  v = At(gJacobian.values, (int64_t{j} - 1) * m + i);
}

void jac_scale_shift(int32_t k, double q, double r) {
  double &e = At(gJacobian.values, k);
  e = e / q + r;
}

void jac_norm1(double &v, int32_t n) {
  v = 0.0;
  if (n < 1)
    return;
  const std::vector<double> &a = gJacobian.values;
  for (int64_t j = 0; j < n; ++j) {
    double sum = 0.0;
    for (int64_t i = 0; i < n; ++i) {
      const int64_t at = j * n + i;
      assert(static_cast<size_t>(at) < a.size());
      sum += std::abs(a[static_cast<size_t>(at)]);
    }
    v = std::max(v, sum);
  }
}

void jac_lu_factor(int32_t lda, int32_t n, std::span<int32_t> ipiv, int32_t &info) {
  info = 0;
  // A small Jacobian (a few devices, a few harmonics) is factored in house: the same numbers as
  // LAPACK's, without the recursive splitting and BLAS calls that cost more than its arithmetic.
  const bool small = n >= 1 && n < kSmallLuBelow && lda >= n && ipiv.size() >= static_cast<size_t>(n) &&
                     static_cast<int64_t>(lda) * (n - 1) + n <= static_cast<int64_t>(gJacobian.values.size());
  if (!small) {
    common::DGETRF(n, n, gJacobian.values, lda, ipiv, info);
    return;
  }
  if (common::StopRequested()) {
    info = common::kStopStatus;
    return;
  }
  SmallLuFactor(n, gJacobian.values, lda, ipiv, info);
}

void jac_determinant(int32_t lda, int32_t n, std::span<const int32_t> ipiv, std::span<double, 2> det) {
  det[0] = 1.0;
  det[1] = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    if (ipiv[static_cast<size_t>(i - 1)] != i)
      det[0] = -det[0];
    det[0] *= At(gJacobian.values, (int64_t{i} - 1) * lda + i);
    if (det[0] == 0.0 || !std::isfinite(det[0]))
      return;
    while (std::abs(det[0]) >= kDecade) {
      det[0] /= kDecade;
      det[1] += 1.0;
    }
    while (std::abs(det[0]) < 1.0) {
      det[0] *= kDecade;
      det[1] -= 1.0;
    }
  }
}

void jac_condition(int32_t norm, int32_t n, double anorm, double &rcond, int32_t &info) {
  info = 0;
  const int64_t rows = std::max(n, 1);
  if (!ArrayAllowed(4 * rows) || !ArrayAllowed(rows)) {
    info = kStoreAllocFailed;
    return;
  }
  try {
    common::DGECON(norm, n, gJacobian.values, std::max(n, 1), anorm, rcond, info);
  } catch (const std::bad_alloc &) {
    info = kStoreAllocFailed;
  }
}

void jac_lu_solve(int32_t trans, int32_t ldb, int32_t n, std::span<const int32_t> ipiv, std::span<double> b,
                  int32_t &info) {
  info = 0;
  // The factors of a small Jacobian are solved in house too: the same numbers as LAPACK's.
  if (trans == 0 && n >= 1 && n < kSmallLuBelow && ldb >= n && b.size() >= static_cast<size_t>(n) &&
      ipiv.size() >= static_cast<size_t>(n) && gJacobian.values.size() >= static_cast<size_t>(n) * n) {
    SmallLuSolve(n, gJacobian.values, n, ipiv, b);
    return;
  }
  common::DGETRS(trans, n, 1, gJacobian.values, std::max(n, 1), ipiv, b, ldb, info);
}

void jac_iter_solve(std::span<double> rhs, std::span<int32_t> pivots, std::span<double> scale,
                    int32_t &info) {
  info = 0;
  common::BandSolve(gJacobian.values, rhs, pivots, scale, info);
}

void devwork_alloc(int32_t p, int32_t q, int32_t r, int32_t &status) {
  status = 0;
  DeviceWorkArrays &w = devWork();
  const bool first = Renew(w.averaged, int64_t{p} * r);
  const bool second = Renew(w.values, int64_t{q} * r);
  if (!first || !second)
    status = kStoreAllocFailed;
}

void lin_yk_alloc(int32_t n, int32_t m, int32_t &status) {
  status = 0;
  gLinYK.order = n;
  const int64_t count = int64_t{n} * n * m;
  const bool yk = Renew(gLinYK.YK, count);
  const bool ykn = Renew(gLinYK.YKn, count);
  if (!yk || !ykn)
    status = kStoreAllocFailed;
}

void lin_yk_set(std::complex<double> c, int32_t i, int32_t j, int32_t k) {
  At(gLinYK.YK, YkIndex(i, j, k)) = c;
}
void lin_ykn_set(std::complex<double> c, int32_t i, int32_t j, int32_t k) {
  At(gLinYK.YKn, YkIndex(i, j, k)) = c;
}
namespace {

// The report writer asks for every line and port of a run; what lies outside the blocks
// allocated for it reads 0.
std::complex<double> YkEntry(const std::vector<std::complex<double>> &v, int32_t i, int32_t j, int32_t k) {
  const int32_t n = gLinYK.order;
  if (i < 1 || j < 1 || k < 1 || i > n || j > n)
    return {};
  const int64_t index = YkIndex(i, j, k);
  return static_cast<size_t>(index) <= v.size() ? v[static_cast<size_t>(index - 1)] : std::complex<double>{};
}

} // namespace

void lin_yk_get(std::complex<double> &c, int32_t i, int32_t j, int32_t k) { c = YkEntry(gLinYK.YK, i, j, k); }
void lin_ykn_get(std::complex<double> &c, int32_t i, int32_t j, int32_t k) {
  c = YkEntry(gLinYK.YKn, i, j, k);
}

} // namespace qjeng
