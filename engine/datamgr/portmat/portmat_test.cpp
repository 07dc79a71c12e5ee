// Port-matrix processing: loading, terminations, merging, device stamps and port reductions,
// checked against closed forms, Kirchhoff's current law and LAPACK reductions.
#include "engine/datamgr/portmat/portmat.h"
#include "engine/hb/solver/subnet/lincalc.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/network/element_matrix.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

class PortMat : public ::testing::Test {
protected:
  void SetUp() override {
    elementMatrix() = ElementMatrix{};
    portWorkY() = PortWorkY{};
    common::errorWords() = common::ErrorWords{};
  }
  void TearDown() override { common::errorWords() = common::ErrorWords{}; }
};

TEST_F(PortMat, LoadedMatrixIsTransposedAndRoundedToSingle) {
  const Cplx a(0.1234567890123, -2.0);
  // n = 2, first index fastest: (1,1), (2,1), (1,2), (2,2).
  const std::vector<Cplx> m{1.0, 3.0, a, 4.0};
  LoadPortYS(7, m, 2);
  EXPECT_EQ(portWorkY().kind, 0);
  EXPECT_EQ(portWorkY()(2, 1), CplxF(static_cast<float>(a.real()), -2.0f));
  EXPECT_EQ(PortYSAt(1, 2), Cplx(3.0, 0.0));
  LoadPortYS(52, m, 2);
  EXPECT_EQ(portWorkY().kind, 52);
  LoadPortY(3, m, 2);
  EXPECT_EQ(elementMatrix().Y(2, 1), a);
  LoadPortN(m, 2);
  EXPECT_EQ(elementMatrix().C(1, 2), Cplx(3.0, 0.0));
  ElemToPortYS(2);
  EXPECT_EQ(portWorkY()(2, 1), CplxF(static_cast<float>(a.real()), -2.0f));
}

TEST_F(PortMat, RefusesMatricesBeyondTwentyThreePorts) {
  common::MessageCapture capture;
  const std::vector<Cplx> m(24 * 24, Cplx(1.0));
  LoadPortYS(0, m, 24);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_TRUE(capture.contains("outside 23 ports"));
  EXPECT_EQ(portWorkY()(1, 1), CplxF());
  // A matrix shorter than its order is refused too.
  common::errorWords().ErrFlag = 0;
  LoadPortY(0, std::vector<Cplx>(3), 2);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
}

TEST_F(PortMat, ShortTerminationIsFlooredInTheCallersValue) {
  const std::vector<int32_t> pair{2, 3};
  Cplx z = 0.0;
  AddTermY(0, 0, 0, pair, 0, z);
  EXPECT_EQ(z, Cplx(kTermFloor, 0.0));
  const ElementMatrix &em = elementMatrix();
  EXPECT_DOUBLE_EQ(em.Y(2, 2).real(), 1e18);
  EXPECT_DOUBLE_EQ(em.Y(3, 3).real(), 1e18);
  EXPECT_DOUBLE_EQ(em.Y(2, 3).real(), -1e18);
  EXPECT_DOUBLE_EQ(em.Y(3, 2).real(), -1e18);
  // An admittance (flag -1) is stamped as given; the noise twin scales it; ground takes nothing.
  const std::vector<int32_t> table{0, 0, 4, 0};
  Cplx y(0.02, 0.01);
  AddTermYS(0, 1, 1, table, -1, y, 290.0);
  EXPECT_EQ(em.C(4, 4), 290.0 * y);
  Cplx z50 = 50.0;
  AddTermNP(0, 0, 2, std::vector<int32_t>{5, 0}, z50, 300.0);
  EXPECT_DOUBLE_EQ(em.C(5, 5).real(), 6.0);
  AddTermYP(0, 0, 2, std::vector<int32_t>{5, 6}, z50);
  EXPECT_DOUBLE_EQ(em.Y(5, 6).real(), -0.02);
}

TEST_F(PortMat, TerminationNodesBeyondTheMatrixAreRefused) {
  common::MessageCapture capture;
  Cplx z = 50.0;
  AddTermY(0, 0, 0, std::vector<int32_t>{24, 1}, 0, z);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(elementMatrix().Y(1, 1), Cplx());
  common::errorWords().ErrFlag = 0;
  AddTermY(0, 3, 2, std::vector<int32_t>{1, 0}, 0, z); // pair entry beyond the table
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
}

// A 4-node block with node 4 internal: a conductance ties nodes 1 and 2 ideally through node 4
// (equal and opposite entries), so the merge map joins them.
TEST_F(PortMat, MergesIdealConnectionsOrJoinsPortNodes) {
  ElementMatrix &em = elementMatrix();
  em.Y(4, 1) = 2.0;
  em.Y(4, 2) = -2.0;
  em.Y(3, 3) = 1.0;
  const Mat23 before = em.Y;
  int32_t v = 3;
  // Nodes 1 and 2 map to the same node: nothing is added.
  ShortNodes(0, 0, 1, 0, v, 3, 1, 1, std::vector<int32_t>{1, 2});
  EXPECT_EQ(v, 3);
  EXPECT_EQ(oracle::relDiff(em.Y, before, 4), 0.0);
  EXPECT_EQ(nodeMap()[1], 1);
  // Both nodes within the limit: 1e18 S between them.
  ShortNodes(0, 0, 2, 0, v, 3, 1, 1, std::vector<int32_t>{1, 3});
  EXPECT_DOUBLE_EQ(em.Y(1, 1).real(), 1e18);
  EXPECT_DOUBLE_EQ(em.Y(3, 1).real(), -1e18);
  EXPECT_DOUBLE_EQ(em.C(3, 3).real(), 1e18);
}

TEST_F(PortMat, FoldsNodesBeyondTheLimit) {
  std::mt19937 rng(7);
  ElementMatrix &em = elementMatrix();
  em.Y = oracle::randomMatrix(rng, 4);
  const Mat23 y = em.Y;
  int32_t v = 4;
  // Limit 2: nodes 2 and 3 are folded (3 into 2), node 4 takes position 3.
  ShortNodes(0, 0, 1, 0, v, 2, 0, 0, std::vector<int32_t>{3, 2});
  EXPECT_EQ(v, 3);
  EXPECT_EQ(em.Y(2, 2), y(2, 2) + y(3, 2) + y(2, 3) + y(3, 3));
  EXPECT_EQ(em.Y(1, 2), y(1, 2) + y(1, 3));
  EXPECT_EQ(em.Y(3, 3), y(4, 4));
  EXPECT_EQ(em.Y(3, 1), y(4, 1));
  EXPECT_EQ(nodeMap()[2], 2);
  EXPECT_EQ(nodeMap()[3], 3);
}

// Kirchhoff: every row and every column of a device block stamped on non-ground terminals sums
// to zero, whatever the admittances.
TEST_F(PortMat, DeviceStampsKeepKirchhoffsLaw) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  struct Case {
    int32_t n, family;
    std::vector<int32_t> terminals;
  };
  for (const Case &c :
       {Case{2, 1, {1, 2, 3, 0, 0}}, Case{3, 9, {1, 2, 4, 3, 0}}, Case{2, 11, {1, 2, 3, 4, 5}}}) {
    elementMatrix() = ElementMatrix{};
    std::vector<Cplx> y(12);
    for (Cplx &e : y)
      e = Cplx(u(rng), u(rng));
    StampDevY(0, 0, 1, c.n, c.family, c.terminals, y);
    StampDevN(0, 0, 1, c.n, c.family, c.terminals, y);
    const ElementMatrix &em = elementMatrix();
    for (int32_t i = 1; i <= 5; ++i) {
      Cplx row, col;
      for (int32_t j = 1; j <= 5; ++j) {
        row += em.Y(i, j);
        col += em.Y(j, i);
      }
      EXPECT_LT(std::abs(row), 1e-12) << "family " << c.family << " row " << i;
      EXPECT_LT(std::abs(col), 1e-12) << "family " << c.family << " column " << i;
    }
    EXPECT_EQ(oracle::relDiff(em.C, em.Y, 5), 0.0);
    EXPECT_EQ(em.Y(1, 2), y[1]);
  }
  // The family-11 branch sits between the third and fourth terminals.
  EXPECT_NE(elementMatrix().Y(4, 5), Cplx());
}

TEST_F(PortMat, DeviceDataBeyondTheBlockIsRefused) {
  common::MessageCapture capture;
  const std::vector<Cplx> y(4, Cplx(1.0));
  StampDevY(0, 0, 1, 2, 11, std::vector<int32_t>{1, 2, 3, 4, 5}, y); // branch entry past the block
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  common::errorWords().ErrFlag = 0;
  StampDevY(0, 0, 1, 2, 1, std::vector<int32_t>{1, 30, 0, 0, 0}, y); // node beyond the matrix
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  common::errorWords().ErrFlag = 0;
  StampDevY(0, 1, 1, 2, 1, std::vector<int32_t>{1, 2, 0, 0, 0}, y); // device past the table
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(elementMatrix().Y(1, 1), Cplx());
}

// Terminating ports 1 and 4 of a passive four-port and keeping (3, 2) equals the Schur complement
// of the terminated matrix in the order 3, 2, 1, 4.
TEST_F(PortMat, TwoPortOfEqualsTheLapackReduction) {
  std::mt19937 rng(5);
  for (int32_t n : {3, 4}) {
    const Mat23 y = oracle::randomPassive(rng, n);
    std::vector<Cplx> z{Cplx(50.0, 10.0), 75.0, 25.0, Cplx(0.0, 0.0)};
    Mat23 t = y;
    const std::vector<int32_t> order =
        n == 3 ? std::vector<int32_t>{3, 2, 1} : std::vector<int32_t>{3, 2, 1, 4};
    for (int32_t p : {1, 4})
      if (p <= n)
        t(p, p) += 1.0 / (std::abs(z[static_cast<size_t>(p - 1)]) < 1e-18 ? Cplx(1e-18)
                                                                          : z[static_cast<size_t>(p - 1)]);
    Mat23 perm;
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i)
        perm(i, j) = t(order[static_cast<size_t>(i - 1)], order[static_cast<size_t>(j - 1)]);
    const Mat23 want = oracle::schur(perm, 2, n);
    elementMatrix().Y = y;
    elementMatrix().C = oracle::thermalNoise(y, n, 290.0);
    TwoPortOf(n, 3, 2, z, 290.0, 1);
    EXPECT_LT(oracle::relDiff(elementMatrix().Y, want, 2), 1e-6) << n << " ports";
    EXPECT_EQ(elementMatrix().nTerm, 2);
  }
}

// Port matrices by definition: port currents enter the nodes as A I, the port voltages are A^T V;
// with the full node inverse Z (LAPACK), Zp = A^T Z A and Yp = Zp^-1.
Mat23 PortYByDefinition(const Mat23 &y, int32_t nodes, const std::vector<int32_t> &pairs) {
  const int32_t ports = static_cast<int32_t>(pairs.size() / 2);
  const Mat23 z = oracle::inverse(y, nodes);
  Mat23 zp;
  for (int32_t i = 1; i <= ports; ++i)
    for (int32_t j = 1; j <= ports; ++j) {
      const auto at = [&](int32_t p, int32_t q) { return p >= 1 && q >= 1 ? z(p, q) : Cplx(); };
      const int32_t a = pairs[2 * (i - 1)], b = pairs[2 * i - 1], c = pairs[2 * (j - 1)],
                    d = pairs[2 * j - 1];
      zp(i, j) = at(a, c) - at(a, d) - at(b, c) + at(b, d);
    }
  return oracle::inverse(zp, ports);
}

TEST_F(PortMat, ReducePortsEqualsThePortMatrixByDefinition) {
  std::mt19937 rng(9);
  struct Case {
    int32_t nodes, ports;
    std::vector<int32_t> split; // first nodes, then second nodes
    std::vector<int32_t> pairs;
  };
  const std::vector<Case> cases{
      {3, 2, {3, 1, 0, 0}, {3, 0, 1, 0}},             // grounded ports on reordered nodes, node 2 internal
      {4, 2, {1, 2, 0, 3}, {1, 0, 2, 3}},             // a floating port, node 4 internal
      {4, 3, {1, 2, 3, 0, 1, 0}, {1, 0, 2, 1, 3, 0}}, // a port between two port nodes
  };
  for (const Case &c : cases) {
    const Mat23 y = oracle::randomPassive(rng, c.nodes);
    elementMatrix() = ElementMatrix{};
    elementMatrix().Y = y;
    elementMatrix().C = oracle::thermalNoise(y, c.nodes, 290.0);
    int32_t kept = 0, nodeCount = c.nodes;
    const std::vector<int32_t> table1 = c.pairs;
    const PortNodeTables tables{table1, c.split};
    const int32_t kind = ReducePorts(kept, c.ports, 0, c.ports, 0, 0, tables, nodeCount, 1, 1, 1);
    ASSERT_EQ(common::errorWords().ErrFlag, 0);
    const Mat23 want = PortYByDefinition(y, c.nodes, c.pairs);
    EXPECT_LT(oracle::relDiff(elementMatrix().Y, want, c.ports), 1e-9) << c.nodes << " nodes";
    EXPECT_EQ(nodeCount, c.nodes - kept);
    EXPECT_EQ(kind, kept == c.nodes ? 2 : c.nodes - kept + 49);
    // Passive and thermal stays thermal: C = T (Y + Y^H) / 2 at the ports.
    EXPECT_LT(
        oracle::relDiff(elementMatrix().C, oracle::thermalNoise(elementMatrix().Y, c.ports, 290.0), c.ports),
        1e-9);
  }
  // The reference port and the second port alone (reorder switch set): ports 3 and 1 of case 3.
  const Case &c = cases[2];
  const Mat23 y = oracle::randomPassive(rng, c.nodes);
  elementMatrix().Y = y;
  int32_t kept = 0, nodeCount = c.nodes;
  const PortNodeTables tables{c.pairs, c.split};
  ReducePorts(kept, c.ports, 0, c.ports, 1, 0, tables, nodeCount, 0, 3, 1);
  EXPECT_EQ(elementMatrix().nTerm, 2);
  EXPECT_LT(oracle::relDiff(elementMatrix().Y, PortYByDefinition(y, c.nodes, {3, 0, 1, 0}), 2), 1e-9);
}

TEST_F(PortMat, PortYRedExpandsOnlyReducedKinds) {
  int32_t added = -1;
  PortYRed(2, 3, added);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(elementMatrix().nTerm, 3);
  PortYRed(2, 24, added);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(elementMatrix().nTerm, 3);
}

// A linear subnetwork that the solver refuses (more external ports than it takes) stops LinDevY
// with the solver's status; the first line frequency and the mode word are left as a finished call
// leaves them.
TEST(LinDevY, FailingSubnetworkStopsAndRestoresTheLineFrequency) {
  common::MessageCapture capture;
  hbDims().devicePorts = 2;
  hbDims().externalPorts = kMaxExternalPorts + 1;
  hbSpectrum().lines = 1;
  hbSpectrum().LineFreq[1] = 2e9;
  std::vector<Cplx> m(4), work(4);
  std::vector<int32_t> pivots(2);
  double magnitude = -1.0;
  int32_t status = 0;
  LinDevY(1, m, 2, {}, pivots, work, magnitude, status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(magnitude, 0.0);
  EXPECT_EQ(hbSpectrum().LineFreq[1], 2e9);
  EXPECT_EQ(hbCtl().linCalcMode, -1);
  // Work arrays shorter than the port count are refused before anything runs.
  status = 0;
  LinDevY(1, m, 2, {}, std::span<int32_t>(pivots).first(1), work, magnitude, status);
  EXPECT_EQ(status, common::msgkey::kPortDataOutside);
  testing::ResetRunBlocks();
  common::errorWords() = common::ErrorWords{};
}

} // namespace
} // namespace qjeng
