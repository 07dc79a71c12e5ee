// The values of nonlinear queries on small results files whose phasors are set by hand: each
// request runs as the expression layer runs it (check, extraction, lists) and its values are
// checked against closed forms.
#include "engine/datamgr/results/query_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>

#include "common/msg/message_capture.h"
#include "engine/core/api_state.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/datamgr/requests/dm_request.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/testing/results_fixture.h"

namespace qjeng::dm {
namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;
using testing::Fixture;
using testing::FixturePoint;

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
      EXPECT_NEAR(run.re(j), 0.5 + std::cos(2.0 * std::numbers::pi * c.shown * j / c.samples), 1e-9) << j;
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

// Small-signal results of one two-port circuit "amp" swept over tone 1 at two frequencies; the
// stored matrix of each point is given.
Fixture SmallSignal(int32_t kind, std::vector<cplx> matrix, int32_t ports = 2) {
  Fixture f;
  f.ports = f.origPorts = ports;
  f.waveNames.clear();
  for (int32_t p = 1; p <= ports; ++p)
    f.waveNames.push_back("P" + std::to_string(p));
  f.portData = true;
  f.circuits = {{"amp", ports, ports, 0, 0, kind}};
  f.sweepVars = {{1, 0, 0, 1, 1}};
  f.points = {{1, {1e9}}, {2, {2e9}}};
  for (FixturePoint &p : f.points)
    p.matrices = {matrix};
  return f;
}

TEST(ExtractValues, SmallSignalResponsesOfAStoredMatrix) {
  // A port that reflects all it gets: |S11| = 1 makes the VSWR infinite, and RTL is |S11|.
  Name(SmallSignal(3, {1.0, 0.0, 0.0, 0.5}), "s_open");
  for (const auto &[id, expected] : {std::pair{1160, kInfinite}, std::pair{1170, 1.0}}) {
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
  DmRequest v = Request(1160, 1, {}, {Axis(kRvFreq, 1)});
  Ran vswr(v);
  ASSERT_EQ(vswr.status, 0) << vswr.capture.texts();
  EXPECT_NEAR(vswr.re(0), 1.0, 1e-5);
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
