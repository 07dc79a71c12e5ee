// The accessors of the nonlinear records of the compiled circuit. Positions are derived from stored
// words, so every one is checked against the array before it is read: a record whose words point
// outside it is reported with the accessor's own key, or with the record-unreadable key where the
// accessor has none, and nothing outside the array is read.
#include "engine/hb/setup/nl_records.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/hb/setup/record_words.h"
#include "engine/hb/setup/source_values.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/nlstore/circuit_setup.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

// The accessors turn an index into a position by following counts, position words and links stored
// around a record's start, and copy the words found there into plain structures. Goals and start
// values take two steps: GetNOpt and GetNVar return a position that the item accessors then take
// as argument. The tone accessors also depend on the analysis type and flags, which must be set
// before they are called. Accessors without a status argument keep a failure to themselves, so the
// caller sees only zeros or unchanged outputs.
constexpr double kDefaultTermination = 50.0;        // ohms, without a termination table
constexpr double kTermRelTolerance = 1e-5;          // NOUT and NOPT terminations agree within this
constexpr double kTermFloor = 1e-15;                // |z| below this is taken as -1e-15 for the comparison
constexpr int32_t kElementSource = 0;               // a bias element is a DC-line source
constexpr int32_t kElementOffsetMode = 3;           // offset mode of a bias-element source
constexpr int32_t kKindNoLevel = 5;                 // a source entry without a level
constexpr int32_t kResponseItem = 2;                // goal item type of a response
constexpr int32_t kSubEntryWords = 7;               // words of one NVAR sub-entry
constexpr int64_t kMaxWalk = kCompiledCircuitWords; // no chain is longer than the array

// Tones 1 and 2 give the base plus 10 and plus 20; any other number, not just 3, gives the base
// plus 30.
int32_t ToneCode(int32_t tone) { return kRecToneBase + 10 * (tone == 1 || tone == 2 ? tone : 3); }

// A noise run counts as multi-tone even when its type is below 20, unless the linear small-signal
// flag is on. The second tone's record is then required by GetToneFreq and GetToneKinds.
bool MultiTone() {
  const AnalysisFlags &f = analysisFlags();
  return hbCtl().IMD >= 20 || (IsOn(f.NOISEFLAG) && !IsOn(f.LinSSAna));
}

// The response of the words at r: code at r, then port and indices of the two lines from r + 1.
void ReadResponse(RecordWords &w, int64_t codePos, int64_t first, bool secondLine, NlResponse &out) {
  RespKind(w.integer(codePos), out.kind, out.unit);
  out.port = w.integer(first);
  for (size_t j = 0; j < 3; ++j)
    out.k[j] = w.integer(first + 1 + static_cast<int64_t>(j));
  // Cleared before the early return, so a response without a second line carries no port or
  // indices left from an earlier use of the structure.
  out.port2 = 0;
  out.kb = {};
  if (!secondLine)
    return;
  out.port2 = w.integer(first + 4);
  for (size_t j = 0; j < 3; ++j)
    out.kb[j] = w.integer(first + 5 + static_cast<int64_t>(j));
}

// Item i of the goal at q: the position of its node, following the item chain.
bool GoalItem(RecordWords &w, int64_t q, int32_t i, int64_t &r) {
  // A goal node holds its link at q, its item count at q + 1 and its first item at q + 2. The
  // first word of an item is the position of the next, so item 3 is reached over two links.
  r = q + 2;
  for (int32_t m = 1; m < i && w.ok(); ++m)
    r = w.integer(r);
  // The last link has been read but not yet used, so it is checked here before callers add offsets
  // to it.
  return w.check(r);
}

// The termination z of the comparison: a value whose real part is not positive becomes -1/z.
std::complex<double> Compared(std::complex<double> z) {
  // Example: -50 becomes 0.02, while 50 stays 50.
  if (z.real() > 0.0)
    return z;
  // Keeps the division finite: a termination of exactly 0 is compared as 1e15.
  if (std::abs(z) < kTermFloor)
    z = {-kTermFloor, 0.0};
  return -1.0 / z;
}

} // namespace

// Codes come in pairs, odd for unit 1 and even for unit 2: 15 and 16 both give map place 8. A code
// outside the map gives kind 0, which callers must be ready for.
void RespKind(int32_t code, int32_t &kind, int32_t &unit) {
  unit = code % 2 != 0 ? 1 : 2;
  const int32_t j = (code + 1) / 2;
  kind =
      j >= 1 && j <= static_cast<int32_t>(RespKindMap.size()) ? RespKindMap[static_cast<size_t>(j - 1)] : 0;
}

double GetAnaType() {
  int32_t status = 0;
  RecordWords w(kRecAnalysisType, 0, status);
  int64_t s = 0;
  // A missing or unreadable record gives 0.0, and the failure does not reach the caller.
  return w.locate(s) ? w.real(s) : 0.0;
}

void GetAnaOrders(int32_t &NH, int32_t &NO, int32_t &NB, int32_t &MAXOR) {
  NH = NO = NB = MAXOR = 0;
  int32_t status = 0;
  RecordWords w(kRecAnalysisType, 0, status);
  int64_t s = 0;
  // All four words must be readable, even for the types that use only the first two.
  if (!w.locate(s) || !w.span(s, s + 3))
    return;
  const int32_t t = w.integer(s);
  const int32_t order = w.integer(s + 1);
  // The type decides which order is filled and the others stay 0. A type 22 record with order 3
  // and last word 1 gives NO = 3 and NB = 1; a type 10 record fills NH alone.
  if (t >= 10 && t <= 19)
    NH = order;
  else if (t == 21 || t == 26 || t == 31 || t == 36)
    MAXOR = order;
  else if (t == 22 || t == 27 || t == 32 || t == 37) {
    NO = order;
    NB = w.integer(s + 3);
  }
}

void GetToneSwp(int32_t tone, double &first, double &last, int32_t &count, int32_t &sweepKind,
                int32_t &position) {
  first = last = 0.0;
  count = sweepKind = position = 0;
  int32_t status = 0;
  RecordWords w(ToneCode(tone), 0, status);
  int64_t s = 0;
  if (!w.locate(s) || !w.span(s, s + 2))
    return;
  const int32_t n = w.integer(s + 2);
  // The whole value list is checked before any output is set, so a list running out of the array
  // leaves all outputs at zero.
  if (n >= 1 && !w.span(s + 3, s + 2 + static_cast<int64_t>(n)))
    return;
  sweepKind = w.integer(s + 1);
  // The position is that of the count word, with the values right behind it. With s = 500 and 11
  // values it is 502, and the first and last value are read at 503 and 513.
  position = static_cast<int32_t>(s + 2);
  count = n;
  if (n >= 1) {
    first = w.real(s + 3);
    last = w.real(s + 2 + static_cast<int64_t>(n));
  }
}

void GetToneFreq(std::span<double, 3> f, int32_t &status) {
  status = 0;
  const int32_t tones = hbCtl().IMD >= 30 ? 3 : MultiTone() ? 2 : 1;
  for (int32_t c = 1; c <= tones; ++c) {
    if (c == 1 && IsOn(analysisFlags().OSCFLAG)) {
      const auto &range = hbSpectrum().OscRange;
      // An oscillator's first tone is not read from its record but starts at the geometric mean of
      // the search range: 1 GHz to 4 GHz gives 2 GHz.
      f[0] = std::sqrt(range[0] * range[1]);
      continue;
    }
    RecordWords w(ToneCode(c), 0, status);
    int64_t s = 0;
    if (!w.locate(s)) {
      status = -1;
      return;
    }
    // Only the first value of a swept tone is taken. On a failed read the tones already stored
    // stay in f and the later ones are not written.
    const double v = w.real(s + 3);
    if (!w.ok())
      return;
    f[static_cast<size_t>(c - 1)] = v;
  }
}

void GetToneKinds(std::span<int32_t> flags, int32_t n, int32_t &status) {
  status = 0;
  // The clamp bounds only what is written. Which tone records must exist follows from the
  // analysis, so a missing second tone fails a multi-tone run even with n = 1.
  const int32_t count = std::clamp<int32_t>(n, 0, static_cast<int32_t>(flags.size()));
  std::fill_n(flags.begin(), count, 0);
  auto marker = [&](int32_t tone, int64_t s, RecordWords &w) {
    if (w.integer(s) == 1 && tone <= count)
      flags[static_cast<size_t>(tone - 1)] = -1;
  };
  {
    RecordWords w(ToneCode(1), 0, status);
    int64_t s = 0;
    if (!w.locate(s)) {
      status = -1;
      return;
    }
    marker(1, s, w);
    if (!w.ok())
      return;
  }
  if (MultiTone()) {
    RecordWords w(ToneCode(2), 0, status);
    int64_t s = 0;
    // Two cases meet here: if w is no longer ok, the record was unreadable and the status stands;
    // otherwise the record is absent, which needs a status of its own and, in a noise run, a
    // message.
    if (!w.locate(s)) {
      if (!w.ok())
        return;
      if (IsOn(analysisFlags().NOISEFLAG)) {
        // Said at the FREQ block, where the second tone (or a deviation, "fdev") is written.
        common::errorWords().ErrFlag = 1;
        ReportAtPlace(PlaceOfBlock(kBlkFreq), mk::kNoiseNoTone2, {});
      }
      status = -1;
      return;
    }
    marker(2, s, w);
    if (!w.ok())
      return;
  }
  if (hbCtl().IMD >= 30) {
    RecordWords w(ToneCode(3), 0, status);
    int64_t s = 0;
    if (!w.locate(s)) {
      status = -1;
      return;
    }
    marker(3, s, w);
  }
}

// Numbers 1 to C are entries of the source record and higher ones continue into the bias elements:
// with C = 2, source 3 is bias element 1. Without a source record C stays 0 and every number from
// 1 up means a bias element.
void GetNexcSrc(int32_t i, NexcSource &src, int32_t &status) {
  status = 0;
  RecordWords w(kRecSources, 0, status);
  int64_t s = 0;
  int32_t C = 0;
  if (w.locate(s))
    C = w.integer(s - 1);
  if (!w.ok())
    return;
  if (i < 1) { // no entry: reported as a read before the record's entries
    w.check(0);
    return;
  }
  if (i > C) {
    GetElemSrc(i - C, src.port, src.valueKind, src.unitKind, src.value, src.lower, src.upper);
    src.kind = kElementSource;
    src.k = {};
    src.phase = src.duty = src.offsetValue = 0.0;
    src.offsetMode = kElementOffsetMode;
    src.count = 1;
    src.position = 0;
    src.recordNumber = kNoRecord;
    return;
  }
  // The entry positions are stored downwards from the record start: entry 1 at s - 2, entry 2 at s
  // - 3.
  const int64_t e = w.integer(s - 1 - i);
  if (!w.check(e))
    return;
  const int32_t kind = w.integer(e);
  // Only the kind is set for such an entry, so the other fields of src keep what the caller had in
  // them.
  if (kind == kKindNoLevel) {
    src.kind = kind;
    return;
  }
  if (!w.span(e, e + 6))
    return;
  // Filled as a copy and handed over only at the end, so a failed read leaves src untouched.
  // Fields that the value kind does not set keep the caller's values.
  NexcSource out = src;
  out.kind = kind;
  out.valueKind = w.integer(e + 1);
  out.port = w.integer(e + 2);
  for (size_t j = 0; j < 3; ++j)
    out.k[j] = w.integer(e + 3 + static_cast<int64_t>(j));
  out.unitKind = w.integer(e + 6);
  // The position of the closing words, which depends on how many value words precede them; each
  // case below moves it past its own.
  int64_t c = e + 8;
  switch (out.valueKind) {
  case 1:
    out.count = w.integer(e + 11);
    out.value = out.lower = out.upper = w.real(e + 12);
    out.position = static_cast<int32_t>(e + 11);
    c = e + 13;
    break;
  case 2:
  case 3: {
    const int32_t n = w.integer(e + 11);
    // Checked first because the last value and the closing words are placed by n: with n = 5 the
    // values fill e + 12 to e + 16 and the closing words start at e + 17.
    if (n >= 1 && !w.span(e + 12, e + 11 + static_cast<int64_t>(n)))
      return;
    out.count = n;
    out.value = out.lower = w.real(e + 12);
    out.upper = w.real(e + 11 + static_cast<int64_t>(n));
    out.position = static_cast<int32_t>(e + 11);
    c = e + 12 + static_cast<int64_t>(n);
    break;
  }
  case -1:
  case -2:
    // The block reader writes the limits around the value (lower, value, upper), and the value is
    // the word an optimisation variable names: it is read from there, where the optimiser moves it.
    out.lower = w.real(e + 8);
    out.value = w.real(e + 9);
    out.upper = w.real(e + 10);
    out.count = w.integer(e + 11);
    out.position = static_cast<int32_t>(e + 11);
    c = e + 13;
    break;
  default:
    break;
  }
  if (!w.span(c, c + 4))
    return;
  out.phase = w.real(c);
  out.duty = w.real(c + 1);
  out.offsetMode = w.integer(c + 2);
  out.offsetValue = w.real(c + 3);
  const int32_t record = w.integer(c + 4);
  // A stored number outside 1 to kMaxRecordNumber is turned into kNoRecord and does not fail the
  // source.
  out.recordNumber = record >= 1 && record <= kMaxRecordNumber ? record : kNoRecord;
  if (w.ok())
    src = out;
}

void GetNOutTerm(int32_t c, std::complex<double> &z, int32_t &status) {
  status = 0;
  RecordWords w(kRecOutputs, mk::kNoutTermPort, status);
  int64_t s = 0;
  // A circuit without this record is no error: z becomes 50 ohms and the status stays 0.
  if (!w.locate(s)) {
    if (w.ok())
      z = {kDefaultTermination, 0.0};
    return;
  }
  const int64_t t = w.integer(s - 2);
  const int32_t m = w.integer(t);
  if (!w.ok())
    return;
  if (c > m || c < 1) {
    ReportRecordKey(mk::kNoutTermPort, status);
    return;
  }
  // The table starts with its port count, followed by pairs of real and imaginary part: port 1 at
  // t + 1 and t + 2, port 2 at t + 3 and t + 4.
  const double re = w.real(t + 2 * static_cast<int64_t>(c) - 1);
  const double im = w.real(t + 2 * static_cast<int64_t>(c));
  if (w.ok())
    z = {re, im};
}

void GetNOptTerm(int32_t c, std::complex<double> &z, int32_t &status) {
  status = 0;
  RecordWords w(kRecGoals, mk::kNoptTermPort, status);
  int64_t s = 0;
  if (!w.locate(s)) {
    if (w.ok())
      z = {kDefaultTermination, 0.0};
    return;
  }
  const int32_t m = w.integer(s + 1);
  if (!w.ok())
    return;
  if (c > m || c < 1) {
    ReportRecordKey(mk::kNoptTermPort, status);
    return;
  }
  // This table lies inside the record itself. Its pairs start at s + 3, because s + 1 holds the
  // port count and s + 2 the position of the goal table.
  const double re = w.real(s + 2 * static_cast<int64_t>(c) + 1);
  const double im = w.real(s + 2 * static_cast<int64_t>(c) + 2);
  if (w.ok())
    z = {re, im};
}

void GetPortTerm(int32_t &status) {
  status = 0;
  auto &ports = hbPorts();
  const int32_t external = ExternalPorts();
  const int32_t bias = nlckt_bias_count();
  const int32_t total = std::min(external + bias, kMaxOuterPorts);
  for (int32_t p = 1; p <= external; ++p) {
    std::complex<double> z1{kDefaultTermination, 0.0};
    int32_t st = 0;
    GetNOutTerm(p, z1, st);
    std::complex<double> term = z1;
    // In an optimisation the termination of the goal record replaces that of the output record. A
    // difference between them only gives a warning, and the run goes on with the goal record's
    // value.
    if (st == 0 && IsOn(analysisFlags().OPTIMFLAG)) {
      std::complex<double> z2{kDefaultTermination, 0.0};
      GetNOptTerm(p, z2, st);
      term = z2;
      const std::complex<double> a = Compared(z1), b = Compared(z2);
      // The tolerance is relative: at 50 ohms, a difference above 0.0005 ohm is reported.
      if (st == 0 && std::abs(a - b) > kTermRelTolerance * std::abs(a))
        common::MsgRptI(mk::kTermMismatch, common::kSevWarning, common::kModeDeliver, common::kAbsentText, p);
    }
    if (st != 0) {
      status = -1;
      return;
    }
    // Terminations beyond the port table are still read, so their errors are found, but they are
    // not stored.
    if (p <= kMaxHbPorts)
      ports[static_cast<size_t>(p - 1)].value = term;
  }
  for (int32_t k = 1; k <= bias; ++k) {
    // Bias ports are numbered after the external ones: with two external ports, bias element 1 is
    // port 3.
    const int32_t port = external + k;
    if (port > total || port > kMaxHbPorts) {
      ReportRecordKey(mk::kNlBiasPortBeyond, status, port, total);
      return;
    }
    // The element has to be loaded first, since ElementPar is given only a parameter number. If
    // loading fails, the port keeps its earlier value.
    if (LoadBias(k))
      ports[static_cast<size_t>(port - 1)].value = {ElementPar(1), 0.0};
  }
}

void GetNumNOut(int32_t &count) {
  count = 0;
  int32_t status = 0;
  RecordWords w(kRecOutputs, 0, status);
  int64_t s = 0;
  if (w.locate(s))
    count = std::max(w.integer(s - 1), 0);
}

void GetNOut(int32_t i, NlResponse &out, int32_t &status) {
  status = 0;
  RecordWords w(kRecOutputs, mk::kNoutEntry, status);
  int64_t s = 0;
  if (!w.locate(s)) {
    // Asking for an entry of an absent record is an error here, whereas GetNOutTerm falls back to
    // a default.
    if (w.ok())
      ReportRecordKey(mk::kNoutMissing, status);
    return;
  }
  const int32_t count = w.integer(s - 1);
  if (!w.ok())
    return;
  if (i > count || i < 1) {
    ReportRecordKey(mk::kNoutEntry, status);
    return;
  }
  // Entry positions start one word lower than in the source record, at s - 3, because s - 2 holds
  // the position of the termination table.
  const int64_t e = w.integer(s - 2 - i);
  if (!w.span(e, e + 8))
    return;
  NlResponse r;
  RespKind(w.integer(e), r.kind, r.unit);
  // Only these kinds use a second line; for the others the second port and indices are returned as
  // zero, whatever the entry holds there.
  const bool second = r.kind == 5 || r.kind == 6 || r.kind == 8 || r.kind == 10;
  ReadResponse(w, e, e + 1, second, r);
  if (w.ok())
    out = r;
}

void GetNumNOpt(int32_t &count) {
  count = 0;
  int32_t status = 0;
  RecordWords w(kRecGoals, 0, status);
  int64_t s = 0;
  if (!w.locate(s))
    return;
  // The goal count is the first word of a table of its own, whose position is stored at s + 2.
  const int64_t t = w.integer(s + 2);
  count = std::max(w.integer(t), 0);
}

void GetNOpt(int32_t g, int32_t &items, int32_t &q, int32_t &status) {
  status = 0;
  items = 0;
  RecordWords w(kRecGoals, mk::kNoptGoal, status);
  int64_t s = 0;
  if (!w.locate(s)) {
    // Without a goal record the call succeeds with no items and q = 0, the value for which
    // GetNOptResp searches the first goal.
    if (w.ok())
      q = 0;
    return;
  }
  const int64_t t = w.integer(s + 2);
  const int32_t count = w.integer(t);
  if (!w.ok())
    return;
  if (g > count || g < 1) {
    ReportRecordKey(mk::kNoptGoal, status);
    return;
  }
  // The first goal node follows the count directly and each node starts with the position of the
  // next, so goal 3 is two links away.
  int64_t node = t + 1;
  for (int32_t m = 1; m < g && w.ok(); ++m)
    node = w.integer(node);
  const int32_t n = w.integer(node + 1);
  if (!w.ok())
    return;
  q = static_cast<int32_t>(node);
  items = n;
}

void GetNOptItem(int32_t q, int32_t i, int32_t &type, int32_t &status) {
  status = 0;
  RecordWords w(kRecGoals, mk::kNoptItem, status);
  const int32_t count = w.integer(static_cast<int64_t>(q) + 1);
  if (!w.ok())
    return;
  if (i > count || i < 1) {
    ReportRecordKey(mk::kNoptItem, status);
    return;
  }
  int64_t r = 0;
  if (!GoalItem(w, q, i, r))
    return;
  const int32_t t = w.integer(r + 1);
  if (w.ok())
    type = t;
}

void GetNOptVal(int32_t q, int32_t i, NoptCondition &cond, int32_t &status) {
  status = 0;
  RecordWords w(kRecGoals, mk::kNoptCondItem, status);
  const int32_t count = w.integer(static_cast<int64_t>(q) + 1);
  if (!w.ok())
    return;
  if (i > count || i < 1) {
    ReportRecordKey(mk::kNoptCondItem, status);
    return;
  }
  int64_t r = 0;
  if (!GoalItem(w, q, i, r) || !w.span(r + 2, r + 9))
    return;
  // The item's link and type come first, at r and r + 1. The type is not looked at here, so the
  // caller has to know from GetNOptItem that the item is a condition.
  cond.kind = w.integer(r + 2);
  cond.index = w.integer(r + 3);
  cond.multiplier = w.integer(r + 4);
  for (size_t j = 0; j < 3; ++j)
    cond.c[j] = w.integer(r + 5 + static_cast<int64_t>(j));
  cond.lower = w.real(r + 8);
  cond.upper = w.real(r + 9);
}

void GetNOptResp(int32_t q, int32_t i, NoptResponse &r, int32_t &status) {
  status = 0;
  int64_t item = 0;
  // The meaning of i depends on q. With a goal position, i counts all items of that goal; with q =
  // 0 it counts only the responses of the first goal.
  if (q == 0) {
    RecordWords w(kRecGoals, mk::kNoptFewResponses, status);
    int64_t s = 0;
    if (!w.locate(s)) {
      if (w.ok())
        ReportRecordKey(mk::kNoptMissing, status);
      return;
    }
    const int64_t node = static_cast<int64_t>(w.integer(s + 2)) + 1;
    const int32_t count = w.integer(node + 1);
    int64_t at = node + 2;
    int32_t found = 0;
    // The bound kMaxWalk ends the walk even when the stored count is far too large or the links
    // form a circle.
    for (int64_t m = 1; m <= std::min<int64_t>(count, kMaxWalk) && w.ok(); ++m) {
      // The counter moves only on response items: with item types 1, 2, 2 and i = 2 the third item
      // is taken.
      if (w.integer(at + 1) == kResponseItem && ++found == i) {
        item = at;
        break;
      }
      // The link of the last item is not followed, since no item comes after it.
      if (m < count)
        at = w.integer(at);
    }
    if (!w.ok())
      return;
    if (item == 0) {
      ReportRecordKey(mk::kNoptFewResponses, status);
      return;
    }
  } else {
    RecordWords w(kRecGoals, mk::kNoptRespItem, status);
    const int32_t count = w.integer(static_cast<int64_t>(q) + 1);
    if (!w.ok())
      return;
    if (i > count || i < 1) {
      ReportRecordKey(mk::kNoptRespItem, status);
      return;
    }
    if (!GoalItem(w, q, i, item))
      return;
  }
  RecordWords w(kRecGoals, mk::kNoptRespItem, status);
  if (!w.span(item + 2, item + 14))
    return;
  NoptResponse out;
  // The second line is read for every kind, unlike in GetNOut, so the words after it have fixed
  // places: goal type at item + 11, two goal values, then the weight at item + 14.
  ReadResponse(w, item + 2, item + 3, true, out.response);
  out.goalType = w.integer(item + 11);
  out.goal = {w.real(item + 12), w.real(item + 13)};
  out.weight = w.real(item + 14);
  r = out;
}

int32_t GetNumNVar() {
  int32_t status = 0;
  RecordWords w(kRecStartValues, 0, status);
  int64_t x = 0;
  // The count lies one word before the start, so a start below 1 is treated as no entries.
  if (!w.locate(x) || x < 1)
    return 0;
  return std::max(w.integer(x - 1), 0);
}

void GetNVar(int32_t i, int32_t &device, int32_t &position, int32_t &subCount) {
  int32_t status = 0;
  RecordWords w(kRecStartValues, 0, status);
  int64_t x = 0;
  // An index below 1 ends the call through the failing check of position 0. On any failure the
  // three outputs keep the caller's values.
  if (!w.locate(x) || (i < 1 && !w.check(0)))
    return;
  const int64_t e = w.integer(x - 1 - i);
  if (!w.span(e, e + 1))
    return;
  device = w.integer(e + 1);
  position = static_cast<int32_t>(e);
  subCount = w.integer(e);
}

void GetNVarVal(int32_t e, int32_t j, NvarValue &val, int32_t &status) {
  status = 0;
  RecordWords w(kRecStartValues, mk::kNvarSubEntry, status);
  const int32_t count = w.integer(e);
  if (!w.ok())
    return;
  if (j > count || j < 1) {
    ReportRecordKey(mk::kNvarSubEntry, status);
    return;
  }
  // Sub-entries start three words behind the entry's own position and are seven words long: the
  // first at e + 3, the second at e + 10.
  const int64_t b = static_cast<int64_t>(e) + kSubEntryWords * static_cast<int64_t>(j) - 4;
  if (!w.span(b, b + 6))
    return;
  val.v = w.integer(b);
  for (size_t m = 0; m < 3; ++m)
    val.k[m] = w.integer(b + 1 + static_cast<int64_t>(m));
  val.value = w.real(b + 4);
  val.further1 = w.real(b + 5);
  val.further2 = w.real(b + 6);
}

void DupSrcHrm(int32_t e, int32_t j, int32_t v, int32_t k1, int32_t k2, int32_t k3, int32_t &status) {
  status = 0;
  RecordWords w(kRecStartValues, mk::kNvarDupEntry, status);
  const int32_t count = w.integer(e);
  if (!w.ok())
    return;
  if (j > count) {
    common::MsgRptI(mk::kNvarDupEntry, common::kSevError, common::kModeDeliver);
    status = -1;
    return;
  }
  // Compares only with the sub-entries before j, so of two equal ones the later is refused. A
  // duplicate gives -1 without a message from here, and the caller cannot tell it from an
  // unreadable record by the status alone.
  for (int32_t m = 1; m < j; ++m) {
    const int64_t b = static_cast<int64_t>(e) + kSubEntryWords * static_cast<int64_t>(m) - 4;
    if (!w.span(b, b + 3))
      return;
    if (w.integer(b) == v && w.integer(b + 1) == k1 && w.integer(b + 2) == k2 && w.integer(b + 3) == k3) {
      status = -1;
      return;
    }
  }
}

void GetUsrDev(int32_t k, UsrDev &dev, int32_t &status) {
  status = 0;
  int32_t position = 0;
  nlckt_dev_elem_pos(k, position);
  // Loading comes before any parameter is read, because CurrentPar takes only a name and works on
  // the element loaded last.
  if (position <= 0 || LoadElementAt(position) == 0) {
    status = -1;
    return;
  }
  auto integer = [](std::string_view name) {
    const double v = CurrentPar(name);
    // Converting a double outside the range of int32_t is undefined, so non-finite values and
    // magnitudes from 2e9 up become 0. Fractions are cut off.
    return std::isfinite(v) && std::fabs(v) < 2.0e9 ? static_cast<int32_t>(v) : 0;
  };
  dev.value1 = CurrentPar("x1");
  for (size_t j = 0; j < dev.t.size(); ++j)
    dev.t[j] = CurrentPar("t" + std::to_string(j + 1));
  dev.nprt = integer("nprt");
  dev.nsv = integer("nsv");
  // A count of 0, whether given or the result of an unusable value, means as many as nprt.
  if (dev.nsv == 0)
    dev.nsv = dev.nprt;
  dev.umod = integer("umod");
  dev.dv = integer("dv") != 0 ? 1 : 0;
  dev.di = integer("di") != 0 ? 1 : 0;
  dev.dsv = integer("dsv") != 0 ? 1 : 0;
  dev.naux = integer("naux");
  dev.vect = integer("vect") != 0 ? 1 : 0;
  dev.nameWord = integer("name");
}

// Belongs to no record, so only the array bounds are checked. With the position from GetToneSwp,
// offset 1 is the first value of the tone. The caller is not told of a failed read.
double GetCktVal(int32_t position, int32_t offset) {
  int32_t status = 0;
  RecordWords w(0, 0, status);
  return w.real(static_cast<int64_t>(position) + offset);
}

void GetCktName(std::span<char, kPortNameChars> text) {
  // Blanked first, so a circuit number outside the table gives an all-blank name. The text is
  // padded with blanks and has no terminating null.
  std::fill(text.begin(), text.end(), ' ');
  const CircuitTable &t = circuitTable();
  const int32_t n = nlckt_circuit_number();
  if (n < 1 || n > std::min(t.count, kMaxCircuits))
    return;
  const auto &name = t.names[static_cast<size_t>(n - 1)];
  for (size_t i = 0; i < name.size() && i < text.size(); ++i)
    text[i] = name[i] == '\0' ? ' ' : name[i];
}

} // namespace qjeng
