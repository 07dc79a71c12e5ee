// The extraction loop: a checked query gets its result, then one pass over the points of the
// results file (or over the instrument's measured points) fills it point by point, and the display
// file gives the device characteristics. The result then learns its decibel rule and quantity
// class.
#include <algorithm>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/instrument/vna_link.h"
#include "engine/datamgr/queries/query_record.h"
#include "engine/datamgr/results/extract_api.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/query_checks.h"
#include "engine/datamgr/results/query_values.h"
#include "engine/datamgr/results/results_access.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/datamgr/results/results_reader.h"

namespace qjeng::dm {

namespace {

namespace mk = common::msgkey;
using cplx = std::complex<double>;
constexpr std::string_view kModule = "qjdata";
constexpr double kSameValue = 1e-5;
constexpr int32_t kQueryCharacteristic = 2; // a quantity query over a device characteristic

template <common::MessageArgValue... A> void report(int32_t line, int32_t key, const A &...args) {
  DmReport(kModule, line, common::kSevError, key, args...);
}

// The measured matrix of the current instrument point, the instrument's own P x P.
struct InstrumentPoint {
  std::vector<cplx> matrix;
  double frequency = 0.0;
};
InstrumentPoint g_instrument;

bool isCharacteristic(const QueryRecord &r) {
  return !r.runVars.empty() && r.runVars.front().type == kAxisCharacteristic;
}

int32_t reportUnreadable(int32_t line, std::string_view extension, int32_t status) {
  report(line, mk::kXtUnreadable, resultsPath(extension), status);
  return status;
}

// The pass over the instrument's measured points.
int32_t instrumentPass(QueryOutput &node) {
  ExtractionState &s = extractionState();
  s.currentPoint = -1;
  s.instrumentPoint = 0;
  int32_t result = 0;
  while (nextInstrumentPoint() == 0) {
    ++s.currentPoint;
    if (node.kind != kQueryResponse) {
      report(__LINE__, mk::kDmText, std::string("Internal error:  invalid response type for VNA Data."));
      reportUnreadable(__LINE__, "out", -1);
      result = -1;
      node.status = -1;
      continue;
    }
    QueryRecord &r = *node.record;
    if (node.status == 0 && instrumentFreqSelected(r.runVars.front()))
      node.status = extractPortValue(r) | fillAxisValues(r.runVars, *r.result, 0);
  }
  return result != 0 ? result : node.status;
}

// The pass over the points of the results file.
int32_t resultsPass(QueryOutput &node) {
  ExtractionState &s = extractionState();
  int32_t status = resultsOpen();
  if (status == 0)
    status = readResultsHead();
  // The description is read again into fresh tables (its name lists would grow otherwise).
  if (status == 0) {
    freeDescTables();
    status = allocDescTables();
  }
  if (status == 0)
    status = readDescription();
  if (status != 0) {
    node.status = -1;
    reportUnreadable(__LINE__, "out", status);
    s.loadFailed = true;
    resultsClose();
    return status;
  }
  QueryRecord &r = *node.record;
  const int32_t type = node.kind == kQueryResponse ? digmodKind(r.id) : 0;
  s.currentPoint = -1;
  int32_t result = 0;
  while ((status = readResultsPoint()) == 0) {
    ++s.currentPoint;
    if (node.status != 0 || !pointSelected(r.runVars))
      continue;
    switch (node.kind) {
    case kQueryResponse:
      node.status = extractPortValue(r) | fillAxisValues(r.runVars, *r.result, type);
      break;
    case kQueryQuantity:
      // A quantity is never a digital-modulation response: its axes are those of type 0.
      node.status = extractQuantity(r) | fillAxisValues(r.runVars, *r.result, 0);
      break;
    case kQueryRunVar:
      if (!isCharacteristic(r))
        node.status = fillAxisValues(r.runVars, *r.result, 0) | storeRunVarValues(r);
      break;
    default:
      break;
    }
    result |= node.status;
  }
  if (status != kResultsEnd) {
    reportUnreadable(__LINE__, "out", status);
    if (node.kind != kQueryCharacteristic)
      node.status = -1;
    result = -1;
  }
  resultsClose();
  return result;
}

// The display pass of a characteristic query.
int32_t displayPass(QueryOutput &node) {
  QueryRecord &r = *node.record;
  const std::string device = r.runVars.front().deviceName.value_or(r.innerName != nullptr ? r.innerName : "");
  const int32_t entry =
      findEntry(node.kind == kQueryCharacteristic && r.innerName != nullptr ? r.innerName : device);
  int32_t status = displayOpen();
  const int32_t n = status == 0 ? skipDisplayNames() : status;
  bool done = false;
  if (n >= 1) {
    DisplayTable table;
    for (int32_t i = 0; i < n && !done; ++i) {
      if ((status = readDisplayTable(table)) != 0)
        break;
      if (i == entry && node.status == 0) {
        node.status = node.kind == kQueryCharacteristic ? extractCharacteristic(r, table)
                                                        : extractRunVarCharacteristic(r, table);
        done = true;
      }
      resetDisplayTable(table);
    }
  } else {
    status = n == 0 ? kResultsEnd : n;
  }
  displayClose();
  if (!done) {
    reportUnreadable(__LINE__, "dsp", status);
    node.status = -1;
    return -1;
  }
  return node.status;
}

// The decibel rule and the quantity class of a filled result.
void finish(QueryOutput &node) {
  QueryRecord &r = *node.record;
  DmQueryResult *q = r.result;
  if (q == nullptr || node.status != 0)
    return;
  if (node.kind == kQueryRunVar) {
    const DmRunVar &axis = r.runVars.front();
    if (axis.type == kAxisCharacteristic) {
      q->dbRule = catalogDbRule(axis.quantityId);
    } else if (const SweepKindRow *row = findSweepKind(axis.type); row != nullptr) {
      q->dbRule = row->dbRule;
    }
    return;
  }
  q->dbRule = catalogDbRule(r.id);
  if (findCatalogRow(r.id) == nullptr || r.runVars.empty())
    return;
  const DmRunVar &first = r.runVars.front();
  if (const int32_t v = axisVariable(first); v >= 0 && resSweepVarWord(kSweepWordLogStep, v) == 1)
    q->quantityClass = 1;
  else if (first.type == kRvSpectrum)
    q->quantityClass = 2;
}

} // namespace

int32_t extractResultsPass(QueryOutput &node) {
  QueryRecord &r = *node.record;
  ExtractionState &s = extractionState();
  if (node.kind == kQueryQuantity && isCharacteristic(r))
    node.kind = kQueryCharacteristic;
  if (node.status == 0)
    node.status = prepareResult(node);
  if (node.status != 0) {
    if (node.kind == kQueryCharacteristic)
      node.kind = kQueryQuantity;
    return 1;
  }
  int32_t result = 0;
  const bool display =
      node.kind == kQueryCharacteristic || (node.kind == kQueryRunVar && isCharacteristic(r));
  if (display)
    result = displayPass(node);
  else if (s.instrumentMode)
    result = instrumentPass(node);
  else
    result = resultsPass(node);
  if (node.kind == kQueryCharacteristic)
    node.kind = kQueryQuantity;
  finish(node);
  return result != 0 || node.status != 0 ? 1 : 0;
}

int32_t nextInstrumentPoint() {
  ExtractionState &s = extractionState();
  const VNABuffers &b = vnaBuffers();
  const int32_t n = GetVNANumPoints();
  const int32_t ports = b.ports;
  if (n < 1 || s.instrumentPoint >= n || ports < 1)
    return kResultsEnd;
  const auto k = static_cast<size_t>(s.instrumentPoint);
  const size_t points = static_cast<size_t>(n);
  const auto P = static_cast<size_t>(ports);
  g_instrument.matrix.assign(P * P, cplx());
  for (size_t i = 0; i < P; ++i)
    for (size_t j = 0; j < P; ++j) {
      const size_t at = k + points * (i + P * j);
      if (at < b.first.size() && at < b.second.size())
        g_instrument.matrix[i + P * j] = {b.first[at], b.second[at]};
    }
  g_instrument.frequency = k < b.freqs.size() ? b.freqs[k] : 0.0;
  ++s.instrumentPoint;
  return 0;
}

bool instrumentFreqSelected(const DmRunVar &axis) {
  const double f = g_instrument.frequency;
  if (axis.values.empty())
    return true;
  return std::any_of(axis.values.begin(), axis.values.end(),
                     [f](const RunVarValue &v) { return std::abs(f - v.value) <= kSameValue * std::abs(f); });
}

std::span<const cplx> instrumentPointMatrix() { return g_instrument.matrix; }
double instrumentPointFrequency() { return g_instrument.frequency; }

void freeQueryResult(DmQueryResult *result) { delete result; }

int32_t getResultFreqCount() {
  // Only a swept tone makes the results a frequency sweep; a spectrum or time axis of a single
  // point must stay what it is, so one analysed point counts as none.
  const ExtractionState &s = extractionState();
  if (!s.loaded || s.loadFailed)
    return 0;
  for (int32_t v = 0; v < resultsTables().count(CountItem::sweepCount); ++v)
    if (resSweepVarWord(kSweepWordSwept, v) == kToneEntry && resSweepVarWord(kSweepWordTarget, v) == 1)
      return workTables().distinctCounts[static_cast<size_t>(v)];
  return 0;
}

} // namespace qjeng::dm
