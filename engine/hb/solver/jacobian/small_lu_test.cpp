// The in-house LU and its solve against the LAPACK the engine links (the same factors and solution
// bit for bit, the same pivots and the same info) and against their definitions (P A = L U to
// round-off, a residual of A x - b within round-off), over a table of
// matrices: dense, sparse as a Newton Jacobian, pivoting at every step, a subnormal pivot, a
// singular one, and the orders at the ends of the range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/linalg/lapack_layer.h"
#include "engine/hb/solver/jacobian/small_lu.h"

namespace qjeng {
namespace {

struct Case {
  std::string name;
  int32_t n = 0;
  int32_t lda = 0;
  std::vector<double> a; // column-major, lda x n
};

double &At(Case &c, int32_t i, int32_t j) { return c.a[static_cast<size_t>(j) * c.lda + i]; }

Case Random(const std::string &name, int32_t n, int32_t lda, double density, unsigned seed) {
  Case c{name, n, lda, std::vector<double>(static_cast<size_t>(lda) * n, 0.0)};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i)
      if (i == j || u(rng) < 2.0 * density - 1.0)
        At(c, i, j) = u(rng) * std::pow(10.0, 3.0 * u(rng));
  return c;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back(Random("dense58", 58, 58, 1.0, 1));
  cases.push_back(Random("sparse58", 58, 58, 0.3, 2));
  cases.push_back(Random("padded40", 40, 45, 0.6, 3));
  cases.push_back(Random("order1", 1, 1, 1.0, 4));
  cases.push_back(Random("order127", 127, 127, 0.8, 5));
  // Largest entries on the anti-diagonal: a row interchange at every step.
  Case anti = Random("antidiagonal", 20, 20, 1.0, 6);
  for (int32_t i = 0; i < anti.n; ++i)
    At(anti, i, anti.n - 1 - i) = 1e6 * (i + 1);
  cases.push_back(anti);
  // A pivot below the smallest normal number: the column is divided by it, not scaled.
  Case tiny{"subnormal pivot", 3, 3, {1e-310, 2e-310, 0.0, 0.0, 1.0, 2.0, 1.0, 0.0, 3.0}};
  cases.push_back(tiny);
  // Two equal columns: a zero pivot at step 2 (info 2), the factorisation goes on.
  Case singular = Random("singular", 6, 6, 1.0, 7);
  for (int32_t i = 0; i < singular.n; ++i)
    At(singular, i, 1) = At(singular, i, 0);
  cases.push_back(singular);
  return cases;
}

TEST(SmallLu, SameFactorsAsLapackAndPaEqualsLu) {
  for (Case c : Cases()) {
    SCOPED_TRACE(c.name);
    std::vector<double> ours = c.a, lapack = c.a;
    std::vector<int32_t> ourPiv(static_cast<size_t>(c.n)), lapackPiv(static_cast<size_t>(c.n));
    int32_t ourInfo = -7, lapackInfo = -7;
    SmallLuFactor(c.n, ours, c.lda, ourPiv, ourInfo);
    common::DGETRF(c.n, c.n, lapack, c.lda, lapackPiv, lapackInfo);
    EXPECT_EQ(ourInfo, lapackInfo);
    EXPECT_EQ(ourPiv, lapackPiv);
    EXPECT_EQ(0, std::memcmp(ours.data(), lapack.data(), ours.size() * sizeof(double)));
    if (ourInfo != 0)
      continue;
    // The solve of A x = b with b = A (1, 2, ..., n) (and a zero entry, which the solve skips):
    // the same numbers as LAPACK's.
    std::vector<double> truth(static_cast<size_t>(c.n)), rhs(static_cast<size_t>(c.n), 0.0);
    for (int32_t j = 0; j < c.n; ++j)
      truth[static_cast<size_t>(j)] = j == c.n / 2 ? 0.0 : j + 1.0;
    for (int32_t j = 0; j < c.n; ++j)
      for (int32_t i = 0; i < c.n; ++i)
        rhs[static_cast<size_t>(i)] += At(c, i, j) * truth[static_cast<size_t>(j)];
    std::vector<double> ourX = rhs, lapackX = rhs;
    SmallLuSolve(c.n, ours, c.lda, ourPiv, ourX);
    int32_t solveInfo = -7;
    common::DGETRS(0, c.n, 1, lapack, c.lda, lapackPiv, lapackX, c.n, solveInfo);
    EXPECT_EQ(solveInfo, 0);
    EXPECT_EQ(0, std::memcmp(ourX.data(), lapackX.data(), ourX.size() * sizeof(double)));
    // Backward stable: the residual of x within round-off of |A| |x|.
    for (int32_t i = 0; i < c.n; ++i) {
      double r = -rhs[static_cast<size_t>(i)], scale = std::fabs(rhs[static_cast<size_t>(i)]);
      for (int32_t j = 0; j < c.n; ++j) {
        r += At(c, i, j) * ourX[static_cast<size_t>(j)];
        scale += std::fabs(At(c, i, j) * ourX[static_cast<size_t>(j)]);
      }
      EXPECT_LE(std::fabs(r), 1e-13 * c.n * scale) << "row " << i;
    }
    // P A = L U: row k of A after the interchanges 1..n in turn.
    Case pa = c;
    for (int32_t k = 0; k < c.n; ++k)
      for (int32_t j = 0; j < c.n; ++j)
        std::swap(At(pa, k, j), At(pa, ourPiv[static_cast<size_t>(k)] - 1, j));
    double largest = 0.0, error = 0.0;
    for (int32_t i = 0; i < c.n; ++i)
      for (int32_t j = 0; j < c.n; ++j) {
        double lu = 0.0;
        for (int32_t k = 0; k <= std::min(i, j); ++k) {
          const double l = k == i ? 1.0 : ours[static_cast<size_t>(k) * c.lda + i];
          lu += l * ours[static_cast<size_t>(j) * c.lda + k];
        }
        largest = std::max(largest, std::fabs(At(pa, i, j)));
        error = std::max(error, std::fabs(lu - At(pa, i, j)));
      }
    EXPECT_LE(error, 1e-12 * c.n * largest);
  }
}

} // namespace
} // namespace qjeng
