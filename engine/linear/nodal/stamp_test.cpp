// Stamping into the nodal matrix against a nodal matrix built independently from the incidence of
// every element, the fixtures of the element forms, and stored blocks read back.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "common/current_element.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/linear/nodal/stamp.h"
#include "engine/network/element_matrix.h"
#include "engine/network/kernels.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

namespace key = common::msgkey;
constexpr int32_t kNodes = 8;

struct Dense {
  Mat23 y, c;
};

// The nodal matrices that the diagonals and the pair list describe.
Dense rebuild(const NodalMatrix &ym) {
  Dense d;
  for (int32_t i = 1; i <= kNodes; ++i) {
    d.y(i, i) += ym.diagY[static_cast<size_t>(i)];
    d.c(i, i) += ym.diagC[static_cast<size_t>(i)];
  }
  for (int32_t k = 1; k <= ym.pairCount; ++k) {
    const auto s = static_cast<size_t>(k);
    const int32_t r = ym.pairRow[s], c = ym.pairCol[s];
    EXPECT_LT(r, c);
    d.y(r, c) += ym.pairY[s];
    d.y(c, r) += ym.pairYT[s];
    d.c(r, c) += ym.pairC[s];
    d.c(c, r) += std::conj(ym.pairC[s]);
  }
  return d;
}

struct Element {
  int32_t kind = 0, nt = 0, pairForm = 0;
  Mat23 y, c; // as the model gives them
  std::vector<int32_t> nodes, plus, minus;
};

void loadElement(const Element &e) {
  auto &em = elementMatrix();
  em.Y = e.y;
  em.C = e.c;
  em.kind = e.kind;
  em.nTerm = e.nt;
  auto &el = common::currentElement();
  el.ElmForm = 0.0f;
  el.ElmTemp = 298.0f;
  for (int32_t i = 0; i < e.nt; ++i) {
    if (e.pairForm == 0) {
      el.ElmNode[static_cast<size_t>(i)] = e.nodes[static_cast<size_t>(i)];
    } else {
      el.ElmPairs[static_cast<size_t>(2 * i)] = e.plus[static_cast<size_t>(i)];
      el.ElmPairs[static_cast<size_t>(2 * i + 1)] = e.minus[static_cast<size_t>(i)];
    }
  }
}

// The full terminal matrices of an element, from the textbook forms.
Dense terminalMatrices(const Element &e) {
  Dense t;
  const int32_t kind = std::abs(e.kind);
  t.y = e.y;
  t.c = e.c;
  if (kind == 1 || kind == 2) {
    const Cplx v = kind == 1 ? e.y(1, 1) : 1.0 / e.y(1, 1);
    t.y(1, 1) = t.y(2, 2) = v;
    t.y(1, 2) = t.y(2, 1) = -v;
    if (kind == 1) {
      t.c(1, 1) = t.c(2, 2) = e.c(1, 1);
      t.c(1, 2) = t.c(2, 1) = -e.c(1, 1);
    }
  } else if (kind == 3) {
    for (int32_t i = 1; i <= 2; ++i) {
      t.y(i, 3) = -(e.y(i, 1) + e.y(i, 2));
      t.y(3, i) = -(e.y(1, i) + e.y(2, i));
    }
    t.y(3, 3) = e.y(1, 1) + e.y(1, 2) + e.y(2, 1) + e.y(2, 2);
  } else if (kind == 4) {
    for (int32_t j = 1; j <= 2; ++j)
      for (int32_t i = 1; i <= 2; ++i) {
        t.y(i + 2, j) = t.y(i, j + 2) = -e.y(i, j);
        t.y(i + 2, j + 2) = e.y(i, j);
      }
  }
  if (e.kind < 0)
    t.c = oracle::thermalNoise(t.y, e.nt, 298.0);
  return t;
}

// A Y A^T and A C A^H with the node-terminal incidence A.
void addByIncidence(Dense &d, const Element &e) {
  const Dense t = terminalMatrices(e);
  Mat23 a; // nodes x terminals
  for (int32_t i = 1; i <= e.nt; ++i) {
    const auto s = static_cast<size_t>(i - 1);
    if (e.pairForm == 0) {
      if (e.nodes[s] != 0)
        a(e.nodes[s], i) += 1.0;
    } else {
      if (e.plus[s] != 0)
        a(e.plus[s], i) += 1.0;
      if (e.minus[s] != 0)
        a(e.minus[s], i) -= 1.0;
    }
  }
  for (int32_t u = 1; u <= kNodes; ++u)
    for (int32_t v = 1; v <= kNodes; ++v)
      for (int32_t i = 1; i <= e.nt; ++i)
        for (int32_t j = 1; j <= e.nt; ++j) {
          const Cplx w = a(u, i) * a(v, j);
          if (w == Cplx(0.0))
            continue;
          d.y(u, v) += w * t.y(i, j);
          d.c(u, v) += w * (i <= j ? t.c(i, j) : std::conj(t.c(j, i)));
        }
}

Element randomElement(std::mt19937 &rng) {
  std::uniform_int_distribution<int> kindPick(0, 4), node(0, kNodes), coin(0, 1), terms(1, 4);
  Element e;
  e.kind = kindPick(rng);
  e.nt = e.kind == 0 ? terms(rng) : e.kind <= 2 ? 2 : e.kind == 3 ? 3 : 4;
  e.pairForm = e.kind == 1 || coin(rng) == 0 ? 0 : 1;
  if (coin(rng) == 1 && e.kind != 1)
    e.kind = -e.kind;
  e.y = oracle::randomMatrix(rng, e.nt, 0.1);
  // An impedance of at least an ohm: a near-short is stamped with its current as a node of its own
  // (NearShortBranchCarriesItsCurrent).
  if (std::abs(e.kind) == 2)
    e.y(1, 1) = Cplx(1.0 + 10.0 * std::abs(e.y(1, 1).real()), 10.0 * e.y(1, 1).imag());
  const Mat23 x = oracle::randomMatrix(rng, e.nt);
  for (int32_t j = 1; j <= e.nt; ++j)
    for (int32_t i = 1; i <= e.nt; ++i)
      for (int32_t l = 1; l <= e.nt; ++l)
        e.c(i, j) += x(i, l) * std::conj(x(j, l));
  for (int32_t i = 0; i < e.nt; ++i) {
    e.nodes.push_back(node(rng));
    e.plus.push_back(node(rng));
    e.minus.push_back(coin(rng) == 0 ? 0 : node(rng));
  }
  return e;
}

// Also without the noise correlation: the admittances the same bit for bit, no correlation.
TEST(FillYm, RandomElementListsMatchTheIncidenceBuild) {
  std::mt19937 rng(47);
  for (int trial = 0; trial < 40; ++trial) {
    NodalMatrix ym, bare;
    ym.resize(kNodes, 400);
    bare.resize(kNodes, 400);
    Dense want;
    for (int e = 0; e < 6; ++e) {
      const Element el = randomElement(rng);
      for (const bool noise : {true, false}) {
        loadElement(el);
        int32_t added = 0;
        common::errorWords().ErrFlag = 0;
        CarryNoise(noise);
        FillYm(noise ? ym : bare, el.pairForm, added);
        CarryNoise(true);
        ASSERT_EQ(common::errorWords().ErrFlag, 0);
      }
      addByIncidence(want, el);
    }
    const Dense got = rebuild(ym), gotBare = rebuild(bare);
    EXPECT_LT(oracle::relDiff(got.y, want.y, kNodes), 1e-14) << trial;
    EXPECT_LT(oracle::relDiff(got.c, want.c, kNodes), 1e-14) << trial;
    for (int32_t v = 1; v <= kNodes; ++v)
      for (int32_t u = 1; u <= kNodes; ++u) {
        using Bits = std::array<uint64_t, 2>;
        EXPECT_EQ(std::bit_cast<Bits>(gotBare.y(u, v)), std::bit_cast<Bits>(got.y(u, v))) << trial;
        EXPECT_EQ(gotBare.c(u, v), Cplx(0.0)) << trial;
      }
  }
}

Element twoNode(int32_t kind, Cplx v, int32_t a, int32_t b, int32_t pairForm = 0) {
  Element e;
  e.kind = kind;
  e.nt = 2;
  e.pairForm = pairForm;
  e.y(1, 1) = v;
  e.c(1, 1) = 298.0 * v.real();
  e.nodes = {a, b};
  e.plus = {a, b};
  e.minus = {0, 0};
  return e;
}

TEST(FillYm, TwoNodeFixtures) {
  NodalMatrix ym;
  ym.resize(kNodes, 10);
  int32_t added = 0;
  loadElement(twoNode(1, 0.5, 4, 4));
  FillYm(ym, 0, added);
  loadElement(twoNode(1, 0.25, 3, 0));
  FillYm(ym, 0, added);
  EXPECT_EQ(ym.pairCount, 0);
  EXPECT_EQ(ym.diagY[4], Cplx(0.0));
  EXPECT_EQ(ym.diagY[3], Cplx(0.25));

  // A zero impedance stamps nothing and logs its nodes as joined.
  common::currentElement().PivLogCount = 0;
  loadElement(twoNode(2, 0.0, 5, 6));
  FillYm(ym, 0, added);
  EXPECT_EQ(ym.pairCount, 0);
  EXPECT_EQ(ym.diagY[5], Cplx(0.0));
  ASSERT_EQ(common::currentElement().PivLogCount, 1);
  EXPECT_EQ(pivLog().first[0], 5);
  EXPECT_EQ(pivLog().second[0], 6);
  common::currentElement().PivLogCount = 0;
}

// A full matrix of two terminals (a reference to a stored block) in every order of its nodes,
// ground and a shared node among them, with and without the noise correlation.
TEST(FillYm, FullTwoTerminalMatricesInEveryNodeOrder) {
  std::mt19937 rng(5);
  const std::array<std::array<int32_t, 2>, 5> orders = {{{3, 5}, {5, 3}, {4, 4}, {0, 6}, {7, 0}}};
  for (const auto &nodes : orders)
    for (const bool noise : {true, false}) {
      Element el;
      el.nt = 2;
      el.y = oracle::randomMatrix(rng, 2, 0.1);
      el.c(1, 1) = 2.0;
      el.c(2, 2) = 3.0;
      el.c(1, 2) = Cplx(0.5, -0.25);
      el.nodes = {nodes[0], nodes[1]};
      NodalMatrix ym;
      ym.resize(kNodes, 10);
      loadElement(el);
      int32_t added = 0;
      CarryNoise(noise);
      FillYm(ym, 0, added);
      CarryNoise(true);
      Dense want;
      addByIncidence(want, el);
      const Dense got = rebuild(ym);
      EXPECT_LT(oracle::relDiff(got.y, want.y, kNodes), 1e-15) << nodes[0] << " " << nodes[1];
      if (noise) {
        EXPECT_LT(oracle::relDiff(got.c, want.c, kNodes), 1e-15) << nodes[0] << " " << nodes[1];
      }
    }
}

TEST(FillYm, BranchNoiseIsTheSameOnBothPaths) {
  NodalMatrix fast, pairs;
  fast.resize(kNodes, 10);
  pairs.resize(kNodes, 10);
  int32_t added = 0;
  loadElement(twoNode(1, Cplx(0.02, 0.01), 2, 5));
  FillYm(fast, 0, added);
  loadElement(twoNode(1, Cplx(0.02, 0.01), 2, 5, 1));
  FillYm(pairs, 1, added);
  const Dense a = rebuild(fast), b = rebuild(pairs);
  EXPECT_LT(oracle::relDiff(a.y, b.y, kNodes), 1e-15);
  EXPECT_LT(oracle::relDiff(a.c, b.c, kNodes), 1e-15);
  EXPECT_EQ(a.c(2, 5), Cplx(-298.0 * 0.02));
}

// A branch far below an ohm (an admittance or an impedance, in node and in pair form) takes its
// current as a new node's voltage: reduced over that node it is the admittance 1/z between its
// nodes with the noise T Re(1/z), where stamped as it is 1/z would leave its neighbours' digits.
TEST(FillYm, NearShortBranchCarriesItsCurrent) {
  struct Case {
    int32_t kind, pairForm;
    Cplx v; // the model's value: the admittance (kind 1) or the impedance (kind 2)
  };
  const Case cases[] = {{-2, 0, Cplx(1e-9, 2e-9)},
                        {-2, 1, Cplx(3e-3, -1e-3)},
                        {1, 0, Cplx(2e4, -1e5)},
                        {-1, 1, Cplx(1e6, 0.0)}};
  for (const Case &c : cases) {
    NodalMatrix ym;
    ym.resize(kNodes, 20);
    Element el = twoNode(c.kind, c.v, 2, 5, c.pairForm);
    el.c(1, 1) = 298.0 * (std::abs(c.kind) == 1 ? c.v : 1.0 / c.v).real();
    loadElement(el);
    common::currentElement().ElmMaxNode = kNodes - 1;
    int32_t added = 0;
    common::errorWords().ErrFlag = 0;
    FillYm(ym, c.pairForm, added);
    ASSERT_EQ(common::errorWords().ErrFlag, 0);
    ASSERT_EQ(added, 1) << c.kind;
    const Dense got = rebuild(ym);
    for (int32_t i = 1; i <= kNodes; ++i)
      EXPECT_LE(std::abs(got.y(i, i)), std::max(1.0, std::abs(c.v))) << c.kind;
    // Nodes 2 and 5 with the new node kNodes reduced away.
    const Mat23 reduced = oracle::schur(got.y, kNodes - 1, kNodes);
    const Cplx y = std::abs(c.kind) == 1 ? c.v : 1.0 / c.v;
    EXPECT_LT(std::abs(reduced(2, 2) - y), 1e-12 * std::abs(y)) << c.kind;
    EXPECT_LT(std::abs(reduced(2, 5) + y), 1e-12 * std::abs(y)) << c.kind;
    EXPECT_LT(std::abs(reduced(5, 5) - y), 1e-12 * std::abs(y)) << c.kind;
    const oracle::Relations noise =
        oracle::relations(got.y, got.c, kNodes, kNodes - 1, std::vector<bool>(kNodes - 1, true));
    EXPECT_LT(std::abs(noise.noise(2, 2) - 298.0 * y.real()), 1e-9 * 298.0 * std::abs(y)) << c.kind;
    EXPECT_LT(std::abs(noise.noise(2, 5) + 298.0 * y.real()), 1e-9 * 298.0 * std::abs(y)) << c.kind;
  }
}

TEST(FillYm, PairFormSharedNodeGoesToTheDiagonal) {
  // Two-port with p(1) = q(2) = 3.
  Element e;
  e.kind = 0;
  e.nt = 2;
  e.pairForm = 1;
  e.y(1, 1) = 1.0;
  e.y(1, 2) = Cplx(0.5, 0.25);
  e.y(2, 1) = 0.75;
  e.y(2, 2) = 2.0;
  e.plus = {3, 4};
  e.minus = {0, 3};
  loadElement(e);
  NodalMatrix ym;
  ym.resize(kNodes, 10);
  int32_t added = 0;
  FillYm(ym, 1, added);
  // Diagonal of node 3: Y11 from (p1, p1), Y22 from (q2, q2), and both cross terms Y12 and Y21
  // of (p1, q2), whose mirror is the same position.
  EXPECT_EQ(ym.diagY[3], Cplx(1.0) + Cplx(2.0) - Cplx(0.5, 0.25) - Cplx(0.75));
}

TEST(FillYm, FullPairListHandsTheCapacityBack) {
  NodalMatrix ym;
  ym.resize(kNodes, 1);
  Element e;
  e.kind = 0;
  e.nt = 3;
  e.y = Mat23{};
  e.y(1, 2) = 1.0;
  e.y(1, 3) = 2.0;
  e.nodes = {1, 2, 3};
  loadElement(e);
  int32_t added = 0;
  common::errorWords().ErrFlag = 0;
  FillYm(ym, 0, added);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(ym.m, -1);
  EXPECT_EQ(ym.pairCount, 1);
  EXPECT_EQ(ym.pairY[1], Cplx(1.0));
  common::errorWords().ErrFlag = 0;
}

TEST(FillYm, ErrorsOfTheTerminalCount) {
  NodalMatrix ym;
  ym.resize(kNodes, 10);
  int32_t added = 0;
  Element none;
  loadElement(none);
  auto out = oracle::outcomeOf([&] { FillYm(ym, 0, added); });
  EXPECT_EQ(out.code, key::kNoTerminals);
  EXPECT_EQ(out.flag, 1);

  // A port-reduced block whose expansion would pass 23 terminals.
  Element big;
  big.kind = 49 + 3;
  big.nt = 21;
  big.nodes.assign(21, 1);
  loadElement(big);
  out = oracle::outcomeOf([&] { FillYm(ym, 0, added); });
  EXPECT_EQ(out.code, key::kOver23Terminals);
  EXPECT_NE(out.texts.find("23"), std::string::npos);

  // One new node past the node capacity: n handed back negated.
  Element g;
  g.kind = 50;
  g.nt = 2;
  g.y(1, 1) = 0.1;
  g.y(1, 2) = -1.0;
  g.y(2, 1) = 1.0;
  g.y(2, 2) = Cplx(1.0, 1.0);
  g.nodes = {1, 2};
  loadElement(g);
  common::currentElement().ElmMaxNode = kNodes;
  out = oracle::outcomeOf([&] { FillYm(ym, 0, added); });
  EXPECT_EQ(out.flag, 1);
  EXPECT_EQ(ym.n, -kNodes);
  EXPECT_EQ(out.messages, 0u);
  common::currentElement().ElmMaxNode = 0;
}

TEST(RevYeM, FormOneExchangesHalvesAndNegates) {
  auto &em = elementMatrix();
  em.nTerm = 4;
  for (int32_t j = 1; j <= 4; ++j)
    for (int32_t i = 1; i <= 4; ++i)
      em.Y(i, j) = Cplx(10 * i + j, 0.0);
  const Mat23 before = em.Y;
  common::currentElement().ElmForm = 1.0f;
  int32_t count = 0;
  RevYeM(count);
  EXPECT_EQ(count, 4);
  const int32_t perm[] = {0, 3, 4, 1, 2};
  for (int32_t j = 1; j <= 4; ++j)
    for (int32_t i = 1; i <= 4; ++i)
      EXPECT_EQ(em.Y(i, j), -before(perm[i], perm[j]));
  common::currentElement().ElmForm = 0.0f;
}

TEST(DualYeM, ScalesAndExchangesTheOnePortForms) {
  struct Case {
    int32_t kind;
    double factor;
    int32_t dual;
  };
  // Form value 5: (5 - 3)^2 = 4 for an admittance, its reciprocal for an impedance.
  const Case cases[] = {{1, 4.0, 2}, {2, 0.25, 1}, {-1, 4.0, -2}, {-2, 0.25, -1}, {3, 4.0, 3}};
  auto &em = elementMatrix();
  common::currentElement().ElmForm = 5.0f;
  for (const Case &c : cases) {
    em.kind = c.kind;
    em.Y(1, 1) = Cplx(2.0, 1.0);
    DualYeM();
    EXPECT_EQ(em.kind, c.dual) << c.kind;
    EXPECT_NEAR(std::abs(em.Y(1, 1) - c.factor * Cplx(2.0, 1.0)), 0.0, 1e-15) << c.kind;
  }
  common::currentElement().ElmForm = 0.0f;
}

TEST(StoreYeM, LayoutReadBackAndBounds) {
  std::mt19937 rng(53);
  auto &em = elementMatrix();
  for (int32_t nt : {1, 2, 3}) {
    em.Y = oracle::randomMatrix(rng, nt);
    const Mat23 y = em.Y;
    em.C = oracle::thermalNoise(oracle::randomPassive(rng, nt), nt, 298.0);
    const Mat23 c = em.C;
    em.nTerm = nt;
    em.kind = 0;
    common::currentElement().ElmDataKind = 2;
    int32_t s = 1000;
    StoreYeM(s);
    EXPECT_EQ(s, 1000 + 3 * nt * nt);
    const auto &cc = circuit();
    EXPECT_EQ(cc.at(1000), 2.0f);
    int32_t w = 1000;
    Mat23 ry, rc;
    for (int32_t i = 1; i <= nt; ++i)
      for (int32_t j = 1; j <= nt; ++j) {
        ry(i, j) = Cplx(cc.at(w + 1), cc.at(w + 2));
        w += 2;
      }
    for (int32_t i = 1; i <= nt; ++i)
      rc(i, i) = cc.at(++w);
    for (int32_t i = 1; i <= nt; ++i)
      for (int32_t j = i + 1; j <= nt; ++j) {
        rc(i, j) = Cplx(cc.at(w + 1), cc.at(w + 2));
        rc(j, i) = std::conj(rc(i, j));
        w += 2;
      }
    EXPECT_EQ(w, s);
    EXPECT_LT(oracle::relDiff(ry, y, nt), 1e-7);
    EXPECT_LT(oracle::relDiff(rc, c, nt), 1e-7);
  }
  EXPECT_EQ(noiseSwitches().first, 1);
  EXPECT_EQ(noiseSwitches().second, 1);

  for (int32_t s0 : {0, kCompiledCircuitWords - 11}) {
    em.nTerm = 2;
    int32_t s = s0;
    const float last = circuit().words.back();
    const auto out = oracle::outcomeOf([&] { StoreYeM(s); });
    EXPECT_EQ(out.code, key::kCircuitPosition);
    EXPECT_EQ(out.flag, 1);
    EXPECT_EQ(s, s0);
    EXPECT_EQ(circuit().words.back(), last);
  }
}

// A series near-short (1e-5 ohm, its shunts g rel) is stored as S however nearly its entries
// cancel: single-precision words of 1e5 S would move its S by thousands of steps. Admittances
// small against 50 ohms keep their words.
TEST(StoreYeM, NearShortIsStoredAsScattering) {
  struct Case {
    double g, rel;
    int32_t kind;
  };
  const Case cases[] = {{1e5, 1e-8, 100}, {1e5, 1e-5, 100}, {1e5, 1e-16, 100}, {0.05, 0.5, 2}};
  auto &em = elementMatrix();
  for (const Case &c : cases) {
    em.nTerm = 2;
    em.kind = 0;
    const double g = c.g;
    em.Y(1, 1) = em.Y(2, 2) = g;
    em.Y(1, 2) = em.Y(2, 1) = -g * (1.0 - c.rel);
    em.C = oracle::thermalNoise(em.Y, 2, 298.0);
    common::currentElement().ElmDataKind = 2;
    int32_t s = 2000;
    StoreYeM(s);
    EXPECT_EQ(static_cast<int32_t>(circuit().at(2000)), c.kind) << c.rel;
  }
}

// A matched 50-ohm line near a multiple of 180 degrees has large admittances whose rounding to
// single precision would move its S by far more than a single-precision step: such a block keeps
// S. At 90 degrees, or a few degrees from a pole, the admittance words keep S well enough.
TEST(StoreYeM, ALineNearAPoleIsStoredAsScattering) {
  struct Case {
    double degrees;
    int32_t kind;
  };
  const Case cases[] = {{90.0, 2}, {135.0, 2}, {179.0, 100}, {179.9, 100}, {180.01, 100}, {359.95, 100}};
  auto &em = elementMatrix();
  for (const Case &c : cases) {
    const double theta = c.degrees * common::kPi / 180.0;
    em.nTerm = 2;
    em.kind = 0;
    em.Y(1, 1) = em.Y(2, 2) = Cplx(0.0, -1.0 / (50.0 * std::tan(theta)));
    em.Y(1, 2) = em.Y(2, 1) = Cplx(0.0, 1.0 / (50.0 * std::sin(theta)));
    em.C = oracle::thermalNoise(em.Y, 2, 298.0);
    common::currentElement().ElmDataKind = 2;
    int32_t s = 2000;
    StoreYeM(s);
    EXPECT_EQ(static_cast<int32_t>(circuit().at(2000)), c.kind) << c.degrees;
  }
}

TEST(MergeNodes, ChainsEndAtGround) {
  common::currentElement().PivLogCount = 0;
  LogNodePair(1, 2);
  LogNodePair(3, 0);
  LogNodePair(2, 3);
  std::array<int32_t, 5> map;
  map.fill(-1);
  int32_t resolved = 5;
  MergeNodes(resolved, 5, map);
  EXPECT_EQ(map, (std::array<int32_t, 5>{0, 0, 0, -1, -1}));
  common::currentElement().PivLogCount = 0;
  LogNodePair(4, 5);
  map.fill(-1);
  MergeNodes(resolved, 5, map);
  EXPECT_EQ(map, (std::array<int32_t, 5>{-1, -1, -1, -1, 4}));
  common::currentElement().PivLogCount = 0;
}

} // namespace
} // namespace qjeng
