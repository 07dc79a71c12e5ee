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
#include "engine/network/mat23.h"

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

// Terminal relations of a network with k terminals and internal nodes: terminals in `vGiven`
// have their voltage given, the others their current. Returns the map from [given V; given I]
// to [currents of vGiven terminals; voltages of the others] and the noise of those outputs.
struct Relations {
  Mat23 map, noise;
};

inline Relations relations(const Mat23 &y, const Mat23 &c, int n, int k, const std::vector<bool> &vGiven) {
  std::vector<int> given, unknown; // terminal indices with V given; nodes with V unknown
  for (int t = 1; t <= k; ++t)
    (vGiven[static_cast<size_t>(t - 1)] ? given : unknown).push_back(t);
  for (int i = k + 1; i <= n; ++i)
    unknown.push_back(i);
  const int nu = static_cast<int>(unknown.size());
  Mat23 a;
  for (int j = 0; j < nu; ++j)
    for (int i = 0; i < nu; ++i)
      a(i + 1, j + 1) = y(unknown[static_cast<size_t>(i)], unknown[static_cast<size_t>(j)]);
  // Right-hand sides: given voltages (k - ... of them), given currents, and n noise sources.
  const int ng = static_cast<int>(given.size());
  const int nin = k + n; // inputs: k terminal values, then n noise currents
  Relations out;
  Mat23 map, noiseMap;
  for (int in = 1; in <= nin; ++in) {
    std::vector<Cplx> v(static_cast<size_t>(n + 1)), j(static_cast<size_t>(n + 1)),
        rhs(static_cast<size_t>(nu));
    std::vector<Cplx> iGiven(static_cast<size_t>(n + 1));
    if (in <= ng)
      v[static_cast<size_t>(given[static_cast<size_t>(in - 1)])] = 1.0;
    else if (in <= k)
      iGiven[static_cast<size_t>(unknown[static_cast<size_t>(in - ng - 1)])] = 1.0;
    else
      j[static_cast<size_t>(in - k)] = 1.0;
    Mat23 b;
    for (int i = 0; i < nu; ++i) {
      const int r = unknown[static_cast<size_t>(i)];
      Cplx s = iGiven[static_cast<size_t>(r)] + j[static_cast<size_t>(r)];
      for (int g : given)
        s -= y(r, g) * v[static_cast<size_t>(g)];
      b(i + 1, 1) = s;
    }
    Mat23 x;
    oracle::solve(a, b, nu, x);
    for (int i = 0; i < nu; ++i)
      v[static_cast<size_t>(unknown[static_cast<size_t>(i)])] = x(i + 1, 1);
    // Outputs: currents of the given-voltage terminals, voltages of the given-current ones.
    for (int o = 0; o < k; ++o) {
      Cplx value;
      if (o < ng) {
        const int t = given[static_cast<size_t>(o)];
        value = -j[static_cast<size_t>(t)];
        for (int l = 1; l <= n; ++l)
          value += y(t, l) * v[static_cast<size_t>(l)];
      } else {
        value = v[static_cast<size_t>(unknown[static_cast<size_t>(o - ng)])];
      }
      if (in <= k)
        map(o + 1, in) = value;
      else
        noiseMap(o + 1, in - k) = value;
    }
  }
  out.map = map;
  for (int q = 1; q <= k; ++q)
    for (int p = 1; p <= k; ++p)
      for (int u = 1; u <= n; ++u)
        for (int w = 1; w <= n; ++w)
          out.noise(p, q) += noiseMap(p, u) * c(u, w) * std::conj(noiseMap(q, w));
  return out;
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
