// The query checks on small results files: each query is built by the request layer, checked, and
// must give its message and refusal (or pass, completed as the check completes it).
#include "engine/datamgr/results/query_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/datamgr/requests/dm_request.h"
#include "engine/datamgr/results/extract_api.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/datamgr/results/run_labels.h"
#include "engine/datamgr/results/testing/results_fixture.h"

namespace qjeng::dm {
namespace {

namespace fs = std::filesystem;
using testing::Fixture;

void Name(const Fixture &f, const std::string &name) {
  setExtractFilename(
      testing::WriteFixture(fs::path(::testing::TempDir()) / "query_checks", name, f).string());
}

// Nonlinear results: one tone, two ports, a source at port 1 on line 1, a device of family 6.
Fixture Nonlinear() {
  Fixture f;
  f.ports = f.origPorts = 2;
  f.sources = {{1, 1}};
  f.devices = {6};
  f.table4 = {1, 2};
  f.stateTable = {1, 2};
  f.waveNames = {"L1 V1", "L1 V2", "P1", "P2"};
  f.points = {{1, {}}, {2, {}}};
  return f;
}

// Small-signal results of the circuit "amp" with the subcircuit AMP, swept over tone 1.
Fixture SmallSignal(int32_t noise) {
  Fixture f;
  f.ports = f.origPorts = 2;
  f.waveNames = {"P1", "P2"};
  f.portData = true;
  f.noiseFlag = noise;
  f.circuits = {{"AMP", 2, 2, 0, 0}, {"amp", 2, 2, 0, 0}};
  f.sweepVars = {{1, 0, 0, 1, 1}};
  f.points = {{1, {1e9}}, {2, {2e9}}};
  return f;
}

DmRunVar Axis(int32_t type, int32_t index = kIndexAbsent, std::vector<double> values = {}) {
  DmRunVar v;
  v.type = type;
  v.index = index;
  for (double x : values)
    v.values.push_back({x, 0});
  return v;
}
DmRunVar CharAxis(const char *device, int32_t quantity, const char *terminal) {
  DmRunVar v = Axis(kAxisCharacteristic, 0);
  v.deviceName = device;
  v.quantityId = quantity;
  v.characteristic = terminal;
  return v;
}

// A query of the request's response built as the request layer builds it, and checked.
struct Checked {
  explicit Checked(DmRequest &request, const char *path = nullptr)
      : names(path != nullptr ? splitCircuitPath(path) : std::vector<std::string>{}),
        query(request.responseId >= kFirstRunVarId ? kQueryRunVar : queryKindOf(request.responseId)) {
    query.Allocate();
    query.SetId(request.responseId, false, request.port1, request.port2);
    query.SetPath(names);
    query.SetNames(request);
    query.SetSelectors(request);
    status = query.Prepare();
  }
  QueryRecord &record() { return *query.Record(); }
  std::vector<std::string> names;
  DmQuery query;
  common::MessageCapture capture;
  int32_t status = 0;
};

DmRequest Response(int32_t id, int32_t port1, int32_t port2, std::vector<DmRunVar> axes = {Axis(kRvIter)}) {
  DmRequest r;
  r.responseId = id;
  r.port1 = port1;
  r.port2 = port2;
  r.runVars = std::move(axes);
  return r;
}

TEST(QueryChecks, SmallSignalResultsChooseTheirCircuit) {
  Name(SmallSignal(1), "ss");
  {
    // NF of the nonlinear noise is the two-port noise factor; no ports on a two-port: (2, 1).
    DmRequest r = Response(2150, 0, 0);
    Checked c(r);
    EXPECT_EQ(c.status, 0) << c.capture.texts();
    EXPECT_EQ(c.record().id, 1220);
    EXPECT_EQ(c.record().port1, 2);
    EXPECT_EQ(c.record().port2, 1);
    EXPECT_EQ(c.record().selection.circuit, 1);
    EXPECT_FALSE(extractionState().prepareFailed);
  }
  {
    DmRequest r = Response(1010, 2, 1);
    Checked c(r, "AMP_2");
    EXPECT_EQ(c.status, 0) << c.capture.texts();
    EXPECT_EQ(c.record().selection.circuit, 0);
  }
  {
    const int32_t saved = vnaBuffers().ports;
    vnaBuffers().ports = 2;
    DmRequest r = Response(1010, 2, 1);
    Checked c(r, "vna");
    vnaBuffers().ports = saved;
    EXPECT_EQ(c.status, 0) << c.capture.texts();
    EXPECT_TRUE(extractionState().instrumentMode);
  }
  {
    DmRequest r = Response(1010, 2, 1);
    Checked c(r, "OSC_1");
    EXPECT_NE(c.status, 0);
    EXPECT_TRUE(c.capture.contains("OSC_1 is not a circuit of the results"));
  }
}

TEST(QueryChecks, SmallSignalRefusals) {
  Name(SmallSignal(0), "ssquiet");
  struct Case {
    int32_t id, port1, port2;
    std::complex<double> termination;
    int32_t termPort;
    const char *text;
  };
  for (const Case &k :
       {Case{1210, 2, 1, {50, 0}, 1, "needs noise data"}, Case{1010, 2, 1, {50, 0}, 5, "Termination port 5"},
        Case{1010, 2, 1, {-5, 0}, 1, "negative resistance"},
        Case{1010, 3, 1, {50, 0}, 1, "Port 3 is not a port"}, Case{2053, 0, 0, {50, 0}, 1, "Nyquist plot"},
        Case{2010, 2, 1, {50, 0}, 1, "not available from small-signal"}}) {
    DmRequest r = Response(k.id, k.port1, k.port2);
    r.terminations.push_back({k.termination, k.termPort, std::nullopt});
    Checked c(r);
    EXPECT_NE(c.status, 0) << k.id;
    EXPECT_TRUE(c.capture.contains(k.text, common::kSevError)) << k.id << ": " << c.capture.texts();
    EXPECT_TRUE(extractionState().prepareFailed);
    // The extraction refuses after a refused check.
    QueryOutput out;
    c.query.Output(out);
    c.capture.clear();
    EXPECT_NE(extractQueries(out), 0);
    EXPECT_TRUE(c.capture.contains("the last query was refused"));
  }
}

// The port data of a stability run refuse every response, the Nyquist plot with them.
TEST(QueryChecks, NyquistPlotOfAStabilityRunsPortDataIsRefused) {
  Fixture f = SmallSignal(0);
  f.stabilityFlag = 1;
  Name(f, "ssnyquist");
  DmRequest r = Response(2053, 0, 0);
  Checked c(r);
  EXPECT_NE(c.status, 0);
  EXPECT_TRUE(c.capture.contains("NPLOT is not available from these results", common::kSevError))
      << c.capture.texts();
}

// The Nyquist plot of a stability run of the small-signal mixer whose results hold no row of it:
// its points take the undefined value, and a warning says so once.
TEST(QueryChecks, NyquistPlotWithoutItsRowWarns) {
  Fixture f = Nonlinear();
  f.stabilityFlag = 1;
  f.ssMixerFlag = 1;
  Name(f, "nyquist");
  DmRequest r = Response(2053, 0, 0);
  Checked c(r);
  ASSERT_EQ(c.status, 0) << c.capture.texts();
  QueryOutput out;
  c.query.Output(out);
  c.capture.clear();
  extractQueries(out);
  const auto said = std::count_if(c.capture.records().begin(), c.capture.records().end(), [](const auto &m) {
    return m.text.find("the results file holds no row of it") != std::string::npos;
  });
  EXPECT_EQ(said, 1) << c.capture.texts();
  EXPECT_TRUE(c.capture.contains("NPLOT of circuit", common::kSevWarning)) << c.capture.texts();
}

// A noise output (PN) and the conversion gain (CG) whose row the check found, extracted from a
// results file written again without it: the points take the undefined value, and a warning says
// so once a query.
TEST(QueryChecks, NoiseOutputsWithoutTheirRowWarn) {
  struct Case {
    int32_t id, port1, port2;
    std::array<int32_t, 10> row; // six words, then output words 1..4
    size_t harmonics;
    const char *said;
  };
  for (const Case &k : {Case{2152, 1, 0, {11, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 1, "PN of circuit"},
                        Case{2100, 2, 1, {10, 2, 0, 1, 0, 0, 1, 1, 0, 0}, 2, "CG of circuit"}}) {
    Fixture f = Nonlinear();
    f.outputs = {k.row};
    Name(f, "rowlost");
    DmRequest r = Response(k.id, k.port1, k.port2);
    for (size_t h = 0; h < k.harmonics; ++h) {
      IndexTriple t;
      t.index = {1, 0, 0};
      t.count = 1;
      r.indexTriples.push_back(t);
    }
    Checked c(r);
    ASSERT_EQ(c.status, 0) << k.said << ": " << c.capture.texts();
    f.outputs.clear();
    testing::WriteFixture(fs::path(::testing::TempDir()) / "query_checks", "rowlost", f);
    QueryOutput out;
    c.query.Output(out);
    c.capture.clear();
    extractQueries(out);
    const auto said =
        std::count_if(c.capture.records().begin(), c.capture.records().end(), [](const auto &m) {
          return m.text.find("the results file holds no row of it") != std::string::npos;
        });
    EXPECT_EQ(said, 1) << k.said << ": " << c.capture.texts();
    EXPECT_TRUE(c.capture.contains(k.said, common::kSevWarning)) << c.capture.texts();
  }
}

TEST(QueryChecks, NonlinearOutputsPortsHarmonicsAndAxes) {
  Name(Nonlinear(), "nl");
  struct Case {
    int32_t id, port1, port2;
    std::vector<std::array<int32_t, 2>> harmonics; // (first index, count)
    std::vector<DmRunVar> axes;
    const char *text; // null: ready
  };
  const std::vector<DmRunVar> point = {Axis(kRvIter)};
  for (const Case &k :
       {Case{2012, 9, 0, {{1, 1}}, point, "Port 9 is not a port"}, Case{2012, 1, 0, {{1, 1}}, point, nullptr},
        Case{2010, 2, 1, {{1, 1}, {1, 1}}, point, nullptr},
        Case{2010, 1, 2, {{1, 1}, {1, 1}}, point, "no source at port 2 on harmonic H1"},
        Case{2012, 1, 0, {{5, 1}}, point, "harmonic H5 names no spectral line"},
        Case{2012, 1, 0, {}, point, "needs a harmonic specification"},
        Case{2012, 1, 0, {{1, 1}}, {}, "names no running variable"},
        Case{2012, 1, 0, {{1, 1}}, {Axis(kRvFreq, 1)}, "Tone 1 was not swept"},
        Case{2012, 1, 0, {{1, 1}}, {Axis(kRvTime, 0)}, "time running variable is not allowed"},
        Case{2012, 1, 0, {{1, 1}}, {Axis(7)}, "of a kind the results do not have"},
        Case{2012, 1, 0, {{1, 1}}, {Axis(kRvIter, 0, {99999, 5})}, nullptr},
        Case{2012, 1, 0, {{1, 1}}, {Axis(kRvIter, 0, {0.5})}, "value 0.5 is not a value"}}) {
    DmRequest r = Response(k.id, k.port1, k.port2, k.axes);
    for (auto [index, n] : k.harmonics) {
      IndexTriple t;
      t.index = {index, 0, 0};
      t.count = n;
      r.indexTriples.push_back(t);
    }
    Checked c(r);
    if (k.text == nullptr) {
      EXPECT_EQ(c.status, 0) << k.id << ": " << c.capture.texts();
    } else {
      EXPECT_NE(c.status, 0) << k.id << " " << k.text;
      EXPECT_TRUE(c.capture.contains(k.text)) << k.text << " / " << c.capture.texts();
    }
  }
}

TEST(QueryChecks, AxesAreCompletedByTheCheck) {
  // A single-frequency axis on tone-swept results becomes that tone's frequency axis.
  Name(SmallSignal(1), "ssaxes");
  DmRequest r = Response(1010, 2, 1, {Axis(kRvIter)});
  Checked c(r);
  ASSERT_EQ(c.status, 0) << c.capture.texts();
  EXPECT_EQ(c.record().runVars[0].type, kRvFreq);
  EXPECT_EQ(c.record().runVars[0].index, 1);
  // A time axis of no periods takes two.
  Name(Nonlinear(), "nltime");
  DmRequest t;
  t.responseId = kRespRunVarValues;
  t.runVars = {Axis(kRvTime, 0)};
  Checked ct(t);
  ASSERT_EQ(ct.status, 0) << ct.capture.texts();
  EXPECT_EQ(ct.record().runVars[0].index, 2);
}

TEST(QueryChecks, DeviceCharacteristics) {
  Name(Nonlinear(), "nlchar");
  {
    // A family-6 device's characteristic takes one axis.
    DmRequest r = Response(3018, 0, 0, {CharAxis("L1", 3011, "a"), CharAxis("L1", 3011, "a")});
    r.innerName = "L1";
    Checked c(r);
    EXPECT_NE(c.status, 0);
    EXPECT_TRUE(c.capture.contains("does not fit the device")) << c.capture.texts();
  }
  {
    DmRequest r = Response(3018, 0, 0, {CharAxis("amp.L1", 3011, "a")});
    r.innerName = "L1";
    Checked c(r);
    EXPECT_EQ(c.status, 0) << c.capture.texts();
    EXPECT_EQ(c.record().selection.characteristic, 0);
  }
  {
    // A harmonic on a characteristic axis is ignored with a warning; the query stays ready.
    DmRequest r;
    r.responseId = kRespRunVarValues;
    DmRunVar axis = CharAxis("L1", 3011, "a");
    axis.harmonics.push_back({{1, 0, 0}, 1});
    r.runVars = {axis};
    Checked c(r);
    EXPECT_EQ(c.status, 0) << c.capture.texts();
    EXPECT_TRUE(c.capture.contains("harmonic of a characteristic", common::kSevWarning));
    EXPECT_FALSE(extractionState().prepareFailed);
  }
  {
    DmRequest r = Response(3018, 0, 0, {CharAxis("Q9", 3011, "a")});
    r.innerName = "Q9";
    Checked c(r);
    EXPECT_NE(c.status, 0);
    EXPECT_TRUE(c.capture.contains("Q9 is not a device"));
  }
}

TEST(QueryChecks, CircuitQuantities) {
  Name(Nonlinear(), "nlqty");
  struct Case {
    int32_t id, port;
    const char *inner, *outer, *text;
  };
  for (const Case &k :
       {Case{3010, 1, nullptr, nullptr, nullptr}, Case{3010, 7, nullptr, nullptr, "Port 7"},
        Case{3010, 0, "L1", nullptr, "L1 is a device, not a node"},
        Case{3010, 0, "n9", nullptr, "n9 is not a node"},
        Case{3010, 0, "L1", "zz", "zz is not a terminal of device L1"},
        Case{3015, 0, "L1", "a", "cannot be asked of a device"},
        Case{3012, 3, "L1", nullptr, "State variable 3"}, Case{3012, 2, "L1", nullptr, nullptr}}) {
    DmRequest r = Response(k.id, k.port, 0);
    if (k.inner != nullptr)
      r.innerName = k.inner;
    if (k.outer != nullptr)
      r.outerName = k.outer;
    Checked c(r);
    if (k.text == nullptr) {
      EXPECT_EQ(c.status, 0) << k.id << ": " << c.capture.texts();
    } else {
      EXPECT_NE(c.status, 0) << k.text;
      EXPECT_TRUE(c.capture.contains(k.text)) << k.text << " / " << c.capture.texts();
    }
  }
}

TEST(QueryChecks, NoResultsNamed) {
  setExtractFilename("");
  DmRequest r = Response(2012, 1, 0);
  Checked c(r);
  EXPECT_NE(c.status, 0);
  EXPECT_TRUE(c.capture.contains("No results were named"));
  EXPECT_TRUE(extractionState().prepareFailed);
}

TEST(RunLabels, HarmonicLabels) {
  struct Case {
    std::vector<int32_t> indices;
    const char *label;
  };
  for (const Case &c : {Case{{1}, "H1"}, Case{{2, -1}, "H2-H1"}, Case{{0, 0}, "H0+H0"},
                        Case{{-1, 2}, "-H1+H2"}, Case{{3, kHarmonicEnd, 4}, "H3"}})
    EXPECT_EQ(harmonicLabel(c.indices), c.label);
}

} // namespace
} // namespace qjeng::dm
