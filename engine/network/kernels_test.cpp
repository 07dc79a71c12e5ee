// Elimination kernels against the Schur complement from LAPACK, the thermal-noise identity and the
// fixtures of the pivot rules.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/network/conv_s.h"
#include "engine/network/element_matrix.h"
#include "engine/network/expand.h"
#include "engine/network/kernels.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

constexpr double kT = 298.0;

void load(const Mat23 &y, const Mat23 &c, int32_t nTerm = 0) {
  auto &em = elementMatrix();
  em.Y = y;
  em.C = c;
  em.kind = -1;
  em.nTerm = nTerm;
}

std::vector<int32_t> identityList(int32_t n) {
  std::vector<int32_t> list(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    list[static_cast<size_t>(i)] = i + 1;
  return list;
}

TEST(GaussPiv, NothingToEliminateAndEverythingEliminated) {
  std::mt19937 rng(1);
  const Mat23 y = oracle::randomDominant(rng, 3);
  load(y, Mat23{});
  int32_t m = 0;
  GaussPiv(3, 3, m, 1, kGaussTol, {});
  EXPECT_EQ(m, 0);
  EXPECT_EQ(elementMatrix().kind, 0);
  EXPECT_EQ(oracle::relDiff(elementMatrix().Y, y, 3), 0.0);

  m = 3;
  GaussPiv(3, 0, m, 1, kGaussTol, {});
  EXPECT_EQ(m, 0);
  EXPECT_EQ(elementMatrix().kind, 0);
}

TEST(GaussPiv, ZeroPivotThresholdFollowsTheLargestEntry) {
  struct Case {
    double largest, threshold;
  };
  // tau = 1e-13: relative between tau and 1, absolute above 1, tau squared below tau.
  const Case cases[] = {{1e-3, 1e-16}, {1e5, 1e-13}, {1e-20, 1e-26}};
  for (const Case &c : cases)
    for (double factor : {1.0, 0.999}) {
      Mat23 y;
      y(1, 1) = c.largest;
      y(1, 2) = y(2, 1) = c.largest * 1e-10; // coupled, yet far from the largest entry
      // The threshold as the product the routine forms, which may differ from the literal in
      // its last bit.
      const double t = std::min(kGaussTol, kGaussTol * std::max(kGaussTol, c.largest));
      ASSERT_NEAR(t, c.threshold, c.threshold * 1e-15);
      y(2, 2) = t * factor;
      load(y, Mat23{});
      int32_t m = 1;
      GaussPiv(2, 1, m, 1, kGaussTol, {});
      const bool eliminated = elementMatrix().Y(1, 1) != Cplx(c.largest);
      EXPECT_EQ(eliminated, factor == 1.0) << c.largest << " factor " << factor;
    }
}

TEST(GaussPiv, TiesKeepTheFirstCandidateAndTheLastDiagonal) {
  struct Case {
    Cplx y22, y23, y32, y33;
    std::vector<int32_t> list; // node list after the elimination
  };
  const Case cases[] = {
      {0.0, 2.0, 2.0, 0.5, {1, 2, 3}}, // (2,3) before (3,2): no column exchange
      {2.0, 0.0, 0.0, 2.0, {1, 2, 3}}, // (n,n) before (2,2)
      {2.0, 0.0, 0.0, 0.5, {1, 3, 2}}, // (2,2) larger: columns 2 and 3 exchanged
  };
  for (const Case &c : cases) {
    Mat23 y;
    y(1, 1) = 1.0;
    y(2, 2) = c.y22;
    y(2, 3) = c.y23;
    y(3, 2) = c.y32;
    y(3, 3) = c.y33;
    load(y, Mat23{});
    std::vector<int32_t> list = identityList(3);
    int32_t m = 2;
    GaussPiv(3, 1, m, 0, kGaussTol, list);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(list, c.list);
  }
}

TEST(GaussPiv, ExactlyZeroTrailingBlock) {
  // Fewer internal rows than kept rows: all stay.
  Mat23 y;
  y(1, 1) = y(2, 2) = 1.0;
  y(3, 1) = y(1, 3) = 0.5;
  load(y, Mat23{});
  int32_t m = 1;
  GaussPiv(3, 2, m, 1, kGaussTol, {});
  EXPECT_EQ(m, 1);
  EXPECT_EQ(elementMatrix().kind, 50);
  // As many as kept: the clean-up removes the negligible row 3, the coupled row 2 stays.
  Mat23 z;
  z(1, 1) = 1.0;
  z(1, 2) = z(2, 1) = 0.5;
  load(z, Mat23{});
  m = 2;
  GaussPiv(3, 1, m, 1, kGaussTol, {});
  EXPECT_EQ(m, 1);
  EXPECT_EQ(elementMatrix().kind, 50);
}

TEST(GaussPiv, SchurComplementAndNoiseMatchTheDenseTruth) {
  std::mt19937 rng(13);
  for (int32_t n = 2; n <= kMatDim; ++n)
    for (int32_t k : {1, n / 2, n - 1}) {
      const Mat23 y = oracle::randomPassive(rng, n);
      load(y, oracle::thermalNoise(y, n, kT));
      int32_t m = n - k;
      GaussPiv(n, k, m, 1, kGaussTol, {});
      ASSERT_EQ(m, 0);
      const Mat23 want = oracle::schur(y, k, n);
      EXPECT_LT(oracle::relDiff(elementMatrix().Y, want, k), 1e-12) << n << " " << k;
      EXPECT_LT(oracle::relDiff(elementMatrix().C, oracle::thermalNoise(want, k, kT), k), 1e-11)
          << n << " " << k;
    }
}

TEST(DropIsoRows, IsolationIsAbsoluteAndNoiseMovesAlong) {
  struct Case {
    double coupling;
    int32_t left;
  };
  const Case cases[] = {{1e-12, 1}, {2e-12, 2}};
  std::mt19937 rng(19);
  for (const Case &c : cases) {
    // Node 3 of 4 is isolated apart from `coupling`; node 4 is an ordinary internal node.
    Mat23 y = oracle::randomPassive(rng, 4);
    for (int32_t q = 1; q <= 4; ++q)
      y(3, q) = y(q, 3) = q == 3 ? Cplx(1e6) : Cplx(0.0);
    y(3, 1) = y(1, 3) = c.coupling;
    const Mat23 noise = oracle::thermalNoise(y, 4, kT);
    load(y, noise);
    std::vector<int32_t> list = identityList(4);
    int32_t m = 2;
    DropIsoRows(4, 2, m, list);
    EXPECT_EQ(m, c.left);
    if (c.left == 1) {
      EXPECT_EQ(list, (std::vector<int32_t>{1, 2, 4, 3}));
      // The remaining 3 x 3 network still satisfies the thermal identity: C moved with Y.
      EXPECT_LT(oracle::relDiff(elementMatrix().C, oracle::thermalNoise(elementMatrix().Y, 3, kT), 3), 1e-14);
    }
  }
}

TEST(ReduRest, NegligibleTrailingBlockForms) {
  // m >= k: short-circuit form.
  Mat23 y;
  y(1, 1) = 1.0;
  y(1, 2) = y(2, 1) = 1.0;
  load(y, Mat23{});
  int32_t k = 1, m = 1;
  ReduRest(k, m, {}, 0);
  EXPECT_EQ(elementMatrix().kind, 49 + 1);
  // m < k: constraint reduction into the port-reduced form with its codes.
  Mat23 z;
  z(1, 1) = z(2, 2) = 0.02;
  z(3, 1) = z(1, 3) = 1.0; // terminal 1 tied to ground through the constraint
  load(z, Mat23{});
  k = 2;
  m = 1;
  ReduRest(k, m, {}, 0);
  EXPECT_EQ(elementMatrix().kind, 50);
  EXPECT_EQ(elementMatrix().Y(2, 2), Cplx(2.0, 2.0)); // column 1 and row 1 were exchanged
}

TEST(ReduRest, NearShortIsConvertedWithoutElimination) {
  std::mt19937 rng(3);
  const Mat23 y = oracle::randomPassive(rng, 3);
  load(y, oracle::thermalNoise(y, 2, kT));
  int32_t k = -2, m = 1;
  ReduRest(k, m, {}, 2);
  EXPECT_EQ(k, 2);
  EXPECT_EQ(elementMatrix().kind, 100);
  Mat23 s = y;
  int32_t order = 2;
  const std::vector<Cplx> z50{50.0, 50.0};
  YTOS_MCV(order, kMatDim, s, z50);
  EXPECT_LT(oracle::relDiff(elementMatrix().Y, s, 2), 1e-14);
  EXPECT_EQ(elementMatrix().Y(3, 3), y(3, 3)); // nothing eliminated
}

// Noise waves of a passive network at 50 ohms: C_S = (T/4)(I - S S^H).
Mat23 noiseWaves(const Mat23 &s, int32_t n) {
  Mat23 c;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      Cplx v = i == j ? 1.0 : 0.0;
      for (int32_t l = 1; l <= n; ++l)
        v -= s(i, l) * std::conj(s(j, l));
      c(i, j) = kT / 4.0 * v;
    }
  return c;
}

TEST(ReduRest, ScatteringPathEliminatesEveryInternalPort) {
  std::mt19937 rng(41);
  for (int32_t k : {1, 2, 3})
    for (int32_t m : {1, 2, 4}) {
      const int32_t n = k + m;
      const Mat23 y = oracle::randomPassive(rng, n);
      load(y, oracle::thermalNoise(y, n, kT), k);
      int32_t kk = k, mm = m;
      ReduRest(kk, mm, {}, 0);
      const Mat23 want = oracle::schur(y, k, n);
      auto &em = elementMatrix();
      if (k == 1) {
        EXPECT_EQ(em.kind, 0);
      } else {
        EXPECT_EQ(em.kind, 99 + std::min(m, k - 1)) << k << " " << m;
        Mat23 s = want;
        int32_t order = k;
        const std::vector<Cplx> z50(static_cast<size_t>(k), Cplx(50.0));
        YTOS_MCV(order, kMatDim, s, z50);
        EXPECT_LT(oracle::relDiff(em.Y, s, k), 1e-10);
        EXPECT_LT(oracle::relDiff(em.C, noiseWaves(s, k), k), 1e-9);
        // Expanded and eliminated again: the dense Schur complement and its thermal noise.
        int32_t added = -1;
        ReduElm(em.kind, added);
        int32_t left = added;
        GaussPiv(k + added, k, left, 1, kGaussTol, {});
        ASSERT_EQ(left, 0);
      }
      EXPECT_LT(oracle::relDiff(em.Y, want, k), 1e-9) << k << " " << m;
      EXPECT_LT(oracle::relDiff(em.C, oracle::thermalNoise(want, k, kT), k), 1e-8) << k << " " << m;
    }
}

TEST(PivLog, CountStopsAtTheCapacity) {
  common::currentElement().PivLogCount = kPivLogPairs - 1;
  common::errorWords().ErrFlag = 0;
  LogNodePair(7, 0);
  EXPECT_EQ(common::currentElement().PivLogCount, kPivLogPairs);
  EXPECT_EQ(pivLog().first[kPivLogPairs - 1], 7);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
  LogNodePair(8, 9);
  EXPECT_EQ(common::currentElement().PivLogCount, kPivLogPairs);
  EXPECT_EQ(common::errorWords().ErrFlag, 20);
  EXPECT_EQ(pivLog().first[kPivLogPairs - 1], 7);
  common::currentElement().PivLogCount = 0;
  common::errorWords().ErrFlag = 0;
}

TEST(Yreduce, TinyPivotIsReported) {
  Mat23 y;
  y(1, 1) = y(2, 2) = 1.0;
  y(3, 1) = y(1, 3) = 1e-30;
  load(y, Mat23{});
  elementMatrix().kind = 7;
  int32_t m = 1;
  const auto out = oracle::outcomeOf([&] { Yreduce(2, m); });
  EXPECT_EQ(out.code, common::msgkey::kYreducePivot);
  EXPECT_EQ(out.flag, 1);
  EXPECT_EQ(out.messages, 1u);
  EXPECT_EQ(elementMatrix().kind, 7);
}

} // namespace
} // namespace qjeng
