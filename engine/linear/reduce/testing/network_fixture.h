// Test networks for the port reduction: two-terminal branches stamped with FillYm, the circuit
// words the driver reads, and the dense port admittance computed independently with LAPACK.
#pragma once

#include <complex>
#include <random>
#include <vector>

#include "common/current_element.h"
#include "engine/linear/nodal/stamp.h"
#include "engine/linear/reduce/reduce_ports.h"
#include "engine/network/element_matrix.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng::fixture {

constexpr double kT = 298.0;

struct Branch {
  int a = 0, b = 0;
  Cplx y;               // admittance; 0 with zero = true is an ideal connection
  bool zero = false;    // stamped as a zero impedance (kind 2, z = 0)
  bool gyrator = false; // Y(a, b) = y, Y(b, a) = -y and nothing on the diagonals
};

struct Network {
  int nodes = 0;
  std::vector<Branch> branches;
  std::vector<std::pair<int, int>> ports; // (+ node, - node)
  bool marked = false;                    // a block with nonlinear devices
};

// A connected random RLC network: a random tree, extra branches and shunts to ground.
inline Network randomNetwork(std::mt19937 &rng, int nodes, int ports, double omega) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto value = [&] {
    const double r = 10.0 + 90.0 * u(rng), l = 1e-9 * (1.0 + 9.0 * u(rng)), c = 1e-12 * (1.0 + 9.0 * u(rng));
    switch (static_cast<int>(3.0 * u(rng))) {
    case 0:
      return Cplx(1.0 / r, omega * c);
    case 1:
      return 1.0 / Cplx(r, omega * l);
    default:
      return Cplx(1.0 / r, 0.0);
    }
  };
  Network net;
  net.nodes = nodes;
  for (int i = 2; i <= nodes; ++i)
    net.branches.push_back({i, 1 + static_cast<int>(u(rng) * (i - 1)), value()});
  for (int k = 0; k < nodes; ++k) {
    const int a = 1 + static_cast<int>(u(rng) * nodes), b = static_cast<int>(u(rng) * (nodes + 1));
    if (a != b)
      net.branches.push_back({a, b, value()});
  }
  std::vector<int> order(static_cast<size_t>(nodes));
  for (int i = 0; i < nodes; ++i)
    order[static_cast<size_t>(i)] = i + 1;
  std::shuffle(order.begin(), order.end(), rng);
  for (int p = 0; p < ports; ++p)
    net.ports.push_back({order[static_cast<size_t>(p)], 0});
  return net;
}

// Reduces the network with the engine's routines in `work`, sized again only when its capacities
// differ (so that it keeps what earlier reductions left, as a sweep's work does); the result is in
// elementMatrix().
inline void reduceIn(const Network &net, ReductionWork &work, int capacityPairs = 0) {
  auto &el = common::currentElement();
  auto &em = elementMatrix();
  common::errorWords().ErrFlag = 0;
  el.PivLogCount = 0;
  el.ElmMarked = 0;
  el.ElmFirstPar = 0;
  el.ElmPar[2] = static_cast<float>(net.nodes);
  el.ElmMaxNode = net.nodes;
  el.ElmTemp = static_cast<float>(kT);
  const int n = net.nodes + 10;
  const int m =
      capacityPairs > 0 ? capacityPairs : 4 * static_cast<int>(net.branches.size()) + 50 * net.nodes;
  NodalMatrix ym;
  ym.resize(n, m);
  if (work.head.size() != static_cast<size_t>(n + 1) || work.col.size() != static_cast<size_t>(m + 1))
    work.resize(n, m);
  int added = 0;
  for (const Branch &b : net.branches) {
    em.Y = Mat23{};
    em.C = Mat23{};
    em.nTerm = 2;
    el.ElmNode[0] = b.a;
    el.ElmNode[1] = b.b;
    if (b.zero) {
      em.kind = 2;
    } else if (b.gyrator) {
      em.kind = 0;
      em.Y(1, 2) = b.y;
      em.Y(2, 1) = -b.y;
    } else {
      em.kind = 1;
      em.Y(1, 1) = b.y;
      em.C(1, 1) = kT * b.y.real();
    }
    FillYm(ym, kPairFormNodes, added);
  }
  em.nTerm = static_cast<int32_t>(net.ports.size());
  for (size_t p = 0; p < net.ports.size(); ++p) {
    el.ElmPairs[2 * p] = net.ports[p].first;
    el.ElmPairs[2 * p + 1] = net.ports[p].second;
  }
  el.ElmMarked = net.marked ? 1 : 0;
  ReducePorts(ym, work, added);
  el.ElmMarked = 0;
}

// The same in a work of its own, copied to `keep` when given.
inline void reduce(const Network &net, int capacityPairs = 0, ReductionWork *keep = nullptr) {
  ReductionWork work;
  reduceIn(net, work, capacityPairs);
  if (keep != nullptr)
    *keep = work;
}

// The port admittance of ports to ground by the dense Schur complement (LAPACK). Nodes joined by
// ideal connections are merged first.
inline Mat23 denseTruth(const Network &net) {
  std::vector<int> rep(static_cast<size_t>(net.nodes + 1));
  for (int i = 0; i <= net.nodes; ++i)
    rep[static_cast<size_t>(i)] = i;
  auto find = [&](int x) {
    while (rep[static_cast<size_t>(x)] != x)
      x = rep[static_cast<size_t>(x)];
    return x;
  };
  for (const Branch &b : net.branches)
    if (b.zero) {
      const int ra = find(b.a), rb = find(b.b);
      if (ra != rb)
        rep[static_cast<size_t>(std::max(ra, rb))] = std::min(ra, rb); // ground (0) wins
    }
  const int n = net.nodes;
  std::vector<Cplx> y(static_cast<size_t>(n * n));
  auto at = [&](int i, int j) -> Cplx & { return y[static_cast<size_t>((i - 1) + (j - 1) * n)]; };
  for (const Branch &b : net.branches) {
    if (b.zero)
      continue;
    const int a = find(b.a), c = find(b.b);
    if (b.gyrator) {
      at(a, c) += b.y;
      at(c, a) -= b.y;
      continue;
    }
    if (a != 0)
      at(a, a) += b.y;
    if (c != 0)
      at(c, c) += b.y;
    if (a != 0 && c != 0) {
      at(a, c) -= b.y;
      at(c, a) -= b.y;
    }
  }
  std::vector<int> portNodes, inner;
  for (const auto &p : net.ports)
    portNodes.push_back(find(p.first));
  for (int i = 1; i <= n; ++i)
    if (find(i) == i && std::find(portNodes.begin(), portNodes.end(), i) == portNodes.end())
      inner.push_back(i);
  const int np = static_cast<int>(portNodes.size()), ni = static_cast<int>(inner.size());
  std::vector<Cplx> yii(static_cast<size_t>(ni * ni)), x(static_cast<size_t>(ni * np));
  for (int j = 0; j < ni; ++j)
    for (int i = 0; i < ni; ++i)
      yii[static_cast<size_t>(i + j * ni)] = at(inner[static_cast<size_t>(i)], inner[static_cast<size_t>(j)]);
  for (int j = 0; j < np; ++j)
    for (int i = 0; i < ni; ++i)
      x[static_cast<size_t>(i + j * ni)] =
          at(inner[static_cast<size_t>(i)], portNodes[static_cast<size_t>(j)]);
  if (ni > 0) {
    std::vector<int> ipiv(static_cast<size_t>(ni));
    int info = 0, lda = ni, nr = np, nn = ni;
    zgesv_(&nn, &nr, yii.data(), &lda, ipiv.data(), x.data(), &lda, &info);
  }
  Mat23 out;
  for (int j = 0; j < np; ++j)
    for (int i = 0; i < np; ++i) {
      Cplx v = at(portNodes[static_cast<size_t>(i)], portNodes[static_cast<size_t>(j)]);
      for (int k = 0; k < ni; ++k)
        v -= at(portNodes[static_cast<size_t>(i)], inner[static_cast<size_t>(k)]) *
             x[static_cast<size_t>(k + j * ni)];
      out(i + 1, j + 1) = v;
    }
  return out;
}

} // namespace qjeng::fixture
