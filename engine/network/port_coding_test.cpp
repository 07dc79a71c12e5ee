// Port coding and the loop search of the port reduction.
#include <gtest/gtest.h>

#include <vector>

#include "common/msgkeys.h"
#include "engine/network/port_coding.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

PortCoding code(const std::vector<int32_t> &pairs) {
  PortCoding c;
  c.order.fill(-7);
  c.incidence.fill(-7);
  c.independent = -7;
  CodePorts(pairs, static_cast<int32_t>(pairs.size() / 2), c);
  return c;
}

std::vector<int32_t> head(const std::array<int32_t, kMaxPortNodes> &a, int32_t n) {
  return std::vector<int32_t>(a.begin(), a.begin() + n);
}

int32_t incidence(const PortCoding &c, int32_t node, int32_t slot) {
  return c.incidence[static_cast<size_t>((slot - 1) * kMaxPortNodes + node - 1)];
}

TEST(CodePorts, SimplePortsWriteOnlyTheNodes) {
  const PortCoding c = code({1, 0, 2, 0, 3, 0});
  EXPECT_EQ(c.simple, 0);
  EXPECT_EQ(c.nd, 3);
  EXPECT_EQ(head(c.nodes, 3), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(c.independent, -7);
  EXPECT_EQ(c.order[0], -7);
  EXPECT_EQ(c.incidence[0], -7);
}

TEST(CodePorts, DependentPortsAndIncidence) {
  struct Case {
    std::vector<int32_t> pairs;
    std::vector<int32_t> nodes, order;
    int32_t independent;
  };
  const Case cases[] = {
      {{1, 0, 1, 0}, {1}, {1, 2}, 1},
      {{1, 0, 2, 0, 1, 2}, {1, 2}, {1, 2, 3}, 2},
      {{1, 2}, {1, 2}, {1}, 1},
      {{2, 2, 1, 0}, {1, 2}, {2, 1}, 1}, // the dependent port's node completes the list
  };
  for (const Case &cs : cases) {
    const PortCoding c = code(cs.pairs);
    const auto n = static_cast<int32_t>(cs.order.size());
    EXPECT_EQ(c.simple, 1);
    EXPECT_EQ(head(c.nodes, c.nd), cs.nodes);
    EXPECT_EQ(head(c.order, n), cs.order);
    EXPECT_EQ(c.independent, cs.independent);
  }
  const PortCoding floating = code({1, 2});
  EXPECT_EQ(incidence(floating, 1, 1), 1);
  EXPECT_EQ(incidence(floating, 2, 1), -1);
  // A port on one node only: dependent, all-zero column (slot 2 holds it).
  const PortCoding shorted = code({2, 2, 1, 0});
  EXPECT_EQ(incidence(shorted, 1, 2), 0);
  EXPECT_EQ(incidence(shorted, 1, 1), 1);
}

TEST(CodePorts, MoreThan23NodesAreRefused) {
  std::vector<int32_t> pairs;
  for (int32_t p = 1; p <= 12; ++p) {
    pairs.push_back(2 * p);
    pairs.push_back(2 * p + 1);
  }
  PortCoding c;
  const auto out = oracle::outcomeOf([&] { CodePorts(pairs, 12, c); });
  EXPECT_EQ(out.code, common::msgkey::kOver23Terminals);
  EXPECT_EQ(out.flag, 1);
  EXPECT_NE(out.texts.find("23"), std::string::npos);
}

TEST(PortLoop, ChainsAndDeadEnds) {
  // Ports (1,0), (2,1), (5,6), then the sought port (2,0): path 1 then 2.
  const std::vector<int32_t> pairs{1, 0, 2, 1, 5, 6, 2, 0};
  const std::vector<int32_t> flags{1, 1, 1, 1};
  std::vector<int32_t> path(8);
  int32_t len = 0;
  PortLoop(flags, path, len, pairs, 4);
  ASSERT_EQ(len, 2);
  EXPECT_EQ(path[0], 1); // port 1 crossed from its - node (ground) to its + node
  EXPECT_EQ(path[1], 2);
  // Without port 2 there is no chain.
  const std::vector<int32_t> without{1, 0, 1, 1};
  PortLoop(without, path, len, pairs, 4);
  EXPECT_EQ(len, -1);
}

} // namespace
} // namespace qjeng
