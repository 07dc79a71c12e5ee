// Independent truths for the tests of the linear analysis: LAPACK solves, random matrices and the
// scattering definition computed without the routines under test.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "engine/linear/mat23.h"

extern "C" {
void zgesv_(const int *n, const int *nrhs, std::complex<double> *a, const int *lda, int *ipiv,
            std::complex<double> *b, const int *ldb, int *info);
}

namespace qjeng::oracle {

// X = A^-1 B on the leading n x n blocks by LAPACK; false when LAPACK finds A singular.
inline bool solve(const Mat23 &a, const Mat23 &b, int n, Mat23 &x) {
  Mat23 f = a;
  x = b;
  std::vector<int> ipiv(static_cast<size_t>(n));
  int info = 0, ld = kMatDim;
  zgesv_(&n, &n, f.data(), &ld, ipiv.data(), x.data(), &ld, &info);
  return info == 0;
}

inline Mat23 inverse(const Mat23 &a, int n) {
  Mat23 id, x;
  id.setIdentity(n);
  solve(a, id, n, x);
  return x;
}

inline Mat23 mul(const Mat23 &a, const Mat23 &b, int n) {
  Mat23 c;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      for (int k = 1; k <= n; ++k)
        c(i, j) += a(i, k) * b(k, j);
  return c;
}

// Largest element difference over the largest element of the reference.
inline double relDiff(const Mat23 &got, const Mat23 &want, int n) {
  double diff = 0.0, scale = 0.0;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      diff = std::max(diff, std::abs(got(i, j) - want(i, j)));
      scale = std::max(scale, std::abs(want(i, j)));
    }
  return diff / std::max(scale, 1e-300);
}

inline Mat23 randomMatrix(std::mt19937 &rng, int n, double scale = 1.0) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Mat23 m;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      m(i, j) = scale * Cplx(u(rng), u(rng));
  return m;
}

// A well-conditioned random matrix: random plus a dominant diagonal.
inline Mat23 randomDominant(std::mt19937 &rng, int n, double scale = 1.0) {
  Mat23 m = randomMatrix(rng, n, scale);
  for (int i = 1; i <= n; ++i)
    m(i, i) += scale * Cplx(n + 1.0, 0.5);
  return m;
}

// S = I - 2 Sg (Z + G)^-1 P for the given Z and references.
inline Mat23 sOfZ(const Mat23 &z, const std::vector<Cplx> &zr, int n) {
  Mat23 t = z;
  for (int i = 1; i <= n; ++i)
    t(i, i) += zr[i - 1];
  const Mat23 x = inverse(t, n);
  Mat23 s;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const double ri = zr[i - 1].real(), rj = zr[j - 1].real();
      const double si = (ri < 0 ? -1.0 : 1.0) * std::sqrt(std::fabs(ri));
      s(i, j) = (i == j ? 1.0 : 0.0) - 2.0 * si * std::sqrt(std::fabs(rj)) * x(i, j);
    }
  return s;
}

// A passive network: Y = H + K with H Hermitian positive definite and K anti-Hermitian, so that
// Y + Y^H = 2H.
inline Mat23 randomPassive(std::mt19937 &rng, int n, double scale = 0.02) {
  const Mat23 x = randomMatrix(rng, n), z = randomMatrix(rng, n);
  Mat23 y;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      Cplx h = 0.0;
      for (int l = 1; l <= n; ++l)
        h += x(i, l) * std::conj(x(j, l));
      y(i, j) = scale * (h / double(n) + (i == j ? 0.1 : 0.0) + 0.5 * (z(i, j) - std::conj(z(j, i))));
    }
  return y;
}

// The noise of a passive network at temperature t: C = t (Y + Y^H)/2.
inline Mat23 thermalNoise(const Mat23 &y, int n, double t) {
  Mat23 c;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      c(i, j) = t * (y(i, j) + std::conj(y(j, i))) / 2.0;
  return c;
}

// Y11 - Y12 Y22^-1 Y21 for k kept of n rows.
inline Mat23 schur(const Mat23 &y, int k, int n) {
  const int m = n - k;
  Mat23 y22, y21, x;
  for (int j = 1; j <= m; ++j)
    for (int i = 1; i <= m; ++i)
      y22(i, j) = y(k + i, k + j);
  for (int j = 1; j <= k; ++j)
    for (int i = 1; i <= m; ++i)
      y21(i, j) = y(k + i, j);
  // zgesv_ solves with nrhs = m columns; pad to k columns by solving k right-hand sides.
  Mat23 f = y22;
  x = y21;
  std::vector<int> ipiv(static_cast<size_t>(std::max(m, 1)));
  int info = 0, ld = kMatDim, nn = m, nr = k;
  if (m > 0)
    zgesv_(&nn, &nr, f.data(), &ld, ipiv.data(), x.data(), &ld, &info);
  Mat23 s;
  for (int j = 1; j <= k; ++j)
    for (int i = 1; i <= k; ++i) {
      Cplx v = y(i, j);
      for (int l = 1; l <= m; ++l)
        v -= y(i, k + l) * x(l, j);
      s(i, j) = v;
    }
  return s;
}

// What a call left in the error words and the messages it delivered, from clean error words.
struct Outcome {
  int32_t flag = 0;
  int32_t code = 0;
  size_t messages = 0;
  std::string texts;
};

template <class Fn> Outcome outcomeOf(Fn fn, bool clearWords = true) {
  if (clearWords) {
    common::errorWords().ErrFlag = 0;
    common::errorWords().code = 0;
  }
  common::MessageCapture capture;
  fn();
  common::msg_flush();
  return {common::errorWords().ErrFlag, common::errorWords().code, capture.records().size(), capture.texts()};
}

} // namespace qjeng::oracle
