// The port reduction against the dense Schur complement of independently assembled networks, the
// thermal-noise identity, reciprocity, passivity, node merging and the driver's special cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/numeric/constants.h"
#include "engine/linear/reduce/sparse_reduce.h"
#include "engine/linear/reduce/testing/network_fixture.h"

namespace qjeng {
namespace {

using fixture::Branch;
using fixture::Network;

TEST(ReducePorts, RandomNetworksMatchTheDenseTruth) {
  std::mt19937 rng(71);
  for (int nodes : {12, 40, 150})
    for (int ports : {2, 4, 6})
      for (double f : {1e8, 3e9}) {
        const Network net = fixture::randomNetwork(rng, nodes, ports, 2.0 * common::kPi * f);
        fixture::reduce(net);
        ASSERT_EQ(common::errorWords().ErrFlag, 0);
        const auto &em = elementMatrix();
        ASSERT_EQ(em.kind, 0) << nodes << " " << ports;
        const Mat23 want = fixture::denseTruth(net);
        EXPECT_LT(oracle::relDiff(em.Y, want, ports), 1e-9) << nodes << " " << ports << " " << f;
        // Thermal equilibrium: every branch at 298 K.
        EXPECT_LT(oracle::relDiff(em.C, oracle::thermalNoise(em.Y, ports, fixture::kT), ports), 1e-8);
        // Reciprocal and passive.
        for (int j = 1; j <= ports; ++j)
          for (int i = 1; i <= ports; ++i)
            EXPECT_NEAR(std::abs(em.Y(i, j) - em.Y(j, i)), 0.0, 1e-9 * std::abs(want(1, 1)));
        for (int i = 1; i <= ports; ++i)
          EXPECT_GE(em.Y(i, i).real(), 0.0);
      }
}

TEST(ReducePorts, NumberingOfInternalNodesDoesNotMatter) {
  std::mt19937 rng(73);
  const Network net = fixture::randomNetwork(rng, 30, 3, 2.0 * common::kPi * 1e9);
  fixture::reduce(net);
  const Mat23 first = elementMatrix().Y;
  // Renumber every node that is not a port.
  std::vector<int> perm(31);
  for (int i = 0; i <= 30; ++i)
    perm[static_cast<size_t>(i)] = i;
  std::vector<int> inner;
  for (int i = 1; i <= 30; ++i)
    if (std::none_of(net.ports.begin(), net.ports.end(), [&](auto p) { return p.first == i; }))
      inner.push_back(i);
  std::vector<int> shuffled = inner;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (size_t k = 0; k < inner.size(); ++k)
    perm[static_cast<size_t>(inner[k])] = shuffled[k];
  Network renamed = net;
  for (Branch &b : renamed.branches) {
    b.a = perm[static_cast<size_t>(b.a)];
    b.b = perm[static_cast<size_t>(b.b)];
  }
  fixture::reduce(renamed);
  EXPECT_LT(oracle::relDiff(elementMatrix().Y, first, 3), 1e-10);
}

TEST(ReducePorts, IdealConnectionsMergeNodes) {
  std::mt19937 rng(79);
  for (int trial = 0; trial < 3; ++trial) {
    Network net = fixture::randomNetwork(rng, 20, 3, 2.0 * common::kPi * 5e8);
    // Between two internal nodes, between a port node and an internal node, and to ground.
    std::vector<int> inner;
    for (int i = 1; i <= 20; ++i)
      if (std::none_of(net.ports.begin(), net.ports.end(), [&](auto p) { return p.first == i; }))
        inner.push_back(i);
    net.branches.push_back({inner[0], inner[1], 0.0, true});
    net.branches.push_back({net.ports[trial % 3].first, inner[2], 0.0, true});
    net.branches.push_back({inner[3], 0, 0.0, true});
    fixture::reduce(net);
    ASSERT_EQ(common::errorWords().ErrFlag, 0);
    EXPECT_LT(oracle::relDiff(elementMatrix().Y, fixture::denseTruth(net), 3), 1e-9) << trial;
  }
}

TEST(ReducePorts, NanBranchDoesNotStopTheReduction) {
  std::mt19937 rng(151);
  Network net = fixture::randomNetwork(rng, 20, 2, 2.0 * common::kPi * 1e9);
  net.branches.push_back({5, 6, Cplx(std::nan(""), 0.0)});
  fixture::reduce(net);
  EXPECT_TRUE(std::isnan(elementMatrix().Y(1, 1).real()) || std::isfinite(elementMatrix().Y(1, 1).real()));
}

TEST(ReducePorts, EqualDiagonalsKeepTheNodeOrder) {
  // Internal nodes 2, 3, 4 all with diagonal 2g: node 2 takes the top position and goes first,
  // the others take the positions after the port upward.
  const Cplx g(0.01, 0.0);
  Network net;
  net.nodes = 4;
  net.branches = {{1, 2, g}, {2, 3, g}, {3, 4, g}, {4, 0, g}};
  net.ports = {{1, 0}};
  ReductionWork work;
  fixture::reduce(net, 0, &work);
  EXPECT_EQ(work.posMap[1], 1);
  EXPECT_EQ(work.posMap[2], 4);
  EXPECT_EQ(work.posMap[3], 2);
  EXPECT_EQ(work.posMap[4], 3);
  EXPECT_LT(oracle::relDiff(elementMatrix().Y, fixture::denseTruth(net), 1), 1e-12);
}

TEST(ReducePorts, MarkedBlockEndsWithTheDeviceTwoPorts) {
  // Two ports around a kept chain; in a marked block the dense finish leaves the internal rows and
  // the device two-ports follow: without optical devices they eliminate those rows alone.
  Network net;
  net.nodes = 3;
  net.branches = {{1, 3, 0.01}, {2, 3, 0.02}, {3, 0, 0.005}};
  net.ports = {{1, 0}, {2, 0}};
  net.marked = true;
  fixture::reduce(net);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_EQ(elementMatrix().kind, 0);
  EXPECT_LT(oracle::relDiff(elementMatrix().Y, fixture::denseTruth(net), 2), 1e-12);
}

TEST(ReducePorts, OnePortOneNode) {
  Network net;
  net.nodes = 1;
  net.branches.push_back({1, 0, Cplx(0.02, 0.01)});
  net.ports.push_back({1, 0});
  fixture::reduce(net);
  EXPECT_EQ(elementMatrix().kind, 0);
  EXPECT_EQ(elementMatrix().Y(1, 1), Cplx(0.02, 0.01));
  net.branches.push_back({1, 0, 0.0, true});
  fixture::reduce(net);
  EXPECT_EQ(elementMatrix().kind, 50);
  EXPECT_EQ(elementMatrix().Y(1, 1), Cplx(0.0));
}

TEST(ReducePorts, PortsShortedByMerging) {
  Network net;
  net.nodes = 3;
  net.branches = {{1, 3, 0.01}, {2, 3, 0.02}, {1, 0, 0.0, true}, {2, 0, 0.0, true}};
  net.ports = {{1, 0}, {2, 0}};
  fixture::reduce(net);
  EXPECT_EQ(elementMatrix().kind, 2 + 49);
}

TEST(ReducePorts, FloatingPortAcrossAConductance) {
  Network net;
  net.nodes = 2;
  net.branches = {{1, 2, 0.05}};
  net.ports = {{1, 2}};
  fixture::reduce(net);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_EQ(elementMatrix().kind, 0);
  EXPECT_NEAR(std::abs(elementMatrix().Y(1, 1) - 0.05), 0.0, 1e-15);
}

TEST(ReducePorts, PoolOneEntryShortIsHandedBack) {
  // A star of three ports around one internal node needs fill-in between the ports.
  Network net;
  net.nodes = 4;
  net.branches = {{1, 4, 0.01}, {2, 4, 0.02}, {3, 4, 0.03}, {4, 0, 0.001}};
  net.ports = {{1, 0}, {2, 0}, {3, 0}};
  fixture::reduce(net, 3); // the three couplings fit, the fill-in does not
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  fixture::reduce(net, 6);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_LT(oracle::relDiff(elementMatrix().Y, fixture::denseTruth(net), 3), 1e-12);
}

TEST(ReducePorts, RegularisedRepetitionStartsFromTheAssembledNetwork) {
  // A chain of gyrators through 30 internal nodes without diagonals: nothing can be eliminated,
  // more than 23 positions remain, and the repetitions regularise them until 1e-3 works.
  const int inner = 30;
  Network net;
  net.nodes = inner + 2;
  net.ports = {{1, 0}, {2, 0}};
  net.branches = {{1, 0, 0.02}, {2, 0, 0.02}};
  int prev = 1;
  for (int k = 3; k <= inner + 2; ++k) {
    net.branches.push_back({prev, k, Cplx(0.01, 0.0), false, true});
    prev = k;
  }
  net.branches.push_back({prev, 2, Cplx(0.01, 0.0), false, true});
  fixture::reduce(net);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_EQ(elementMatrix().kind, 0);
  Network regularised = net;
  for (int k = 3; k <= inner + 2; ++k)
    regularised.branches.push_back({k, 0, Cplx(static_cast<double>(9.9999993e-4f), 0.0)});
  EXPECT_LT(oracle::relDiff(elementMatrix().Y, fixture::denseTruth(regularised), 2), 1e-9);
}

// A ladder of lossy series inductors and shunt capacitors along a chain of nodes, ports at the two
// ends of the chain; node[k] is the node number of its k-th node.
struct Ladder {
  std::vector<int> node;
  std::vector<Cplx> shunt, series; // shunt[k] at node k, series[k] between nodes k and k + 1
};

Ladder LcLadder(int sections, double f, bool renumbered) {
  const double w = 2.0 * common::kPi * f;
  Ladder l;
  for (int k = 0; k <= sections; ++k) {
    // Renumbered: the same ladder with its inner nodes interleaved (sections - 1 coprime to 7).
    const int inner = renumbered ? 2 + ((k - 1) * 7) % (sections - 1) : k + 1;
    l.node.push_back(k == 0 ? 1 : k == sections ? sections + 1 : inner);
    // A conductance at the third node makes it the largest diagonal: it keeps the top position
    // when branch ends move, so that only the pair list tells the structures apart.
    l.shunt.push_back(Cplx(k == 2 ? 0.2 : 1e-5, w * 2e-12));
    if (k < sections)
      l.series.push_back(1.0 / Cplx(0.1, w * 5e-9));
  }
  return l;
}

Network AsNetwork(const Ladder &l, int nodes) {
  Network net;
  net.nodes = nodes;
  for (size_t k = 0; k < l.node.size(); ++k) {
    net.branches.push_back({l.node[k], 0, l.shunt[k]});
    if (k < l.series.size())
      net.branches.push_back({l.node[k], l.node[k + 1], l.series[k]});
  }
  net.ports = {{l.node.front(), 0}, {l.node.back(), 0}};
  return net;
}

// The port admittance from the ladder's chain matrix.
Mat23 ChainY(const Ladder &l) {
  Cplx a = 1.0, b = 0.0, c = 0.0, d = 1.0;
  for (size_t k = 0; k < l.shunt.size(); ++k) {
    // Times [1 0; y 1], then times [1 z; 0 1].
    a += b * l.shunt[k];
    c += d * l.shunt[k];
    if (k < l.series.size()) {
      const Cplx z = 1.0 / l.series[k];
      b += a * z;
      d += c * z;
    }
  }
  Mat23 y;
  y(1, 1) = d / b;
  y(1, 2) = (b * c - a * d) / b;
  y(2, 1) = -1.0 / b;
  y(2, 2) = a / b;
  return y;
}

// A sweep keeps the reductions it did and replays their arithmetic while the structure's words are
// unchanged. Rewritten node words between points (a series branch's end moved along the chain,
// the inner nodes renumbered) must be reduced afresh and come out as their chain matrices give
// them; every point must equal, bit for bit, the reduction of the same network in a fresh work.
TEST(ReducePorts, KeptReductionFollowsRewrittenNodes) {
  constexpr int kSections = 10;
  // Moving the far end of series branch m (nodes m, m + 1) to node m + 2 leaves node m + 1 hanging
  // from m + 2 by series branch m + 1 and its shunt: a shunt of both in series at m + 2.
  auto moved = [](Ladder l, size_t m) {
    const Cplx hang = l.series[m + 1] * l.shunt[m + 1] / (l.series[m + 1] + l.shunt[m + 1]);
    const auto at = static_cast<std::ptrdiff_t>(m) + 1;
    l.node.erase(l.node.begin() + at);
    l.shunt.erase(l.shunt.begin() + at);
    l.series.erase(l.series.begin() + at);
    l.shunt[m + 1] += hang;
    return l;
  };
  struct Point {
    const char *what;
    double f;
    int shape; // 0 the chain, 1 a series branch's end moved, 2 inner nodes renumbered
    bool kept; // reduced from a kept reduction
  };
  const Point points[] = {{"first point", 1.0e9, 0, false},      {"next point", 1.1e9, 0, true},
                          {"branch end moved", 1.1e9, 1, false}, {"inner nodes renumbered", 1.1e9, 2, false},
                          {"chain again", 1.2e9, 0, true},       {"moved again", 1.2e9, 1, true},
                          {"renumbered again", 1.3e9, 2, true}};
  ReductionWork work;
  auto check = [&](const Network &net, const Mat23 &want, const std::string &what) {
    fixture::reduceIn(net, work);
    ASSERT_EQ(common::errorWords().ErrFlag, 0) << what;
    const ElementMatrix warm = elementMatrix();
    EXPECT_LT(oracle::relDiff(warm.Y, want, 2), 1e-9) << what;
    EXPECT_LT(oracle::relDiff(warm.C, oracle::thermalNoise(warm.Y, 2, fixture::kT), 2), 1e-8) << what;
    fixture::reduce(net);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) {
        EXPECT_EQ(warm.Y(i, j), elementMatrix().Y(i, j)) << what << " Y" << i << j;
        EXPECT_EQ(warm.C(i, j), elementMatrix().C(i, j)) << what << " C" << i << j;
      }
  };
  for (const Point &p : points) {
    const Ladder chain = LcLadder(kSections, p.f, p.shape == 2);
    const Ladder shape = p.shape == 1 ? moved(chain, 4) : chain;
    Network net = AsNetwork(chain, kSections + 1);
    if (p.shape == 1)
      for (Branch &b : net.branches)
        if (b.a == chain.node[4] && b.b == chain.node[5])
          b.b = chain.node[6];
    const int64_t before = work.replayed;
    check(net, ChainY(shape), p.what);
    EXPECT_EQ(work.replayed - before, p.kept ? 1 : 0) << p.what;
  }
  // A sweep through the pass band (up to 3 GHz) of a longer plain ladder: the values take other
  // turns at some points (pivot searches, another pivot found by a search), which the kept
  // reductions must notice.
  int64_t replays = work.replayed;
  for (int k = 1; k <= 60; ++k) {
    Ladder chain = LcLadder(2 * kSections, 5e7 * k, false);
    chain.shunt[2] = chain.shunt[3];
    check(AsNetwork(chain, 2 * kSections + 1), ChainY(chain), "sweep " + std::to_string(k));
  }
  replays = work.replayed - replays;
  EXPECT_GT(replays, 45);
  EXPECT_LT(replays, 60);
}

} // namespace
} // namespace qjeng
