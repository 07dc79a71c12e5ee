// The probe computations against a direct nodal solve of the whole circuit: a top circuit with one
// port, a resistor ladder and an instance of a two-port subcircuit with an internal node.
#include <gtest/gtest.h>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/datamgr/probes/testing/vp_fixture.h"
#include "engine/datamgr/vectors/special_value.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

using testing::VpBlockData;
using testing::VpImageData;
using testing::VpRecordData;

// MAIN: port 1 at node 1; R1 = 10 from 1 to 2; X1 (SUB) with ports (2, 0), (3, 0); R4 = 40 from 3
// to ground. SUB: ports at its nodes 1 and 2, internal node 3; Ra = 20 from 1 to 3, Rb = 30 from
// 3 to 2, Rc = 50 from 3 to ground. Whole circuit: nodes 1, 2, 3 of MAIN and 4 = SUB's node 3.
void Branch(Mat23 &y, int32_t a, int32_t b, double r) {
  const Cplx g = 1.0 / r;
  if (a > 0)
    y(a, a) += g;
  if (b > 0)
    y(b, b) += g;
  if (a > 0 && b > 0) {
    y(a, b) -= g;
    y(b, a) -= g;
  }
}
Mat23 Whole() {
  Mat23 y;
  Branch(y, 1, 2, 10.0);
  Branch(y, 2, 4, 20.0);
  Branch(y, 4, 3, 30.0);
  Branch(y, 4, 0, 50.0);
  Branch(y, 3, 0, 40.0);
  return y;
}

// Node voltages of y (n nodes) with the leading `fixed` nodes held at the given voltages.
std::vector<Cplx> Driven(const Mat23 &y, int32_t n, const std::vector<Cplx> &fixed) {
  const auto k = static_cast<int32_t>(fixed.size());
  const int32_t m = n - k;
  Mat23 a, b;
  for (int32_t i = 1; i <= m; ++i) {
    for (int32_t j = 1; j <= m; ++j)
      a(i, j) = y(k + i, k + j);
    for (int32_t j = 1; j <= k; ++j)
      b(i, 1) -= y(k + i, j) * fixed[static_cast<size_t>(j - 1)];
  }
  Mat23 x;
  oracle::solve(a, b, m, x);
  std::vector<Cplx> v(fixed);
  for (int32_t i = 1; i <= m; ++i)
    v.push_back(x(i, 1));
  return v;
}

// The probe file of the circuit at the frequencies: MAIN's block (table entry 1) stores its port
// admittance and the transfer to its nodes 1, 2, 3; SUB's (entry 2) its 2 x 2 admittance (as Y at
// the first frequency, as Z at the second) and the transfer to its nodes 1, 2, 3.
VpImageData Ladder() {
  VpImageData d;
  d.frequencies = {1e9, 2e9};
  const Mat23 y = Whole();
  VpBlockData main;
  main.ports = 1;
  main.nodes = {1, 2, 3};
  const std::vector<Cplx> v = Driven(y, 4, {1.0});
  const Cplx yin = y(1, 1) * v[0] + y(1, 2) * v[1];
  for (int32_t k = 0; k < 3; ++k)
    main.t.push_back({{v[static_cast<size_t>(k)]}, {v[static_cast<size_t>(k)]}});
  main.kinds = {0, 0};
  main.matrices = {{yin}, {yin}};
  // SUB alone: nodes 1, 2 (ports), 3 internal.
  Mat23 s;
  Branch(s, 1, 3, 20.0);
  Branch(s, 3, 2, 30.0);
  Branch(s, 3, 0, 50.0);
  const std::vector<Cplx> p1 = Driven(s, 3, {1.0, 0.0}), p2 = Driven(s, 3, {0.0, 1.0});
  const Mat23 ys = oracle::schur(s, 2, 3);
  const Mat23 zs = oracle::inverse(ys, 2);
  VpBlockData sub;
  sub.ports = 2;
  sub.nodes = {1, 2, 3};
  for (size_t k = 0; k < 3; ++k)
    sub.t.push_back({{p1[k], p2[k]}, {p1[k], p2[k]}});
  sub.kinds = {0, 4};
  sub.matrices = {{ys(1, 1), ys(1, 2), ys(2, 1), ys(2, 2)}, {zs(1, 1), zs(1, 2), zs(2, 1), zs(2, 2)}};
  d.blocks = {main, sub};
  // A one-port reference circuit REF (entry 3): 0.02 S at the first frequency, kind 4 at the second.
  VpBlockData ref;
  ref.ports = 1;
  ref.kinds = {0, 4};
  ref.matrices = {{0.02}, {0.02}};
  d.blocks.push_back(ref);
  d.records = {VpRecordData{-1, 7, 0, "SUB", "SUB", 2, 0, {1, 0, 2, 0}, -1},
               VpRecordData{-1, 9, 1, "REF", "REF", 3, 1, {1, 0}, -1},
               VpRecordData{3, 7, 2, "SUB", "X1", 2, 2, {2, 0, 3, 0}, -1},
               VpRecordData{-1, 1, 2, "MAIN", "MAIN", 1, 3, {1, 0}, -1}};
  return d;
}

constexpr int32_t kMain = 3, kX1 = 2, kRef = 1;

class VpProbe : public testing::VpFixture {
protected:
  // Node voltages of the whole circuit driven by 1 V behind 50 ohms at node 1.
  static std::vector<Cplx> Truth() {
    Mat23 y = Whole();
    y(1, 1) += 1.0 / 50.0;
    Mat23 b, x;
    b(1, 1) = 1.0 / 50.0;
    oracle::solve(y, b, 4, x);
    return {x(1, 1), x(2, 1), x(3, 1), x(4, 1)};
  }
  static ProbeSet Set(std::vector<int32_t> path, int32_t a, int32_t b) {
    ProbeSet s;
    s.path = std::move(path);
    s.nodeA = a;
    s.nodeB = b;
    s.sources = {ProbeTerm{1, 0, 1.0}};
    return s;
  }
  static std::vector<Cplx> Run(const std::vector<ProbeSet> &sets, const std::vector<int32_t> &freqs) {
    std::vector<float> re(sets.size() * freqs.size()), im(re.size());
    vpNodeVoltages(sets, freqs, re, im);
    std::vector<Cplx> out;
    for (size_t i = 0; i < re.size(); ++i)
      out.emplace_back(re[i], im[i]);
    return out;
  }
};

TEST_F(VpProbe, NodeVoltagesEqualTheWholeCircuitSolve) {
  Write(Ladder());
  const std::vector<Cplx> want = Truth();
  struct Case {
    std::vector<int32_t> path;
    int32_t a, b;
    Cplx v;
  };
  const std::vector<Case> cases{
      {{kMain}, 2, 0, want[1]},
      {{kMain}, 1, 3, want[0] - want[2]},
      {{kMain, kX1}, 3, 0, want[3]},
      {{kMain, kX1}, 2, 0, want[2]},
      {{kMain, kX1}, 3, 1, want[3] - want[1]},
      {{kMain}, 7, 0, 0.0}, // a node that is not stored
  };
  for (const Case &c : cases) {
    const std::vector<Cplx> got = Run({Set(c.path, c.a, c.b)}, {0, 1});
    for (const Cplx &g : got)
      EXPECT_LT(std::abs(g - c.v), 1e-6 * std::max(1.0, std::abs(c.v)))
          << c.path.size() << " " << c.a << " " << c.b;
  }
  // No path: zeros.
  EXPECT_EQ(Run({Set({}, 1, 0)}, {0})[0], Cplx());
}

TEST_F(VpProbe, ReferenceCircuitTerminatesWithItsStoredAdmittance) {
  Write(Ladder());
  ProbeSet byRef = Set({kMain}, 1, 0);
  byRef.terminations = {ProbeTerm{1, 1, Cplx(kRef, 0.0)}};
  ProbeSet by50 = Set({kMain}, 1, 0);
  by50.terminations = {ProbeTerm{1, 0, 50.0}};
  ProbeSet by25 = Set({kMain}, 1, 0);
  by25.terminations = {ProbeTerm{1, 0, 25.0}};
  const std::vector<Cplx> ref = Run({byRef, by50, by25}, {0, 1});
  EXPECT_LT(std::abs(ref[0] - ref[2]), 1e-7); // 1 / 0.02 S = 50 ohms
  EXPECT_LT(std::abs(ref[1] - ref[3]), 1e-7); // kind 4 at the second frequency: 50 + 0j
  EXPECT_GT(std::abs(ref[0] - ref[4]), 1e-3);
}

TEST_F(VpProbe, UnreadableOrSingularDataAreReported) {
  VpImageData d = Ladder();
  d.records[kMain].portCount = 1;
  d.blocks[0].kinds[1] = 100; // singular at the second frequency
  d.records.push_back(VpRecordData{-1, 5, 4, "BAD", "BAD", 2, 4, {1, 0}, -1}); // one port, a 2-port entry
  Write(d);
  common::MessageCapture capture;
  const std::vector<Cplx> got = Run({Set({kMain}, 2, 0), Set({4}, 1, 0)}, {0, 1});
  EXPECT_NEAR(got[0].real(), Truth()[1].real(), 1e-6);
  EXPECT_TRUE(capture.contains("Due to singular Y matrix at some frequencies", common::kSevWarning));
  EXPECT_EQ(got[2].real(), static_cast<float>(dm::kSpecialNoValue));
  EXPECT_EQ(got[3].real(), static_cast<float>(dm::kSpecialNoValue));
}

TEST_F(VpProbe, PhasorsMatchTheStoredFrequencies) {
  Write(Ladder());
  const std::vector<Cplx> want = Truth();
  // Waveform 1 is MAIN's port voltage at each line.
  const std::vector<Cplx> table{Cplx(0.0), want[0], 2.0 * want[0], want[0]};
  const std::vector<double> lines{0.0, 1.00000001e9, 2e9, 1.0001e9};
  std::vector<Cplx> out(4);
  const ProbePath probe{{"MAIN", "X1"}, 3, 0};
  ASSERT_EQ(vpProbePhasors(probe, ProbePhasors{table, 1, 4, lines, out}), 1);
  EXPECT_EQ(out[0], Cplx());
  EXPECT_LT(std::abs(out[1] - want[3]), 1e-6);
  EXPECT_LT(std::abs(out[2] - 2.0 * want[3]), 1e-6);
  EXPECT_EQ(out[3], Cplx()); // 1e-4 away from every stored frequency
  EXPECT_FALSE(probeState().loaded);
  // Without path names every line gives 0.
  ASSERT_EQ(vpProbePhasors(ProbePath{{}, 3, 0}, ProbePhasors{table, 1, 4, lines, out}), 1);
  EXPECT_EQ(out[1], Cplx());
}

TEST_F(VpProbe, ValidationChecksNodesAndPath) {
  Write(Ladder());
  common::MessageCapture capture;
  const std::vector<std::string> path{"MAIN", "X1"};
  EXPECT_EQ(vpValidateProbe(path, 3, 0), 0);
  EXPECT_EQ(vpValidateProbe(path, 3, 2), 0);
  EXPECT_EQ(vpValidateProbe({}, 2, 0), 0); // the current circuit, MAIN
  EXPECT_EQ(vpValidateProbe(path, 9, 0), -1);
  EXPECT_TRUE(capture.contains("Node 9 is not a node"));
  EXPECT_EQ(vpValidateProbe(std::vector<std::string>{"MAIN", "X9"}, 1, 0), -2);
  EXPECT_TRUE(capture.contains("X9"));
  EXPECT_EQ(vpValidateProbe(std::vector<std::string>{"X1"}, 1, 0), -1); // not a top-level circuit
}

TEST_F(VpProbe, ValidationWithoutAnyCircuit) {
  common::MessageCapture capture;
  EXPECT_EQ(vpValidateProbe({}, 1, 0), -1);
  EXPECT_TRUE(capture.contains("no circuit"));
}

} // namespace
} // namespace qjeng
