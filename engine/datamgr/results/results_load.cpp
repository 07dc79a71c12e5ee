// loadResults: the named results file read once into the extraction's working tables, with the
// user-model name lists handed to the device tables while it reads and the display file's tables
// marked on their entries. Every index the file gives is checked against the table it indexes: a
// file that points outside them is unreadable, never read past.
#include "engine/datamgr/results/results_load.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/results/results_format.h"
#include "engine/datamgr/devtables/device_tables.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/results_access.h"
#include "engine/datamgr/results/results_reader.h"
#include "engine/datamgr/results/run_labels.h"

namespace qjeng::dm {

namespace {

constexpr std::string_view kModule = "qjdata";
// The tables grow by this many points or values at a time.
constexpr int32_t kGrowth = 50;
// Two swept values count as one when they differ by at most this part of their size.
constexpr double kSameValue = 1e-5;

WorkTables g_work;

template <class V> V &cell(const MatrixPtr &m, int32_t i, int32_t j) {
  return *static_cast<V *>(matrixAt(m.get(), i, j));
}
template <class V> V &cell(const MatrixPtr &m, int32_t i) { return *static_cast<V *>(matrixAt(m.get(), i)); }

// The name of a waveform quantity as an entry names itself: up to its first blank (and its first
// "&" in results that mark names so); empty beyond the names.
std::string ownNameAt(int32_t position) {
  const ResultsTables &t = resultsTables();
  if (position < 0 || static_cast<size_t>(position) >= t.waveNames.size())
    return {};
  std::string name = t.waveNames[static_cast<size_t>(position)];
  name = name.substr(0, name.find(' '));
  if (t.count(CountItem::oscFlag) != 0)
    name = name.substr(0, name.find('&'));
  return name;
}
std::string waveNameAt(int32_t position) {
  const ResultsTables &t = resultsTables();
  if (position < 0 || static_cast<size_t>(position) >= t.waveNames.size())
    return {};
  return t.waveNames[static_cast<size_t>(position)];
}

// Element i of an integer table of `count` valid entries; false when i lies outside.
bool intAt(const MatrixPtr &m, int32_t count, int32_t i, int32_t &value) {
  if (!m || i < 0 || i >= count || i >= matrixExtent(m.get(), 0))
    return false;
  value = cell<int32_t>(m, i);
  return true;
}

// The user-model name lists of the results, handed to the device tables while a load runs.
void takeNameLists(int32_t, int32_t family, int32_t count, const std::vector<std::string> &first,
                   const std::vector<std::string> &second) {
  if (!nameStoreActive())
    return;
  if (addUserModelNames(first, second, family, count) == 0)
    addUserModelRows(count, family, first, second);
}

int32_t report8032007(int32_t line, int32_t status) {
  DmReport(kModule, line, common::kSevError, common::msgkey::kXtUnreadable, resultsPath("out"), status);
  return status;
}

// Stores the point: a new row of the point and swept-value tables, and each swept value among
// its variable's distinct values. A stability sweep may turn back at a fold and step its variable
// off any grid, so its values are kept one per point, in the order of the points: the values a
// trace runs over and the point index its results are stored at then agree.
int32_t storePoint(int32_t n, int32_t variables, bool keepDistinct) {
  WorkTables &w = g_work;
  const ResultsTables &t = resultsTables();
  if ((n + 1) % kGrowth == 0) {
    const int32_t rows = n + 1 + kGrowth;
    if (matrixResizeKeepIndices(w.points.get(), rows) != 0 ||
        matrixResizeKeepIndices(w.sweptValues.get(), rows, std::max(variables, 1)) != 0)
      return -1;
  }
  cell<int32_t>(w.points, n) = t.pointNumber;
  for (int32_t v = 0; v < variables; ++v) {
    const double value = *static_cast<const double *>(matrixAt(t.sweptValues.get(), v));
    cell<double>(w.sweptValues, n, v) = value;
    auto &count = w.distinctCounts[static_cast<size_t>(v)];
    const MatrixPtr &d = w.distinct[static_cast<size_t>(v)];
    bool known = false;
    for (int32_t k = 0; k < count && !known && keepDistinct; ++k)
      known = std::abs(value - cell<double>(d, k)) <= kSameValue * std::abs(value);
    if (known)
      continue;
    if ((count + 2) % kGrowth == 0 && matrixResizeKeepIndices(d.get(), count + 2 + kGrowth) != 0)
      return -1;
    cell<double>(d, count) = value;
    ++count;
  }
  return 0;
}

// The distinct values of each variable in the order of its sweep: descending when the first value
// is the larger of the first two.
void sortDistinct(const MatrixPtr &d, int32_t count) {
  if (count < 2)
    return;
  auto *v = reinterpret_cast<double *>(d->data.data());
  if (v[0] > v[1])
    std::sort(v, v + count, std::greater<>());
  else
    std::sort(v, v + count);
}

// The entries of the devices and of the port entries, and the nodes; kResultsUnreadable when an
// index of the file leads outside the tables it indexes.
int32_t buildEntries() {
  WorkTables &w = g_work;
  const ResultsTables &t = resultsTables();
  const DeviceTables &dt = deviceTables();
  w.entries.clear();
  w.nodes.clear();
  const int32_t devices = t.count(CountItem::deviceCount);
  int32_t s = 0, g = 0; // next entry of the state table and of table 4
  for (int32_t j = 0; j < devices; ++j) {
    ResultEntry e;
    e.type = resDeviceWord(j);
    if (e.type < 0 || e.type >= kFamilySlots)
      return kResultsUnreadable;
    const auto family = static_cast<size_t>(e.type);
    e.stateCount = e.type >= kFirstUserFamily ? t.deviceNameCounts[family] : dt.portCounts[family];
    e.nameCount = dt.annotationCounts[family];
    if (e.type >= kFirstUserFamily && e.nameCount == 0)
      e.nameCount = e.stateCount;
    if (e.stateCount < 0 || e.stateCount > kEntryIndices || e.nameCount < 0 || e.nameCount > kEntryIndices)
      return kResultsUnreadable;
    e.ownName = ownNameAt(g);
    for (int32_t k = 0; k < e.stateCount; ++k)
      if (!intAt(t.currentStates, t.currentStateCount, s++, e.stateIndices[static_cast<size_t>(k)]))
        return kResultsUnreadable;
    for (int32_t k = 0; k < e.nameCount; ++k) {
      int32_t &index = e.nameIndices[static_cast<size_t>(k)];
      if (!intAt(t.voltageStates, t.voltageStateCount, g++, index))
        return kResultsUnreadable;
      e.names[static_cast<size_t>(k)] = waveNameAt(index - 1);
    }
    w.entries.push_back(std::move(e));
  }
  // Port entries: runs of tables 21 b (states) and 21 a (names) between consecutive entries. Both
  // tables hold state numbers from 1, as table 4 does, so a name is the one at its number - 1, as
  // for the devices. Each takes its own name from the position after the devices' names.
  const int32_t portEntries = t.count(CountItem::udmInstanceCount);
  const int32_t runTable = portEntries + 1;
  for (int32_t j = 0; j < portEntries; ++j) {
    ResultEntry e;
    for (auto [table, count, indices, names] :
         {std::tuple{&t.udmTables[1], &e.stateCount, &e.stateIndices, false},
          std::tuple{&t.udmTables[0], &e.nameCount, &e.nameIndices, true}}) {
      int32_t from = 0, to = 0;
      if (!intAt(*table, runTable, j, from) || !intAt(*table, runTable, j + 1, to))
        return kResultsUnreadable;
      *count = to - from;
      if (*count < 0 || *count > kEntryIndices)
        return kResultsUnreadable;
      for (int32_t k = 0; k < *count; ++k) {
        (*indices)[static_cast<size_t>(k)] = from + k;
        if (names)
          e.names[static_cast<size_t>(k)] = waveNameAt(from + k - 1);
      }
    }
    e.ownName = ownNameAt(g);
    w.entries.push_back(std::move(e));
  }
  const int32_t origPorts = t.count(CountItem::circuitPortCount);
  const int32_t kinds = t.count(CountItem::portCount);
  for (int32_t i = 0; i < t.count(CountItem::elementSourceCount); ++i) {
    NodeEntry n;
    if (origPorts < 0 || !intAt(t.kindTables[1], kinds, origPorts + i, n.kind))
      return kResultsUnreadable;
    n.wavePosition = origPorts + i + 1;
    n.name = ownNameAt(g + origPorts + i);
    w.nodes.push_back(std::move(n));
  }
  return 0;
}

// The display pass: an entry whose table in the display file has rows is marked. A missing or
// unreadable display file marks nothing.
void markDisplayEntries() {
  if (displayOpen() == 0) {
    const int32_t n = skipDisplayNames();
    DisplayTable table;
    const auto entries = static_cast<int32_t>(g_work.entries.size());
    for (int32_t i = 0; i < std::min(n, entries); ++i) {
      if (readDisplayTable(table) != 0)
        break;
      if (table.rows >= 1)
        g_work.entries[static_cast<size_t>(i)].displayFlag = 1;
    }
    resetDisplayTable(table);
  }
  displayClose();
}

// Reading and storing the points; the results file is open.
int32_t readPoints() {
  WorkTables &w = g_work;
  const ResultsTables &t = resultsTables();
  const int32_t variables = t.count(CountItem::sweepCount);
  const bool keepDistinct = t.count(CountItem::stabilityFlag) == 0;
  w.points = matrixNew(kMatInt, kGrowth);
  w.sweptValues = matrixNew(kMatDouble, kGrowth, std::max(variables, 1));
  w.distinct.clear();
  w.distinctCounts.assign(static_cast<size_t>(std::max(variables, 0)), 0);
  for (int32_t v = 0; v < variables; ++v)
    w.distinct.push_back(matrixNew(kMatDouble, kGrowth));
  if (!w.points || !w.sweptValues || std::ranges::any_of(w.distinct, [](const MatrixPtr &m) { return !m; }))
    return -1;
  int32_t n = 0, status = 0;
  while ((status = readResultsPoint()) == 0) {
    const bool repeated = n > 0 && variables == 0 && t.pointNumber == cell<int32_t>(w.points, n - 1);
    if (repeated)
      continue;
    if (storePoint(n, variables, keepDistinct) != 0)
      return -1;
    ++n;
  }
  w.pointCount = n;
  return status == kResultsEnd ? 0 : status;
}

} // namespace

WorkTables &workTables() { return g_work; }

double sweptValueAt(int32_t p, int32_t v) {
  const WorkTables &w = g_work;
  if (!w.sweptValues || p < 0 || p >= w.pointCount || v < 0 || v >= static_cast<int32_t>(w.distinct.size()))
    return 0.0;
  return cell<double>(w.sweptValues, p, v);
}

double distinctValueAt(int32_t v, int32_t k) {
  const WorkTables &w = g_work;
  if (v < 0 || static_cast<size_t>(v) >= w.distinct.size() || k < 0 ||
      k >= w.distinctCounts[static_cast<size_t>(v)])
    return 0.0;
  return cell<double>(w.distinct[static_cast<size_t>(v)], k);
}

int32_t sweptAxisClass(int32_t v) {
  constexpr int32_t kClassLogAxis = 1;
  return resSweepVarWord(kSweepWordLogStep, v) == 1 ? kClassLogAxis : 0;
}

int32_t loadResults() {
  ExtractionState &s = extractionState();
  WorkTables &w = g_work;
  s.loadFailed = false;
  setNameListSink(takeNameLists);
  if (const int32_t status = deviceTablesInit(); status != 0)
    return status;
  setNameStoreActive(true);
  bool open = false;
  // Every failure from here on marks the load failed, closes the file and ends the name store.
  const auto fail = [&](int32_t status) {
    s.loadFailed = true;
    if (open)
      resultsClose();
    setNameStoreActive(false);
    return status;
  };
  if (resultsPath("out").empty()) {
    DmReport(kModule, __LINE__, common::kSevError, common::msgkey::kXtNoBase);
    return fail(-1);
  }
  if (const int32_t status = resultsOpen(); status != 0)
    return fail(report8032007(__LINE__, status));
  open = true;
  if (const int32_t status = readResultsHead(); status != 0)
    return fail(report8032007(__LINE__, status));
  if (const int32_t status = allocDescTables(); status != 0) {
    DmReport(kModule, __LINE__, common::kSevError, common::msgkey::kDmNoMemory);
    return fail(status);
  }
  if (const int32_t status = readDescription(); status != 0)
    return fail(report8032007(__LINE__, status));
  if (const int32_t status = allocPointTables(); status != 0) {
    DmReport(kModule, __LINE__, common::kSevError, common::msgkey::kDmNoMemory);
    return fail(status);
  }
  if (const int32_t status = readPoints(); status != 0) {
    w.sweptValues.reset();
    return fail(report8032007(__LINE__, status));
  }
  open = false;
  if (const int32_t status = resultsClose(); status != 0)
    return fail(status);
  if (w.pointCount == 0) {
    DmReport(kModule, __LINE__, common::kSevError, common::msgkey::kXtNoPoint);
    return fail(-1);
  }
  const ResultsTables &t = resultsTables();
  const int32_t variables = t.count(CountItem::sweepCount);
  const bool keepDistinct = t.count(CountItem::stabilityFlag) == 0;
  if (matrixResizeKeepIndices(w.points.get(), w.pointCount) != 0 ||
      matrixResizeKeepIndices(w.sweptValues.get(), w.pointCount, std::max(variables, 1)) != 0)
    return fail(-1);
  w.runVars.clear();
  for (int32_t v = 0; v < variables; ++v) {
    const auto count = w.distinctCounts[static_cast<size_t>(v)];
    const MatrixPtr &d = w.distinct[static_cast<size_t>(v)];
    if (matrixResizeKeepIndices(d.get(), std::max(count, 1)) != 0)
      return fail(-1);
    if (keepDistinct)
      sortDistinct(d, count);
    w.runVars.push_back({runVarLabel(v), v, resSweepVarWord(kSweepWordDimension, v), count});
  }
  if (const int32_t status = buildEntries(); status != 0)
    return fail(report8032007(__LINE__, status));
  s.loaded = true;
  s.loadedBefore = true;
  markDisplayEntries();
  setNameStoreActive(false);
  return 0;
}

int32_t loadResultsWhenNeeded() {
  const ExtractionState &s = extractionState();
  return s.loaded && !s.loadFailed ? 0 : loadResults();
}

} // namespace qjeng::dm
