// The rank-one update of a packed L D L^T factorisation.
#include <cmath>
#include <cstdlib>

#include "engine/hb/minimise/qnewt.h"

namespace qjeng {

namespace {

// Turns the packed factors of A into those of A + sigma z z^T in place, pivot by pivot, without
// forming A. A running value t starts at 1 / sigma and grows by v * v / D(i); the ratio of its new
// to its old value scales the pivot. For a negative sigma the t values may first be worked out
// backwards into w. The forward pass overwrites z.
constexpr double kTinyPivot = 1e-20;

// Packed positions, 1-based: D(i) at (i, i); L(j, i), j > i, at (i, j).
size_t DiagPos(int32_t i) { return static_cast<size_t>(i) * static_cast<size_t>(i + 1) / 2 - 1; }
// For n = 3 the storage reads D1, L21, D2, L31, L32, D3, so D(2) is at 2 and L(3, 1) at 3.
size_t LowPos(int32_t j, int32_t i) {
  return static_cast<size_t>(j) * static_cast<size_t>(j - 1) / 2 + i - 1;
}

} // namespace

void LdlRankOneUpdate(std::span<double> A, int32_t n, std::span<double> z, double sigma, std::span<double> w,
                      int32_t &ir, int32_t mk, double eps) {
  if (n < 1 || A.size() < static_cast<size_t>(n) * static_cast<size_t>(n + 1) / 2 ||
      z.size() < static_cast<size_t>(n) || w.size() < static_cast<size_t>(n))
    return;
  const auto D = [&](int32_t i) -> double & { return A[DiagPos(i)]; };
  const auto L = [&](int32_t j, int32_t i) -> double & { return A[LowPos(j, i)]; };
  const auto Z = [&](int32_t i) -> double & { return z[static_cast<size_t>(i - 1)]; };
  const auto Wv = [&](int32_t i) -> double & { return w[static_cast<size_t>(i - 1)]; };
  if (n == 1) {
    ir = 1;
    A[0] += sigma * z[0] * z[0];
    if (A[0] <= 0.0) {
      A[0] = 0.0;
      ir = 0;
    }
    return;
  }
  double t = 0.0;
  bool precomputed = false;
  if (sigma > 0.0) {
    t = 1.0 / sigma;
  } else if (sigma == 0.0 || ir == 0) {
    return;
  } else {
    t = 1.0 / sigma;
    // With mk 0, w is solved from L w = z here; otherwise the caller must supply it. With nonzero
    // pivots t ends as 1 / sigma + z^T A^-1 z, negative while the result stays positive definite.
    if (mk == 0) {
      for (int32_t i = 1; i <= n; ++i)
        Wv(i) = Z(i);
      for (int32_t i = 1; i <= n; ++i) {
        const double v = Wv(i);
        if (std::fabs(D(i)) <= kTinyPivot) {
          Wv(i) = 0.0;
          continue;
        }
        t += v * v / D(i);
        for (int32_t j = i + 1; j <= n; ++j)
          Wv(j) -= v * L(j, i);
      }
    } else {
      for (int32_t i = 1; i <= n; ++i)
        if (std::fabs(D(i)) > kTinyPivot)
          t += Wv(i) * Wv(i) / D(i);
    }
    bool backwards = true;
    if (ir < 1) {
      t = 0.0;
      ir = -ir - 1;
    } else if (t > 0.0) {
      t = eps / sigma;
      if (eps == 0.0)
        --ir;
    } else if (mk <= 1) {
      backwards = false;
      t = 1.0 / sigma;
    }
    if (backwards) {
      // Rebuilds each step's t from the chosen end value. With D = (2, 2), L(2, 1) = 0, z = (1,
      // 0), sigma = -3 and eps 0, w becomes (0, 0) and t -0.5, so D(1) ends at 0 rather than 2 - 3
      // = -1.
      for (int32_t i = n; i >= 1; --i) {
        const double old = Wv(i);
        Wv(i) = t;
        if (D(i) != 0.0)
          t -= old * old / D(i);
      }
      precomputed = true;
    }
  }
  for (int32_t i = 1; i <= n; ++i) {
    const double v = Z(i);
    const double d = D(i);
    if (d > 0.0) {
      const double a = v / d;
      const double tn = precomputed ? Wv(i) : t + a * v;
      if (t == 0.0)
        break;
      const double ratio = tn / t;
      D(i) = ratio * d;
      if (ratio == 0.0 || i == n)
        break;
      if (tn == 0.0)
        break;
      const double b = a / tn;
      // Both branches give the same L in exact arithmetic. This one needs the old Z(j) for L, the
      // other the reduced one, so neither pair of lines may be swapped.
      if (ratio > 4.0) {
        const double g = t / tn;
        for (int32_t j = i + 1; j <= n; ++j) {
          const double y = L(j, i);
          L(j, i) = g * y + b * Z(j);
          Z(j) -= y * v;
        }
      } else {
        for (int32_t j = i + 1; j <= n; ++j) {
          Z(j) -= v * L(j, i);
          L(j, i) += b * Z(j);
        }
      }
      t = tn;
    } else if (v != 0.0 && ir < 1 && sigma >= 0.0) {
      // A zero pivot takes up the rest of the update, hence the return. With sigma 4, t 0.25 and v
      // 3, D(i) becomes 36; an ir of -2 becomes 3.
      ir = 1 - ir;
      if (t != 0.0)
        D(i) = v * v / t;
      for (int32_t j = i + 1; j <= n; ++j)
        L(j, i) = Z(j) / v;
      return;
    }
  }
  ir = std::abs(ir);
}

} // namespace qjeng
