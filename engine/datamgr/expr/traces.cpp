// The display traces: every curve of a response's value becomes one trace of the host's set, with
// its own copies of the data (the host keeps them after the value is gone), and a y axis chosen
// by the index the host gave or by the curve's unit.
#include "engine/datamgr/expr/traces.h"
#include "common/text/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/datamgr/expr/expr_front.h"
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/tools/tool_services.h"
#include "engine/datamgr/vectors/special_value.h"

namespace qjeng::dm {

namespace {

constexpr int32_t kMaxTraces = QJENG_MAX_TRACES;
// The number of a y axis that no trace has claimed yet; NewAxis replaces it with the axis's own
// index.
constexpr int32_t kAxisUnused = 9999;
// The x axis state that lets BuildTraces set the axis up; SetUpXAxis clears it, so later responses
// leave the axis alone.
constexpr int32_t kAxisFresh = 2;
constexpr int32_t kAutoAxis = 99;

struct UnitWord {
  const char *text;
  int32_t code;
};
// Whole unit texts of the axes.
constexpr UnitWord kAxisUnits[] = {{"Sec", 1},  {"Hz", 2}, {"V", 3},    {"dB", 4},   {"deg", 5},
                                   {"rad", 6},  {"A", 7},  {"ohm", 8},  {"mho", 9},  {"F", 10},
                                   {"H", 11},   {"W", 12}, {"dBw", 13}, {"dBm", 14}, {"dBc/Hz", 15},
                                   {"KEL", 17}, {"oK", 17}}; // "oK": the kelvin of a noise temperature (NT)
// Unit words a trace's unit may contain, in the order they are looked for.
constexpr UnitWord kTraceUnits[] = {{"DBM", 14}, {"DBC/HZ", 15}, {"DBW", 13}, {"HZ", 2}, {"DB", 4},
                                    {"W", 12},   {"V", 3},       {"RAD", 6},  {"A", 7},  {"SEC", 1},
                                    {"MHO", 9},  {"OHM", 8},     {"DEG", 5},  {"F", 10}, {"H", 11},
                                    {"KEL", 17}, {"OK", 17}}; // "oK": the kelvin of a noise temperature (NT)

// Copies at most size - 1 characters and the NUL.
template <size_t N> void CopyText(char (&to)[N], std::string_view from) {
  const size_t n = std::min(from.size(), N - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Asks for at least one element, so a trace without points still requests a block of nonzero size.
double *Doubles(int32_t n) {
  return static_cast<double *>(GetMem(sizeof(double) * static_cast<size_t>(std::max(n, 1))));
}

// Copies no more than n values even when v is longer. When v is shorter, the tail keeps what
// GetMem delivered. A failed allocation gives null, which callers test before using the array.
double *CopyOf(const std::vector<double> &v, int32_t n) {
  double *a = Doubles(n);
  if (a != nullptr)
    std::copy_n(v.begin(), std::min<size_t>(v.size(), static_cast<size_t>(n)), a);
  return a;
}

// The view points into the DmString, so it must not outlive the vector or list that owns the text.
// A missing string and a null text both read as empty.
std::string_view TextOf(const std::optional<DmString> &s) {
  return s && s->Text() != nullptr ? std::string_view(s->Text()) : std::string_view();
}

// The count is a field the host can write, so it is clamped before it serves as an index or loop
// bound: -4 becomes 0, and 1000 becomes the limit.
int32_t CountOf(const TraceSet &set) { return std::clamp(set.traceCount, 0, kMaxTraces); }

// Sets just the fields whose start value is not zero, and the point count. The later null tests on
// the array pointers, in FreeTrace too, count on GetMem handing out zeroed memory.
TraceRecord *NewTrace(int32_t n) {
  auto *t = static_cast<TraceRecord *>(GetMem(sizeof(TraceRecord)));
  if (t == nullptr)
    return nullptr;
  std::fill(std::begin(t->limits), std::end(t->limits), QJENG_NOT_SET);
  t->marker = -1;
  t->n = n;
  return t;
}

// Releases the arrays before the record that points to them. Absent arrays are passed to FreeMem
// as null.
void FreeTrace(TraceRecord *t) {
  if (t == nullptr)
    return;
  for (void *a : {static_cast<void *>(t->scratch), static_cast<void *>(t->x), static_cast<void *>(t->xIm),
                  static_cast<void *>(t->y), static_cast<void *>(t->yIm), static_cast<void *>(t->radius),
                  static_cast<void *>(t->inside), static_cast<void *>(t->startAngle),
                  static_cast<void *>(t->endAngle), t->hostData})
    FreeMem(a);
  // The entries go before the array that lists them. Their number is t->n, so n must still match
  // the length of pointData here.
  if (t->pointData != nullptr) {
    for (int32_t i = 0; i < t->n; ++i)
      FreeMem(t->pointData[i]);
    FreeMem(static_cast<void *>(t->pointData));
  }
  FreeMem(t);
}

void SetUpXAxis(AxisRecord &axis, const DmVector &x) {
  axis.state = 0;
  axis.number = 0;
  axis.logScale = x.quantityClass == 1 ? 1 : 0;
  if (axis.logScale == 1) {
    axis.logOn = 1;
    axis.logOff = 0;
  }
  const std::string_view name = TextOf(x.name);
  // An axis vector without a name is labelled with the text from ExprLeftText instead.
  CopyText(axis.label, name.empty() ? std::string_view(ExprLeftText()) : name);
  if (x.unit && x.unit->Text() != nullptr)
    CopyText(axis.unit, TextOf(x.unit));
  // Reads the unit back from the axis, so when x has no unit the code follows the text already in
  // that field.
  AxisUnitCode(axis, axis.unit);
}

// Claims a free y axis for trace t. The axis takes its unit code from the whole unit text, and the
// trace then takes over the axis's code and number.
void NewAxis(AxisRecord &axis, int32_t number, TraceRecord &t, bool logMark, std::string_view unit) {
  axis.state = 1;
  axis.logScale = logMark ? 1 : 0;
  if (logMark) {
    axis.logOn = 1;
    axis.logOff = 0;
  }
  axis.number = number;
  AxisUnitCode(axis, unit);
  t.unitCode = axis.unitCode;
  t.yAxis = number;
  CopyText(axis.label, std::string_view(ExprDisplayText()).substr(0, 23));
}

// Once responses with different texts share an axis, the first one's label no longer fits, so it
// becomes a neutral one such as "Y 2 ". The comparison stops at 23 characters because NewAxis
// stores no more than that; a longer text would otherwise differ from its own label.
void RelabelIfOther(AxisRecord &axis, int32_t number) {
  if (std::strncmp(ExprDisplayText().c_str(), axis.label, 23) != 0)
    std::snprintf(axis.label, sizeof axis.label, "Y %u ", static_cast<unsigned>(number));
}

// Picks the y axis in this order: the index the host asked for, an axis in use with the same unit
// code, the first unclaimed axis, and at last axis 1 with a message.
void AssignAxis(TraceSet &set, TraceRecord &t, int32_t traceIndex, bool logMark, std::string_view unit) {
  const int32_t code = TraceUnitCode(unit);
  if (traceIndex >= 1 && traceIndex <= 4) {
    AxisRecord *axis = set.axes[traceIndex];
    t.yAxis = traceIndex;
    t.unitCode = code;
    if (axis == nullptr)
      return;
    if (axis->number == kAxisUnused) {
      NewAxis(*axis, traceIndex, t, logMark, unit);
      return;
    }
    // Mixed units leave the axis without a unit code while each trace keeps its own. A trace in V
    // (3) put on a dBm axis (14) sets the axis to 0 and the trace to 3.
    if (axis->unitCode != code)
      axis->unitCode = 0;
    RelabelIfOther(*axis, traceIndex);
    return;
  }
  // Axes in use are searched before a free one is claimed; otherwise curves of one unit would
  // spread over several axes. "dBm" and "DBM" both give 14 and share an axis.
  for (int32_t i = 1; i <= 4; ++i) {
    AxisRecord *axis = set.axes[i];
    if (axis != nullptr && axis->number != kAxisUnused && axis->unitCode == code) {
      t.yAxis = axis->number;
      t.unitCode = code;
      RelabelIfOther(*axis, axis->number);
      return;
    }
  }
  for (int32_t i = 1; i <= 4; ++i) {
    AxisRecord *axis = set.axes[i];
    if (axis != nullptr && axis->number == kAxisUnused) {
      NewAxis(*axis, i, t, logMark, unit);
      return;
    }
  }
  ErrorBox("Exceeded Available Y Axes For Display - Data Assigned To Axis 1");
  t.yAxis = 1;
  t.unitCode = set.axes[1] != nullptr ? set.axes[1]->unitCode : 0;
}

// Magnitudes and phases in place of the parts (a, b).
void ToPolar(double *a, double *b, int32_t n) {
  // The results go to separate vectors because both conversions, and the check for undefined
  // points after them, still read the original parts in a and b. The point (3, 4) becomes
  // magnitude 5 and a phase of about 53.13 degrees.
  const std::span<const double> re(a, static_cast<size_t>(n)), im(b, static_cast<size_t>(n));
  std::vector<double> mag(static_cast<size_t>(n)), ph(static_cast<size_t>(n));
  ComplexToMagnitudeVector(re, im, n, mag);
  ComplexToPhaseVector(re, im, n, ph);
  // An undefined point stays the undefined value in both parts.
  for (size_t i = 0; i < mag.size(); ++i)
    if (a[i] == kSpecialNoValue || b[i] == kSpecialNoValue)
      mag[i] = ph[i] = kSpecialNoValue;
  std::copy(mag.begin(), mag.end(), a);
  std::copy(ph.begin(), ph.end(), b);
}

// One trace of curve y against x; false when the set is full after it.
// listUnit: the unit of the curves' list, which a curve without a unit of its own shows (the dB
// functions name their list's unit, dBm, and leave their curves without one).
bool AddTrace(TraceSet &set, int32_t traceIndex, const DmVector &x, const DmVector &y,
              std::string_view listUnit, const DmRequest &request, int32_t curve) {
  const int32_t yn = y.re ? static_cast<int32_t>(y.re->size()) : 0;
  const int32_t xn = x.re ? static_cast<int32_t>(x.re->size()) : 0;
  const int32_t n = std::min(yn, xn); // an x vector shorter than y is never read past its end
  TraceRecord *t = NewTrace(n);
  if (t == nullptr)
    return true;
  // The slot is filled now but counted at the end of the function. BuildTraces has checked that
  // the count is below the limit, so the index stays inside the array.
  set.traces[CountOf(set)] = t;
  t->plotKind = 0;
  t->x = CopyOf(*x.re, n);
  if (x.im)
    t->xIm = CopyOf(*x.im, n);
  if (y.re)
    t->y = CopyOf(*y.re, n);
  // For circle data the imaginary part belongs to the centres and is copied together with the
  // radius below.
  if (y.im && !y.radius)
    t->yIm = CopyOf(*y.im, n);
  CopyText(t->title, ExprDisplayText());
  CopyText(t->circuit, ExprCircuitName());
  CopyText(t->legend, request.LegendText(curve));
  const int32_t mode = DigModDisplayMode();
  t->digModMode = mode == 1 || mode == 2 ? mode : 0;
  t->eyeSamples = extractionState().eyeSampleCount;
  bool logMark = false;
  if (y.quantityClass == 1)
    logMark = true;
  else if ((y.quantityClass == 2 || y.quantityClass == 3) && mode != 3)
    t->plotKind = y.quantityClass == 2 ? 4 : 5;
  const bool hasRadius = y.radius.has_value();
  if (hasRadius) {
    t->radius = CopyOf(*y.radius, n);
    if (y.im)
      t->yIm = CopyOf(*y.im, n);
  }
  if (y.inside) {
    t->inside = static_cast<int32_t *>(GetMem(sizeof(int32_t) * static_cast<size_t>(std::max(n, 1))));
    if (t->inside != nullptr)
      for (int32_t i = 0; i < n && static_cast<size_t>(i) < y.inside->size(); ++i)
        t->inside[i] = (*y.inside)[static_cast<size_t>(i)];
  }
  if (y.startAngle)
    t->startAngle = CopyOf(*y.startAngle, n);
  if (y.endAngle)
    t->endAngle = CopyOf(*y.endAngle, n);
  // Circle data chooses its kind by the arrays present: radius alone gives 10, inside flags
  // without both angles 11, both angles without flags 12. Other combinations keep the kind set
  // before.
  if (hasRadius) {
    const bool start = y.startAngle.has_value(), end = y.endAngle.has_value(), inside = y.inside.has_value();
    if (!inside && !start && !end)
      t->plotKind = 10;
    else if (inside && (!start || !end))
      t->plotKind = 11;
    else if (!inside && start && end)
      t->plotKind = 12;
  }
  t->scratch = Doubles(n);
  const std::string_view unit = TextOf(y.unit);
  AssignAxis(set, *t, traceIndex, logMark, unit.empty() ? listUnit : unit);
  if (set.polarForm == 1 && t->y != nullptr && t->yIm != nullptr)
    ToPolar(t->y, t->yIm, n); // the centres of circle data, or the complex points
  // In polar form the centres have just become magnitude in y and phase in yIm. Swapping the
  // pointers puts the radii in y: centres (0, 2) and (3, 4) with radii 0.5 and 0.25 end as y 0.5,
  // 0.25 and radius 2, 5. Without an imaginary part the radii are copied over y instead. Outside
  // polar form, centres with both parts stay as they are.
  if (hasRadius && t->radius != nullptr && t->y != nullptr) {
    if (set.polarForm == 1 && t->yIm != nullptr)
      std::swap(t->y, t->radius); // radii in y, the centres' magnitudes in radius
    else if (set.polarForm == 1 || t->yIm == nullptr)
      std::copy_n(t->radius, n, t->y);
  }
  ++set.traceCount;
  // The trace that fills the last slot is kept; the false result just stops the caller's loop.
  if (set.traceCount >= kMaxTraces) {
    set.traceCount = kMaxTraces;
    ErrorBox("Maximum number of traces reached.");
    return false;
  }
  return true;
}

// A trailing dot is dropped from the results path. If more than 80 characters remain, the file
// name alone is used, and CopyText cuts it to the field.
void SetFileTitle(TraceSet &set) {
  std::string base = resultsPath("");
  if (!base.empty() && base.back() == '.')
    base.pop_back();
  if (base.size() > 80)
    base = std::filesystem::path(extractionState().resultsPath).filename().string().substr(0, 81);
  CopyText(set.fileTitle, base);
}

} // namespace

int32_t AxisUnitCode(AxisRecord &axis, std::string_view unit) {
  for (const UnitWord &u : kAxisUnits)
    if (common::equalNoCase(unit, u.text)) {
      axis.unitCode = u.code;
      return 0;
    }
  axis.unitCode = 0;
  return 1;
}

// Searches for substrings, so the table order decides: "DBM" must come before "DB", and "HZ"
// before "H", or "GHZ" would give 11 instead of 2. The cast to unsigned char keeps toupper defined
// for characters with negative values.
int32_t TraceUnitCode(std::string_view unit) {
  std::string upper(unit);
  for (char &c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const UnitWord &u : kTraceUnits)
    if (upper.find(u.text) != std::string::npos)
      return u.code;
  return 0;
}

void BuildTraces(TraceSet &set, int32_t traceIndex, ExprValue &work) {
  if (set.traceCount < 0)
    set.traceCount = 0;
  if (set.traceCount >= kMaxTraces) {
    set.traceCount = kMaxTraces;
    ErrorBox("Sorry, cannot add more traces");
    return;
  }
  // A plain pointer is enough because work's request holds the shared lists for the whole call.
  const DmResultLists *lists = work.request.result.get();
  if (lists == nullptr || (*lists)[kListAxis].Count() == 0) {
    WarningBox("Invalid X Data Vector Found");
    return;
  }
  const DmVectorList &xs = (*lists)[kListAxis];
  const DmVectorList &ys = (*lists)[kListData];
  // Done before any trace is added, since the test needs an empty set; the first axis vector names
  // the axis for all curves.
  if (set.traceCount == 0 && set.axes[0] != nullptr && set.axes[0]->state == kAxisFresh)
    SetUpXAxis(*set.axes[0], xs.At(0));
  if (traceIndex != kAutoAxis && (traceIndex < 1 || traceIndex > 4))
    traceIndex = kAutoAxis;
  for (int32_t i = 0; i < ys.Count(); ++i) {
    // Curves beyond the last axis vector reuse it, so one x vector can serve a whole family of
    // curves.
    const DmVector &x = xs.At(std::min(i, xs.Count() - 1));
    // AddTrace dereferences x.re without a test, so such a curve is skipped here and the remaining
    // ones still get their turn.
    if (!x.re) {
      WarningBox("Invalid Y Data Vector Found");
      continue;
    }
    if (!AddTrace(set, traceIndex, x, ys.At(i), TextOf(ys.unit), work.request, i))
      break;
  }
  SetFileTitle(set);
}

// `out` must really point to a TraceSet, as the cast cannot check it.
bool BuildExprTraces(void *out, int32_t traceIndex, ExprValue &work) {
  if (out == nullptr)
    return false;
  BuildTraces(*static_cast<TraceSet *>(out), traceIndex, work);
  return true;
}

int32_t FreeTraceSet(TraceSet *set) {
  if (set == nullptr)
    return 1;
  // The point table goes first because its length is read from the first trace, which is freed
  // below. With no first trace, just the array itself is released.
  if (set->pointTable != nullptr) {
    const TraceRecord *first = set->traces[0];
    for (int32_t i = 0; first != nullptr && i < first->n; ++i)
      FreeMem(set->pointTable[i]);
    FreeMem(static_cast<void *>(set->pointTable));
    set->pointTable = nullptr;
  }
  // The slots are cleared but traceCount stays, so a second call finds null pointers and frees
  // nothing twice.
  const int32_t count = CountOf(*set);
  for (int32_t i = 0; i < count; ++i) {
    FreeTrace(set->traces[i]);
    set->traces[i] = nullptr;
  }
  return 1;
}

// Does not touch the set that held the trace; the caller must clear that slot, or a later
// FreeTraceSet would free the record again.
int32_t FreeOneTrace(TraceRecord *trace) {
  if (trace == nullptr)
    return 0;
  FreeTrace(trace);
  return 1;
}

// Puts the trace in the next free slot without raising traceCount; the host raises it to keep the
// trace. A second call before that would overwrite the slot. The scratch array is returned, and
// the record is reached through the set.
double *NewHostTrace(TraceSet *set, int32_t n) {
  if (set == nullptr || n < 0 || set->traceCount < 0 || set->traceCount >= kMaxTraces)
    return nullptr;
  TraceRecord *t = NewTrace(n);
  if (t == nullptr)
    return nullptr;
  t->x = Doubles(n);
  t->y = Doubles(n);
  t->yIm = Doubles(n);
  t->scratch = Doubles(n);
  set->traces[set->traceCount] = t;
  return t->scratch;
}

} // namespace qjeng::dm
