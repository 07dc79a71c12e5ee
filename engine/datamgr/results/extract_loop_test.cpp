// The extraction loop and the results it fills: a fresh result, a point the query cannot read, the
// axes of digital-modulation data (also with the words that would divide by zero), instrument mode
// (the measured S matrix of each point, the refusal of a quantity and of another first axis), and
// a characteristic without a display file.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>

#include "common/msg/message_capture.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/datamgr/queries/query_record.h"
#include "engine/datamgr/results/extract_api.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/query_checks.h"
#include "engine/datamgr/results/query_values.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/datamgr/results/testing/nonlinear_examples.h"
#include "engine/datamgr/results/testing/results_fixture.h"

namespace qjeng::dm {
namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;
using testing::Fixture;

void Name(const Fixture &f, const std::string &name) {
  setExtractFilename(
      testing::WriteFixture(fs::path(::testing::TempDir()) / "extract_loop", name, f).string());
  ASSERT_EQ(loadResults(), 0);
}

DmRunVar Axis(int32_t type, int32_t index = kIndexAbsent) {
  DmRunVar v;
  v.type = type;
  v.index = index;
  return v;
}

// A query record of its own with its node.
struct Query {
  Query(int32_t kind, int32_t id, std::vector<DmRunVar> axes) {
    record.id = id;
    record.runVars = std::move(axes);
    node.kind = kind;
    node.record = &record;
  }
  ~Query() { freeQueryResult(record.result); }
  const double *values() const {
    return reinterpret_cast<const double *>(record.result->values->data.data());
  }
  QueryRecord record;
  QueryOutput node;
};

TEST(ExtractLoop, FreshResultsHoldNoValueAndAPointBeyondItsLinesKeepsIt) {
  Fixture f = testing::AmpSweep();
  f.points[1].pointWord = 1; // the second point reaches line 1 only
  Name(f, "sweep");
  const IndexTriple second{{2, 0, 0}, 1};
  const std::vector<IndexTriple> h{second};
  Query q(kQueryQuantity, 3010, {Axis(kRvPower, 1)});
  q.record.runVars[0].harmonics = {{{1, 0, 0}, 1}};
  q.record.indexTriples = &h;
  q.record.port1 = 2;
  ASSERT_EQ(prepareResult(q.node), 0);
  ASSERT_EQ(matrixExtent(q.record.result->values.get(), 0), 3);
  for (int32_t i = 0; i < 6; ++i)
    EXPECT_EQ(q.values()[i], kNoValue) << i;
  // The query names line 2: the first and third points have it, the second keeps no value.
  extractionState().prepareFailed = false;
  EXPECT_EQ(extractResultsPass(q.node), 0);
  EXPECT_EQ(q.values()[0], 0.0);
  EXPECT_EQ(q.values()[2], kNoValue);
  EXPECT_EQ(q.values()[4], 0.0);
}

TEST(ExtractLoop, DigitalModulationSpectrumAxis) {
  Name(testing::AmpSpectrum(), "digmod");
  ResultsTables &t = resultsTables();
  const auto set = [&](CountItem item, int32_t v) { t.counts[static_cast<size_t>(countIndex(item))] = v; };
  set(CountItem::vectorLength2, 16);
  set(CountItem::reservedInt1, 4);
  t.real38 = 8e6; // df = 2 MHz
  DmQueryResult q;
  q.xValues = matrixNew(kMatDouble, 7);
  const std::vector<DmRunVar> axes{Axis(kRvSpectrum)};
  ASSERT_EQ(fillAxisValues(axes, q, 1), 0);
  const auto *x = reinterpret_cast<const double *>(q.xValues->data.data());
  for (int32_t k = 0; k < 7; ++k)
    EXPECT_DOUBLE_EQ(x[k], (k - 3) * 2e6) << k;
  // A zero count 36 gives no step: the axis has no values, and nothing is divided by it.
  set(CountItem::reservedInt1, 0);
  q.xFilled = 0;
  ASSERT_EQ(fillAxisValues(axes, q, 1), 0);
  for (int32_t k = 0; k < 7; ++k)
    EXPECT_EQ(x[k], kNoValue) << k;
  // The time axis of the digital-modulation data likewise, with a zero real 38.
  set(CountItem::reservedInt1, 4);
  set(CountItem::vectorLength, 5);
  t.real38 = 0.0;
  DmQueryResult time;
  time.xValues = matrixNew(kMatDouble, 5);
  ASSERT_EQ(fillAxisValues({Axis(kRvTime, 1)}, time, 1), 0);
  EXPECT_EQ(reinterpret_cast<const double *>(time.xValues->data.data())[4], kNoValue);
  loadResults(); // the counts of the file again
}

// The fake instrument: three points at 1, 2 and 3 GHz of a two-port whose S21 differs from S12.
constexpr int kPoints = 3;
int FakeNop() { return kPoints; }
cplx Canned(int row, int col, int point) { return {0.1 * row + 0.01 * point, 0.2 * col - 0.05 * point}; }

struct Instrument {
  Instrument() : saved(vnaBuffers()) {
    VNABuffers &b = vnaBuffers();
    b.ports = 2;
    b.getNop = &FakeNop;
    b.getData = nullptr;
    b.refValue = 50.0f;
    b.freqs = {1e9f, 2e9f, 3e9f};
    b.first.assign(4 * kPoints, 0.0f);
    b.second.assign(4 * kPoints, 0.0f);
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 2; ++c)
        for (int k = 0; k < kPoints; ++k) {
          const size_t at = static_cast<size_t>(((r - 1) * 2 + (c - 1)) * kPoints + k);
          b.first[at] = static_cast<float>(Canned(r, c, k).real());
          b.second[at] = static_cast<float>(Canned(r, c, k).imag());
        }
    extractionState().instrumentMode = true;
    extractionState().prepareFailed = false;
  }
  ~Instrument() {
    vnaBuffers() = saved;
    extractionState().instrumentMode = false;
  }
  VNABuffers saved;
};

TEST(ExtractLoop, InstrumentPointsGiveTheMeasuredMatrix) {
  Name(testing::AmpSpectrum(), "vna_host");
  Instrument vna;
  for (const auto &[p1, p2] : {std::pair{2, 1}, std::pair{1, 2}}) {
    Query q(kQueryResponse, 1010, {Axis(kRvFreq, 1)});
    q.record.port1 = p1;
    q.record.port2 = p2;
    common::MessageCapture capture;
    ASSERT_EQ(extractResultsPass(q.node), 0) << capture.texts();
    const auto *x = reinterpret_cast<const double *>(q.record.result->xValues->data.data());
    for (int k = 0; k < kPoints; ++k) {
      EXPECT_DOUBLE_EQ(x[k], (k + 1) * 1e9);
      const cplx s = Canned(p1, p2, k);
      EXPECT_NEAR(q.values()[2 * k], s.real(), 1e-5) << p1 << p2 << k;
      EXPECT_NEAR(q.values()[2 * k + 1], s.imag(), 1e-5) << p1 << p2 << k;
    }
  }
}

TEST(ExtractLoop, InstrumentModeRefusesQuantitiesAndOtherFirstAxes) {
  Name(testing::AmpSpectrum(), "vna_refusals");
  Instrument vna;
  {
    Query q(kQueryQuantity, 3010, {Axis(kRvFreq, 1)});
    q.record.port1 = 1;
    common::MessageCapture capture;
    EXPECT_NE(extractResultsPass(q.node), 0);
    EXPECT_EQ(q.node.status, -1);
    int said = 0;
    for (const auto &r : capture.records())
      said += r.text.find("invalid response type for VNA Data.") != std::string::npos ? 1 : 0;
    EXPECT_EQ(said, kPoints) << capture.texts();
  }
  {
    Query q(kQueryResponse, 1010, {Axis(kRvPower, 1)});
    common::MessageCapture capture;
    EXPECT_NE(extractResultsPass(q.node), 0);
    EXPECT_TRUE(capture.contains("For VNA data response, first sweep must be frequency sweep."))
        << capture.texts();
  }
}

TEST(ExtractLoop, CharacteristicWithoutADisplayFile) {
  Fixture f;
  f.ports = f.origPorts = 2;
  f.devices = {6};
  f.table4 = {1, 2};
  f.stateTable = {1, 2};
  f.waveNames = {"L1 V1", "L1 V2", "P1", "P2"};
  Name(f, "nodsp");
  Query q(kQueryQuantity, 3018, {});
  DmRunVar axis = Axis(kAxisCharacteristic, 0);
  axis.deviceName = "L1";
  axis.quantityId = 3011;
  axis.characteristic = "a";
  q.record.runVars = {axis};
  q.record.innerName = "L1";
  common::MessageCapture capture;
  EXPECT_NE(extractResultsPass(q.node), 0);
  EXPECT_EQ(q.node.status, -1);
  EXPECT_EQ(q.node.kind, kQueryQuantity);
  EXPECT_TRUE(capture.contains("nodsp.dsp")) << capture.texts();
}

} // namespace
} // namespace qjeng::dm
