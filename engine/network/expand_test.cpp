// Expansion of the element forms: fixtures of the forms, the short-circuit log, and the round trip
// of the constraint reduction compared through the terminal relations and their noise.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/current_element.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/network/conv_s.h"
#include "engine/network/element_matrix.h"
#include "engine/network/expand.h"
#include "engine/network/kernels.h"
#include "engine/network/testing/test_oracle.h"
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

TEST(ReduElmK, CodesFromDataAreKeptInRange) {
  // Codes that are NaN or far outside the terminals are read inside 1..nt, never outside.
  for (Cplx bad : {Cplx(std::nan(""), 1.0), Cplx(1e30, -1e30)}) {
    Mat23 g;
    g(1, 1) = 1.0;
    g(2, 2) = 2.0;
    g(3, 3) = bad;
    load(g, Mat23{}, 50, 3);
    int32_t added = -1;
    ReduElmK(3, added, 0);
    EXPECT_EQ(added, 1);
  }
}

// The new nodes (one per terminal) reduced away leave the 50-ohm conversion and its noise: a
// passive network's noise waves T (I - S S^H)/4 become T Re Y, for 2 to 11 terminals.
TEST(ReduElmS, NewNodesReduceToThe50OhmConversion) {
  std::mt19937 rng(5);
  for (const int n : {2, 3, 5, 11}) {
    const Mat23 y = oracle::randomPassive(rng, n);
    Mat23 s = y;
    int32_t order = n;
    const std::vector<Cplx> z50(static_cast<size_t>(n), 50.0);
    YTOS_MCV(order, kMatDim, s, z50);
    Mat23 cs;
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        Cplx ssh = 0.0;
        for (int l = 1; l <= n; ++l)
          ssh += s(i, l) * std::conj(s(j, l));
        cs(i, j) = kT * ((i == j ? 1.0 : 0.0) - ssh) / 4.0;
      }
    load(s, cs, 100, n);
    int32_t added = -1;
    ReduElmS(n, added, 0);
    ASSERT_EQ(added, n);
    const oracle::Relations got = oracle::relations(elementMatrix().Y, elementMatrix().C, 2 * n, n,
                                                    std::vector<bool>(static_cast<size_t>(n), true));
    EXPECT_LT(oracle::relDiff(got.map, y, n), 1e-12) << n;
    EXPECT_LT(oracle::relDiff(got.noise, oracle::thermalNoise(y, n, kT), n), 1e-12) << n;
  }
}

// At a pole of the admittance (a lossless line of 180 degrees: S = -[[0, 1], [1, 0]], I + S
// singular) every entry stays within 1/Z0, and with 50 ohms at each terminal the line passes
// the wave on inverted.
TEST(ReduElmS, PoleOfTheAdmittanceStaysFinite) {
  Mat23 s;
  s(1, 2) = s(2, 1) = -1.0;
  load(s, Mat23{}, 100, 2);
  int32_t added = -1;
  ReduElmS(2, added, 0);
  ASSERT_EQ(added, 2);
  Mat23 t = elementMatrix().Y;
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 4; ++i)
      EXPECT_LE(std::abs(t(i, j)), 1.0 / 50.0) << i << j;
  for (int i = 1; i <= 2; ++i)
    t(i, i) += 1.0 / 50.0;
  const oracle::Relations r = oracle::relations(t, Mat23{}, 4, 2, {false, false});
  // Port 1 driven by a 1 A source in 50 ohms: V2 = -V1 = -25 V.
  EXPECT_NEAR(std::abs(r.map(1, 1) - 25.0), 0.0, 1e-12);
  EXPECT_NEAR(std::abs(r.map(2, 1) + 25.0), 0.0, 1e-12);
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
    const oracle::Relations want = oracle::relations(y, c, n, k, vGiven);

    load(y, c, 0, k);
    int32_t m = 1;
    Yreduce(k, m);
    ASSERT_EQ(elementMatrix().kind, 50);
    int32_t added = -1;
    ReduElmK(k, added, 0);
    ASSERT_EQ(added, 1);
    const oracle::Relations got = oracle::relations(elementMatrix().Y, elementMatrix().C, n, k, vGiven);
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
