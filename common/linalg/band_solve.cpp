// Block-banded factorisation of the harmonic-balance Jacobian with a Schur complement for its
// dense border. The pivot search of D stays inside the current block of R rows, so an
// exchanged row never carries entries beyond the 2W + 1 stored diagonals.
#include "common/linalg/band_solve.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/linalg/crout_steps.h"
#include "common/linalg/pivot_search.h"
#include "common/numeric/numeric_hooks.h"

namespace common {

namespace {

// The module words of the solver: whether the factors held by the caller include the coupling
// blocks (B replaced by D^-1 B, E by its Schur complement).
struct BandSolverState {
  int32_t couplingFlag = 0;
};
BandSolverState gBandState;
BandLayout gBandLayout;

struct Band {
  std::span<double> d;
  int32_t ld, W;
  double &operator()(int32_t i, int32_t j) const { // 1-based row and column of D
    return d[static_cast<std::size_t>(i - j + W) +
             static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld)];
  }
};

struct Dense {
  std::span<double> v;
  int32_t ld;
  double &operator()(int32_t i, int32_t j) const {
    return v[static_cast<std::size_t>(i - 1) +
             static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld)];
  }
};

std::size_t cells(int32_t rows, int32_t cols, int32_t ld) {
  if (rows <= 0 || cols <= 0)
    return 0;
  return static_cast<std::size_t>(ld) * static_cast<std::size_t>(cols - 1) + static_cast<std::size_t>(rows);
}

void matVec(int32_t m, int32_t n, std::span<const double> M, int32_t ld, std::span<const double> x,
            std::span<double> y, double sign) {
  auto at = [&](int32_t i, int32_t j) {
    return M[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * ld];
  };
  int32_t j = 0;
  if (n % 2 == 1) {
    for (int32_t i = 0; i < m; ++i)
      y[i] += sign * (at(i, 0) * x[0]);
    j = 1;
  }
  for (; j + 1 < n; j += 2)
    for (int32_t i = 0; i < m; ++i)
      y[i] += sign * (at(i, j) * x[j] + at(i, j + 1) * x[j + 1]);
}

} // namespace

BandLayout &bandLayout() { return gBandLayout; }

BandLayout MakeBandLayout(int32_t H, int32_t R, int32_t L, int32_t Q) {
  BandLayout b;
  b.P = H * R;
  b.Q = Q;
  b.R = R;
  b.L = L;
  b.W = (L + 1) * R - 1;
  b.ldBand = 2 * b.W + 1;
  b.startD = 1;
  b.startB = b.P * b.ldBand + 1;
  b.startC = b.startB + b.P * b.Q;
  b.startE = b.startC + b.P * b.Q;
  return b;
}

std::size_t BandArraySize(const BandLayout &b) {
  return static_cast<std::size_t>(b.startE - 1) +
         static_cast<std::size_t>(b.Q) * static_cast<std::size_t>(b.Q);
}

void MatVecSub(int32_t m, int32_t n, std::span<const double> M, int32_t ld, std::span<const double> x,
               std::span<double> y) {
  matVec(m, n, M, ld, x, y, -1.0);
}

void MatVecAdd(int32_t m, int32_t n, std::span<const double> M, int32_t ld, std::span<const double> x,
               std::span<double> y) {
  matVec(m, n, M, ld, x, y, 1.0);
}

void BandRankUpd(std::span<double> D, int32_t ldBand, int32_t W, int32_t k, int32_t m) {
  Band a{D, ldBand, W};
  for (int32_t j = k + 1; j <= k + m; ++j) {
    const double akj = a(k, j);
    if (akj == 0.0)
      continue;
    for (int32_t i = k + 1; i <= k + m; ++i)
      a(i, j) += a(i, k) * akj;
  }
}

void RowCrout(std::span<double> E, int32_t ld, int32_t Q, int32_t k) { CroutRow(Dense{E, ld}, Q, k); }

int32_t ScaledPivot(int32_t n, std::span<const double> x, std::span<const double> s) {
  return FirstMaxIndex(n, [&](int32_t i) { return std::abs(x[i] * s[i]); });
}

int32_t IdAbsMax(int32_t n, std::span<const double> x, int32_t stride) {
  return FirstMaxIndex(n, [&](int32_t i) { return std::abs(x[static_cast<std::size_t>(i) * stride]); });
}

void VecSwap(int32_t n, std::span<double> x, int32_t incx, std::span<double> y, int32_t incy) {
  for (int32_t i = 0; i < n; ++i)
    std::swap(x[static_cast<std::size_t>(i) * incx], y[static_cast<std::size_t>(i) * incy]);
}

void VecScale(int32_t n, double a, std::span<double> x, int32_t incx) {
  for (int32_t i = 0; i < n; ++i)
    x[static_cast<std::size_t>(i) * incx] *= a;
}

void BandFact(int32_t P, int32_t W, std::span<double> D, int32_t ldBand, std::span<int32_t> pivots,
              std::span<double> scale, int32_t R, [[maybe_unused]] int32_t L, [[maybe_unused]] int32_t H,
              int32_t &status) {
  // L and H describe the same structure as W and P; the loops need only W, P and R.
  status = 0;
  if (P < 1)
    return;
  Band a{D, ldBand, W};
  for (int32_t i = 1; i <= P; ++i) {
    double rowMax = 0.0;
    for (int32_t j = std::max(1, i - W); j <= std::min(P, i + W); ++j)
      rowMax = std::max(rowMax, std::abs(a(i, j)));
    scale[i - 1] = rowMax;
  }
  for (int32_t k = 1; k < P; ++k) {
    if (StopRequested()) {
      status = kStopStatus;
      return;
    }
    const int32_t blockEnd = std::min(P, ((k - 1) / R + 1) * R);
    int32_t l = k;
    double best = -1.0;
    for (int32_t v = k; v <= blockEnd; ++v) {
      const double s = scale[v - 1];
      const double rated = s > kBandPivotFloor ? std::abs(a(v, k)) / s : std::abs(a(v, k));
      if (rated > best) {
        best = rated;
        l = v;
      }
    }
    pivots[k - 1] = l;
    if (std::abs(a(l, k)) < kBandPivotFloor)
      a(l, k) = kBandPivotFloor;
    if (l != k)
      std::swap(a(l, k), a(k, k));
    const int32_t m = std::min(W, P - k);
    const double t = -1.0 / a(k, k);
    for (int32_t i = k + 1; i <= k + m; ++i)
      a(i, k) *= t;
    if (l != k)
      for (int32_t j = k + 1; j <= std::min(k + W, P); ++j)
        std::swap(a(l, j), a(k, j));
    BandRankUpd(D, ldBand, W, k, m);
  }
  pivots[P - 1] = P;
  if (std::abs(a(P, P)) <= kBandPivotFloor)
    a(P, P) = kBandPivotFloor;
}

void BandSubst(int32_t P, std::span<double> D, int32_t ldBand, int32_t W, std::span<const int32_t> pivots,
               std::span<double> b, int32_t &status) {
  status = 0;
  if (P < 1)
    return;
  Band a{D, ldBand, W};
  for (int32_t k = 1; k < P; ++k) {
    if (StopRequested()) {
      status = kStopStatus;
      return;
    }
    const int32_t l = pivots[k - 1];
    const double t = b[l - 1];
    if (l != k)
      std::swap(b[l - 1], b[k - 1]);
    if (t == 0.0)
      continue;
    const int32_t m = std::min(W, P - k);
    for (int32_t i = k + 1; i <= k + m; ++i)
      b[i - 1] += t * a(i, k);
  }
  for (int32_t k = 1; k <= P; ++k)
    if (std::abs(a(k, k)) <= kBandPivotFloor)
      a(k, k) = kBandPivotFloor;
  for (int32_t k = P; k >= 1; --k) {
    if (StopRequested()) {
      status = kStopStatus;
      return;
    }
    if (b[k - 1] == 0.0)
      continue;
    b[k - 1] /= a(k, k);
    const double t = b[k - 1];
    for (int32_t i = std::max(1, k - W); i < k; ++i)
      b[i - 1] -= t * a(i, k);
  }
}

void SchurFact(int32_t Q, std::span<double> E, int32_t ld, std::span<int32_t> pivots, std::span<double> scale,
               int32_t &status) {
  status = 0;
  if (Q < 1)
    return;
  Dense e{E, ld};
  for (int32_t i = 1; i <= Q; ++i)
    if (std::abs(e(i, i)) < kSchurDiagFloor)
      e(i, i) = kSchurDiagFloor;
  CroutRowScales(
      e, Q, [](double v) { return std::abs(v); }, kBandPivotFloor, scale);
  for (int32_t k = 1; k <= Q; ++k) {
    if (StopRequested()) {
      status = kStopStatus;
      return;
    }
    CroutColumn(e, Q, k);
    const std::size_t colK = static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(ld);
    const int32_t l = k - 1 + ScaledPivot(Q - k + 1, E.subspan(colK + k - 1), scale.subspan(k - 1));
    pivots[k - 1] = l;
    if (std::abs(e(l, k)) <= kBandPivotFloor)
      e(l, k) = kBandPivotFloor;
    if (l != k)
      VecSwap(Q, E.subspan(static_cast<std::size_t>(l - 1)), ld, E.subspan(static_cast<std::size_t>(k - 1)),
              ld);
    CroutMultipliers(e, Q, k);
    CroutRow(e, Q, k);
  }
  pivots[Q - 1] = Q;
  if (std::abs(e(Q, Q)) <= kBandPivotFloor)
    e(Q, Q) = kBandPivotFloor;
  CroutUnswapMultipliers(e, Q, pivots);
}

void SchurSubst(int32_t Q, std::span<const double> E, int32_t ld, std::span<const int32_t> pivots,
                std::span<double> b, int32_t &status) {
  status = 0;
  auto e = [&](int32_t i, int32_t j) {
    return E[static_cast<std::size_t>(i - 1) +
             static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ld)];
  };
  for (int32_t k = 1; k < Q; ++k) {
    if (StopRequested()) {
      status = kStopStatus;
      return;
    }
    const int32_t p = pivots[k - 1];
    if (p != k)
      std::swap(b[p - 1], b[k - 1]);
    const double t = b[k - 1];
    for (int32_t i = k + 1; i <= Q; ++i)
      b[i - 1] += t * e(i, k);
  }
  for (int32_t k = Q; k >= 1; --k) {
    if (StopRequested()) {
      status = kStopStatus;
      return;
    }
    b[k - 1] /= e(k, k);
    const double t = b[k - 1];
    for (int32_t i = 1; i < k; ++i)
      b[i - 1] -= t * e(i, k);
  }
}

void BandSolve(std::span<double> matrix, std::span<double> rhs, std::span<int32_t> pivots,
               std::span<double> scale, int32_t &status) {
  status = 0;
  const BandLayout &lay = bandLayout();
  const HbWords hb = hbWords();
  const int32_t P = lay.P, Q = lay.Q;
  const bool consistent =
      P >= 0 && Q >= 0 && lay.W >= 0 && lay.ldBand >= 2 * lay.W + 1 && lay.R >= 1 && lay.startD >= 1 &&
      lay.startB >= lay.startD + P * lay.ldBand && lay.startC >= lay.startB + P * Q &&
      lay.startE >= lay.startC + P * Q && matrix.size() >= BandArraySize(lay) &&
      rhs.size() >= static_cast<std::size_t>(P + Q) && pivots.size() >= static_cast<std::size_t>(P + Q) &&
      scale.size() >= static_cast<std::size_t>(std::max(P, Q));
  if (!consistent) {
    status = -1;
    return;
  }
  std::span<double> D = matrix.subspan(static_cast<std::size_t>(lay.startD - 1));
  std::span<double> B = matrix.subspan(static_cast<std::size_t>(lay.startB - 1), cells(P, Q, P));
  std::span<double> C = matrix.subspan(static_cast<std::size_t>(lay.startC - 1), cells(Q, P, Q));
  std::span<double> E = matrix.subspan(static_cast<std::size_t>(lay.startE - 1), cells(Q, Q, Q));
  std::span<int32_t> schurPivots = pivots.subspan(static_cast<std::size_t>(P));
  std::span<double> top = rhs.first(static_cast<std::size_t>(P));
  std::span<double> bottom = rhs.subspan(static_cast<std::size_t>(P), static_cast<std::size_t>(Q));
  const bool coupled = hb.solverStatus >= 2;
  if (!coupled)
    gBandState.couplingFlag = 0;

  if ((hb.stateWord & 1) == 0) {
    BandFact(P, lay.W, D, lay.ldBand, pivots, scale, lay.R, lay.L, hb.lines, status);
    if (status != 0)
      return;
    if (Q > 0) {
      if (coupled) {
        for (int32_t j = 0; j < Q; ++j) {
          BandSubst(P, D, lay.ldBand, lay.W, pivots, B.subspan(static_cast<std::size_t>(j) * P, P), status);
          if (status != 0)
            return;
        }
        Dense e{E, Q}, c{C, Q}, b{B, P};
        for (int32_t j = 1; j <= Q; ++j)
          for (int32_t i = 1; i <= Q; ++i) {
            double dot = 0.0;
            for (int32_t l = 1; l <= P; ++l)
              dot += c(i, l) * b(l, j);
            e(i, j) -= dot;
          }
        gBandState.couplingFlag = 1;
      }
      SchurFact(Q, E, Q, schurPivots, scale, status);
      if (status != 0)
        return;
    }
  }

  BandSubst(P, D, lay.ldBand, lay.W, pivots, top, status);
  if (status != 0 || Q == 0)
    return;
  if (gBandState.couplingFlag == 1)
    MatVecSub(Q, P, C, Q, top, bottom);
  SchurSubst(Q, E, Q, schurPivots, bottom, status);
  if (status != 0)
    return;
  if (gBandState.couplingFlag == 1)
    MatVecSub(P, Q, B, P, bottom, top);
}

} // namespace common
