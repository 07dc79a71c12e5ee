// Whether a query can be answered before any value is extracted: a response, a quantity or a run
// variable is checked against the response catalogue and the loaded results (the circuit of port
// data, the output-table rows of nonlinear outputs and noise, the digital-modulation axes, the axes
// of every query, the characteristic axes of a device), each fault reported.
#include "engine/datamgr/results/query_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/results/results_format.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/datamgr/devtables/device_tables.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/probes/vp_probe.h"
#include "engine/datamgr/results/extract_api.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/results_access.h"
#include "engine/datamgr/results/results_load.h"
#include "engine/datamgr/results/results_reader.h"
#include "engine/datamgr/results/run_labels.h"

namespace qjeng::dm {

namespace {

namespace mk = common::msgkey;
constexpr std::string_view kModule = "qjdata";

// Response ids the checks treat by number.
constexpr int32_t kIdNyquist = 2053;
constexpr int32_t kIdNonlinearNf = 2150, kIdTwoPortNf = 1220;
constexpr int32_t kIdNoisePowerFirst = 2160, kIdNoisePowerLast = 2163, kIdBasicNoisePower = 2164;
constexpr int32_t kIdGeneralConversion = 2017, kIdInputZ = 2101, kIdInputY = 2102;
constexpr int32_t kIdAbcd = 30, kIdHybrid = 40, kIdInverseHybrid = 50;
constexpr int32_t kIdDigmodTimeFirst = 2200, kIdDigmodTimeLast = 2204, kIdDigmodSpectrum = 2205;
constexpr int32_t kIdStateVariable = 3012, kIdIncident = 3015, kIdExiting = 3016;
constexpr std::array<int32_t, 8> kQuantityIds = {3010, 3011, 3012, 3014, 3017, 3015, 3016, 3018};
// Output kinds of the noise rows.
constexpr int32_t kNoiseKindOutputWords = 8, kNoiseKindWord = 9;
// A single-frequency selection of this value always passes.
constexpr int32_t kAnyPoint = 99999;
constexpr double kSameValue = 1e-5;
constexpr int32_t kDefaultPeriods = 2;
constexpr std::string_view kVnaName = "vna";

template <common::MessageArgValue... A> void report(int32_t line, int32_t key, const A &...args) {
  DmReport(kModule, line, common::kSevError, key, args...);
}
template <common::MessageArgValue... A> void warn(int32_t line, int32_t key, const A &...args) {
  DmReport(kModule, line, common::kSevWarning, key, args...);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && common::equalNoCase(text.substr(0, prefix.size()), prefix);
}

const ResultsTables &T() { return resultsTables(); }
int32_t count(CountItem item) { return T().count(item); }
bool portData() { return count(CountItem::linSsFlag) != 0; }
std::string_view text(const char *s) { return s != nullptr ? std::string_view(s) : std::string_view(); }

// The key of a response for a message: its catalogue key, or its number when unknown.
std::string keyText(int32_t id) {
  const std::string_view key = catalogKey(id);
  return key.empty() ? std::to_string(id) : std::string(key);
}
// Reports the key's message for a known response, 8032080 for an unknown one.
void reportWithKey(int32_t line, int32_t key, int32_t id) {
  if (findCatalogRow(id) == nullptr)
    report(line, mk::kQcUnknownId);
  else
    report(line, key, keyText(id));
}

// A source at the port on the line: a source pair (port, line), or on line 0 a pick-list entry.
bool sourceAt(int32_t port, int32_t line) {
  for (int32_t i = 1; i <= count(CountItem::sourceEntryCount); ++i)
    if (resPairWord(1, i) == port && resPairWord(2, i) == line)
      return true;
  if (line == 0)
    for (int32_t k = 1; k <= count(CountItem::dcSourcePortCount); ++k)
      if (resPickEntry(k) == port)
        return true;
  return false;
}

// The swept variable of an axis: a tone, or a source at (port, line); -1 when none.
int32_t sweptVariableOf(int32_t swept, int32_t tone, int32_t port, int32_t line) {
  for (int32_t v = 0; v < count(CountItem::sweepCount); ++v) {
    if (resSweepVarWord(kSweepWordSwept, v) != swept)
      continue;
    const int32_t target = resSweepVarWord(kSweepWordTarget, v);
    if (swept == kToneEntry ? target == tone
                            : resPairWord(1, target) == port && resPairWord(2, target) == line)
      return v;
  }
  return -1;
}

// Checks the selection of an axis over variable v and its place: a value not among the distinct
// values, or more than one value from the third axis on, is a fault.
bool selectionFault(const DmRunVar &axis, int32_t v, int32_t depth) {
  bool fault = false;
  const WorkTables &w = workTables();
  const int32_t distinct = w.distinctCounts[static_cast<size_t>(v)];
  for (const RunVarValue &s : axis.values) {
    bool found = false;
    for (int32_t k = 0; k < distinct && !found; ++k)
      found = std::abs(s.value - distinctValueAt(v, k)) <= kSameValue * std::abs(s.value);
    if (!found) {
      report(__LINE__, mk::kQcSelection, s.value);
      fault = true;
    }
  }
  if (depth >= 2 && axis.values.size() > 1) {
    report(__LINE__, mk::kQcManyValues);
    fault = true;
  }
  return fault;
}

// The harmonic specification i of a record; null when not given.
const IndexTriple *specAt(const QueryRecord &r, size_t i) {
  return r.indexTriples != nullptr && i < r.indexTriples->size() ? &(*r.indexTriples)[i] : nullptr;
}
size_t specCount(const QueryRecord &r) { return r.indexTriples != nullptr ? r.indexTriples->size() : 0; }
int32_t toneIndex(const IndexTriple &h, int32_t t) {
  return t < h.count ? h.index[static_cast<size_t>(t)] : 0;
}

// The characteristic position of (quantity, terminal) in a group of the family's row; -1 when none.
int32_t pairPosition(int32_t family, int32_t group, int32_t quantity, std::string_view terminal) {
  const QuantityRow *row = quantityRowOf(family);
  if (row == nullptr)
    return -1;
  const QuantityGroupPairs &pairs = row->groups[static_cast<size_t>(group)];
  for (size_t k = 0; k < pairs.size(); ++k)
    if (pairs[k].code != kQtyNone && pairs[k].code == quantity &&
        common::equalNoCase(pairs[k].suffix, terminal))
      return static_cast<int32_t>(k);
  return -1;
}

// The terminal check of a characteristic axis: its kind, its device, its pair of group 1. The
// position (0..3) or -1 after a report.
int32_t charAxisPosition(const DmRunVar &axis) {
  const std::string device = axis.deviceName.value_or("");
  const std::string terminal = axis.characteristic.value_or("");
  if (axis.type != kAxisCharacteristic) {
    const std::string key = axis.type == kRvTime  ? "Time"
                            : axis.quantityId > 0 ? keyText(axis.quantityId)
                                                  : "???";
    report(__LINE__, mk::kQcCharAxis, key, terminal, device);
    return -1;
  }
  const int32_t family = entryFamily(device);
  if (family < 0) {
    report(__LINE__, mk::kQcUnknownDevice, device);
    return -1;
  }
  const int32_t k = pairPosition(family, kGroupCharacteristicB, axis.quantityId, terminal);
  if (k < 0)
    report(__LINE__, mk::kQcCharAxis, keyText(axis.quantityId), terminal, device);
  return k;
}

// The harmonic and selection of a characteristic axis are ignored, with a warning each.
void warnIgnored(const DmRunVar &axis) {
  if (!axis.harmonics.empty())
    warn(__LINE__, mk::kQcHarmonicIgnored);
  if (!axis.values.empty())
    warn(__LINE__, mk::kQcSelectionIgnored);
}

// Checks the harmonic specifications of a nonlinear output with ports and a source.
bool outputFaults(QueryRecord &r, int32_t id) {
  bool fault = false;
  const int32_t ports = catalogPorts(id);
  if (ports < 0) {
    report(__LINE__, mk::kQcUnknownResponse, id);
    return true;
  }
  const bool original = id == kIdGeneralConversion || id == kIdInputZ || id == kIdInputY;
  const int32_t limit = original ? count(CountItem::circuitPortCount) : count(CountItem::portCount);
  for (int32_t p = 1; p <= ports; ++p) {
    const int32_t port = p == 1 ? r.port1 : r.port2;
    if (port < 1 || port > limit) {
      report(__LINE__, mk::kQcPortRange, port);
      fault = true;
    }
  }
  if (catalogSource(id) == 1) {
    const size_t which = ports == 2 ? 1 : 0;
    const int32_t input = ports == 2 ? r.port2 : r.port1;
    if (const IndexTriple *h = specAt(r, which); h == nullptr) {
      report(__LINE__, mk::kQcNoHarmonic);
      fault = true;
    } else if (const int32_t line = harmonicLine(*h); line < 0) {
      report(__LINE__, mk::kQcNoLine, harmonicSpecLabel(*h));
      fault = true;
    } else if (!sourceAt(input, line)) {
      report(__LINE__, mk::kQcNoSource, input, harmonicSpecLabel(*h));
      fault = true;
    }
  }
  if (const int32_t harmonics = catalogHarmonics(id); harmonics == 1 || harmonics == 2) {
    if (specCount(r) < static_cast<size_t>(std::max(ports, 1))) {
      report(__LINE__, mk::kQcNoHarmonic);
      fault = true;
    }
    for (size_t i = 0; i < specCount(r); ++i)
      if (harmonicLine(*specAt(r, i)) < 0) {
        report(__LINE__, mk::kQcNoLine, harmonicSpecLabel(*specAt(r, i)));
        fault = true;
      }
  }
  return fault;
}

// Ends a check: the prepare-failed flag follows the outcome.
int32_t ready(bool fault) {
  extractionState().prepareFailed = fault;
  return fault ? 1 : 0;
}

} // namespace

// --- Lookups.

int32_t findEntry(std::string_view name) {
  const std::vector<ResultEntry> &entries = workTables().entries;
  const std::string &circuit = T().circuitName;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string &own = entries[i].ownName;
    if (own.empty())
      continue;
    if (common::equalNoCase(name, own) ||
        (name.size() == circuit.size() + 1 + own.size() && startsWithNoCase(name, circuit) &&
         name[circuit.size()] == '.' && common::equalNoCase(name.substr(circuit.size() + 1), own)))
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t findNode(std::string_view name) {
  const std::vector<NodeEntry> &nodes = workTables().nodes;
  for (size_t i = 0; i < nodes.size(); ++i)
    if (!nodes[i].name.empty() && common::equalNoCase(name, nodes[i].name))
      return static_cast<int32_t>(i);
  return -1;
}

int32_t findPortCircuit(std::string_view name) {
  const std::vector<std::string> &names = T().portCircuitNames;
  for (size_t i = 0; i < names.size(); ++i)
    if (common::equalNoCase(names[i], name))
      return static_cast<int32_t>(i);
  return -1;
}

int32_t entryFamily(std::string_view name) {
  const int32_t e = findEntry(name);
  return e < 0 ? -1 : workTables().entries[static_cast<size_t>(e)].type;
}

int32_t terminalRowOf(int32_t family, std::string_view terminal) {
  const std::vector<TerminalRow> &rows = deviceTables().terminalRows;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].family == family && common::equalNoCase(rows[i].name, terminal))
      return static_cast<int32_t>(i);
  return -1;
}

int32_t terminalStateIndex(int32_t entry, int32_t row, int32_t k) {
  const std::vector<TerminalRow> &rows = deviceTables().terminalRows;
  const std::vector<ResultEntry> &entries = workTables().entries;
  if (row < 0 || static_cast<size_t>(row) >= rows.size() || entry < 0 ||
      static_cast<size_t>(entry) >= entries.size() || k < 0 || k >= kMaxTerms)
    return 0;
  const int32_t port = rows[static_cast<size_t>(row)].ports[static_cast<size_t>(k)];
  if (port < 1 || port > kEntryIndices)
    return 0;
  return entries[static_cast<size_t>(entry)].stateIndices[static_cast<size_t>(port - 1)];
}

int32_t terminalSign(int32_t row) {
  const std::vector<TerminalRow> &rows = deviceTables().terminalRows;
  return row >= 0 && static_cast<size_t>(row) < rows.size() ? rows[static_cast<size_t>(row)].sign : 1;
}

std::string cutSuffix(std::string_view name) {
  const size_t bar = name.rfind('_');
  return std::string(bar == std::string_view::npos ? name : name.substr(0, bar));
}

int32_t harmonicLine(const IndexTriple &spec) {
  const int32_t a = toneIndex(spec, 0), b = toneIndex(spec, 1), c = toneIndex(spec, 2);
  if (a == 0 && b == 0 && c == 0)
    return 0;
  const int32_t line = resLineOfHarmonics(a, b, c);
  return line >= 0 ? line : resLineOfHarmonics(-a, -b, -c);
}

std::string harmonicSpecLabel(const IndexTriple &spec) {
  const auto n = static_cast<size_t>(std::clamp(spec.count, 0, 3));
  return harmonicLabel(std::span<const int32_t>(spec.index).first(n));
}

// --- The circuit of a port-data query.

int32_t selectCircuit(QueryRecord &r, int32_t cls, bool reportFaults) {
  ExtractionState &s = extractionState();
  s.instrumentMode = false;
  QuerySelection &sel = r.selection;
  sel = QuerySelection{};
  const std::vector<std::string> &circuits = T().portCircuitNames;
  if (r.pathCount == 1 && common::equalNoCase(*r.pathNames[0], kVnaName) && vnaBuffers().ports > 0) {
    s.instrumentMode = true;
    sel.portCount = vnaBuffers().ports;
    return 0;
  }
  std::vector<std::string> names;
  for (const std::string *n : r.pathNames)
    names.push_back(*n);
  if (!names.empty() && common::equalNoCase(names.front(), T().circuitName))
    names.erase(names.begin());
  const int32_t devices = count(CountItem::deviceCount);
  if (names.empty()) {
    sel.circuit = static_cast<int32_t>(circuits.size()) - 1;
    sel.firstDevice = workTables().entries.empty() ? -1 : 0;
    sel.firstNode = workTables().nodes.empty() ? -1 : 0;
  } else {
    std::string path = names.front();
    for (size_t i = 1; i < names.size(); ++i)
      path += "." + names[i];
    const std::string &own = names.back();
    int32_t pos = findPortCircuit(own);
    if (pos < 0 || resCircuitWord(kPcDevices, pos) != 0 || resCircuitWord(kPcItems, pos) != 0)
      pos = findPortCircuit(cutSuffix(own));
    if (pos < 0) {
      if (reportFaults)
        report(__LINE__, mk::kQcUnknownCircuit, own);
      return 1;
    }
    sel.circuit = pos;
    const std::string prefix = path + ".";
    int32_t found = 0;
    const std::vector<ResultEntry> &entries = workTables().entries;
    for (size_t i = 0; i < entries.size() && static_cast<int32_t>(i) < devices; ++i)
      if (startsWithNoCase(entries[i].ownName, prefix) && found++ == 0)
        sel.firstDevice = static_cast<int32_t>(i);
    int32_t nodesFound = 0;
    const std::vector<NodeEntry> &nodes = workTables().nodes;
    for (size_t i = 0; i < nodes.size(); ++i)
      if (startsWithNoCase(nodes[i].name, prefix) && nodesFound++ == 0)
        sel.firstNode = static_cast<int32_t>(i);
    if (found != resCircuitWord(kPcDevices, pos) || nodesFound != resCircuitWord(kPcItems, pos)) {
      if (reportFaults)
        report(__LINE__, mk::kQcUnknownCircuit, path);
      return 1;
    }
  }
  sel.portCount = sel.circuit >= 0 ? resCircuitWord(kPcOrigPorts, sel.circuit) : 0;
  if (cls == kClassTwoPortNoise && sel.portCount == 2 && r.port1 == 0 && r.port2 == 0) {
    r.port1 = 2;
    r.port2 = 1;
  }
  return 0;
}

int32_t checkPortQuery(QueryRecord &r, int32_t cls, int32_t id) {
  if (selectCircuit(r, cls, true) != 0)
    return 1;
  bool fault = false;
  const int32_t ports = r.selection.portCount;
  const std::string key = keyText(id);
  if ((cls == kClassTwoPortNoise || cls == kClassTwoPortFigure) && ports < 2) {
    report(__LINE__, mk::kQcTwoPorts, key);
    fault = true;
  }
  const int32_t np = catalogPorts(id);
  if (np < 0) {
    report(__LINE__, mk::kQcUnknownResponse, id);
    fault = true;
  }
  for (int32_t p = 1; p <= np; ++p) {
    const int32_t port = p == 1 ? r.port1 : r.port2;
    if (port < 1 || port > ports) {
      report(__LINE__, mk::kQcPortRange, port);
      fault = true;
    }
  }
  const bool matrix = id == kIdAbcd || id == kIdHybrid || id == kIdInverseHybrid;
  if ((cls == kClassTwoPortNoise || cls == kClassTwoPortFigure) && !matrix && r.port1 == r.port2) {
    report(__LINE__, mk::kQcEqualPorts, key);
    fault = true;
  }
  if (matrix && ports > 2 && r.port1 == r.port2) {
    report(__LINE__, mk::kQcEqualMatrixPorts, key, r.port1, r.port2);
    fault = true;
  }
  if (r.terminations != nullptr)
    for (const Termination &t : *r.terminations) {
      if (t.port < 1 || t.port > ports) {
        report(__LINE__, mk::kQcTermPort, t.port);
        fault = true;
      }
      if (t.impedance.real() < 0.0) {
        report(__LINE__, mk::kQcTermNegative);
        fault = true;
      }
    }
  return fault ? 1 : 0;
}

// --- Output-table rows.

int32_t findOutputRow(const QueryRecord &r, int32_t id, bool reportFaults) {
  const int32_t ports = catalogPorts(id), harmonics = catalogHarmonics(id);
  const IndexTriple *h1 = specAt(r, 0), *h2 = specAt(r, 1);
  if (h1 == nullptr || (ports == 2 && h2 == nullptr)) {
    if (reportFaults)
      report(__LINE__, mk::kQcNoHarmonic);
    return -1;
  }
  const bool wordMatch = catalogIsOtherNoise(id);
  // The output word tables' second tone index counts only where the results hold a second tone: the
  // conversion and noise rows of a one-tone results file are named by their first tone indices
  // alone, and so are they found.
  const bool second = harmonics == 2 && (wordMatch || resToneCount() >= 2);
  for (int32_t k = 0; k < count(CountItem::outputCount); ++k) {
    if (resOutputWord(k, 0) != catalogOutputKind(id) || resOutputWord(k, 1) != r.port1)
      continue;
    if (ports == 2 && resOutputWord(k, 3) != r.port2)
      continue;
    bool match;
    if (wordMatch)
      match =
          resOutputWord(k, 2) == toneIndex(*h1, 0) && (!second || resOutputWord(k, 4) == toneIndex(*h1, 1));
    else
      match =
          resOutputWordN(1, k) == toneIndex(*h1, 0) && (!second || resOutputWordN(3, k) == toneIndex(*h1, 1));
    if (match && ports == 2 && !wordMatch)
      match =
          resOutputWordN(2, k) == toneIndex(*h2, 0) && (!second || resOutputWordN(4, k) == toneIndex(*h2, 1));
    if (match)
      return k;
  }
  if (reportFaults)
    report(__LINE__, mk::kQcNoOutputRow);
  return -1;
}

int32_t findNoiseRow(const QueryRecord &r, bool reportFaults) {
  const IndexTriple *h1 = specAt(r, 0);
  if (h1 == nullptr) {
    if (reportFaults)
      report(__LINE__, mk::kQcNoHarmonic);
    return -1;
  }
  for (int32_t k = 0; k < count(CountItem::outputCount); ++k) {
    if (resOutputWord(k, 1) != r.port1)
      continue;
    const int32_t kind = resOutputWord(k, 0);
    if ((kind == kNoiseKindOutputWords && resOutputWordN(1, k) == toneIndex(*h1, 0) &&
         resOutputWordN(3, k) == toneIndex(*h1, 1)) ||
        (kind == kNoiseKindWord && resOutputWord(k, 2) == toneIndex(*h1, 0)))
      return k;
  }
  if (reportFaults)
    report(__LINE__, mk::kQcNoOutputRow);
  return -1;
}

// --- Digital modulation.

int32_t checkDigmodQuery(QueryRecord &r, int32_t id) {
  if (r.runVars.empty()) {
    report(__LINE__, mk::kQcDigmodNoAxis);
    return 1;
  }
  bool fault = false;
  const int32_t first = r.runVars.front().type;
  const std::string key = keyText(id);
  if (id >= kIdDigmodTimeFirst && id <= kIdDigmodTimeLast && first != kRvTime) {
    report(__LINE__, mk::kQcDigmodTime, key);
    fault = true;
  } else if (id == kIdDigmodSpectrum && first != kRvSpectrum) {
    report(__LINE__, mk::kQcDigmodSpectrum, key);
    fault = true;
  } else if (id > kIdDigmodSpectrum && first == kRvSpectrum) {
    report(__LINE__, mk::kQcDigmodNoSpectrum);
    fault = true;
  } else if (id > kIdDigmodSpectrum && first == kRvTime) {
    report(__LINE__, mk::kQcDigmodNoTime);
    fault = true;
  }
  if (r.port1 != 0 && (r.port1 < 1 || r.port1 > count(CountItem::portCount))) {
    report(__LINE__, mk::kQcPortRange, r.port1);
    fault = true;
  }
  int32_t column = 0;
  const int32_t columns = count(CountItem::acprPortCount);
  for (int32_t c = 0; c < columns && column == 0 && r.port1 != 0; ++c)
    if (T().sweepColumnWords &&
        *static_cast<const int32_t *>(matrixAt(T().sweepColumnWords.get(), c)) == r.port1)
      column = c + 1;
  if (column == 0) {
    report(__LINE__, mk::kQcNoSweepColumn);
    fault = true;
  }
  r.selection.outputRow = 0;
  for (int32_t k = 0; k < count(CountItem::outputCount); ++k)
    if (resOutputWord(k, 0) == catalogOutputKind(id) && resOutputWord(k, 1) == r.port1) {
      r.selection.outputRow = k + 1;
      break;
    }
  return fault ? 1 : 0;
}

// --- Axes.

int32_t valueCheck(std::vector<DmRunVar> &axes, int32_t mode, int32_t digmod) {
  bool fault = false;
  std::set<int32_t> dimensions; // the dimensions the axes take, cleared with the list
  const auto takeDimension = [&](int32_t v) {
    if (!dimensions.insert(resSweepVarWord(kSweepWordDimension, v)).second) {
      report(__LINE__, mk::kQcSameDimension);
      fault = true;
    }
  };
  for (size_t depth = 0; depth < axes.size(); ++depth) {
    DmRunVar &axis = axes[depth];
    const auto d = static_cast<int32_t>(depth);
    switch (axis.type) {
    case kRvFreq:
    case kRvFreqDeviation: {
      if (axis.index < 1 || axis.index == kIndexAbsent)
        axis.index = 1;
      const int32_t v = sweptVariableOf(kToneEntry, axis.index, 0, 0);
      if (v < 0 || resSweepVarWord(kSweepWordDimension, v) < 1) {
        report(__LINE__, mk::kQcToneNotSwept, axis.index);
        fault = true;
        break;
      }
      takeDimension(v);
      fault = selectionFault(axis, v, d) || fault;
      break;
    }
    case kRvPower:
    case kRvVoltage:
    case kRvCurrent: {
      if (axis.harmonics.empty()) {
        report(__LINE__, mk::kQcSourceNoHarmonic);
        fault = true;
        break;
      }
      const IndexTriple &h = axis.harmonics.front();
      const int32_t line = harmonicLine(h);
      if (line < 0) {
        report(__LINE__, mk::kQcNoLine, harmonicSpecLabel(h));
        fault = true;
        break;
      }
      const int32_t v = sweptVariableOf(kSourceEntry, 0, axis.index, line);
      if (!sourceAt(axis.index, line) || v < 0 || resSweepVarWord(kSweepWordDimension, v) < 1) {
        report(__LINE__, mk::kQcSourceNotSwept, axis.index, harmonicSpecLabel(h));
        fault = true;
        break;
      }
      takeDimension(v);
      fault = selectionFault(axis, v, d) || fault;
      break;
    }
    case kRvSpectrum:
    case kRvTime: {
      const bool spectrum = axis.type == kRvSpectrum;
      if (mode == kCheckResponse && digmod == 0) {
        report(__LINE__, spectrum ? mk::kQcSpectrumAxis : mk::kQcTimeAxis);
        fault = true;
      }
      if (depth != 0) {
        report(__LINE__, spectrum ? mk::kQcSpectrumFirst : mk::kQcTimeFirst);
        fault = true;
      }
      if (!spectrum && (axis.index < 1 || axis.index == kIndexAbsent))
        axis.index = kDefaultPeriods;
      break;
    }
    case kRvIter: { // a single frequency: an analysis point
      if (count(CountItem::sweepCount) > 0) {
        if (resSweepVarWord(kSweepWordSwept, 0) == kToneEntry) {
          axis.type = kRvFreq;
          axis.index = resSweepVarWord(kSweepWordTarget, 0);
        } else {
          report(__LINE__, mk::kQcSingleFreq);
          fault = true;
        }
        break;
      }
      const WorkTables &w = workTables();
      const int32_t last =
          w.pointCount > 0 ? *static_cast<const int32_t *>(matrixAt(w.points.get(), w.pointCount - 1)) : 0;
      for (const RunVarValue &s : axis.values) {
        const auto point = static_cast<int32_t>(s.value);
        bool found = point == kAnyPoint || point >= last;
        for (int32_t p = 0; p < w.pointCount && !found; ++p)
          found = *static_cast<const int32_t *>(matrixAt(w.points.get(), p)) == point;
        if (!found) {
          report(__LINE__, mk::kQcSelection, s.value);
          fault = true;
        }
      }
      break;
    }
    case kAxisCharacteristic:
      report(__LINE__, mk::kQcCharNotHere);
      fault = true;
      break;
    default:
      report(__LINE__, mk::kQcAxisKind);
      fault = true;
      break;
    }
  }
  return fault ? 1 : 0;
}

// --- Characteristics.

int32_t checkCharQuery(QueryRecord &r) {
  const std::string device(text(r.innerName));
  const std::string terminal(text(r.outerName));
  const int32_t entry = findEntry(device);
  if (entry < 0) {
    report(__LINE__, mk::kQcUnknownDevice, device);
    return ready(true);
  }
  bool fault = false;
  const int32_t family = workTables().entries[static_cast<size_t>(entry)].type;
  if (const int32_t k = pairPosition(family, kGroupCharacteristicA, r.id, terminal); k >= 0)
    r.selection.characteristic = k;
  else if (const int32_t k1 = pairPosition(family, kGroupCharacteristicB, r.id, terminal); k1 >= 0)
    r.selection.characteristic = 1000 + k1;
  else {
    report(__LINE__, mk::kQcDeviceQuantity, keyText(r.id), terminal, device);
    fault = true;
  }
  std::set<int32_t> positions;
  for (const DmRunVar &axis : r.runVars) {
    const int32_t k = charAxisPosition(axis);
    if (k < 0) {
      fault = true;
      continue;
    }
    if (!positions.insert(k).second) {
      report(__LINE__, mk::kQcCharRepeated);
      fault = true;
    }
    warnIgnored(axis);
    if (findEntry(axis.deviceName.value_or("")) != entry) {
      report(__LINE__, mk::kQcCharOtherDevice);
      fault = true;
    }
  }
  int32_t axes = 0;
  const int32_t ports =
      family >= 0 && family < kFamilySlots ? deviceTables().portCounts[static_cast<size_t>(family)] : 0;
  if (IsOpticalFamily(family))
    axes = 1;
  else if (IsThreePortFamily(family) || IsThermalFamily(family))
    axes = 2;
  else if (family >= kFirstUserFamily)
    axes = workTables().entries[static_cast<size_t>(entry)].stateCount > 2
               ? 2
               : workTables().entries[static_cast<size_t>(entry)].stateCount;
  else
    axes = ports;
  if (static_cast<int32_t>(r.runVars.size()) != axes) {
    report(__LINE__, mk::kQcCharAxisCount);
    fault = true;
  }
  return ready(fault);
}

// --- The three checks of the request layer.

int32_t checkResponseQuery(QueryRecord &r) {
  ExtractionState &s = extractionState();
  s.prepareFailed = false;
  if (const int32_t status = loadResultsWhenNeeded(); status != 0) {
    s.prepareFailed = true;
    return status;
  }
  int32_t id = r.id;
  if (id == 0 || id == -1) {
    report(__LINE__, mk::kQcNoResponseId);
    return ready(true);
  }
  // Port data of a stability run pass here only to be refused below with every other response
  // ("NPLOT is not available from these results", the refusal the linearised Nyquist sweep's
  // results give): never let through, but that message is theirs.
  if (id == kIdNyquist &&
      !(count(CountItem::stabilityFlag) != 0 && (count(CountItem::ssMixerFlag) != 0 || portData()))) {
    report(__LINE__, mk::kQcNoNyquist);
    return ready(true);
  }
  bool fault = false;
  int32_t portClass = 0;
  if (portData()) {
    if (id == kIdNonlinearNf)
      r.id = id = kIdTwoPortNf;
    if (count(CountItem::stabilityFlag) != 0) {
      reportWithKey(__LINE__, mk::kQcNotAvailable, id);
      return ready(true);
    }
    catalogueRow(id, portClass);
    if (portClass == 0) {
      reportWithKey(__LINE__, mk::kQcNotPortData, id);
      return ready(true);
    }
    if (portClass == kClassTwoPortNoise && count(CountItem::noiseFlag) == 0) {
      report(__LINE__, mk::kQcNoNoiseData, keyText(id));
      return ready(true);
    }
    if (checkPortQuery(r, portClass, id) != 0)
      return ready(true);
  } else {
    catalogueRow(id, portClass);
    if (portClass != 0) {
      report(__LINE__, mk::kQcNeedsPortData, keyText(id));
      return ready(true);
    }
    const CatalogRow *row = findCatalogRow(id);
    if (catalogIsNoise(id)) {
      const bool power = id >= kIdNoisePowerFirst && id <= kIdNoisePowerLast;
      if (id != kIdBasicNoisePower && (power ? findNoiseRow(r, true) : findOutputRow(r, id, true)) < 0)
        return ready(true);
      // Nothing of the run stores a noise power: the response has no value at any point.
      if (power || id == kIdBasicNoisePower)
        warn(__LINE__, mk::kQcNoisePowerNotComputed, keyText(id));
    } else if (row != nullptr && row->cls == kClassDigmod) {
      if (checkDigmodQuery(r, id) != 0)
        return ready(true);
    } else {
      fault = outputFaults(r, id);
    }
  }
  if (r.runVars.empty()) {
    report(__LINE__, mk::kQcNoAxis);
    fault = true;
  } else if (valueCheck(r.runVars, kCheckResponse, digmodKind(id)) != 0) {
    fault = true;
  }
  return ready(fault);
}

int32_t checkQuantityQuery(QueryRecord &r) {
  ExtractionState &s = extractionState();
  s.prepareFailed = false;
  if (const int32_t status = loadResultsWhenNeeded(); status != 0) {
    s.prepareFailed = true;
    return status;
  }
  const int32_t id = r.id;
  if (id == 0 || id == -1) {
    report(__LINE__, mk::kQcNoQuantityId);
    return ready(true);
  }
  if (!r.runVars.empty() && r.runVars.front().type == kAxisCharacteristic)
    return checkCharQuery(r);
  const std::string name(text(r.innerName));
  const std::string terminal(text(r.outerName));
  const bool plain = (id == kRespVoltage || id == kRespCurrent) && r.port1 == 0 && r.outerName == nullptr;
  if (portData() && !plain) {
    if (findCatalogRow(id) == nullptr)
      report(__LINE__, mk::kQcUnknownId);
    else
      report(__LINE__,
             count(CountItem::stabilityFlag) != 0 ? mk::kQcQuantityNotAvailable : mk::kQcQuantityPortData,
             keyText(id));
    return ready(true);
  }
  if (std::ranges::find(kQuantityIds, id) == kQuantityIds.end()) {
    report(__LINE__, mk::kQcNotQuantity, id);
    return ready(true);
  }
  bool fault = false;
  const int32_t ports = catalogPorts(id);
  if (id == kIdStateVariable) {
    const int32_t e = findEntry(name);
    if (e < 0) {
      report(__LINE__, mk::kQcUnknownDevice, name);
      fault = true;
    } else if (const ResultEntry &entry = workTables().entries[static_cast<size_t>(e)];
               entry.type != 0 && (r.port1 < 1 || r.port1 > entry.stateCount)) {
      report(__LINE__, mk::kQcStatePort, r.port1, name);
      fault = true;
    }
  } else if (r.innerName != nullptr && (r.outerName != nullptr || ports == 0)) {
    if (id == kIdIncident || id == kIdExiting) {
      report(__LINE__, mk::kQcDeviceWave, keyText(id));
      fault = true;
    } else if (const int32_t family = entryFamily(name); family < 0) {
      report(__LINE__, mk::kQcUnknownDevice, name);
      fault = true;
    } else if (ports > 0 && terminalRowOf(family, terminal) < 0) {
      report(__LINE__, mk::kQcUnknownTerminal, terminal, name);
      fault = true;
    }
  } else if (r.probePort1 >= 0 && r.probePort2 >= 0) {
    std::vector<std::string> path;
    for (const std::string *n : r.pathNames)
      path.push_back(*n);
    fault = vpValidateProbe(path, r.probePort1, r.probePort2) != 0;
  } else if (plain) {
    if (findNode(name) < 0) {
      report(__LINE__, findEntry(name) >= 0 ? mk::kQcNodeIsDevice : mk::kQcUnknownNode, name);
      fault = true;
    }
  } else {
    const bool wave = id == kIdIncident || id == kIdExiting;
    const int32_t limit = wave ? count(CountItem::circuitPortCount) : count(CountItem::portCount);
    if (r.port1 < 1 || r.port1 > limit) {
      report(__LINE__, mk::kQcQuantityPort, r.port1);
      fault = true;
    }
  }
  for (size_t i = 0; i < specCount(r); ++i)
    if (harmonicLine(*specAt(r, i)) < 0) {
      report(__LINE__, mk::kQcNoLine, harmonicSpecLabel(*specAt(r, i)));
      fault = true;
    }
  if (r.runVars.empty()) {
    report(__LINE__, mk::kQcNoAxis);
    fault = true;
  } else if (valueCheck(r.runVars, kCheckQuantity, 0) != 0) {
    fault = true;
  }
  return ready(fault);
}

int32_t checkRunVarQuery(QueryRecord &r) {
  ExtractionState &s = extractionState();
  s.prepareFailed = false;
  if (loadResultsWhenNeeded() != 0) {
    s.prepareFailed = true;
    return 1;
  }
  if (r.runVars.empty()) {
    report(__LINE__, mk::kQcNoRunVar);
    s.prepareFailed = true;
    return -1;
  }
  const DmRunVar &axis = r.runVars.front();
  if (axis.type == kAxisCharacteristic) {
    warnIgnored(axis);
    return ready(charAxisPosition(axis) < 0);
  }
  if (r.expectedAxisKind >= 0) {
    if (axis.type != r.expectedAxisKind) {
      report(__LINE__, mk::kQcRunVarKind);
      s.prepareFailed = true;
      return -1;
    }
    if (axis.index != r.expectedAxisNumber)
      warn(__LINE__, mk::kQcRunVarNumber);
  }
  return ready(valueCheck(r.runVars, kCheckRunVar, 0) != 0);
}

} // namespace qjeng::dm
