// The result of a query and its axes: prepareResult, the selection of a point, its place on the
// axes, the storing of its values, the x values of spectrum and time axes, the values of running
// variables and the device characteristics of the display file.
#include "engine/datamgr/results/query_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/instrument_data.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/datamgr/catalog/response_catalog.h"
#include "engine/datamgr/devtables/device_tables.h"
#include "engine/datamgr/dm_report.h"
#include "engine/datamgr/instrument/vna_link.h"
#include "engine/datamgr/results/extract_api.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/query_checks.h"
#include "engine/datamgr/results/results_access.h"
#include "engine/datamgr/results/results_load.h"

namespace qjeng::dm {

namespace {

namespace mk = common::msgkey;
constexpr std::string_view kModule = "qjdata";
// Relative tolerance for matching swept values, scaled by one of the two values compared, so zero
// matches only an exact zero.
constexpr double kSameValue = 1e-5;
// Time axes: samples per period, and the fewest samples.
constexpr int32_t kSamplesPerPeriod = 32, kFewestSamples = 128, kDefaultPeriods = 2;
constexpr int32_t kDigmodConstellation = 2;
constexpr int32_t kDigmodEye = 3;
constexpr int32_t kToneVersion = 1; // version word of a tone shown as a deviation

template <common::MessageArgValue... A> void report(int32_t line, int32_t key, const A &...args) {
  DmReport(kModule, line, common::kSevError, key, args...);
}

const ResultsTables &T() { return resultsTables(); }
int32_t count(CountItem item) { return T().count(item); }

bool isTone(int32_t type) { return type == kRvFreq || type == kRvFreqDeviation; }
bool isSource(int32_t type) { return type == kRvPower || type == kRvVoltage || type == kRvCurrent; }
bool isSwept(int32_t type) { return isTone(type) || isSource(type); }

std::string_view unitText(int32_t unit) {
  // Any unit outside the table, negative ones included, gives an empty text instead of an index
  // past its end.
  return unit >= 0 && unit < kUnitNone ? kUnitKindTable[static_cast<size_t>(unit)].text : std::string_view();
}

// The spectral lines of the current point: 0 .. point word (bounded by the lines).
int32_t pointLines() { return std::clamp(T().pointWord, 0, count(CountItem::lineCount)); }

// The frequency of the fundamental of tone 1 (1.0 when it is 0).
double fundamental() {
  const int32_t line = resLineOfHarmonics(1, 0, 0);
  const double f = line > 0 ? resLineFrequency(line) : 0.0;
  // fillAxisValues divides by this frequency, so a missing line or a zero frequency must not come
  // through as 0.
  return f == 0.0 ? 1.0 : f;
}

// Samples of a time axis over periods.
int32_t timeSamples(int32_t periods) {
  // A period count below 1 is taken as 2. Two periods give 64 samples, raised to the minimum of
  // 128, while five periods give 160.
  const int32_t n = kSamplesPerPeriod * (periods < 1 ? kDefaultPeriods : periods);
  return n <= kFewestSamples ? kFewestSamples : n;
}
int32_t periodsOf(const DmRunVar &axis) {
  // A time axis carries its number of periods in the index field; an absent or non-positive index
  // means the default of 2.
  return axis.index < 1 || axis.index == kIndexAbsent ? kDefaultPeriods : axis.index;
}

// The axis kind a running variable is named by: a tone shown as a deviation when its version
// word says so.
int32_t shownKind(const DmRunVar &axis) {
  if (isTone(axis.type) && resVersionWord(axis.index) == kToneVersion)
    return kRvFreqDeviation;
  return axis.type == kRvFreqDeviation ? kRvFreq : axis.type;
}

void axisNameUnit(const DmRunVar &axis, std::string &name, std::string &unit) {
  // An axis kind without a table row leaves both name and unit empty.
  const SweepKindRow *row = findSweepKind(shownKind(axis));
  name = row != nullptr ? std::string(row->name) : std::string();
  unit = row != nullptr ? std::string(unitText(row->unit)) : std::string();
  // The unit of a source depends on the quantity that is swept, so it replaces the unit of the
  // table row. When no swept variable belongs to the axis, the unit of the row stays.
  if (isSource(axis.type))
    if (const int32_t v = axisVariable(axis); v >= 0)
      unit = std::string(sourceAxisUnit(resSweepVarWord(kSweepWordQuantity, v)));
}

// The frequency of the single-frequency axis of a record.
double singleFrequency(const QueryRecord &r) {
  // A harmonic specification on the record decides alone: if it names no spectral line the answer
  // is 0.0, and the fundamental is not tried instead.
  if (r.indexTriples != nullptr && !r.indexTriples->empty()) {
    const int32_t line = harmonicLine(r.indexTriples->front());
    return line >= 0 ? resLineFrequency(line) : 0.0;
  }
  if (const int32_t line = resLineOfHarmonics(1, 0, 0); line > 0)
    return resLineFrequency(line);
  return resLineFrequency(1);
}

// The selected values of a swept axis, in the order of its variable's distinct values.
std::vector<double> selectedValues(const DmRunVar &axis, int32_t v) {
  // The order in which the query listed its values is dropped, because the axis has to run the
  // same way as the sweep. Duplicates are kept.
  std::vector<double> out;
  for (const RunVarValue &s : axis.values)
    out.push_back(s.value);
  // The direction is read from the first two distinct values: 10, 5, 0 in the sweep makes the
  // selection descend too. The test on v comes first because instrument axes pass -1, which must
  // not index distinctCounts.
  const bool descending = v >= 0 && workTables().distinctCounts[static_cast<size_t>(v)] > 1 &&
                          distinctValueAt(v, 0) > distinctValueAt(v, 1);
  if (descending || axis.type == kRvIter)
    std::sort(out.begin(), out.end(), std::greater<>());
  else
    std::sort(out.begin(), out.end());
  return out;
}

std::vector<double> instrumentFrequencies() {
  // The instrument is read only while its buffer is empty, so later axes reuse the same
  // frequencies. A failed read shows up as an empty list, which axisValuesOf reports.
  if (vnaBuffers().freqs.empty())
    ReadVNAData();
  const std::vector<float> &f = vnaBuffers().freqs;
  return {f.begin(), f.end()};
}

// The values of axis i of a record (empty for values made per point) and their count; -1 after a
// report.
int32_t axisValuesOf(const QueryRecord &r, size_t i, int32_t digmod, std::vector<double> &values) {
  // The returned count sizes the table and can differ from the size of values: spectrum and time
  // axes return a count with an empty list, since fillAxisValues computes their x values later.
  const DmRunVar &axis = r.runVars[i];
  const bool instrument = extractionState().instrumentMode;
  values.clear();
  if (axis.type == kRvSpectrum) {
    // A modulated spectrum has an odd number of bins around a centre: a vectorLength2 of 1024
    // gives 511 bins, and fillAxisValues puts zero at bin 255.
    if (i == 0 && digmod != 0)
      return std::max(count(CountItem::vectorLength2) / 2 - 1, 0);
    return pointLines() + 1;
  }
  if (axis.type == kRvTime) {
    if (i == 0 && digmod != 0)
      return std::max(count(CountItem::vectorLength), 0);
    return timeSamples(periodsOf(axis));
  }
  if (instrument && (axis.type == kRvFreq || axis.type == kRvIter)) {
    values = instrumentFrequencies();
    if (values.empty()) {
      report(__LINE__, mk::kDmText,
             std::string("Extract VNA frequency Data failure, check if VNA is enabled."));
      return -1;
    }
    // Selected values replace the instrument's list completely; the list has been read by then, so
    // a dead instrument is reported even when the query names its own frequencies.
    if (!axis.values.empty())
      values = selectedValues(axis, -1);
    return static_cast<int32_t>(values.size());
  }
  if (axis.type == kRvIter) {
    // Outside instrument mode this axis ends up with exactly one value, the single frequency,
    // whether or not the query selected values.
    values = axis.values.empty() ? std::vector<double>{singleFrequency(r)} : std::vector<double>{};
    if (values.empty())
      values.push_back(singleFrequency(r));
    return 1;
  }
  if (!isSwept(axis.type)) {
    report(__LINE__, mk::kQcAxisKind);
    return -1;
  }
  // A tone or source axis is only usable when some sweep variable drives it; otherwise there are
  // no values to build it from.
  const int32_t v = axisVariable(axis);
  if (v < 0) {
    report(__LINE__, mk::kQcAxisKind);
    return -1;
  }
  // A selection makes the axis as long as the number of selected values, which need not be the
  // length of the sweep. Without one, the distinct values are taken in sweep order.
  if (!axis.values.empty()) {
    values = selectedValues(axis, v);
  } else {
    const int32_t n = workTables().distinctCounts[static_cast<size_t>(v)];
    for (int32_t k = 0; k < n; ++k)
      values.push_back(distinctValueAt(v, k));
  }
  return static_cast<int32_t>(values.size());
}

bool perPoint(int32_t type) { return type == kRvSpectrum || type == kRvTime; }

MatrixPtr axisTable(const std::vector<double> &values) {
  // At least one element is requested, so an axis without values still gets a table. A null result
  // is passed on for the caller to handle.
  MatrixPtr m = matrixNew(kMatDouble, std::max<int32_t>(static_cast<int32_t>(values.size()), 1));
  if (m && !values.empty())
    std::memcpy(m->data.data(), values.data(), values.size() * sizeof(double));
  return m;
}

template <class V> V &cell(Matrix *m, int32_t i) { return *static_cast<V *>(matrixAt(m, i)); }

// Whether the value of variable v at the current point lies among the values.
bool valueIn(int32_t v, std::span<const RunVarValue> values) {
  // The tolerance scales with the current sweep value, not with the selected one.
  const double x = currentSweptValue(v);
  for (const RunVarValue &s : values)
    if (std::abs(x - s.value) <= kSameValue * std::abs(x))
      return true;
  return false;
}

// The tolerance follows the first argument: with a at 2.4e9, values up to 2.4e4 apart count as
// equal.
bool sameValue(double a, double b) { return std::abs(a - b) <= kSameValue * std::abs(a); }

} // namespace

// Links an axis of a query to the sweep variable that drives it, and answers -1 when there is
// none. A tone matches on its index alone. For a source the target word is a pair number, whose
// words must give both the axis index and the spectral line of its first harmonic specification; a
// source axis without harmonics therefore never matches.
int32_t axisVariable(const DmRunVar &axis) {
  for (int32_t v = 0; v < count(CountItem::sweepCount); ++v) {
    const int32_t swept = resSweepVarWord(kSweepWordSwept, v);
    const int32_t target = resSweepVarWord(kSweepWordTarget, v);
    if (isTone(axis.type) && swept == kToneEntry && target == axis.index)
      return v;
    if (isSource(axis.type) && swept == kSourceEntry && !axis.harmonics.empty() &&
        resPairWord(1, target) == axis.index &&
        resPairWord(2, target) == harmonicLine(axis.harmonics.front()))
      return v;
  }
  return -1;
}

double currentSweptValue(int32_t v) {
  const MatrixPtr &m = T().sweptValues;
  // A negative variable, a missing table or a position outside it reads as 0.0, so callers that
  // must tell "no variable" from a true zero have to test v first.
  const void *p = m && v >= 0 ? matrixAt(m.get(), v) : nullptr;
  return p != nullptr ? *static_cast<const double *>(p) : 0.0;
}

// Builds an empty result of the right shape that the storing functions fill point by point. It
// answers 0 when ready, 1 for a kind of query it does not handle and -1 after a report. The new
// result stays in a local owner until the end, so a reported failure leaves the record's earlier
// result attached.
int32_t prepareResult(QueryOutput &node) {
  QueryRecord &r = *node.record;
  // Characteristics need no preparation: extractCharacteristic and extractRunVarCharacteristic
  // build and attach their whole result themselves.
  const bool characteristic = !r.runVars.empty() && r.runVars.front().type == kAxisCharacteristic;
  if (characteristic)
    return 0;
  if (node.kind != kQueryResponse && node.kind != kQueryQuantity && node.kind != kQueryRunVar)
    return 1;
  if (r.runVars.empty()) {
    report(__LINE__, mk::kQcNoAxis);
    return -1;
  }
  const bool instrument = extractionState().instrumentMode;
  if (instrument) {
    const int32_t first = r.runVars.front().type;
    if (first != kRvFreq && first != kRvIter) {
      report(__LINE__, mk::kDmText,
             std::string("For VNA data response, first sweep must be frequency sweep."));
      return -1;
    }
    // Instrument data has only the frequency axis, so further axes are removed from the record
    // itself and not just ignored here.
    r.runVars.resize(1);
  }
  auto result = std::make_unique<DmQueryResult>();
  DmQueryResult &q = *result;
  const int32_t digmod = node.kind == kQueryResponse ? digmodKind(r.id) : 0;
  if (node.kind == kQueryRunVar) {
    std::string name, unit;
    axisNameUnit(r.runVars.front(), name, unit);
    q.description = name;
    q.unit = unit;
  } else {
    q.description = std::string(catalogDescription(r.id));
    q.unit = std::string(catalogUnitText(r.id));
  }
  const size_t axes = r.runVars.size();
  q.axisCount = static_cast<int32_t>(axes);
  std::vector<int32_t> extents;
  for (size_t i = 0; i < axes; ++i) {
    std::vector<double> values;
    const int32_t n = axisValuesOf(r, i, digmod, values);
    if (n < 0)
      return -1;
    q.axisSpecs.push_back(r.runVars[i].type);
    q.axisValues.push_back(std::move(values));
    // An extent of 0 would leave the table without elements, so an empty axis still counts as one
    // position.
    extents.push_back(std::max(n, 1));
  }
  const int32_t first = r.runVars.front().type;
  // Line frequencies and periods move with a swept tone or with an oscillator, so the x values
  // then differ for each position on the second axis and need a column of their own.
  const bool twoDimX =
      perPoint(first) && axes > 1 && (isTone(r.runVars[1].type) || count(CountItem::oscFlag) != 0);
  q.xValues = twoDimX ? matrixNew(kMatDouble, extents[0], extents[1]) : matrixNew(kMatDouble, extents[0]);
  // The x values of a swept axis are known already and are copied now. Setting xFilled keeps
  // fillAxisValues from touching them; spectrum and time axes wait for the data of a point.
  if (!perPoint(first) && !twoDimX) {
    std::memcpy(q.xValues->data.data(), q.axisValues[0].data(),
                std::min(q.axisValues[0].size() * sizeof(double), q.xValues->data.size()));
    q.xFilled = 1;
  }
  axisNameUnit(r.runVars.front(), q.xName, q.xUnit);
  if (digmod == kDigmodConstellation) {
    q.xName = "I Channel";
    q.xUnit = "V";
  }
  if (axes > 1) {
    q.yValues = axisTable(q.axisValues[1]);
    axisNameUnit(r.runVars[1], q.yName, q.yUnit);
  }
  if (axes > 2) {
    q.zValues = axisTable(q.axisValues[2]);
    axisNameUnit(r.runVars[2], q.zName, q.zUnit);
  }
  if (node.kind == kQueryRunVar) {
    q.values = twoDimX ? matrixNew(kMatDouble, extents[0], extents[1]) : matrixNew(kMatDouble, extents[0]);
  } else {
    // A waveform over time is real whatever form the catalogue gives the response.
    // storeResultValue later refuses values of another form.
    const int32_t form = first == kRvTime ? kFormReal : catalogForm(r.id);
    q.values = matrixCreate(form, extents);
  }
  if (!q.values || !q.xValues || (axes > 1 && !q.yValues) || (axes > 2 && !q.zValues)) {
    report(__LINE__, mk::kDmNoMemory);
    return -1;
  }
  // Positions that no point ever fills keep this mark and can be told from a stored zero.
  matrixFill(q.values.get(), kNoValue);
  // The record owns its result through a plain pointer, so the old one has to be freed before
  // ownership of the new one is handed over.
  if (r.result != nullptr)
    freeQueryResult(r.result);
  r.result = result.release();
  return 0;
}

// Decides whether the current point contributes to a query. Each sweep dimension has to agree: a
// dimension named by an axis must be at a selected value, and one that no axis names is held at
// its first value. In a sweep of 5 by 3 points with only dimension 1 on an axis, 5 of the 15
// points are taken.
bool pointSelected(const std::vector<DmRunVar> &axes) {
  const WorkTables &w = workTables();
  const int32_t variables = count(CountItem::sweepCount);
  // Without sweep variables only the last point of the work list counts.
  if (variables == 0)
    return w.pointCount > 0 &&
           T().pointNumber == *static_cast<const int32_t *>(matrixAt(w.points.get(), w.pointCount - 1));
  const int32_t dimensions = count(CountItem::sweepLoopCount);
  for (int32_t d = 1; d <= dimensions; ++d) {
    const DmRunVar *named = nullptr;
    int32_t namedVar = -1;
    for (const DmRunVar &a : axes)
      if (const int32_t v = axisVariable(a); v >= 0 && resSweepVarWord(kSweepWordDimension, v) == d) {
        named = &a;
        namedVar = v;
        break;
      }
    if (named != nullptr) {
      // An axis without selected values accepts the whole sweep of its dimension.
      if (!named->values.empty() && !valueIn(namedVar, named->values))
        return false;
      continue;
    }
    // One variable of the dimension at its first value is enough. A dimension to which no variable
    // belongs rejects the point.
    bool first = false;
    for (int32_t v = 0; v < variables && !first; ++v)
      first = resSweepVarWord(kSweepWordDimension, v) == d &&
              sameValue(currentSweptValue(v), distinctValueAt(v, 0));
    if (!first)
      return false;
  }
  return true;
}

// Finds the current point's place on an axis by comparing values with a tolerance, taking the
// first match, and answers -1 when there is none. The position must fit the order that
// axisValuesOf gave the axis.
int32_t findAxisIndex(const DmRunVar &axis, const std::vector<double> &values) {
  const bool instrument = extractionState().instrumentMode;
  if (axis.type == kRvIter)
    return 0;
  double x = 0.0;
  if (instrument && (isTone(axis.type) || axis.type == kRvIter)) {
    x = instrumentPointFrequency();
  } else {
    const int32_t v = axisVariable(axis);
    if (v < 0)
      return -1;
    x = currentSweptValue(v);
    // With no stored values the position is looked up among the variable's distinct values, the
    // same order the axis would have been built in.
    if (values.empty()) {
      const int32_t n = workTables().distinctCounts[static_cast<size_t>(v)];
      for (int32_t k = 0; k < n; ++k)
        if (sameValue(distinctValueAt(v, k), x))
          return k;
      return -1;
    }
  }
  for (size_t i = 0; i < values.size(); ++i)
    if (sameValue(values[i], x))
      return static_cast<int32_t>(i);
  return -1;
}

// Copies n elements into the result table at the current point's position. With oneRun the values
// cover the whole first axis and start at its position 0; otherwise the position on the first axis
// is looked up too. It answers 0, or 1 when nothing was stored.
int32_t storeResultValue(const QueryRecord &r, int32_t form, int32_t n, bool oneRun,
                         std::span<const double> values) {
  DmQueryResult *q = r.result;
  if (q == nullptr || !q->values)
    return 1;
  Matrix *m = q->values.get();
  // The copy below moves raw bytes, so the form of the values must be exactly that of the table.
  if (form != matrixType(m)) {
    report(__LINE__, mk::kXvFormMismatch);
    return 1;
  }
  if (oneRun && n != matrixExtent(m, 0)) {
    report(__LINE__, mk::kXvCountMismatch, n, matrixExtent(m, 0));
    return 1;
  }
  const int32_t rank = matrixRank(m);
  std::vector<int32_t> at(static_cast<size_t>(rank), 0);
  for (int32_t d = 0; d < rank; ++d) {
    // The first axis has two special cases, a full run and an unselected stability sweep, which is
    // addressed by point number. The other positions come from findAxisIndex, and a table
    // dimension without an axis is refused through -1.
    const auto i = static_cast<size_t>(d);
    if (d == 0 && oneRun)
      at[i] = 0;
    else if (d == 0 && count(CountItem::stabilityFlag) != 0 && !r.runVars.empty() &&
             r.runVars[0].values.empty())
      at[i] = extractionState().currentPoint; // a stability sweep's axis holds every point's value
    else if (i < r.runVars.size())
      at[i] = findAxisIndex(r.runVars[i], q->axisValues[i]);
    else
      at[i] = -1;
    if (at[i] < 0 || at[i] >= matrixExtent(m, d)) {
      report(__LINE__, mk::kXvNotOnAxis);
      return 1;
    }
  }
  // The run of n elements must lie within the table.
  size_t flat = 0, stride = 1, total = 1;
  // The first axis runs fastest: in a table of 5 by 3, position (2, 1) becomes 2 + 1 * 5 = 7, and
  // stride ends as the 15 elements of the whole table.
  for (int32_t d = 0; d < rank; ++d) {
    flat += static_cast<size_t>(at[static_cast<size_t>(d)]) * stride;
    stride *= static_cast<size_t>(matrixExtent(m, d));
  }
  total = stride;
  // Doubles per element: 1 for a real form, 2 for an element made of two doubles. The values
  // arrive as plain doubles, so both their count and the byte offset scale with it.
  const size_t width = matrixElementSize(form) / sizeof(double);
  if (n < 0 || flat + static_cast<size_t>(n) > total || values.size() < static_cast<size_t>(n) * width) {
    report(__LINE__, mk::kXvCountMismatch, n, static_cast<int32_t>(total - flat));
    return 1;
  }
  std::memcpy(m->data.data() + flat * width * sizeof(double), values.data(),
              static_cast<size_t>(n) * width * sizeof(double));
  return 0;
}

// Computes the x values of a spectrum or time axis from the data of the current point. It does
// nothing, and answers 0, for other axes and once the axis is marked filled. The type is the
// modulation kind, with 0 for an ordinary response.
int32_t fillAxisValues(const std::vector<DmRunVar> &axes, DmQueryResult &q, int32_t type) {
  if (axes.empty() || !perPoint(axes.front().type) || q.xFilled != 0 || !q.xValues)
    return 0;
  Matrix *x = q.xValues.get();
  const bool twoDim = matrixRank(x) == 2;
  int32_t row = 0;
  // A two-dimensional x table needs the column of the current point. A constellation over a second
  // axis uses the lookup only to refuse a point that is not on that axis.
  if (twoDim || (type == kDigmodConstellation && axes.size() > 1)) {
    row = findAxisIndex(axes[1], q.axisValues[1]);
    if (row < 0) {
      report(__LINE__, mk::kXvNotOnAxis);
      return 1;
    }
  }
  if (twoDim && row >= matrixExtent(x, 1))
    return 1;
  const int32_t n = matrixExtent(x, 0);
  // Columns of n values follow one another, so column 2 of a table with 128 samples starts at
  // element 256.
  auto *base = reinterpret_cast<double *>(x->data.data()) +
               (twoDim ? static_cast<size_t>(row) * static_cast<size_t>(n) : 0);
  const int32_t c36 = count(CountItem::reservedInt1);
  const int32_t c40 = count(CountItem::vectorLength);
  const double r38 = T().real38;
  if (axes.front().type == kRvSpectrum) {
    if (type == 0) {
      for (int32_t k = 0; k < n; ++k)
        base[k] = resLineFrequency(k);
    } else {
      // Bin m is the centre and gets 0, with bins r38 / c36 apart. For a vectorLength2 of 1024, m
      // is 255 and the 511 bins run from -255 to 255 steps. A zero c36 gives no axis at all
      // instead of a division by zero.
      const int32_t m = count(CountItem::vectorLength2) / 4 - 1;
      for (int32_t k = 0; k < n; ++k)
        base[k] = c36 != 0 ? (k - m) * (r38 / c36) : kNoValue;
    }
  } else if (type == kDigmodConstellation) {
    const MatrixPtr &iChannel = T().sweepVectors[0];
    for (int32_t k = 0; k < n; ++k) {
      const void *p = iChannel ? matrixAt(iChannel.get(), k) : nullptr;
      base[k] = p != nullptr ? *static_cast<const double *>(p) : kNoValue;
    }
  } else if (type != 0) {
    // The step is c36 / (c40 * r38), converted to double before dividing. With c36 = 64, c40 =
    // 1024 and r38 = 1e6 that is 62.5 ns per sample.
    for (int32_t k = 0; k < n; ++k)
      base[k] = c40 != 0 && r38 != 0.0 ? k * static_cast<double>(c36) / (c40 * r38) : kNoValue;
    if (type == kDigmodEye)
      extractionState().eyeSampleCount = axes.front().index * count(CountItem::reservedInt2);
  } else {
    const int32_t periods = periodsOf(axes.front());
    const double f1 = fundamental();
    // The samples cover the periods without repeating the end point: 2 periods of 1 GHz over 128
    // samples give steps of 15.625 ps, and the last sample lies one step before 2 ns.
    for (int32_t k = 0; k < n; ++k)
      base[k] = k * periods / (n * f1);
  }
  if (!twoDim || type == 1 || type == kDigmodEye)
    q.xFilled = type == kDigmodConstellation ? 0 : 1;
  return 0;
}

// Stores the values of a running variable as the result itself, so the query returns its own axis.
// Spectrum, time and characteristic axes are left to other functions and answer 0 here.
int32_t storeRunVarValues(QueryRecord &r) {
  if (r.runVars.empty() || r.result == nullptr)
    return 1;
  const DmRunVar &axis = r.runVars.front();
  if (perPoint(axis.type) || axis.type == kAxisCharacteristic)
    return 0;
  const std::vector<double> &values = r.result->axisValues.front();
  if (axis.type == kRvIter) {
    const double f = resLineFrequency(1);
    return storeResultValue(r, kMatDouble, 1, false, std::span<const double>(&f, 1));
  }
  if (matrixRank(r.result->values.get()) != 1)
    return 0;
  std::vector<double> all = values;
  if (all.empty()) {
    const int32_t v = axisVariable(axis);
    for (int32_t k = 0; v >= 0 && k < workTables().distinctCounts[static_cast<size_t>(v)]; ++k)
      all.push_back(distinctValueAt(v, k));
  }
  // The whole axis is written in one run, so the number of values must equal the table's first
  // extent or storeResultValue refuses it.
  return storeResultValue(r, kMatDouble, static_cast<int32_t>(all.size()), true, all);
}

// --- Device characteristics.

namespace {

// A display-table column: its first value and the step from row to row.
struct Column {
  // Points into a matrix of the display table and owns nothing, so a column must not outlive that
  // table. Null means there is no such column.
  const double *first = nullptr;
  size_t stride = 1;
};
// The column of a characteristic position: group 1 at n (0..3) of the first matrix, group 0 of
// the second; no column when it lies outside the table.
Column columnOf(const DisplayTable &t, int32_t position) {
  // Positions from 1000 up address the first matrix and smaller ones the second: 1002 is column 2
  // of the first, 2 is column 2 of the second.
  const bool controlling = position >= 1000;
  const int32_t c = controlling ? position - 1000 : position;
  const MatrixPtr &m = controlling ? t.first : t.second;
  if (!m || matrixRank(m.get()) != 2 || c < 0 || c >= matrixExtent(m.get(), 0) || t.rows < 1 ||
      matrixExtent(m.get(), 1) < t.rows)
    return {};
  // The column number is the fastest index of the matrix, so neighbouring rows of one column lie a
  // full set of columns apart.
  return {static_cast<const double *>(matrixAt(m.get(), c, 0)),
          static_cast<size_t>(matrixExtent(m.get(), 0))};
}
double at(const DisplayTable &t, const Column &column, int32_t row) {
  // A row outside the table reads as no value, but the column itself is not tested; callers must
  // have refused an empty one.
  return row >= 0 && row < t.rows ? column.first[static_cast<size_t>(row) * column.stride] : kNoValue;
}

// The group-1 position (0..3) of a characteristic axis; -1 after a report.
int32_t axisPosition(const DmRunVar &axis) {
  const int32_t family = entryFamily(axis.deviceName.value_or(""));
  const QuantityRow *row = quantityRowOf(family);
  if (row != nullptr)
    for (size_t k = 0; k < row->groups[kGroupCharacteristicB].size(); ++k) {
      // Quantity code and suffix must both agree, since the code alone does not settle the
      // position. Unused places in the group carry kQtyNone and are passed over.
      const QuantityPair &p = row->groups[kGroupCharacteristicB][k];
      if (p.code != kQtyNone && p.code == axis.quantityId &&
          common::equalNoCase(p.suffix, axis.characteristic.value_or("")))
        return static_cast<int32_t>(k);
    }
  report(__LINE__, mk::kXvCharAxis);
  return -1;
}

// The values of an axis at its position: the points of position 0 run fastest.
std::vector<double> axisPoints(const DisplayTable &t, int32_t position) {
  std::vector<double> out;
  const Column col = columnOf(t, 1000 + position);
  if (col.first == nullptr)
    return out;
  // The column words hold the number of points per axis. With 21 points at position 0 and 5 at
  // position 1, the values of position 1 are found in rows 0, 21, 42, 63 and 84.
  const int32_t w = t.columnWords[static_cast<size_t>(position)];
  const int32_t w1 = t.columnWords[0];
  for (int32_t k = 0; k < w; ++k)
    out.push_back(at(t, col, position == 0 ? k : k * w1));
  return out;
}

// The characteristic result of a column over the record's axes; 0 or -1.
int32_t characteristicResult(QueryRecord &r, const DisplayTable &t, int32_t column, int32_t quantity) {
  const std::string device = r.runVars.front().deviceName.value_or("");
  if (t.rows < 1) {
    report(__LINE__, mk::kXvEmptyTable, device);
    return -1;
  }
  // The row arithmetic below handles one fast and one slow axis, so larger tables and queries are
  // refused.
  if (t.columns > 2 || r.runVars.size() > 2) {
    report(__LINE__, mk::kXvCharAxes);
    return -1;
  }
  std::vector<int32_t> positions;
  for (const DmRunVar &axis : r.runVars) {
    const int32_t k = axisPosition(axis);
    // The position later indexes columnWords and must stay within it.
    if (k < 0 || k >= kDisplayColumns)
      return -1;
    positions.push_back(k);
  }
  const Column col = columnOf(t, column);
  if (col.first == nullptr) {
    report(__LINE__, mk::kXvCharAxis);
    return -1;
  }
  auto q = std::make_unique<DmQueryResult>();
  q->description = std::string(catalogDescription(quantity));
  q->unit = std::string(catalogUnitText(quantity));
  const int32_t w1 = t.columnWords[0];
  std::vector<int32_t> extents;
  for (int32_t k : positions) {
    q->axisSpecs.push_back(kAxisCharacteristic);
    q->axisValues.push_back(axisPoints(t, k));
    extents.push_back(std::max<int32_t>(static_cast<int32_t>(q->axisValues.back().size()), 1));
  }
  q->axisCount = static_cast<int32_t>(positions.size());
  q->values = matrixCreate(kMatDouble, extents);
  if (!q->values) {
    report(__LINE__, mk::kDmNoMemory);
    return -1;
  }
  auto *v = reinterpret_cast<double *>(q->values->data.data());
  if (positions.size() == 1) {
    // A single axis follows the rows used by axisPoints, which leaves the other axis of the table
    // at its first value.
    for (int32_t k = 0; k < extents[0]; ++k)
      v[k] = at(t, col, positions[0] == 0 ? k : k * w1);
  } else {
    const int32_t wa = extents[0], wb = extents[1];
    // The result is stored with the query's first axis fastest, whichever way the table runs. With
    // 21 fast points, row 45 is k = 3, j = 2 when the fast axis comes first, and k = 2, j = 3 when
    // it comes second.
    for (int32_t j = 0; j < wb; ++j)
      for (int32_t k = 0; k < wa; ++k)
        v[static_cast<size_t>(j) * static_cast<size_t>(wa) + static_cast<size_t>(k)] =
            at(t, col, positions[0] == 0 ? w1 * j + k : w1 * k + (w1 * j) / std::max(wb, 1));
  }
  const auto names = [&](size_t i, std::string &name, std::string &unit) {
    const int32_t id = r.runVars[i].quantityId;
    name = std::string(catalogDescription(id));
    unit = std::string(catalogUnitText(id));
  };
  q->xValues = axisTable(q->axisValues[0]);
  names(0, q->xName, q->xUnit);
  q->xFilled = 1;
  if (positions.size() > 1) {
    q->yValues = axisTable(q->axisValues[1]);
    names(1, q->yName, q->yUnit);
  }
  // The earlier result is freed only now that the new one is complete, so a refused query keeps
  // what it had.
  if (r.result != nullptr)
    freeQueryResult(r.result);
  r.result = q.release();
  return 0;
}

} // namespace

int32_t extractCharacteristic(QueryRecord &r, const DisplayTable &t) {
  if (r.runVars.empty())
    return -1;
  // The selected characteristic is already a column position in the form columnOf reads, with 1000
  // added for the first matrix.
  return characteristicResult(r, t, r.selection.characteristic, r.id);
}

int32_t extractRunVarCharacteristic(QueryRecord &r, const DisplayTable &t) {
  if (r.runVars.empty())
    return -1;
  const int32_t k = axisPosition(r.runVars.front());
  if (k < 0)
    return -1;
  // The axis's own column is extracted like any other characteristic, so 1000 is added to reach
  // the first matrix, where the axis values are kept.
  return characteristicResult(r, t, 1000 + k, r.runVars.front().quantityId);
}

} // namespace qjeng::dm
