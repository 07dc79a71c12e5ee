// The sparse elimination: coupling lists, pass-over of isolated positions, the pivot search and
// the refusals of AddCoupling.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/linear/reduce/sparse_reduce.h"
#include "engine/network/element_matrix.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

namespace key = common::msgkey;

struct Fixture {
  NodalMatrix ym;
  ReductionWork work;
  explicit Fixture(int32_t n, int32_t m = 40) {
    ym.resize(n, m);
    work.resize(n, m);
    for (int32_t i = 1; i <= n; ++i)
      work.posMap[static_cast<size_t>(i)] = i;
    common::errorWords().ErrFlag = 0;
  }
  void pair(int32_t r, int32_t c, Cplx y) {
    const auto k = static_cast<size_t>(++ym.pairCount);
    ym.pairRow[k] = r;
    ym.pairCol[k] = c;
    ym.pairY[k] = ym.pairYT[k] = y;
  }
};

// Every stored coupling as (row, column) -> (Y(c, r), Y(r, c), C(c, r)) for rows first..last,
// failing on a list that is not ordered by falling column.
std::map<std::pair<int32_t, int32_t>, std::array<Cplx, 3>> Couplings(const ReductionWork &w, int32_t first,
                                                                     int32_t last) {
  std::map<std::pair<int32_t, int32_t>, std::array<Cplx, 3>> out;
  for (int32_t r = first; r <= last; ++r) {
    int32_t above = r;
    for (int32_t e = w.head[static_cast<size_t>(r)]; e != 0; e = w.link[static_cast<size_t>(e)]) {
      const auto u = static_cast<size_t>(e);
      EXPECT_LT(w.col[u], above) << "list " << r;
      above = w.col[u];
      out[{r, w.col[u]}] = {w.yji[u], w.yij[u], w.cji[u]};
    }
  }
  return out;
}

TEST(MagSum, SumOfPartsInSinglePrecision) {
  EXPECT_EQ(MagSum(Cplx(-3.0, 4.0)), 7.0f);
  EXPECT_EQ(MagSum(Cplx(0.1, 0.2)), static_cast<float>(0.1 + 0.2));
}

TEST(AddCoupling, ListsStaySortedAndSumRepeats) {
  Fixture f(6);
  for (int32_t j : {2, 5, 1, 5, 3})
    AddCoupling(Cplx(j), Cplx(-j), Cplx(0.5), j, 6, 6, 40, f.work);
  std::vector<int32_t> cols;
  for (int32_t e = f.work.head[6]; e != 0; e = f.work.link[static_cast<size_t>(e)])
    cols.push_back(f.work.col[static_cast<size_t>(e)]);
  EXPECT_EQ(cols, (std::vector<int32_t>{5, 3, 2, 1}));
  EXPECT_EQ(f.work.yji[2], Cplx(10.0)); // the entry of column 5, added twice
  EXPECT_EQ(f.work.poolCursor, 4);
}

TEST(AddCoupling, RefusalsReportTheirKeys) {
  Fixture f(4, 1);
  auto out = oracle::outcomeOf([&] { AddCoupling(1.0, 1.0, 0.0, 3, 7, 4, 1, f.work); });
  EXPECT_EQ(out.code, key::kCouplingRefused);
  EXPECT_EQ(out.flag, 1);
  EXPECT_NE(out.texts.find("7"), std::string::npos);
  AddCoupling(1.0, 1.0, 0.0, 1, 2, 4, 1, f.work);
  out = oracle::outcomeOf([&] { AddCoupling(1.0, 1.0, 0.0, 1, 3, 4, 1, f.work); });
  EXPECT_EQ(out.code, key::kEntryPoolFull);
}

TEST(ReduYS, SamePositionPairAndIsolatedNode) {
  // Port 1; node 2 coupled to 1; node 3 coupled to 1 only at 1e-26.
  Fixture f(3);
  f.pair(1, 2, -0.01);
  f.pair(1, 3, -1e-26);
  f.pair(2, 2, 5.0); // both ends at one position: not inserted
  f.work.diagY[1] = 0.02;
  f.work.diagY[2] = 0.01;
  f.work.diagY[3] = 0.5;
  int32_t kept = -1;
  ReduYS(3, 3, 1, kept, f.ym, f.work);
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(f.work.head[2] != 0 ? f.work.col[static_cast<size_t>(f.work.head[2])] : 0, 1);
  // Node 2 eliminated into node 1; node 3 left no trace.
  EXPECT_NEAR(std::abs(f.work.diagY[1] - (0.02 - 0.01 * 0.01 / 0.01)), 0.0, 1e-15);
}

// A position is eliminated when a coupling's single-precision measure exceeds the coupling floor
// (and its diagonal is not negligible); else it is passed over. The couplings sit on both sides of
// the floor: within a rounding of it, where the measure itself decides, and at about half and
// twice it, where the double-precision sum does.
TEST(ReduYS, CouplingFloorComparesTheSinglePrecisionMeasure) {
  constexpr float kFloor = 1.0000000195e-25f;
  const double floor = kFloor;
  const std::vector<Cplx> couplings = {floor * (1 + 0x1p-30),
                                       floor * (1 - 0x1p-30),
                                       std::nextafter(kFloor, 1.0f),
                                       Cplx(floor * 0.3, floor * 0.3),
                                       floor * 0.4,
                                       floor * 1.9,
                                       Cplx(-floor * 1.25, floor * 1.25),
                                       floor * 2.5};
  for (const Cplx v : couplings) {
    const bool eliminated = MagSum(v) > kFloor;
    Fixture f(2);
    f.pair(1, 2, -v);
    // The port's diagonal small enough to show the elimination's v^2 / 1.
    const Cplx port = 1e-42;
    f.work.diagY[1] = port;
    f.work.diagY[2] = 1.0;
    int32_t kept = -1;
    ReduYS(2, 2, 1, kept, f.ym, f.work);
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(f.work.diagY[1] != port, eliminated) << v;
  }
}

TEST(ReduYS, PivotSearchStopsAtPivlimTimesPivmul) {
  struct Case {
    double lower;  // measure of position 2
    int32_t moved; // position that ends at 4 before the first elimination: 2 moved, or 4 kept
  };
  const Case cases[] = {{0.2, 2}, {0.05, 3}};
  // With voltage probes the numbered loop moves the pivot to the top, where it can be seen.
  circuitTable().probeSwitch = 1;
  for (const Case &c : cases) {
    Fixture f(4);
    // Port 1; positions 2, 3, 4 internal, all coupled to the port.
    for (int32_t k = 2; k <= 4; ++k)
      f.pair(1, k, -1e-3 * k);
    f.work.diagY[1] = 1.0;
    f.work.diagY[2] = c.lower;
    f.work.diagY[3] = 0.07;
    f.work.diagY[4] = 5e-4;
    int32_t kept = -1;
    ReduYS(4, 4, 1, kept, f.ym, f.work);
    EXPECT_EQ(kept, 0);
    // The first pivot was the searched one: its diagonal sits at position 4 afterwards.
    EXPECT_EQ(f.work.diagY[4], c.moved == 2 ? Cplx(c.lower) : Cplx(0.07)) << c.lower;
  }
  circuitTable().probeSwitch = 0;
}

// Without probes the pivots are eliminated where they stand; the ports, the positions left for the
// dense stage and everything copied into it must be exactly what the numbered loop leaves.
TEST(ReduYS, EliminationInPlaceEqualsTheNumberedLoop) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int denseCases = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t n = 6 + static_cast<int32_t>(u(rng) * 40), nd = 1 + static_cast<int32_t>(u(rng) * 3);
    Fixture f(n, 4000);
    auto value = [&] { return Cplx(u(rng) - 0.5, u(rng) - 0.5) * std::pow(10.0, -4.0 * u(rng)); };
    for (int32_t k = 1; k < n; ++k) // a chain, so that fill and long moves happen
      f.pair(k, k + 1, value());
    for (int32_t extra = 0; extra < n / 2; ++extra) {
      const int32_t a = 1 + static_cast<int32_t>(u(rng) * n), b = 1 + static_cast<int32_t>(u(rng) * n);
      f.pair(a, b, value());
      const auto k = static_cast<size_t>(f.ym.pairCount);
      f.ym.pairYT[k] = value();
      f.ym.pairC[k] = value();
    }
    const double zeros = trial % 3 == 0 ? 0.03 : (trial % 3 == 1 ? 0.6 : 0.9);
    for (int32_t k = 1; k <= n; ++k) {
      // Small diagonals start pivot searches; zero ones reach the dense stage.
      const double r = u(rng);
      f.work.diagY[static_cast<size_t>(k)] = r < zeros ? Cplx(0.0) : value() * (r < 0.5 ? 1e-3 : 1.0);
      f.work.diagC[static_cast<size_t>(k)] = std::abs(value());
    }
    Fixture numbered = f;
    int32_t keptA = -1, keptB = -1;
    circuitTable().probeSwitch = 0;
    ReduYS(n, n, nd, keptA, f.ym, f.work);
    const int flagA = common::errorWords().ErrFlag;
    const Mat23 denseA = elementMatrix().Y;
    elementMatrix().Y = Mat23{};
    common::errorWords().ErrFlag = 0;
    circuitTable().probeSwitch = 1;
    ReduYS(n, n, nd, keptB, numbered.ym, numbered.work);
    circuitTable().probeSwitch = 0;
    ASSERT_EQ(flagA, common::errorWords().ErrFlag) << trial;
    ASSERT_EQ(keptA, keptB) << trial;
    const int32_t last = nd + keptA;
    for (int32_t k = 1; k <= last; ++k) {
      EXPECT_EQ(f.work.diagY[static_cast<size_t>(k)], numbered.work.diagY[static_cast<size_t>(k)]) << trial;
      EXPECT_EQ(f.work.diagC[static_cast<size_t>(k)], numbered.work.diagC[static_cast<size_t>(k)]) << trial;
    }
    EXPECT_EQ(Couplings(f.work, 1, last), Couplings(numbered.work, 1, last)) << trial;
    if (keptA > 0) {
      ++denseCases;
      for (int32_t r = 1; r <= kMatDim; ++r)
        for (int32_t c = 1; c <= kMatDim; ++c)
          EXPECT_EQ(denseA(r, c), elementMatrix().Y(r, c)) << trial;
    }
  }
  EXPECT_GT(denseCases, 10);
}

TEST(ReduYS, ZeroDiagonalsWithStrongCouplingsRemainForTheDenseStage) {
  Fixture f(4);
  f.pair(1, 3, 1.0);
  f.pair(2, 4, 1.0);
  f.pair(3, 4, 1.0);
  f.work.diagY[1] = 0.02;
  f.work.diagY[2] = 0.02;
  int32_t kept = -1;
  ReduYS(4, 4, 2, kept, f.ym, f.work);
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(elementMatrix().Y(3, 4), Cplx(1.0));
}

TEST(MovePosition, EqualsTheRenumberedMatrix) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  constexpr int32_t n = 12;
  for (const bool probes : {false, true})
    for (const auto &[i, j] : {std::pair{9, 2}, std::pair{12, 1}, std::pair{5, 4}, std::pair{7, 6}}) {
      circuitTable().probeSwitch = probes ? 1 : 0;
      Fixture f(n, 200);
      for (int32_t r = 2; r <= n; ++r)
        for (int32_t c = 1; c < r; ++c)
          if (u(rng) > 0.3)
            AddCoupling(Cplx(u(rng), u(rng)), Cplx(u(rng), u(rng)), Cplx(u(rng), u(rng)), c, r, n, 200,
                        f.work);
      for (int32_t k = 1; k <= n; ++k)
        f.work.diagY[static_cast<size_t>(k)] = Cplx(k, -k);
      const auto before = Couplings(f.work, 1, n);
      const ReductionWork old = f.work;
      MovePosition(i, j, n, f.work);
      auto moved = [&](int32_t p) { return p == j ? i : (p > j && p <= i ? p - 1 : p); };
      const int32_t rows = probes ? n : i; // without probes the positions above i are not read again
      const auto after = Couplings(f.work, 1, rows);
      size_t expected = 0;
      for (const auto &[rc, v] : before) {
        const int32_t r = moved(rc.first), c = moved(rc.second);
        if (rc.first > i && !probes)
          continue;
        ++expected;
        const bool turned = r < c;
        const auto it = after.find(turned ? std::pair{c, r} : std::pair{r, c});
        ASSERT_NE(it, after.end()) << rc.first << "," << rc.second;
        EXPECT_EQ(it->second[0], turned ? v[1] : v[0]);
        EXPECT_EQ(it->second[1], turned ? v[0] : v[1]);
        EXPECT_EQ(it->second[2], turned ? std::conj(v[2]) : v[2]);
      }
      EXPECT_EQ(after.size(), expected);
      for (int32_t k = 1; k <= n; ++k)
        EXPECT_EQ(f.work.diagY[static_cast<size_t>(moved(k))], old.diagY[static_cast<size_t>(k)]);
      if (probes) {
        for (int32_t k = 1; k <= n; ++k)
          EXPECT_EQ(f.work.posMap[static_cast<size_t>(k)], moved(k));
      }
    }
  circuitTable().probeSwitch = 0;
}

// The pivot search's rules, in plain code over the whole array of measures m (index = position):
// the first measure in lo..hi with v >= floor and v > p, else the first holding the range's
// largest when it beats p. Where a measure is a NaN the answer is the one of a binary tree over m
// (each node the std::max of its two children; a NaN on the left hides its sibling, one on the
// right is hidden) searched from the left with its nodes pruned by value, and the range's largest
// taken over the nodes that tile it, since the reduction has always answered so.
int32_t TreeRulePivot(const std::vector<float> &m, int32_t lo, int32_t hi, int32_t top, double floor,
                      double &p) {
  const auto leaves = static_cast<int32_t>(m.size());
  std::vector<float> node(2 * m.size());
  std::copy(m.begin(), m.end(), node.begin() + leaves);
  for (int32_t t = leaves - 1; t >= 1; --t)
    node[static_cast<size_t>(t)] =
        std::max(node[static_cast<size_t>(2 * t)], node[static_cast<size_t>(2 * t + 1)]);
  const auto first = [&](auto &self, int32_t t, int32_t tLo, int32_t tHi, double least) -> int32_t {
    const double v = node[static_cast<size_t>(t)];
    if (tHi < lo || tLo > hi || v < least || v <= p)
      return 0;
    if (t >= leaves)
      return t - leaves;
    const int32_t mid = tLo + (tHi - tLo) / 2, left = self(self, 2 * t, tLo, mid, least);
    return left != 0 ? left : self(self, 2 * t + 1, mid + 1, tHi, least);
  };
  int32_t best = first(first, 1, 0, leaves - 1, floor);
  if (best == 0) {
    // The largest of the nodes that tile lo..hi, as the tree keeps them.
    double big = -1.0;
    for (int32_t a = lo + leaves, b = hi + leaves + 1; a < b; a /= 2, b /= 2) {
      if (a & 1)
        big = std::max<double>(big, node[static_cast<size_t>(a++)]);
      if (b & 1)
        big = std::max<double>(big, node[static_cast<size_t>(--b)]);
    }
    if (big <= p)
      return top;
    best = first(first, 1, 0, leaves - 1, big);
  }
  if (best == 0)
    return top;
  p = m[static_cast<size_t>(best)];
  return best;
}

// The numbered loop's scan: a running best from the lowest position up, stopping at the first that
// reaches floor.
int32_t LoopPivot(const std::vector<float> &m, int32_t lo, int32_t hi, int32_t top, double floor, double &p) {
  int32_t best = top;
  for (int32_t j = lo; j <= hi; ++j) {
    const double q = m[static_cast<size_t>(j)];
    if (q > p) {
      p = q;
      best = j;
      if (p >= floor)
        break;
    }
  }
  return best;
}

// The wide pivot tree against the rules over random and adversarial measures: ties, zeros,
// infinities, retired positions (-1), the largest at either end, NaNs (which hand the search to
// the binary tree). Each round changes a few measures and asks at a random top with a random top
// measure; both with the wide tree forced and at the default size threshold.
TEST(PivotSearch, PicksWhatTheRulesPick) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char *name;
    int32_t n, nd;
    double pivmul;
    std::vector<float> pool; // measures drawn from; empty: uniform in 0..scale
    float scale;
    double nanRate;
    bool nanAtStart; // else NaNs come only with the changes, after the tree was built
  };
  const Case cases[] = {
      {"uniform, some reach the floor", 300, 3, 100.0, {}, 0.2f, 0.0, false},
      {"none reach the floor", 1000, 0, 100.0, {}, 0.01f, 0.0, false},
      {"floor below pivlim", 65, 2, 0.5, {}, 0.002f, 0.0, false},
      // 7e-4f is below the floor 0.7 * 1e-3 in double; 8e-4f ties the top's measure.
      {"ties with the top, floor below pivlim",
       200,
       1,
       0.7,
       {0.0f, 2e-4f, 7e-4f, 8e-4f, 0.2f},
       0.0f,
       0.0,
       false},
      {"ties",
       1100,
       5,
       100.0,
       {0.0f, 1e-4f, 5e-4f, 0.05f, 0.1f, std::nextafter(0.1f, 1.0f)},
       0.0f,
       0.0,
       false},
      {"zeros, infinities, retired",
       600,
       1,
       100.0,
       {0.0f, -1.0f, inf, 1e-3f, 0.1f, 1e-40f, 3e38f},
       0.0f,
       0.0,
       false},
      {"small tree", 7, 0, 100.0, {0.0f, 2e-4f, 5e-4f, 0.2f}, 0.0f, 0.0, false},
      {"one group", 9, 2, 100.0, {}, 0.2f, 0.0, false},
      {"NaNs among ties", 700, 2, 100.0, {0.0f, 1e-4f, 5e-4f, 0.2f, -1.0f}, 0.0f, 0.02, true},
      {"NaNs after the build", 900, 2, 100.0, {0.0f, 1e-4f, 5e-4f, 0.2f, -1.0f}, 0.0f, 0.01, false},
      {"NaNs, small tree", 30, 1, 100.0, {}, 0.01f, 0.05, true},
  };
  constexpr double kPivlim = 1e-3;
  std::mt19937 rng(150);
  for (const Case &c : cases) {
    for (const int32_t wideFrom : {0, PivotSearch::kWideFrom}) {
      SCOPED_TRACE(std::string(c.name) + (wideFrom == 0 ? ", wide" : ", default"));
      ReductionWork work;
      work.resize(c.n, 1);
      std::vector<float> m(work.pivotTree.size() / 2, -1.0f);
      std::uniform_int_distribution<size_t> pick(0, c.pool.empty() ? 0 : c.pool.size() - 1);
      std::uniform_real_distribution<float> uniform(0.0f, c.scale);
      std::uniform_real_distribution<double> chance(0.0, 1.0);
      const auto draw = [&](bool nanAllowed) {
        if (nanAllowed && chance(rng) < c.nanRate)
          return nan;
        return c.pool.empty() ? uniform(rng) : c.pool[pick(rng)];
      };
      // Half the cases start sorted, the largest at one end or the other.
      std::vector<float> start;
      for (int32_t k = c.nd + 1; k <= c.n; ++k)
        start.push_back(draw(c.nanAtStart));
      if (rng() % 3 == 1)
        std::sort(start.begin(), start.end());
      else if (rng() % 3 == 2)
        std::sort(start.rbegin(), start.rend());
      for (int32_t k = c.nd + 1; k <= c.n; ++k) {
        const float v = start[static_cast<size_t>(k - c.nd - 1)];
        work.diagY[static_cast<size_t>(k)] = Cplx(v, 0.0);
        m[static_cast<size_t>(k)] = v == -1.0f ? v : MagSum(Cplx(v, 0.0));
      }
      PivotSearch search(work, c.nd, kPivlim, c.pivmul, wideFrom);
      search.build(c.n);
      for (int32_t k = c.nd + 1; k <= c.n; ++k)
        if (m[static_cast<size_t>(k)] == -1.0f)
          search.retire(k);
      std::uniform_int_distribution<int32_t> position(c.nd + 1, c.n);
      for (int32_t round = 0; round < 300; ++round) {
        for (int32_t changes = static_cast<int32_t>(rng() % 4); changes > 0; --changes) {
          const int32_t k = position(rng);
          const float v = draw(true);
          if (v == -1.0f) {
            search.retire(k);
          } else {
            work.diagY[static_cast<size_t>(k)] = Cplx(v, 0.0);
            search.setMeasure(k, MagSum(Cplx(v, 0.0)));
          }
          m[static_cast<size_t>(k)] = v == -1.0f ? v : MagSum(Cplx(v, 0.0));
        }
        const int32_t top = std::uniform_int_distribution<int32_t>(std::min(c.nd + 2, c.n), c.n)(rng);
        const double topMeasure = m[static_cast<size_t>(top)];
        const double p0 =
            rng() % 2 == 0 && topMeasure >= 0.0 && topMeasure < kPivlim
                ? topMeasure
                : std::uniform_real_distribution<double>(0.0, kPivlim)(rng) * (rng() % 4 == 0 ? 0.0 : 1.0);
        double want = p0, got = p0;
        const int32_t expected = TreeRulePivot(m, c.nd + 1, top - 1, top, kPivlim * c.pivmul, want);
        ASSERT_EQ(search.pivot(top, got), expected) << "round " << round << ", top " << top << ", p " << p0;
        EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << "round " << round;
        const bool anyNan = std::any_of(m.begin(), m.end(), [](float v) { return std::isnan(v); });
        if (anyNan) {
          EXPECT_TRUE(search.binary());
        } else {
          double loop = p0;
          EXPECT_EQ(LoopPivot(m, c.nd + 1, top - 1, top, kPivlim * c.pivmul, loop), expected)
              << "round " << round;
        }
      }
    }
  }
}

} // namespace
} // namespace qjeng
