// The values of nonlinear queries on small results files whose phasors are set by hand: each
// request runs as the expression layer runs it (check, extraction, lists) and its values are
// checked against closed forms.
#include "engine/datamgr/results/query_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <tuple>

#include "common/msg/message_capture.h"
#include "common/numeric/constants.h"
#include "engine/core/services/api_state.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/datamgr/requests/dm_request.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/testing/nonlinear_examples.h"
#include "engine/datamgr/results/testing/results_fixture.h"
#include "engine/datamgr/vectors/special_value.h"

namespace qjeng::dm {
namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;
using testing::Fixture;
using testing::FixturePoint;
using testing::Phasors;
using testing::SmallSignal;

void Name(const Fixture &f, const std::string &name) {
  setExtractFilename(
      testing::WriteFixture(fs::path(::testing::TempDir()) / "extract_values", name, f).string());
}

DmRunVar Axis(int32_t type, int32_t index = kIndexAbsent) {
  DmRunVar v;
  v.type = type;
  v.index = index;
  return v;
}
IndexTriple H(int32_t a) { return {{a, 0, 0}, 1}; }

// A request run in nonlinear mode: its status, lists and messages.
struct Ran {
  explicit Ran(DmRequest &r) {
    const int32_t saved = apiState().linearMode;
    apiState().linearMode = 0;
    status = r.Execute();
    apiState().linearMode = saved;
    if (r.result)
      lists = *r.result;
  }
  common::MessageCapture capture;
  int32_t status = 0;
  DmResultLists lists;
  double re(int32_t i, int32_t curve = 0) const {
    return (*lists[kListData].At(curve).re)[static_cast<size_t>(i)];
  }
  double im(int32_t i, int32_t curve = 0) const {
    return (*lists[kListData].At(curve).im)[static_cast<size_t>(i)];
  }
  double x(int32_t i) const { return (*lists[kListAxis].At(0).re)[static_cast<size_t>(i)]; }
  int32_t points() const { return lists[kListData].Count() > 0 ? lists[kListData].At(0).count : 0; }
};

DmRequest Request(int32_t id, int32_t port1, std::vector<IndexTriple> h, std::vector<DmRunVar> axes,
                  int32_t port2 = 0) {
  DmRequest r;
  r.responseId = id;
  r.port1 = port1;
  r.port2 = port2;
  r.indexTriples = std::move(h);
  r.runVars = std::move(axes);
  return r;
}

// One port on two lines (1 and 2 GHz): the port's voltage and current as given.
Fixture OnePort(cplx dc, cplx v1, cplx i1) {
  Fixture f;
  f.points = {FixturePoint{}};
  f.points[0].a = {{dc, v1, 0.0}};
  f.points[0].b = {{0.0, i1, 0.0}};
  return f;
}

TEST(ExtractValues, PortPowerOfAnAdmittancePortWithAndWithoutItsSource) {
  // A port of kind -1 holds its termination as the admittance 0.02 S: V = 1 gives V^2 / 2R, 0.01 W.
  Fixture f = OnePort(0.0, 1.0, 0.0);
  f.kinds2 = {-1};
  f.terminations = {0.02};
  Name(f, "po");
  DmRequest r = Request(2012, 1, {H(1)}, {Axis(kRvIter)});
  Ran run(r);
  ASSERT_EQ(run.status, 0) << run.capture.texts();
  EXPECT_NEAR(run.re(0), 0.01, 1e-12);
  // A source of available power 0.05 W and value 0.1 at that port and line adds its term:
  // 0.05 - Re(0.1 x -conj(V)) / 2 = 0.1.
  f.sources = {{1, 1}};
  f.points[0].pairComplex = {0.1};
  f.points[0].pairReal = {0.05};
  Name(f, "po_source");
  DmRequest s = Request(2012, 1, {H(1)}, {Axis(kRvIter)});
  Ran withSource(s);
  ASSERT_EQ(withSource.status, 0) << withSource.capture.texts();
  EXPECT_NEAR(withSource.re(0), 0.11, 1e-12);
}

TEST(ExtractValues, IncidentAndExitingWavesAtTheirTermination) {
  struct Case {
    cplx z;
    cplx a, b; // expected
  };
  const double root = 2.0 * std::sqrt(50.0);
  for (const Case &c :
       {Case{50.0, 2.0 / root, 0.0}, Case{0.0, 1.0, 1.0}, Case{{0.0, -50.0}, kNoValue, kNoValue}}) {
    Fixture f = OnePort(0.0, 1.0, 0.02);
    f.terminations = {c.z};
    Name(f, "waves");
    for (const auto &[id, expected] : {std::pair{3015, c.a}, std::pair{3016, c.b}}) {
      DmRequest r = Request(id, 1, {H(1)}, {Axis(kRvIter)});
      Ran run(r);
      ASSERT_EQ(run.status, 0) << run.capture.texts();
      EXPECT_NEAR(run.re(0), expected.real(), 1e-9 * std::max(1.0, std::abs(expected))) << id << " " << c.z;
      EXPECT_NEAR(run.im(0), expected.imag(), 1e-9) << id << " " << c.z;
    }
  }
}

TEST(ExtractValues, TimeWaveformAndSpectrumOfAPortVoltage) {
  Fixture f = OnePort(0.5, 1.0, 0.0);
  Name(f, "wave");
  struct Case {
    int32_t periods, samples, shown;
  };
  for (const Case &c : {Case{3, 128, 3}, Case{5, 160, 5}, Case{0, 128, 2}}) {
    DmRequest r = Request(3010, 1, {}, {Axis(kRvTime, c.periods)});
    Ran run(r);
    ASSERT_EQ(run.status, 0) << run.capture.texts();
    ASSERT_EQ(run.points(), c.samples) << c.periods;
    for (int32_t j = 0; j < c.samples; ++j) {
      EXPECT_NEAR(run.re(j), 0.5 + std::cos(2.0 * common::kPi * c.shown * j / c.samples), 1e-9) << j;
      EXPECT_NEAR(run.x(j), j * c.shown / (c.samples * 1e9), 1e-21) << j;
    }
  }
  // The spectrum: the line frequencies and the phasors as written.
  DmRequest s = Request(3010, 1, {}, {Axis(kRvSpectrum)});
  Ran spectrum(s);
  ASSERT_EQ(spectrum.status, 0) << spectrum.capture.texts();
  ASSERT_EQ(spectrum.points(), 3);
  const double freqs[] = {0.0, 1e9, 2e9}, values[] = {0.5, 1.0, 0.0};
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(spectrum.x(k), freqs[k]);
    EXPECT_DOUBLE_EQ(spectrum.re(k), values[k]);
  }
}

TEST(ExtractValues, PlainNodeOfPositiveKindHasOnlyItsDcValue) {
  // Port 1, then one node (kind word 1) at waveform 2 whose DC value is picked; its group A values
  // are not the node's voltage.
  Fixture f;
  f.ports = 2;
  f.origPorts = 1;
  f.nodes = 1;
  f.kinds2 = {0, 1};
  f.waveNames = {"P1", "N1"};
  f.picks = {2};
  f.points = {FixturePoint{}};
  f.points[0].a = {{}, {9.0, 9.0, 9.0}};
  f.points[0].picked = {0.0, 3.3};
  Name(f, "node");
  DmRequest r = Request(3010, 0, {}, {Axis(kRvSpectrum)});
  r.innerName = "N1";
  Ran run(r);
  ASSERT_EQ(run.status, 0) << run.capture.texts();
  ASSERT_EQ(run.points(), 3);
  EXPECT_DOUBLE_EQ(run.re(0), 3.3);
  for (int32_t k = 1; k < 3; ++k)
    EXPECT_EQ(std::abs(cplx(run.re(k), run.im(k))), 0.0) << k;
}

TEST(ExtractValues, InfiniteRatiosOfAZeroDenominator) {
  // TG with a zero available source power at the input.
  Fixture f = OnePort(0.0, 1.0, 0.02);
  f.ports = f.origPorts = 2;
  f.waveNames = {"P1", "P2"};
  f.sources = {{2, 1}};
  f.points[0].a.push_back({0.0, 1.0, 0.0});
  f.points[0].b.push_back({0.0, 0.02, 0.0});
  Name(f, "tg");
  DmRequest r = Request(2010, 1, {H(1), H(1)}, {Axis(kRvIter)}, 2);
  Ran run(r);
  ASSERT_EQ(run.status, 0) << run.capture.texts();
  EXPECT_EQ(run.re(0), kInfinite);
}

TEST(ExtractValues, SmallSignalResponsesOfAStoredMatrix) {
  // A port that reflects all it gets: |S11| = 1 leaves the VSWR without a value (a division by
  // 0 however the last digits of S11 fall), and RTL is |S11|.
  Name(SmallSignal(3, {1.0, 0.0, 0.0, 0.5}), "s_open");
  for (const auto &[id, expected] : {std::pair{1160, kSpecialNoValue}, std::pair{1170, 1.0}}) {
    DmRequest r = Request(id, 1, {}, {Axis(kRvFreq, 1)});
    Ran run(r);
    ASSERT_EQ(run.status, 0) << run.capture.texts();
    ASSERT_EQ(run.points(), 2);
    EXPECT_NEAR(run.re(0), expected, 1e-6 * expected) << id;
    EXPECT_NEAR(run.re(1), expected, 1e-6 * expected) << id;
  }
  // The chain matrix of a stored Y two-port: B = -1 / Y21 and C = -det Y / Y21 (element (1, 2) for
  // ports (1, 2), (2, 1) for ports (2, 1)).
  const cplx y11(0.03, 0.01), y21(-0.02, 0.0), y12(-0.02, 0.0), y22(0.025, -0.005);
  Name(SmallSignal(2, {y11, y21, y12, y22}), "y_two");
  const cplx det = y11 * y22 - y12 * y21;
  for (const auto &[p1, p2, expected] : {std::tuple{1, 2, -1.0 / y21}, std::tuple{2, 1, -det / y21}}) {
    DmRequest r = Request(30, p1, {}, {Axis(kRvFreq, 1)}, p2);
    Ran run(r);
    ASSERT_EQ(run.status, 0) << run.capture.texts();
    EXPECT_NEAR(run.re(0), expected.real(), 1e-5 * std::abs(expected)) << p1 << p2;
    EXPECT_NEAR(run.im(0), expected.imag(), 1e-5 * std::abs(expected)) << p1 << p2;
  }
  // Ports (3, 1) of a three-port whose port 2 is coupled to nothing: the two-port of ports 1 and 3
  // is the same two-port, and (3, 1) also gives element (2, 1).
  const cplx zero;
  Name(SmallSignal(2, {y11, zero, y21, zero, cplx(0.02), zero, y12, zero, y22}, 3), "y_three");
  DmRequest r = Request(30, 3, {}, {Axis(kRvFreq, 1)}, 1);
  Ran run(r);
  ASSERT_EQ(run.status, 0) << run.capture.texts();
  EXPECT_NEAR(run.re(0), (-det / y21).real(), 1e-5 * std::abs(det / y21));
  EXPECT_NEAR(run.im(0), (-det / y21).imag(), 1e-5 * std::abs(det / y21));
}

TEST(ExtractValues, MatchedPadFromItsStoredAdmittances) {
  // The 10-120-10 ohm tee pad: Z = [[130, 120], [120, 130]], so Y = Z^-1 = [[0.052, -0.048], [-0.048,
  // 0.052]]. Between 50 ohm ports it is matched with S21 = 2/3; its Z matrix comes back whole.
  Name(SmallSignal(2, {0.052, -0.048, -0.048, 0.052}), "tpad");
  struct Case {
    int32_t id, p1, p2;
    cplx expected;
  };
  for (const Case &c : {Case{1010, 2, 1, 2.0 / 3.0}, Case{1010, 1, 1, 0.0}, Case{20, 2, 1, 120.0},
                        Case{20, 1, 1, 130.0}, Case{10, 2, 1, -0.048}}) {
    DmRequest r = Request(c.id, c.p1, {}, {Axis(kRvFreq, 1)}, c.p2);
    Ran run(r);
    ASSERT_EQ(run.status, 0) << c.id << run.capture.texts();
    for (int32_t k = 0; k < 2; ++k) {
      EXPECT_NEAR(run.re(k), c.expected.real(), 1e-5 * std::max(1.0, std::abs(c.expected)))
          << c.id << c.p1 << c.p2;
      EXPECT_NEAR(run.im(k), 0.0, 1e-5 * std::max(1.0, std::abs(c.expected))) << c.id << c.p1 << c.p2;
    }
  }
  // VSWR 1; GT = |S21|^2 = 4/9; K = (1 + |det S|^2) / (2 |S12 S21|) = 97/72 with S11 = S22 = 0.
  for (const auto &[id, expected] :
       {std::pair{1160, 1.0}, std::pair{1018, 4.0 / 9.0}, std::pair{1110, 97.0 / 72.0}}) {
    DmRequest v = Request(id, 2, {}, {Axis(kRvFreq, 1)}, 1);
    Ran run(v);
    ASSERT_EQ(run.status, 0) << id << run.capture.texts();
    EXPECT_NEAR(run.re(0), expected, 1e-5) << id;
  }
}

// The amplifier "amp" holding the subcircuit X1 of one transistor T1 (gate at node 1, drain at node
// 2, source at node 3). X1's linear part is stored over its three nodes: 0.02 S from the gate and
// from the drain to ground, 0.1 S (10 ohm) from the source node to ground; the transistor's
// linearised admittances are Ig = 0, Id = gm Vgs + gd Vds. Its ports sit at nodes 1 and 2, and at
// node 3 as well for a three-port.
constexpr double kG1 = 0.02, kGl = 0.02, kGs = 0.1, kGm = 0.05, kGd = 0.002;
Fixture Subcircuit(int32_t ports, std::array<int32_t, 5> terminals = {1, 2, 3, 0, 0}) {
  Fixture f;
  f.ports = f.origPorts = 2;
  f.devices = {2};
  f.devicePorts = {2};
  f.table4 = {1, 2};
  f.stateTable = {1, 2};
  f.waveNames = {"X1.T1 VGS", "X1.T1 VDS", "P1", "P2"};
  f.portData = true;
  testing::FixtureCircuit x1{"X1", ports, 3, 1, 0, 2};
  x1.pairs = {1, 0, 2, 0, 3, 0};
  x1.pairs.resize(static_cast<size_t>(2 * ports));
  x1.terminals = {terminals};
  f.circuits = {x1, {"amp", 2, 2, 0, 0, 2}};
  f.sweepVars = {{1, 0, 0, 1, 1}};
  f.points = {{1, {1e9}}, {2, {2e9}}};
  const cplx zero;
  for (FixturePoint &p : f.points) {
    p.matrices = {{kG1, zero, zero, zero, kGl, zero, zero, zero, kGs}, {0.02, zero, zero, 0.02}};
    p.deviceMatrices = {{zero, zero, kGm, kGd}}; // as the port matrices are stored: y11, y12, y21, y22
  }
  return f;
}

TEST(ExtractValues, SubcircuitRebuiltAroundItsDevices) {
  // By hand: with Vs the source node's voltage, Id = gm (V1 - Vs) + gd (V2 - Vs) = Gs Vs, so
  // Vs = (gm V1 + gd V2) / D with D = Gs + gm + gd, and I2 = GL V2 + Gs Vs.
  const double d = kGs + kGm + kGd;
  const cplx y11 = kG1, y12 = 0.0, y21 = kGs * kGm / d, y22 = kGl + kGs * kGd / d;
  // S21 between 50 ohm ports.
  const cplx s21 = -2.0 * y21 * 50.0 / ((1.0 + y11 * 50.0) * (1.0 + y22 * 50.0) - y12 * y21 * 2500.0);
  // As a three-port (port 3 at the source node), Y33 = Gs + gm + gd and Y31 = -gm; the two-port of
  // ports 1 and 2 with port 3 ended in 50 ohm is the two-port above with Gs + 0.02 S, whose chain
  // element B is -1 / Y21.
  const double gs3 = kGs + 0.02;
  const cplx b3 = -1.0 / (gs3 * kGm / (gs3 + kGm + kGd));
  struct Case {
    int32_t ports, id, p1, p2;
    cplx expected;
  };
  for (const Case &c : {Case{2, 10, 1, 1, y11}, Case{2, 10, 1, 2, y12}, Case{2, 10, 2, 1, y21},
                        Case{2, 10, 2, 2, y22}, Case{2, 1010, 2, 1, s21}, Case{3, 10, 3, 3, d},
                        Case{3, 10, 3, 1, -kGm}, Case{3, 10, 1, 3, 0.0}, Case{3, 30, 1, 2, b3}}) {
    Name(Subcircuit(c.ports), "sub" + std::to_string(c.ports));
    DmRequest r = Request(c.id, c.p1, {}, {Axis(kRvFreq, 1)}, c.p2);
    r.circuitPath = "X1";
    Ran run(r);
    ASSERT_EQ(run.status, 0) << c.id << run.capture.texts();
    ASSERT_EQ(run.points(), 2);
    for (int32_t k = 0; k < 2; ++k) {
      EXPECT_NEAR(run.re(k), c.expected.real(), 1e-5 * std::max(1e-2, std::abs(c.expected)))
          << c.ports << " " << c.id << " " << c.p1 << c.p2;
      EXPECT_NEAR(run.im(k), c.expected.imag(), 1e-5 * std::max(1e-2, std::abs(c.expected)))
          << c.ports << " " << c.id << " " << c.p1 << c.p2;
    }
  }
}

// X1's two-port with its source node's conductance Gs, by hand as above.
struct TwoPortY {
  cplx y11, y12, y21, y22;
};
TwoPortY SourceDegenerated(double gs) {
  const double d = gs + kGm + kGd;
  return {kG1, 0.0, gs * kGm / d, kGl + gs * kGd / d};
}

// Requests Y(p1, p2) of X1 for p1, p2 = 1, 2 and checks them against y at both points.
void ExpectX1Admittances(const TwoPortY &y, const std::string &what) {
  const std::array<std::tuple<int32_t, int32_t, cplx>, 4> cases = {
      {{1, 1, y.y11}, {1, 2, y.y12}, {2, 1, y.y21}, {2, 2, y.y22}}};
  for (const auto &[p1, p2, expected] : cases) {
    DmRequest r = Request(10, p1, {}, {Axis(kRvFreq, 1)}, p2);
    r.circuitPath = "X1";
    Ran run(r);
    ASSERT_EQ(run.status, 0) << what << run.capture.texts();
    ASSERT_EQ(run.points(), 2) << what;
    for (int32_t k = 0; k < 2; ++k) {
      EXPECT_NEAR(run.re(k), expected.real(), 1e-5 * std::max(1e-2, std::abs(expected))) << what << p1 << p2;
      EXPECT_NEAR(run.im(k), expected.imag(), 1e-5 * std::max(1e-2, std::abs(expected))) << what << p1 << p2;
    }
  }
}

// X1 with a current probe P1 in the source lead: the transistor's source at node 3, the probe from
// node 3 to `probe` (its second terminal), the 10 ohm to ground at node 4 (absent when the probe
// ends at ground). The probe is a short: the two-port is X1's own, or with the source grounded.
TEST(ExtractValues, CurrentProbeOfASubcircuitIsAShort) {
  struct Case {
    std::array<int32_t, 2> probe;
    TwoPortY expected;
  };
  for (const Case &c :
       {Case{{3, 4}, SourceDegenerated(kGs)}, Case{{4, 3}, SourceDegenerated(kGs)},
        Case{{3, 0}, TwoPortY{kG1, 0.0, kGm, kGl + kGd}}, Case{{0, 3}, TwoPortY{kG1, 0.0, kGm, kGl + kGd}}}) {
    const bool grounded = c.probe[0] == 0 || c.probe[1] == 0;
    const int32_t nodes = grounded ? 3 : 4;
    Fixture f;
    f.ports = f.origPorts = 2;
    f.devices = {2, 19};
    f.devicePorts = {2, 1};
    f.table4 = {1, 2, 3};
    f.stateTable = {1, 2, 3};
    f.waveNames = {"X1.T1 VGS", "X1.T1 VDS", "X1.P1 I", "P1", "P2"};
    f.portData = true;
    testing::FixtureCircuit x1{"X1", 2, nodes, 2, 0, 2};
    x1.pairs = {1, 0, 2, 0};
    x1.terminals = {{1, 2, 3, 0, 0}, {c.probe[0], c.probe[1], 0, 0, 0}};
    f.circuits = {x1, {"amp", 2, 2, 0, 0, 2}};
    f.sweepVars = {{1, 0, 0, 1, 1}};
    f.points = {{1, {1e9}}, {2, {2e9}}};
    const cplx zero;
    for (FixturePoint &p : f.points) {
      p.matrices = {grounded ? Phasors{kG1, zero, zero, zero, kGl, zero, zero, zero, 0.0}
                             : Phasors{kG1, zero, zero, zero, zero, kGl, zero, zero, zero, zero, 0.0, zero,
                                       zero, zero, zero, kGs},
                    {0.02, zero, zero, 0.02}};
      // The probe's own block is what the linearised analysis gives it, a short of 1e18 S: the
      // rebuild takes its terminals, not its block.
      p.deviceMatrices = {{zero, zero, kGm, kGd}, {1e18}};
    }
    Name(f, "probe_sub");
    ExpectX1Admittances(c.expected, "probe " + std::to_string(c.probe[0]) + "-" + std::to_string(c.probe[1]));
  }
}

// X1 with an item (a bias element) from its source node to ground, its node entry X1.VB at the
// run's third port: the rebuild ends it in that port's termination, an impedance at a voltage port
// (kind 1) and an admittance at a current-source port (kind -1), which adds to Gs.
TEST(ExtractValues, SubcircuitItemEndsInItsPortsTermination) {
  constexpr double kItemG = 0.01;
  for (const auto &[kind, termination] : {std::pair{1, cplx(1.0 / kItemG)}, std::pair{-1, cplx(kItemG)}}) {
    Fixture f = Subcircuit(2);
    f.ports = 3;
    f.nodes = 1;
    f.kinds2 = {1, 1, kind};
    f.terminations = {50.0, 50.0, termination};
    f.waveNames = {"X1.T1 VGS", "X1.T1 VDS", "P1", "P2", "X1.VB"};
    f.circuits[0].items = 1;
    f.circuits[0].itemPairs = {3, 0};
    Name(f, "item_sub");
    ExpectX1Admittances(SourceDegenerated(kGs + kItemG), "kind " + std::to_string(kind));
  }
}

TEST(ExtractValues, NoiseFactorOfThePadStoredAndRebuilt) {
  // A passive two-port at the reference temperature (noise companions 298 K x Re Y) has F = 1/GA:
  // the matched tee pad's GA is |S21|^2 = 4/9, so F = 9/4. The pad is stored whole as "amp"; as X1
  // of the two 10 ohm arms over three nodes with the 120 ohm shunt as the linearised admittance
  // (and noise) of a diode from node 3 to ground; and as the three-port "arms" whose third port
  // (the middle node) the request ends in 120 ohm.
  constexpr double kT = 298.0;
  Fixture f;
  f.ports = f.origPorts = 2;
  f.devices = {1};
  f.devicePorts = {1};
  f.table4 = {1};
  f.stateTable = {1};
  f.waveNames = {"X1.D1 VAC", "P1", "P2"};
  f.portData = true;
  f.noiseFlag = 1;
  testing::FixtureCircuit x1{"X1", 2, 3, 1, 0, 2};
  x1.pairs = {1, 0, 2, 0};
  x1.terminals = {{3, 0, 0, 0, 0}};
  f.circuits = {x1, {"arms", 3, 3, 0, 0, 2}, {"amp", 2, 2, 0, 0, 2}};
  f.sweepVars = {{1, 0, 0, 1, 1}};
  f.points = {{1, {1e9}}, {2, {2e9}}};
  const std::vector<cplx> arms = {0.1, 0.0, -0.1, 0.0, 0.1, -0.1, -0.1, -0.1, 0.2};
  const std::vector<cplx> pad = {0.052, -0.048, -0.048, 0.052};
  const auto hot = [&](std::vector<cplx> y) {
    for (cplx &v : y)
      v *= kT;
    return y;
  };
  for (FixturePoint &p : f.points) {
    p.matrices = {arms, arms, pad};
    p.noise = {hot(arms), hot(arms), hot(pad)};
    p.deviceMatrices = {{1.0 / 120.0}};
    p.deviceNoise = {{kT / 120.0}};
  }
  Name(f, "noisy_sub");
  for (const char *path : {"", "X1", "arms"}) {
    DmRequest r = Request(1220, 2, {}, {Axis(kRvFreq, 1)}, 1);
    if (*path != '\0')
      r.circuitPath = path;
    if (std::string(path) == "arms")
      r.terminations = {Termination{120.0, 3, std::nullopt}};
    Ran run(r);
    ASSERT_EQ(run.status, 0) << path << run.capture.texts();
    ASSERT_EQ(run.points(), 2);
    EXPECT_NEAR(run.re(0), 2.25, 1e-4) << path;
    EXPECT_NEAR(run.re(1), 2.25, 1e-4) << path;
  }
}

TEST(ExtractValues, SubcircuitWithADeviceBeyondItsNodesHasNoValue) {
  Name(Subcircuit(2, {1, 2, 9, 0, 0}), "sub_bad");
  DmRequest r = Request(10, 2, {}, {Axis(kRvFreq, 1)}, 1);
  r.circuitPath = "X1";
  Ran run(r);
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(run.capture.contains("A matrix index lies outside its dimension")) << run.capture.texts();
}

TEST(ExtractValues, NoiseResistanceOverASourceWithoutResistance) {
  // The pad with a noise companion: RN is RNU over the source resistance, and a source of real part
  // 0 counts as 1e-12 ohm.
  Fixture f = SmallSignal(2, {0.052, -0.048, -0.048, 0.052});
  f.noiseFlag = 1;
  for (FixturePoint &p : f.points)
    p.noise = {{0.052, -0.048, -0.048, 0.052}};
  Name(f, "noisy_pad");
  const auto value = [](int32_t id, cplx source) {
    DmRequest r = Request(id, 0, {}, {Axis(kRvFreq, 1)});
    r.terminations = {Termination{source, 1, std::nullopt}};
    Ran run(r);
    EXPECT_EQ(run.status, 0) << id << run.capture.texts();
    return run.points() > 0 ? run.re(0) : kNoValue;
  };
  for (const cplx source : {cplx(0.0, 50.0), cplx(0.0, 0.0), cplx(25.0, 10.0)}) {
    const double rnu = value(1235, source), rn = value(1230, source);
    ASSERT_GT(rnu, 0.0) << source;
    ASSERT_LT(rnu, kNoValue) << source;
    EXPECT_NEAR(rn, rnu / std::max(source.real(), 1e-12), 1e-6 * rn) << source;
  }
}

// A display file beside the results of `name`: one empty name group and one table per entry, of
// the given column words, with rows of (controlling values, device values).
void WriteDisplay(const std::string &name, std::vector<int32_t> words,
                  const std::vector<std::vector<double>> &rows) {
  std::string text;
  const auto i6 = [&](std::initializer_list<int32_t> v) {
    for (int32_t x : v)
      text += (std::ostringstream() << std::setw(6) << x).str();
    text += "\n";
  };
  i6({1});
  i6({1});
  i6({1});
  i6({0});
  text += "\n";
  i6({0});
  text += "\n";
  i6({0});
  i6({static_cast<int32_t>(rows.size())});
  i6({static_cast<int32_t>(words.size())});
  for (int32_t w : words)
    text += (std::ostringstream() << std::setw(6) << w).str();
  text += "\n";
  for (const std::vector<double> &row : rows) {
    for (double v : row) {
      char field[32];
      std::snprintf(field, sizeof field, "%13.6E", v);
      text += field;
    }
    text += "\n";
  }
  std::ofstream(fs::path(::testing::TempDir()) / "extract_values" / (name + ".dsp")) << text;
}

// A characteristic request: quantity id of the device's terminal over the given axes (quantity
// and terminal of the device).
DmRequest CharRequest(int32_t id, const char *device, const char *terminal,
                      std::vector<std::pair<int32_t, const char *>> axes) {
  DmRequest r;
  r.responseId = id;
  r.innerName = device;
  r.outerName = terminal;
  for (const auto &[quantity, name] : axes) {
    DmRunVar v;
    v.type = kAxisCharacteristic;
    v.quantityId = quantity;
    v.deviceName = device;
    v.characteristic = name;
    r.runVars.push_back(v);
  }
  return r;
}

TEST(ExtractValues, DiodeCharacteristicFromTheDisplayFile) {
  // A diode D1 whose display table holds I = Is (exp(V / Vt) - 1) at three voltages.
  Fixture f;
  f.devices = {1};
  f.table4 = {1};
  f.stateTable = {1};
  f.waveNames = {"D1 VAC", "P1"};
  Name(f, "diode");
  const double is = 1e-14, vt = 0.025852;
  const std::vector<double> volts = {0.5, 0.6, 0.7};
  std::vector<std::vector<double>> rows;
  for (double v : volts)
    rows.push_back({v, is * std::expm1(v / vt)});
  WriteDisplay("diode", {3}, rows);
  DmRequest r = CharRequest(3011, "D1", "a", {{3010, "ac"}});
  Ran run(r);
  ASSERT_EQ(run.status, 0) << run.capture.texts();
  ASSERT_EQ(run.points(), 3);
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(run.x(k), volts[static_cast<size_t>(k)], 1e-12) << k;
    const double law = is * std::expm1(volts[static_cast<size_t>(k)] / vt);
    EXPECT_NEAR(run.re(k), law, 1e-6 * law) << k;
  }
}

TEST(ExtractValues, TransistorCharacteristicOverAGrid) {
  // A grid of 3 gate voltages (fastest) by 2 drain voltages holding Id = K (Vgs - Vt)^2 (1 + l Vds):
  // over (Vgs, Vds) the 3 x 2 table, over (Vds, Vgs) its transpose, each with both axes.
  Fixture f;
  f.devices = {2};
  f.table4 = {1, 2};
  f.stateTable = {1, 2};
  f.waveNames = {"M1 VGS", "M1 VDS", "P1"};
  Name(f, "fet");
  const std::vector<double> vgs = {1.0, 1.5, 2.0}, vds = {2.0, 4.0};
  const auto id = [](double g, double d) { return 0.01 * (g - 0.5) * (g - 0.5) * (1.0 + 0.05 * d); };
  std::vector<std::vector<double>> rows;
  for (double d : vds)
    for (double g : vgs)
      rows.push_back({g, d, 0.0, id(g, d)});
  WriteDisplay("fet", {3, 2}, rows);
  for (const bool gateFirst : {true, false}) {
    DmRequest r = gateFirst ? CharRequest(3011, "M1", "d", {{3010, "gs"}, {3010, "ds"}})
                            : CharRequest(3011, "M1", "d", {{3010, "ds"}, {3010, "gs"}});
    Ran run(r);
    ASSERT_EQ(run.status, 0) << run.capture.texts();
    const std::vector<double> &first = gateFirst ? vgs : vds, &second = gateFirst ? vds : vgs;
    ASSERT_EQ(run.lists[kListData].Count(), static_cast<int32_t>(second.size())) << gateFirst;
    for (size_t j = 0; j < second.size(); ++j) {
      ASSERT_EQ(run.lists[kListData].At(static_cast<int32_t>(j)).count, static_cast<int32_t>(first.size()));
      for (size_t k = 0; k < first.size(); ++k) {
        EXPECT_NEAR(run.x(static_cast<int32_t>(k)), first[k], 1e-12);
        const double expected = gateFirst ? id(first[k], second[j]) : id(second[j], first[k]);
        EXPECT_NEAR(run.re(static_cast<int32_t>(k), static_cast<int32_t>(j)), expected, 1e-6 * expected)
            << gateFirst << " " << j << " " << k;
      }
    }
  }
}

TEST(ExtractValues, StoredValuesMustFitTheirResult) {
  Fixture f = OnePort(0.0, 1.0, 0.0);
  Name(f, "store");
  DmRequest r = Request(3010, 1, {}, {Axis(kRvSpectrum)});
  // A result of three lines takes a run of three values at its start, never a longer one.
  ASSERT_EQ(r.Execute(), 0);
  QueryRecord record;
  record.runVars = {Axis(kRvSpectrum)};
  DmQueryResult result;
  result.values = matrixNew(kMatComplexDouble, 3);
  result.axisValues = {{}};
  record.result = &result;
  const std::vector<double> four(8, 1.0);
  common::MessageCapture capture;
  EXPECT_EQ(storeResultValue(record, kFormComplex, 4, true, four), 1);
  EXPECT_TRUE(capture.contains("do not fit")) << capture.texts();
  EXPECT_EQ(storeResultValue(record, kFormReal, 3, true, four), 1);
  EXPECT_EQ(storeResultValue(record, kFormComplex, 3, true, four), 0);
  record.result = nullptr;
}

} // namespace
} // namespace qjeng::dm
