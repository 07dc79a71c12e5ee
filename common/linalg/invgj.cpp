// Explicit and Gauss-Jordan inversion, one template for the real and the complex twin.
#include "common/linalg/invgj.h"

#include <cmath>
#include <utility>

#include "common/numeric/numeric_hooks.h"

namespace common {

namespace {

template <class T> struct Matrix {
  std::span<T> v;
  int32_t ld;
  T &operator()(int32_t i, int32_t j) const { // 1-based
    return v[static_cast<std::size_t>(i - 1) +
             static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld)];
  }
};

template <class T> double mag(const T &v) { return std::abs(v); }

template <class T> void invertSmall(Matrix<T> a, Matrix<T> b, int32_t n, int32_t &status) {
  if (n == 1) {
    if (!(mag(a(1, 1)) > kInvPivotMin)) {
      status = kInvSingular;
      return;
    }
    b(1, 1) = T(1.0) / a(1, 1);
    return;
  }
  if (n == 2) {
    const T det = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
    if (!(mag(det) > kInvDet2Min)) {
      status = kInvSingular;
      return;
    }
    const T b11 = a(2, 2) / det, b12 = -a(1, 2) / det, b21 = -a(2, 1) / det, b22 = a(1, 1) / det;
    b(1, 1) = b11;
    b(1, 2) = b12;
    b(2, 1) = b21;
    b(2, 2) = b22;
    return;
  }
  // Order 3: the cofactor of (i, j) is the 2 x 2 determinant of the other rows and columns.
  T cof[3][3];
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) {
      const int32_t r1 = (i + 1) % 3 + 1, r2 = (i + 2) % 3 + 1;
      const int32_t c1 = (j + 1) % 3 + 1, c2 = (j + 2) % 3 + 1;
      cof[i][j] = a(r1, c1) * a(r2, c2) - a(r1, c2) * a(r2, c1);
    }
  const T det = a(1, 1) * cof[0][0] + a(1, 2) * cof[0][1] + a(1, 3) * cof[0][2];
  if (!(mag(det) > kInvDet3Min)) {
    status = kInvSingular;
    return;
  }
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j)
      b(i + 1, j + 1) = cof[j][i] / det;
}

template <class T> void gaussJordan(Matrix<T> a, Matrix<T> b, int32_t n, int32_t &status) {
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      b(i, j) = T(i == j ? 1.0 : 0.0);
  for (int32_t k = 1; k <= n; ++k) {
    if (StopRequested()) {
      status = kStopStatus;
      return;
    }
    int32_t p = k;
    double best = mag(a(k, k));
    for (int32_t i = k + 1; i <= n; ++i)
      if (mag(a(i, k)) > best) {
        best = mag(a(i, k));
        p = i;
      }
    if (p != k)
      for (int32_t j = 1; j <= n; ++j) {
        std::swap(a(k, j), a(p, j));
        std::swap(b(k, j), b(p, j));
      }
    if (!(best > kInvPivotMin)) {
      status = kInvSingular;
      return;
    }
    const T pivot = a(k, k);
    for (int32_t j = 1; j <= n; ++j) {
      a(k, j) /= pivot;
      b(k, j) /= pivot;
    }
    for (int32_t i = 1; i <= n; ++i) {
      if (i == k)
        continue;
      const T f = a(i, k);
      for (int32_t j = 1; j <= n; ++j) {
        a(i, j) -= f * a(k, j);
        b(i, j) -= f * b(k, j);
      }
    }
  }
}

template <class T> void invert(std::span<T> A, std::span<T> B, int32_t LDA, int32_t n, int32_t &status) {
  status = kInvOk;
  if (n < 1)
    return;
  const std::size_t need = static_cast<std::size_t>(LDA) * static_cast<std::size_t>(n - 1) + n;
  if (LDA < n || A.size() < need || B.size() < need) {
    // The engine sizes these arrays itself; a short one is refused rather than overrun.
    status = kInvSingular;
    return;
  }
  Matrix<T> a{A, LDA}, b{B, LDA};
  if (n <= 3)
    invertSmall(a, b, n, status);
  else
    gaussJordan(a, b, n, status);
}

} // namespace

void ZInvGJ(std::span<std::complex<double>> A, std::span<std::complex<double>> B, int32_t LDA, int32_t n,
            int32_t &status) {
  invert(A, B, LDA, n, status);
}

void DInvGJ(std::span<double> A, std::span<double> B, int32_t LDA, int32_t n, int32_t &status) {
  invert(A, B, LDA, n, status);
}

void DTransp(std::span<double> A, int32_t n, int32_t LDA) {
  if (n < 1 || LDA < n || A.size() < static_cast<std::size_t>(LDA) * static_cast<std::size_t>(n - 1) + n)
    return;
  Matrix<double> a{A, LDA};
  for (int32_t j = 2; j <= n; ++j)
    for (int32_t i = 1; i < j; ++i)
      std::swap(a(i, j), a(j, i));
}

} // namespace common
