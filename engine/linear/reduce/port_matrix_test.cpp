// The dense finish of the port reduction: the node matrix copy, the size refusal and dependent
// ports, checked through the relations the resulting form describes.
#include <gtest/gtest.h>

#include "common/msgkeys.h"
#include "engine/linear/reduce/port_matrix.h"
#include "engine/linear/reduce/sparse_reduce.h"
#include "engine/linear/reduce/testing/network_fixture.h"
#include "engine/network/expand.h"

namespace qjeng {
namespace {

using fixture::Network;

TEST(FinalY, SimplePortsCopyTheNodeMatrix) {
  ReductionWork work;
  work.resize(4, 10);
  work.diagY[1] = 0.03;
  work.diagY[2] = 0.04;
  AddCoupling(-0.01, -0.02, Cplx(0.0, 1.0), 1, 2, 4, 10, work);
  PortCoding coding;
  coding.nd = 2;
  auto &em = elementMatrix();
  em.nTerm = 2;
  common::currentElement().ElmMarked = 0;
  int32_t kept = 0;
  FinalY(coding, kept, 2, 4, work);
  EXPECT_EQ(em.kind, 0);
  EXPECT_EQ(em.Y(1, 2), Cplx(-0.01));
  EXPECT_EQ(em.Y(2, 1), Cplx(-0.02));
  EXPECT_EQ(em.C(2, 1), Cplx(0.0, -1.0));

  em.nTerm = 24;
  const auto out = oracle::outcomeOf([&] { FinalY(coding, kept, 2, 4, work); });
  EXPECT_EQ(out.code, common::msgkey::kOver23Terminals);
  EXPECT_EQ(out.flag, 1);
}

// Relations of the reduced form, expanded to nodes again.
oracle::Relations reducedRelations(const std::vector<bool> &vGiven) {
  auto &em = elementMatrix();
  const int32_t ports = em.nTerm;
  int32_t added = 0;
  ReduElm(em.kind, added);
  return oracle::relations(em.Y, em.C, ports + added, ports, vGiven);
}

TEST(CalPortY, DependentPortsKeepTheirRelations) {
  const Cplx y11(0.03, 0.01), y12(-0.01, 0.0), y22(0.05, -0.02);
  Network net;
  net.nodes = 2;
  net.branches = {{1, 0, y11 + y12}, {2, 0, y22 + y12}, {1, 2, -y12}};
  struct Case {
    std::vector<std::pair<int, int>> ports;
    std::vector<bool> vGiven;
    Mat23 want; // outputs [I of V-given ports; V of the others] from [given V; given I]
  };
  Case across{{{1, 0}, {2, 0}, {1, 2}}, {true, true, false}, {}};
  across.want(1, 1) = y11;
  across.want(1, 2) = y12;
  across.want(1, 3) = -1.0;
  across.want(2, 1) = y12;
  across.want(2, 2) = y22;
  across.want(2, 3) = 1.0;
  across.want(3, 1) = 1.0;
  across.want(3, 2) = -1.0;
  // Port 2 repeats port 1 and is listed before port 3: the result is in port numbering.
  Case repeated{{{1, 0}, {1, 0}, {2, 0}}, {true, false, true}, {}};
  repeated.want(1, 1) = y11;
  repeated.want(1, 2) = y12;
  repeated.want(1, 3) = -1.0;
  repeated.want(2, 1) = y12;
  repeated.want(2, 2) = y22;
  repeated.want(3, 1) = 1.0;
  // Port 2 across the nodes the other way round: the pair floats, so the net current I1 - I2
  // into node 1 (out of node 2) is V1 over the impedance between the nodes, z11 - 2 z12 + z22.
  // Its augmented matrix fills places that the cases after it leave empty.
  Case turned{{{1, 2}, {2, 1}}, {true, false}, {}};
  turned.want(1, 1) = (y11 * y22 - y12 * y12) / (y11 + y22 + 2.0 * y12);
  turned.want(1, 2) = 1.0;
  turned.want(2, 1) = -1.0;
  for (const Case &c : {turned, across, repeated}) {
    net.ports = c.ports;
    fixture::reduce(net);
    ASSERT_EQ(common::errorWords().ErrFlag, 0);
    EXPECT_GE(elementMatrix().kind, 50);
    const oracle::Relations got = reducedRelations(c.vGiven);
    EXPECT_LT(oracle::relDiff(got.map, c.want, static_cast<int32_t>(c.ports.size())), 1e-12);
  }
}

} // namespace
} // namespace qjeng
