// The packed L D L^T rank-one update against the matrix it should represent, and the secant
// condition of the quasi-Newton Hessian updates.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/hb/minimise/qnewt.h"

namespace qjeng {
namespace {

using Matrix = std::vector<double>; // n x n, row-major

// Packs the L D L^T factors of an SPD matrix B (Cholesky-free elimination).
std::vector<double> PackedFactors(const Matrix &B, int n) {
  std::vector<double> L(static_cast<size_t>(n * n), 0.0), D(static_cast<size_t>(n), 0.0);
  for (int j = 0; j < n; ++j) {
    double d = B[static_cast<size_t>(j * n + j)];
    for (int k = 0; k < j; ++k)
      d -= L[static_cast<size_t>(j * n + k)] * L[static_cast<size_t>(j * n + k)] * D[static_cast<size_t>(k)];
    D[static_cast<size_t>(j)] = d;
    for (int i = j + 1; i < n; ++i) {
      double v = B[static_cast<size_t>(i * n + j)];
      for (int k = 0; k < j; ++k)
        v -=
            L[static_cast<size_t>(i * n + k)] * L[static_cast<size_t>(j * n + k)] * D[static_cast<size_t>(k)];
      L[static_cast<size_t>(i * n + j)] = v / d;
    }
  }
  std::vector<double> A(static_cast<size_t>(n * (n + 1) / 2));
  for (int i = 1; i <= n; ++i) {
    A[static_cast<size_t>(i * (i + 1) / 2 - 1)] = D[static_cast<size_t>(i - 1)];
    for (int j = i + 1; j <= n; ++j)
      A[static_cast<size_t>(j * (j - 1) / 2 + i - 1)] = L[static_cast<size_t>((j - 1) * n + (i - 1))];
  }
  return A;
}

Matrix Unpack(const std::vector<double> &A, int n) {
  Matrix L(static_cast<size_t>(n * n), 0.0), B(static_cast<size_t>(n * n), 0.0);
  std::vector<double> D(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    D[static_cast<size_t>(i - 1)] = A[static_cast<size_t>(i * (i + 1) / 2 - 1)];
    L[static_cast<size_t>((i - 1) * n + (i - 1))] = 1.0;
    for (int j = i + 1; j <= n; ++j)
      L[static_cast<size_t>((j - 1) * n + (i - 1))] = A[static_cast<size_t>(j * (j - 1) / 2 + i - 1)];
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        B[static_cast<size_t>(i * n + j)] +=
            L[static_cast<size_t>(i * n + k)] * D[static_cast<size_t>(k)] * L[static_cast<size_t>(j * n + k)];
  return B;
}

Matrix RandomSpd(int n, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix M(static_cast<size_t>(n * n)), B(static_cast<size_t>(n * n), 0.0);
  for (double &v : M)
    v = u(rng);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k)
        B[static_cast<size_t>(i * n + j)] +=
            M[static_cast<size_t>(i * n + k)] * M[static_cast<size_t>(j * n + k)];
      if (i == j)
        B[static_cast<size_t>(i * n + j)] += n;
    }
  return B;
}

double MaxAbs(const Matrix &B) {
  double m = 0.0;
  for (double v : B)
    m = std::max(m, std::fabs(v));
  return m;
}

TEST(LdlRankOneUpdate, OneByOneLosingDefinitenessDropsTheRank) {
  std::vector<double> A{2.0}, z{1.0}, w{0.0};
  int32_t ir = 1;
  LdlRankOneUpdate(A, 1, z, -3.0, w, ir, 0, 0.0);
  EXPECT_EQ(A[0], 0.0);
  EXPECT_EQ(ir, 0);
}

// Both signs of sigma on random SPD matrices of order 1..12: the factors represent B + sigma z z^T.
TEST(LdlRankOneUpdate, FactorsRepresentTheUpdatedMatrix) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 1; n <= 12; ++n) {
    for (double sign : {1.0, -1.0}) {
      const Matrix B = RandomSpd(n, rng);
      std::vector<double> z(static_cast<size_t>(n));
      for (double &v : z)
        v = u(rng);
      // A negative update small enough to keep B positive definite (the smallest eigenvalue of B
      // is at least n, |z|^2 at most n).
      const double sigma = sign > 0 ? 2.5 : -0.5;
      std::vector<double> A = PackedFactors(B, n), zz = z, w(static_cast<size_t>(n));
      int32_t ir = n;
      LdlRankOneUpdate(A, n, zz, sigma, w, ir, 0, 0.0);
      EXPECT_EQ(ir, n);
      const Matrix got = Unpack(A, n);
      Matrix want = B;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          want[static_cast<size_t>(i * n + j)] +=
              sigma * z[static_cast<size_t>(i)] * z[static_cast<size_t>(j)];
      const double scale = MaxAbs(want);
      for (size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got[k], want[k], 1e-12 * scale) << "n = " << n << " sigma = " << sigma;
    }
  }
}

// After a DFP or a BFGS update the new matrix maps the step onto the gradient change:
// B_new (alpha S) = G - g.
TEST(QnHessianUpdate, SecantConditionHoldsForBothFormulas) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int n = 5;
  // A large curvature picks DFP, a small one BFGS.
  for (double curvature : {50.0, 0.05}) {
    const Matrix B = RandomSpd(n, rng);
    std::vector<double> H = PackedFactors(B, n);
    std::vector<double> g(n), S(n), G(n);
    for (double &v : g)
      v = u(rng);
    QnDirection(H, n, g, S); // B S = -g
    double GS = 0.0;
    for (int i = 0; i < n; ++i)
      GS += g[static_cast<size_t>(i)] * S[static_cast<size_t>(i)];
    const double alpha = 0.7;
    // y = curvature * s: y . s > 0.
    for (int i = 0; i < n; ++i)
      G[static_cast<size_t>(i)] = g[static_cast<size_t>(i)] + curvature * alpha * S[static_cast<size_t>(i)];
    const std::vector<double> step = S;
    int32_t ir = n;
    QnHessianUpdate(H, g, G, S, alpha, GS, ir);
    EXPECT_EQ(ir, n);
    const Matrix Bn = Unpack(H, n);
    for (int i = 0; i < n; ++i) {
      double lhs = 0.0;
      for (int j = 0; j < n; ++j)
        lhs += Bn[static_cast<size_t>(i * n + j)] * alpha * step[static_cast<size_t>(j)];
      EXPECT_NEAR(lhs, G[static_cast<size_t>(i)] - g[static_cast<size_t>(i)], 1e-10)
          << "curvature " << curvature;
    }
  }
}

TEST(QnDirection, RankDeficientFactorGivesSteepestDescent) {
  std::vector<double> H{2.0, 0.3, 4.0}, G{1.0, -2.0}, S(2);
  QnDirection(H, 1, G, S);
  EXPECT_EQ(S[0], -1.0);
  EXPECT_EQ(S[1], 2.0);
}

} // namespace
} // namespace qjeng
