// Expansion of the element forms: fixtures of the forms, the short-circuit log, and the round trip
// of the constraint reduction compared through the terminal relations and their noise.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/current_element.h"
#include "engine/api/seams/linear.h"
#include "engine/elements/element_matrix.h"
#include "engine/linear/conv_s.h"
#include "engine/linear/expand.h"
#include "engine/linear/kernels.h"
#include "engine/linear/test_oracle.h"
#include "linephys/coupled_line_admittance.h"

namespace qjeng {
namespace {

constexpr double kT = 298.0;

void load(const Mat23 &y, const Mat23 &c, int32_t kind, int32_t nTerm) {
  auto &em = elementMatrix();
  em.Y = y;
  em.C = c;
  em.kind = kind;
  em.nTerm = nTerm;
}

void clearLog() {
  common::currentElement().PivLogCount = 0;
  common::errorWords().ErrFlag = 0;
}

TEST(ReduElm, PlainKindsPassUnchanged) {
  std::mt19937 rng(2);
  const Mat23 y = oracle::randomMatrix(rng, 3);
  for (int32_t kind : {0, 2, 49}) {
    load(y, Mat23{}, 9, 3);
    int32_t added = -1;
    ReduElm(kind, added);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(elementMatrix().kind, 0);
    EXPECT_EQ(oracle::relDiff(elementMatrix().Y, y, 3), 0.0);
  }
}

TEST(ReduElm, ShortCircuitFormLogsTheTerminals) {
  auto &element = common::currentElement();
  element.ElmNode[0] = 4;
  element.ElmNode[1] = 6;
  element.ElmPairs[0] = 4;
  element.ElmPairs[1] = 5;
  element.ElmPairs[2] = 6;
  element.ElmPairs[3] = 0;
  struct Case {
    int32_t pairSwitch;
    std::array<int32_t, 4> logged; // first/second of pairs 1 and 2
  };
  const Case cases[] = {{0, {4, 0, 6, 0}}, {1, {4, 5, 6, 0}}};
  for (const Case &c : cases) {
    clearLog();
    load(Mat23{}, Mat23{}, 49 + 2, 2);
    int32_t added = -1;
    ReduElmK(2, added, c.pairSwitch);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(elementMatrix().kind, 0);
    ASSERT_EQ(element.PivLogCount, 2);
    EXPECT_EQ(pivLog().first[0], c.logged[0]);
    EXPECT_EQ(pivLog().second[0], c.logged[1]);
    EXPECT_EQ(pivLog().first[1], c.logged[2]);
    EXPECT_EQ(pivLog().second[1], c.logged[3]);
  }
  // A full log stops at the first refused terminal.
  element.PivLogCount = kPivLogPairs;
  load(Mat23{}, Mat23{}, 99 + 2, 2);
  int32_t added = -1;
  ReduElmS(2, added, 0);
  EXPECT_EQ(common::errorWords().ErrFlag, 20);
  EXPECT_EQ(added, 2);
  EXPECT_EQ(elementMatrix().kind, 101);
  clearLog();
}

TEST(ReduElmK, TwoPortWithOneExchangedPort) {
  // G of a shunt admittance y: [[y, -1], [1, codes (1, 1)]], codes written as 1.9999 read as 1.
  const Cplx y(0.01, 0.02);
  Mat23 g;
  g(1, 1) = y;
  g(1, 2) = -1.0;
  g(2, 1) = 1.0;
  g(2, 2) = Cplx(1.9999, 1.0);
  load(g, Mat23{}, 50, 2);
  int32_t added = -1;
  ReduElmK(2, added, 0);
  ASSERT_EQ(added, 1);
  const Mat23 &e = elementMatrix().Y;
  EXPECT_EQ(e(2, 1), Cplx(0.0));
  EXPECT_EQ(e(2, 2), Cplx(0.0));
  EXPECT_EQ(e(2, 3), Cplx(1.0));
  EXPECT_EQ(e(3, 2), Cplx(-1.0));
  EXPECT_EQ(e(3, 3), Cplx(0.0));
  EXPECT_EQ(e(1, 3), Cplx(-1.0));
}

TEST(ReduElmK, CodesAreReadByTruncation) {
  // Codes (2.9999, 1) on a three-port with one exchanged port: column 3 goes back to position 2.
  Mat23 g;
  g(1, 1) = 1.0;
  g(2, 2) = 2.0;
  g(3, 3) = Cplx(2.9999, 1.0);
  load(g, Mat23{}, 50, 3);
  int32_t added = -1;
  ReduElmK(3, added, 0);
  ASSERT_EQ(added, 1);
  // Column 3 (the unit entry's column of row 3 sits in column 4) is exchanged with column 2.
  EXPECT_EQ(elementMatrix().Y(4, 2), Cplx(-1.0));
  EXPECT_EQ(elementMatrix().Y(4, 3), Cplx(0.0));
}

TEST(ReduElmS, TerminalBlockIsThe50OhmConversion) {
  std::mt19937 rng(5);
  const Mat23 y = oracle::randomPassive(rng, 2);
  Mat23 s = y;
  int32_t order = 2;
  const std::vector<Cplx> z50{50.0, 50.0};
  YTOS_MCV(order, kMatDim, s, z50);
  load(s, Mat23{}, 100, 2);
  int32_t added = -1;
  ReduElmS(2, added, 0);
  EXPECT_EQ(added, 1);
  EXPECT_LT(oracle::relDiff(elementMatrix().Y, y, 2), 1e-12);
  EXPECT_EQ(elementMatrix().Y(1, 3), Cplx(0.0)); // the new node does not feed the terminals
}

// Terminal relations of a network with k terminals and internal nodes: terminals in `vGiven`
// have their voltage given, the others their current. Returns the map from [given V; given I]
// to [currents of vGiven terminals; voltages of the others] and the noise of those outputs.
struct Relations {
  Mat23 map, noise;
};

Relations relations(const Mat23 &y, const Mat23 &c, int n, int k, const std::vector<bool> &vGiven) {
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

TEST(ReduElmK, ConstraintReductionRoundTripKeepsRelationsAndNoise) {
  std::mt19937 rng(43);
  for (int trial = 0; trial < 6; ++trial) {
    // Three terminals of a passive network, terminals 2 and 3 (or 1 and 3) joined by an ideal
    // wire whose current is the internal variable.
    const int k = 3, n = 4;
    const Mat23 y3 = oracle::randomPassive(rng, k);
    Mat23 y = y3, c = oracle::thermalNoise(y3, k, kT);
    const int a = trial % 2 == 0 ? 2 : 1;
    y(a, 4) = y(4, a) = 1.0;
    y(3, 4) = y(4, 3) = -1.0;
    const std::vector<bool> vGiven{true, a != 2, false};
    const Relations want = relations(y, c, n, k, vGiven);

    load(y, c, 0, k);
    int32_t m = 1;
    Yreduce(k, m);
    ASSERT_EQ(elementMatrix().kind, 50);
    int32_t added = -1;
    ReduElmK(k, added, 0);
    ASSERT_EQ(added, 1);
    const Relations got = relations(elementMatrix().Y, elementMatrix().C, n, k, vGiven);
    EXPECT_LT(oracle::relDiff(got.map, want.map, k), 1e-10) << trial;
    EXPECT_LT(oracle::relDiff(got.noise, want.noise, k), 1e-10) << trial;
  }
}

TEST(PivLog, ElementModelsLogIntoTheSameLog) {
  clearLog();
  auto &element = common::currentElement();
  element.ElmNode[0] = 11;
  element.ElmNode[1] = 12;
  linephys::AddNodePair(1, 2);
  ASSERT_EQ(element.PivLogCount, 1);
  EXPECT_EQ(pivLog().first[0], 11);
  EXPECT_EQ(pivLog().second[0], 12);
  LogNodePair(3, 0);
  EXPECT_EQ(element.PivLogCount, 2);
  clearLog();
}

} // namespace
} // namespace qjeng
