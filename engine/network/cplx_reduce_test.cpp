// The Kron reduction of a complex port matrix with its noise against the Schur complement.
#include <gtest/gtest.h>

#include <complex>
#include <random>

#include "engine/network/cplx_reduce.h"
#include "engine/network/element_matrix.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

constexpr int32_t kNoise = 1;

// Reduces a copy of (a, b) from n to k; the order reached comes back in `order`.
struct Reduced {
  Mat23 a, b;
  int32_t order = 0;
};
Reduced Reduce(const Mat23 &a, const Mat23 &b, int32_t n, int32_t k, int32_t withNoise = kNoise) {
  Reduced r{a, b, n};
  CplxReduce(r.a.a, r.b.a, kMatDim, r.order, k, withNoise);
  return r;
}

// T B T^H with T = [I, -A12 A22^-1]: the noise of the kept ports with the others left open.
Mat23 ReducedNoise(const Mat23 &a, const Mat23 &b, int n, int k) {
  const int m = n - k;
  Mat23 a22;
  for (int j = 1; j <= m; ++j)
    for (int i = 1; i <= m; ++i)
      a22(i, j) = a(k + i, k + j);
  const Mat23 inv = oracle::inverse(a22, m);
  Mat23 t; // k x n
  for (int i = 1; i <= k; ++i) {
    t(i, i) = 1.0;
    for (int j = 1; j <= m; ++j) {
      Cplx p;
      for (int l = 1; l <= m; ++l)
        p += a(i, k + l) * inv(l, j);
      t(i, k + j) = -p;
    }
  }
  Mat23 out;
  for (int j = 1; j <= k; ++j)
    for (int i = 1; i <= k; ++i)
      for (int p = 1; p <= n; ++p)
        for (int q = 1; q <= n; ++q)
          out(i, j) += t(i, p) * b(p, q) * std::conj(t(j, q));
  return out;
}

Mat23 RandomHermitian(std::mt19937 &rng, int n) {
  const Mat23 x = oracle::randomMatrix(rng, n);
  Mat23 h;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      for (int l = 1; l <= n; ++l)
        h(i, j) += x(i, l) * std::conj(x(j, l));
  return h;
}

TEST(CplxReduce, MatchesTheSchurComplementAndCarriesTheNoise) {
  std::mt19937 rng(42);
  for (int n = 2; n <= 12; ++n)
    for (int k = 1; k < n; ++k) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " k " << k);
      const Mat23 a = oracle::randomDominant(rng, n), b = RandomHermitian(rng, n);
      const Reduced r = Reduce(a, b, n, k);
      ASSERT_EQ(r.order, k);
      EXPECT_LT(oracle::relDiff(r.a, oracle::schur(a, k, n), k), 1e-12);
      EXPECT_LT(oracle::relDiff(r.b, ReducedNoise(a, b, n, k), k), 1e-12);
    }
}

TEST(CplxReduce, PassiveNetworkKeepsItsThermalNoise) {
  // A passive network at one temperature: the reduced noise is T0 times the Hermitian part of the
  // reduced admittance.
  std::mt19937 rng(3);
  constexpr double kT0 = 290.0;
  for (int n = 2; n <= 12; ++n) {
    const int k = 1 + static_cast<int>(rng() % static_cast<unsigned>(n - 1));
    const Mat23 y = oracle::randomPassive(rng, n);
    const Reduced r = Reduce(y, oracle::thermalNoise(y, n, kT0), n, k);
    ASSERT_EQ(r.order, k);
    EXPECT_LT(oracle::relDiff(r.b, oracle::thermalNoise(r.a, k, kT0), k), 1e-12) << n << " " << k;
  }
}

TEST(CplxReduce, NothingToEliminateChangesNothing) {
  std::mt19937 rng(5);
  const Mat23 a = oracle::randomMatrix(rng, 4), b = RandomHermitian(rng, 4);
  for (const int32_t k : {4, 5}) {
    const Reduced r = Reduce(a, b, 4, k);
    EXPECT_EQ(r.order, 4);
    EXPECT_EQ(r.a.a, a.a);
    EXPECT_EQ(r.b.a, b.a);
  }
  // A leading dimension below the order, or a noise matrix too short, refuses the call.
  Mat23 c = a;
  int32_t order = 4;
  CplxReduce(c.a, {}, 3, order, 1, 0);
  EXPECT_EQ(order, 4);
  CplxReduce(c.a, std::span<Cplx>(c.a).first(3), kMatDim, order, 1, kNoise);
  EXPECT_EQ(order, 4);
  EXPECT_EQ(c.a, a.a);
}

TEST(CplxReduce, TwoPortFormula) {
  Mat23 a;
  a(1, 1) = {1.0, 2.0};
  a(1, 2) = {0.5, -1.0};
  a(2, 1) = {-0.25, 0.75};
  a(2, 2) = {3.0, 1.0};
  const Reduced r = Reduce(a, Mat23{}, 2, 1, 0);
  EXPECT_EQ(r.order, 1);
  const Cplx want = a(1, 1) - a(1, 2) * a(2, 1) / a(2, 2);
  EXPECT_LT(std::abs(r.a(1, 1) - want), 1e-15);
}

TEST(CplxReduce, EqualPivotOnTheDiagonalExchangesNothing) {
  // |A(2,2)| = |A(3,3)|: the last port is its own pivot, so its row stays where it was.
  std::mt19937 rng(11);
  Mat23 a = oracle::randomMatrix(rng, 3, 0.1);
  a(2, 2) = {0.0, -2.0};
  a(3, 3) = {2.0, 0.0};
  const Reduced r = Reduce(a, RandomHermitian(rng, 3), 3, 1);
  EXPECT_EQ(r.order, 1);
  EXPECT_EQ(r.a(3, 1), a(3, 1));
  EXPECT_EQ(r.a(3, 2), a(3, 2));
  EXPECT_LT(oracle::relDiff(r.a, oracle::schur(a, 1, 3), 1), 1e-12);
}

struct ZeroDiagonalCase {
  const char *what;
  Cplx lower, upper; // A(3, 2) and A(2, 3) of the eliminated block
};

TEST(CplxReduce, ZeroDiagonalTakesItsPivotOffTheDiagonal) {
  // The lower part is searched first; below 1e-9 the upper part too.
  const ZeroDiagonalCase cases[] = {{"lower", {0.5, 0.1}, {0.7, -0.2}}, {"upper", {1e-10, 0.0}, {0.7, -0.2}}};
  std::mt19937 rng(17);
  for (const ZeroDiagonalCase &c : cases) {
    SCOPED_TRACE(c.what);
    Mat23 a = oracle::randomMatrix(rng, 3);
    a(2, 2) = a(3, 3) = 0.0;
    a(3, 2) = c.lower;
    a(2, 3) = c.upper;
    const Mat23 b = RandomHermitian(rng, 3);
    const Reduced r = Reduce(a, b, 3, 1);
    ASSERT_EQ(r.order, 1);
    EXPECT_LT(oracle::relDiff(r.a, oracle::schur(a, 1, 3), 1), 1e-12);
    EXPECT_LT(oracle::relDiff(r.b, ReducedNoise(a, b, 3, 1), 1), 1e-12);
  }
}

TEST(CplxReduce, BlockWithoutPivotStopsWhereItIs) {
  std::mt19937 rng(23);
  Mat23 a = oracle::randomMatrix(rng, 4);
  for (int i = 2; i <= 4; ++i)
    for (int j = 2; j <= 4; ++j)
      a(i, j) = 1e-16;
  const Reduced stuck = Reduce(a, Mat23{}, 4, 1, 0);
  EXPECT_EQ(stuck.order, 4);
  // What is left under the floor is rounding against the couplings of 1: it goes on as 0, so that
  // no later stage divides by it; the couplings stay as they are.
  Mat23 cleared = a;
  for (int i = 2; i <= 4; ++i)
    for (int j = 2; j <= 4; ++j)
      cleared(i, j) = 0.0;
  EXPECT_EQ(stuck.a.a, cleared.a);
  // Under the floor beside couplings as small, the block is no rounding of them and stays.
  Mat23 small = a;
  for (int i = 1; i <= 4; ++i)
    small(1, i) = small(i, 1) = i == 1 ? a(1, 1) : Cplx(1e-17);
  const Reduced kept = Reduce(small, Mat23{}, 4, 1, 0);
  EXPECT_EQ(kept.order, 4);
  EXPECT_EQ(kept.a.a, small.a);
  // One good pivot, then nothing: the order stops at 3.
  a(4, 4) = 1.0;
  const Reduced partly = Reduce(a, Mat23{}, 4, 1, 0);
  EXPECT_EQ(partly.order, 3);
}

} // namespace
} // namespace qjeng
