// The minimax step subproblem against an independent linear-programming solution (every vertex
// of the LP enumerated, solved and checked for feasibility), the factorisation against its
// defining identities, and the solve's small cases.
#include "engine/optim/minimax_subproblem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace qjeng {
namespace {

struct Instance {
  int32_t n = 0, m = 0, nc = 0;
  std::vector<float> f, g, c, a;
  MmlSubproblem View(float lambda) const { return {n, m, nc, f, g, c, a, lambda}; }
};

// Dense solve of a small system by Gaussian elimination with partial pivoting; false when
// singular.
bool SolveDense(std::vector<double> M, std::vector<double> &x, int32_t k) {
  for (int32_t col = 0; col < k; ++col) {
    int32_t piv = col;
    for (int32_t r = col + 1; r < k; ++r)
      if (std::fabs(M[r * (k + 1) + col]) > std::fabs(M[piv * (k + 1) + col]))
        piv = r;
    if (std::fabs(M[piv * (k + 1) + col]) < 1e-12)
      return false;
    for (int32_t c = 0; c <= k; ++c)
      std::swap(M[col * (k + 1) + c], M[piv * (k + 1) + c]);
    for (int32_t r = 0; r < k; ++r) {
      if (r == col)
        continue;
      const double q = M[r * (k + 1) + col] / M[col * (k + 1) + col];
      for (int32_t c = col; c <= k; ++c)
        M[r * (k + 1) + c] -= q * M[col * (k + 1) + c];
    }
  }
  x.assign(k, 0.0);
  for (int32_t r = 0; r < k; ++r)
    x[r] = M[r * (k + 1) + k] / M[r * (k + 1) + r];
  return true;
}

// The LP min z s.t. f_i + g_i h <= z, c_k + a_k h >= 0 by vertex enumeration: every choice of
// n + 1 rows held with equality.
double LpOptimum(const Instance &p) {
  const int32_t rows = p.m + p.nc, k = p.n + 1;
  double best = std::numeric_limits<double>::infinity();
  std::vector<int32_t> pick(k);
  std::vector<bool> chosen(rows, false);
  std::fill(chosen.begin(), chosen.begin() + std::min(k, rows), true);
  std::sort(chosen.begin(), chosen.end(), std::greater<>());
  do {
    // Unknowns (h, z); a deviation row g_i h - z = -f_i, a constraint row a_k h = -c_k.
    std::vector<double> M;
    for (int32_t r = 0; r < rows; ++r) {
      if (!chosen[r])
        continue;
      if (r < p.m) {
        for (int32_t j = 0; j < p.n; ++j)
          M.push_back(p.g[r * p.n + j]);
        M.push_back(-1.0);
        M.push_back(-p.f[r]);
      } else {
        const int32_t q = r - p.m;
        for (int32_t j = 0; j < p.n; ++j)
          M.push_back(p.a[q * p.n + j]);
        M.push_back(0.0);
        M.push_back(-p.c[q]);
      }
    }
    std::vector<double> x;
    if (!SolveDense(M, x, k))
      continue;
    bool feasible = true;
    for (int32_t i = 0; i < p.m && feasible; ++i) {
      double v = p.f[i];
      for (int32_t j = 0; j < p.n; ++j)
        v += p.g[i * p.n + j] * x[j];
      feasible = v <= x[p.n] + 1e-9;
    }
    for (int32_t q = 0; q < p.nc && feasible; ++q) {
      double v = p.c[q];
      for (int32_t j = 0; j < p.n; ++j)
        v += p.a[q * p.n + j] * x[j];
      feasible = v >= -1e-9;
    }
    if (feasible)
      best = std::min(best, x[p.n]);
  } while (std::prev_permutation(chosen.begin(), chosen.end()));
  return best;
}

// A random instance with 0 inside the convex hull of the g_i (the last is minus the sum of the
// others) and the constraints met at h = 0.
Instance Random(std::mt19937 &rng) {
  std::uniform_int_distribution<int32_t> nDist(1, 3), ncDist(0, 4);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f), pos(0.0f, 2.0f);
  Instance p;
  p.n = nDist(rng);
  p.m = std::uniform_int_distribution<int32_t>(p.n + 1, 6)(rng); // the optimum lies at a vertex
  p.nc = ncDist(rng);
  for (int32_t i = 0; i < p.m; ++i)
    p.f.push_back(u(rng));
  p.g.assign(p.m * p.n, 0.0f);
  for (int32_t i = 0; i + 1 < p.m; ++i)
    for (int32_t j = 0; j < p.n; ++j) {
      p.g[i * p.n + j] = u(rng);
      p.g[(p.m - 1) * p.n + j] -= p.g[i * p.n + j];
    }
  for (int32_t k = 0; k < p.nc; ++k) {
    p.c.push_back(pos(rng));
    for (int32_t j = 0; j < p.n; ++j)
      p.a.push_back(u(rng));
  }
  return p;
}

float Linear(const Instance &p, const MmlSubResult &r, int32_t e) {
  double v = e <= p.nc ? p.c[e - 1] : p.f[e - p.nc - 1];
  const float *row = e <= p.nc ? &p.a[(e - 1) * p.n] : &p.g[(e - p.nc - 1) * p.n];
  for (int32_t j = 0; j < p.n; ++j)
    v += row[j] * r.h[j];
  return static_cast<float>(v);
}

TEST(MinimaxSubproblem, MatchesLinearProgramAndKeepsItsInvariants) {
  std::mt19937 rng(20261213);
  for (int32_t trial = 0; trial < 300; ++trial) {
    const Instance p = Random(rng);
    for (const float lambda : {1e6f, 0.3f}) {
      const MmlSubResult r = MmlLinSub(p.View(lambda), {});
      SCOPED_TRACE(::testing::Message() << "trial " << trial << " n " << p.n << " m " << p.m << " nc " << p.nc
                                        << " lambda " << lambda);
      ASSERT_FALSE(r.capped);
      EXPECT_LE(r.hnorm, lambda * (1.0f + 1e-5f));
      const float fmax = *std::max_element(p.f.begin(), p.f.end());
      const float flin = r.flin == kMmlNoMove ? fmax : r.flin;
      if (lambda > 1e5f) {
        const double lp = LpOptimum(p);
        EXPECT_NEAR(flin, lp, 1e-4 * (1.0 + std::fabs(lp)));
      }
      // The reference is the last entry; the active rows hold with equality.
      ASSERT_FALSE(r.active.empty());
      const int32_t ref = r.active.back();
      EXPECT_GT(ref, p.nc);
      const float vref = Linear(p, r, ref);
      double devSum = 0.0;
      for (size_t k = 0; k < r.active.size(); ++k) {
        const int32_t e = r.active[k];
        EXPECT_LT(r.mult[k], 0.0f) << "entry " << e;
        if (e <= p.nc) {
          EXPECT_NEAR(Linear(p, r, e), 0.0f, 1e-4f) << "constraint " << e;
        } else {
          EXPECT_NEAR(Linear(p, r, e), vref, 1e-4f * (1.0f + std::fabs(vref))) << "deviation " << e;
          devSum += r.mult[k];
        }
      }
      EXPECT_NEAR(devSum, -1.0, 1e-5);
      // Every deviation stays at or below the reference; every constraint holds.
      for (int32_t i = 1; i <= p.m; ++i)
        EXPECT_LE(Linear(p, r, p.nc + i), vref + 1e-4f * (1.0f + std::fabs(vref)));
      for (int32_t k = 1; k <= p.nc; ++k)
        EXPECT_GE(Linear(p, r, k), -1e-4f);
    }
  }
}

TEST(MinimaxSubproblem, FactorKeepsItsIdentitiesThroughAddAndDrop) {
  constexpr int32_t n = 4;
  const std::vector<std::vector<float>> rows{{1, 2, 0, -1}, {0, 1, 3, 1}, {2, -1, 1, 0}};
  MmlFactor f;
  MmlFormQ(f, n);
  std::vector<float> w(n);
  for (const auto &r : rows) {
    MmlApplyQ(f, r, w);
    ASSERT_TRUE(MmlAddRow(f, w, 1e-6f));
  }
  // A row in the span of the others is refused.
  std::vector<float> sum(n);
  for (int32_t j = 0; j < n; ++j)
    sum[j] = rows[0][j] + 2.0f * rows[2][j];
  MmlApplyQ(f, sum, w);
  EXPECT_FALSE(MmlAddRow(f, w, 1e-5f));
  EXPECT_EQ(f.rows, 3);
  const auto check = [&](const std::vector<std::vector<float>> &active) {
    ASSERT_EQ(f.rows, static_cast<int32_t>(active.size()));
    for (int32_t a = 0; a < n; ++a)
      for (int32_t b = 0; b < n; ++b) {
        double s = 0.0;
        for (int32_t r = 0; r < n; ++r)
          s += f.q(r, a) * f.q(r, b);
        EXPECT_NEAR(s, a == b ? 1.0 : 0.0, 1e-5) << a << "," << b;
      }
    for (size_t c = 0; c < active.size(); ++c)
      for (int32_t r = 0; r < n; ++r) {
        double s = 0.0;
        for (size_t k = 0; k <= c; ++k)
          s += f.q(r, static_cast<int32_t>(k)) * f.t(static_cast<int32_t>(k), static_cast<int32_t>(c));
        EXPECT_NEAR(s, active[c][r], 1e-5) << "row " << c;
        if (static_cast<int32_t>(c) < r) {
          EXPECT_EQ(f.t(r, static_cast<int32_t>(c)), 0.0f);
        }
      }
  };
  check(rows);
  MmlDropRow(0, f);
  check({rows[1], rows[2]});
  // Back substitution and the null direction split -g into the active span and the rest.
  const std::vector<float> g{0.5f, -1.0f, 2.0f, 1.0f};
  MmlApplyQ(f, g, w);
  std::vector<float> mult(n), d(n);
  MmlBackSub(f, w, mult);
  MmlNullDir(f, w, d);
  for (int32_t j = 0; j < n; ++j)
    EXPECT_NEAR(mult[0] * rows[1][j] + mult[1] * rows[2][j] + d[j], g[j], 1e-5);
  for (const auto &r : {rows[1], rows[2]}) {
    double s = 0.0;
    for (int32_t j = 0; j < n; ++j)
      s += r[j] * d[j];
    EXPECT_NEAR(s, 0.0, 1e-5);
  }
}

TEST(MinimaxSubproblem, SphereStepClipsToTheFarRoot) {
  const std::vector<float> zero{0.0f, 0.0f}, d{0.6f, 0.8f};
  float alpha = 5.0f;
  EXPECT_TRUE(MmlSphereStep(4.0f, zero, 0.0f, d, 1.0f, alpha));
  EXPECT_FLOAT_EQ(alpha, 2.0f);
  // From a = (1, 0) along (1, 0) inside radius 3: the roots 2 and -4.
  const std::vector<float> a{1.0f, 0.0f}, e{1.0f, 0.0f};
  alpha = 1.5f;
  EXPECT_FALSE(MmlSphereStep(9.0f, a, 1.0f, e, 1.0f, alpha));
  EXPECT_FLOAT_EQ(alpha, 1.5f);
  alpha = -7.0f;
  EXPECT_FALSE(MmlSphereStep(9.0f, a, 1.0f, e, 1.0f, alpha));
  EXPECT_FLOAT_EQ(alpha, -4.0f);
}

TEST(MinimaxSubproblem, SmallCases) {
  // Equal deviations: the first is the reference, and the step runs to the sphere along -g_1.
  Instance equal{1, 2, 0, {1.0f, 1.0f}, {1.0f, 2.0f}, {}, {}};
  MmlSubResult r = MmlLinSub(equal.View(0.5f), {});
  EXPECT_EQ(r.active, std::vector<int32_t>{1});
  EXPECT_FLOAT_EQ(r.h[0], -0.5f);
  EXPECT_FLOAT_EQ(r.flin, 0.5f);

  // The first blocking entry at alpha 0 is added without a move; with n rows the solve ends.
  Instance vertex{1, 2, 0, {1.0f, 1.0f}, {1.0f, -1.0f}, {}, {}};
  r = MmlLinSub(vertex.View(1.0f), {});
  EXPECT_EQ(r.flin, kMmlNoMove);
  EXPECT_EQ(r.h[0], 0.0f);
  EXPECT_EQ(r.active, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(r.mult, (std::vector<float>{-0.5f, -0.5f}));

  // The sphere ends the solve at once although deviation 2 would block further on.
  Instance clip{2, 2, 0, {1.0f, 0.0f}, {1.0f, 0.0f, -1.0f, 0.0f}, {}, {}};
  r = MmlLinSub(clip.View(0.2f), {});
  EXPECT_EQ(r.active, std::vector<int32_t>{1});
  EXPECT_FLOAT_EQ(r.h[0], -0.2f);
  EXPECT_FLOAT_EQ(r.flin, 0.8f);

  // A constraint of the last accepted point is held from the start, even away from its bound.
  Instance warm{2, 1, 1, {0.0f}, {1.0f, 1.0f}, {5.0f}, {1.0f, 0.0f}};
  r = MmlLinSub(warm.View(1.0f), std::vector<int32_t>{1, 2});
  EXPECT_EQ(r.active, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(r.h[0], 0.0f);
  EXPECT_FLOAT_EQ(r.h[1], -1.0f);
  r = MmlLinSub(warm.View(1.0f), {});
  EXPECT_NEAR(r.h[0], -std::sqrt(0.5f), 1e-6f);
}

TEST(MinimaxSubproblem, NumbersThatAreNotNumbersEndTheSolve) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Instance p{2, 3, 1, {1.0f, nan, 0.5f}, {1.0f, nan, nan, 2.0f, -1.0f, 0.5f}, {1.0f}, {nan, 1.0f}};
  const MmlSubResult r = MmlLinSub(p.View(1.0f), {});
  EXPECT_LE(r.turns, MmlTurnLimit(2, 3, 1) + 1);
}

} // namespace
} // namespace qjeng
