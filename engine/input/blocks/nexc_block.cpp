// The NEXC block: the sources of a harmonic-balance analysis per port and harmonic, fixed, swept or
// optimisable, compiled into record 2100 (head downward, entries upward); optimisable values also
// become optimisation variables.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/nearest_word.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/blocks/harmonic_list.h"
#include "engine/input/blocks/nl_block_support.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/field_quantities.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kRecordCode = 2100;
constexpr int32_t kFixedWords = 18;
constexpr int32_t kSweepExtraWords = 17;
constexpr std::array<std::string_view, 9> kDigital = {"dqpsk", "is54", "is95", "gmsk", "gfsk",
                                                      "pskm",  "qask", "gsm",  "qam"};
constexpr std::array<std::string_view, 15> kComposite = {
    "vsq", "esq", "isq", "jsq", "vtr", "etr", "itr", "jtr", "vst", "est", "ist", "jst", "sq", "tr", "st"};

// One source as read.
struct Source {
  int32_t category = 0;
  int32_t form = 1;
  int32_t port = 0;
  std::array<int32_t, 3> h{};
  int32_t kind = 1;
  float min = 0.0f;
  float nominal = 0.0f;
  float max = 0.0f;
  std::vector<float> values;
  float phase = 0.0f;
  int32_t valueField = 0;
};

const common::FieldTable &Fields() { return common::fieldTable(); }
bool IsPlain(int32_t k) { return k >= 1 && k <= Fields().count && Fields().kind(k) == common::kKindNumber; }
bool IsMarked(int32_t k) {
  return k >= 1 && k <= Fields().count && Fields().kind(k) == common::kKindOptNumber;
}
bool WordIs(int32_t k, std::string_view w) {
  return k >= 1 && k <= Fields().count && IsWordField(k) && FieldIs(k, w);
}
bool Unit4(int32_t k, std::string_view w) {
  if (k < 1 || k > Fields().count || !IsWordField(k))
    return false;
  return common::KeyEq(Fields().text(k).substr(0, 4), w) == common::kTrue;
}

std::string First5() { return std::string(Fields().text(1).substr(0, 5)); }

// The FREQ block's orders as written there, for a message; empty for a plan that names none (an
// oscillator's, a swept one's).
std::string PlanOrders(const AnalysisType &type) {
  constexpr int32_t kHarmonics = 10, kIntermodulation = 21, kMixer = 22;
  switch (type.t) {
  case kHarmonics:
    return "HARM " + std::to_string(type.n1);
  case kIntermodulation:
    return "INTM " + std::to_string(type.n1);
  case kMixer:
    return "HARM " + std::to_string(type.n1) + " " + std::to_string(type.n2);
  default:
    return {};
  }
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         common::KeyEq(text.substr(0, prefix.size()), prefix) == common::kTrue;
}

// A power level's unit written on its number ("10dbm") rather than after it.
bool UnitOn(int32_t k, std::string_view w) {
  return k >= 1 && k <= Fields().count &&
         common::KeyEq(common::trimmedRight(Fields().unitWord(k)), w) == common::kTrue;
}

// What a source's value measures: a voltage, a current, or a power (in watts or dBm).
NumField ValueField(int32_t kind) {
  return kind == 1 ? NumField::kNexcVoltage : (kind == 4 ? NumField::kNexcCurrent : NumField::kNexcPower);
}

// A source value at field k: its unit checked (a power also takes "dbm" or "watt" on its number,
// as it does after it); false after the report.
bool CheckValue(int32_t k, NumField field) {
  if (field == NumField::kNexcPower && (UnitOn(k, "dbm") || UnitOn(k, "watt")))
    return true;
  return CheckNumField(k, field);
}

// The value grammar from field k; false after the error (reported).
class ValueReader {
public:
  ValueReader(Source &s, bool probe) : s_(s), probe_(probe), field_(ValueField(s.kind)) {}

  bool read(int32_t &k) {
    if (IsPlain(k)) {
      if (!CheckValue(k, field_))
        return false;
      s_.form = 1;
      s_.nominal = Fields().value(k);
      s_.values = {s_.nominal};
      unitAfter(k);
      return true;
    }
    if (probe_)
      return FailKey(mk::kNlProbeValue, k);
    if (IsMarked(k))
      return optimisable(k);
    if (WordIs(k, "step") || WordIs(k, "estp"))
      return sweep(k);
    // A number written with a suffix that is none of ours, or with SPICE's scale letter.
    if (k <= Fields().count && IsWordField(k))
      if (const std::optional<ReaderMessage> m =
              WordForNumber(Fields().text(k), numericField(field_).quantity)) {
        ReportAtField(k, m->key, m->args);
        return false;
      }
    return FailKey(mk::kNlValueMissing, k);
  }

private:
  // An optional "watt" or "dbm" after field k (or on it); moves k onto it.
  void unitAfter(int32_t &k) {
    if (s_.category == 0)
      return; // a DC value takes no unit word: one after it is refused as a trailing field
    if (UnitOn(k, "dbm")) {
      s_.kind = 3;
    } else if (UnitOn(k, "watt")) {
    } else if (WordIs(k + 1, "watt")) {
      ++k;
    } else if (WordIs(k + 1, "dbm")) {
      ++k;
      s_.kind = 3;
    }
  }

  bool optimisable(int32_t &k) {
    int32_t marked = 0;
    for (int32_t i = k; i <= Fields().count; ++i)
      marked += IsMarked(i) ? 1 : 0;
    if (marked < 3) {
      if (!CheckValue(k, field_))
        return false;
      s_.form = -1;
      s_.nominal = Fields().value(k);
      unitAfter(k);
      automaticBounds();
      s_.values = {s_.nominal};
      return true;
    }
    s_.form = -2;
    std::array<float, 3> v{};
    std::array<bool, 3> percent{};
    bool watt = false;
    bool dbm = false;
    for (size_t i = 0; i < 3; ++i) {
      if (i > 0)
        ++k;
      if (!IsMarked(k))
        return FailKey(mk::kNlBadRange, k);
      const bool percentAfter = Unit4(k + 1, "%") || Unit4(k + 1, "pct");
      if (!CheckValue(k, percentAfter ? NumField::kNexcPercent : field_))
        return false;
      dbm = dbm || UnitOn(k, "dbm");
      watt = watt || UnitOn(k, "watt");
      v[i] = Fields().value(k);
      if (Unit4(k + 1, "watt") || Unit4(k + 1, "dbm") || Unit4(k + 1, "%") || Unit4(k + 1, "pct")) {
        ++k;
        watt = watt || Unit4(k, "watt");
        dbm = dbm || Unit4(k, "dbm");
        percent[i] = Unit4(k, "%") || Unit4(k, "pct");
      }
    }
    if (watt && dbm)
      return FailKey(mk::kNlMixedUnits, k);
    if (dbm)
      s_.kind = 3;
    s_.nominal = v[1];
    s_.min = percent[0] ? v[1] * (1.0f - v[0] / 100.0f) : v[0];
    s_.max = percent[2] ? v[1] * (1.0f + v[2] / 100.0f) : v[2];
    s_.values = {s_.nominal};
    return true;
  }

  void automaticBounds() {
    const float n = s_.nominal;
    if (s_.kind == 3) {
      s_.min = n - 6.0f;
      s_.max = n + 6.0f;
    } else if (s_.kind == 2) {
      s_.min = n / 4.0f;
      s_.max = 4.0f * n;
    } else {
      s_.min = n / 2.0f;
      s_.max = 2.0f * n;
    }
    if (s_.max < s_.min)
      std::swap(s_.min, s_.max);
  }

  bool sweep(int32_t &k) {
    const bool exponential = WordIs(k, "estp");
    s_.form = exponential ? 3 : 2;
    std::array<double, 3> v{};
    int32_t thirdField = 0;
    bool watt = false;
    bool decibel = false;
    bool unitOnThird = false;
    for (size_t i = 0; i < 3; ++i) {
      ++k;
      if (!IsPlain(k))
        return FailKey(mk::kNlValueMissing, k);
      if (!CheckValue(k, exponential && i == 2 ? NumField::kNexcPoints : field_))
        return false;
      if (UnitOn(k, "dbm") || UnitOn(k, "watt")) {
        watt = watt || UnitOn(k, "watt");
        decibel = decibel || UnitOn(k, "dbm");
        unitOnThird = unitOnThird || i == 2;
        if (UnitOn(k, "dbm"))
          s_.kind = 3;
      }
      v[i] = Fields().value(k);
      if (i == 2)
        thirdField = k;
      const bool db = i == 2 && WordIs(k + 1, "db");
      if (WordIs(k + 1, "watt") || WordIs(k + 1, "dbm") || db) {
        ++k;
        watt = watt || WordIs(k, "watt");
        decibel = decibel || WordIs(k, "dbm") || db;
        unitOnThird = unitOnThird || i == 2;
        if (WordIs(k, "dbm"))
          s_.kind = 3;
      }
    }
    if ((watt && decibel) || (exponential && unitOnThird))
      return FailKey(mk::kNlMixedUnits, k);
    const double start = v[0];
    const double stop = v[1];
    double points = 0.0;
    double step = 0.0;
    double ratio = 1.0;
    if (exponential) {
      if (start == 0.0 || stop == 0.0 || (start < 0.0) != (stop < 0.0) || v[2] <= 0.0)
        return FailKey(mk::kNlExpSweepLimits, k);
      // The points are a count.
      if (!IsWholeField(thirdField)) {
        ReadErr(kRdErrNotWhole, thirdField, ErrAction::kCount);
        return false;
      }
      points = std::trunc(v[2]);
    } else {
      // A step of 0 would divide by zero, and a step below 0 towards a higher stop leads away
      // from it (the frequency sweeps refuse it the same way): both are malformed sweeps. A
      // falling sweep takes the step's size whatever its sign.
      if (v[2] == 0.0)
        return FailKey(mk::kNlSweepZeroStep, thirdField);
      if (stop > start && v[2] < 0.0)
        return FailKey(mk::kNlSweepStepAway, thirdField);
      step = stop < start ? -std::abs(v[2]) : std::abs(v[2]);
      points = std::abs(std::round((stop - start + 0.4 * step) / step)) + 1.0;
    }
    // A run solves at most kMaxPathPoints points of a sweep: a longer one is refused at its step
    // or count, before any room is asked for it.
    if (points > static_cast<double>(kMaxPathPoints)) {
      const common::MessageArg arg = common::MessageArg::Int(kMaxPathPoints);
      return FailKeyArgs(mk::kRdSweepPoints, thirdField, std::span(&arg, 1));
    }
    // The point count is checked against the room left before it becomes an integer.
    const CompiledCircuit &c = circuit();
    if (!(points >= 1.0) || points + kSweepExtraWords > static_cast<double>(c.downFill - c.upFill))
      return FailKey(mk::kNlNoRoom, k);
    const auto m = static_cast<int32_t>(points);
    if (exponential && m >= 2)
      ratio = std::pow(stop / start, 1.0 / (m - 1));
    s_.values.clear();
    for (int32_t i = 0; i < m; ++i) {
      double x = i == m - 1 ? stop : (exponential ? start * std::pow(ratio, i) : start + i * step);
      if ((stop >= start && x > stop) || (stop <= start && x < stop))
        x = stop;
      s_.values.push_back(static_cast<float>(x));
    }
    s_.nominal = s_.values.front();
    return true;
  }

  Source &s_;
  bool probe_;
  NumField field_;
};

// A phase or a field after it that is text: the refusals of step 11.
bool RefusePhaseText(int32_t k, bool afterPhase) {
  if (!afterPhase && (WordIs(k, "step") || WordIs(k, "estp")))
    return FailKey(mk::kNlSweepNotHere, k);
  if (WordIs(k, "n")) {
    ReadErr(214, k, ErrAction::kStop);
    return false;
  }
  // A misspelt unit of the level ("10 dmb") is named with the unit it is near.
  static constexpr std::string_view kLevelUnits[] = {"dbm", "watt"};
  const std::string word(Fields().text(k));
  if (const std::string near = common::NearestWord(word, kLevelUnits); !near.empty() && !afterPhase) {
    const common::MessageArg args[] = {common::MessageArg::Text(word), common::MessageArg::Text(near)};
    return FailKeyArgs(mk::kRdWordNear, k, args);
  }
  return FailKeyText(mk::kUnknownBlockWord, k, std::string(Fields().text(k).substr(0, 5)));
}

struct NexcState {
  int32_t start = 0;
  int32_t count = 0;
  int32_t dcCount = 0;
  int32_t harmCount = 0;
  int32_t ports = 0;
  AnalysisType type;
};

void PutNexcSrc(NexcState &st, const Source &s) {
  CompiledCircuit &c = circuit();
  const auto m = static_cast<int32_t>(s.values.size());
  const bool optimisable = s.form < 0;
  const int32_t words = optimisable ? kFixedWords - 1 : m + kSweepExtraWords - 1;
  if (!HasRoom(words + 1)) {
    FailKey(mk::kNlNoRoom, s.valueField);
    return;
  }
  const int32_t e = c.upFill;
  PutLow(static_cast<float>(s.category));
  PutLow(static_cast<float>(s.form));
  PutLow(static_cast<float>(s.port));
  for (int32_t h : s.h)
    PutLow(static_cast<float>(h));
  PutLow(static_cast<float>(s.kind));
  PutLow(optimisable ? 2.0f : 0.0f);
  PutLow(optimisable ? s.min : 0.0f);
  PutLow(optimisable ? s.nominal : 0.0f);
  PutLow(optimisable ? s.max : 0.0f);
  PutLow(static_cast<float>(m));
  for (float v : s.values)
    PutLow(v);
  PutLow(s.phase);
  PutLow(0.0f);
  PutLow(3.0f);
  PutLow(0.0f);
  PutLow(-1.0f);
  const int32_t ordinal = s.category == 0 ? ++st.dcCount : ++st.harmCount;
  if (!optimisable)
    return;
  VarTab &t = varTab();
  if (t.count >= kMaxVariables) {
    common::MsgRptD(mk::kTooManyOptVars, common::kSevError, common::kModeDeliver, common::kAbsentText,
                    common::kAbsentText, kMaxVariables);
    return;
  }
  const auto i = static_cast<size_t>(t.count++);
  t.location[i] = static_cast<float>(e + 9);
  t.typeWord[i] = 1.0f;
  t.current[i] = s.nominal;
  t.start[i] = s.nominal;
  t.stateWord[i] = 0.0f;
  t.kindCode[i] = s.category == 0 ? 3.0f : static_cast<float>(10 * s.kind - 9);
  t.ordinal[i] = static_cast<float>(ordinal);
  t.link[i] = 0.0f;
  const std::string_view unit = Fields().unitWord(s.valueField);
  t.unitWord[i] = {' ', ' ', ' ', ' '};
  std::copy_n(unit.begin(), std::min<size_t>(unit.size(), 4), t.unitWord[i].begin());
  t.unitCode[i] = Fields().factor(s.valueField);
}

// One source line; false when the block ends in an error.
bool SourceLine(NexcState &st) {
  const common::InputLine &in = common::inputLine();
  const std::string_view line = in.text();
  const int32_t b1 = Fields().begin(1);
  const std::string_view from = line.substr(static_cast<size_t>(std::max(b1 - 1, 0)));
  for (std::string_view p : kDigital)
    if (StartsWith(from, p)) {
      ReadErr(212, 1, ErrAction::kStop);
      return false;
    }
  for (std::string_view p : kComposite)
    if (StartsWith(from, p)) {
      ReadErr(213, 1, ErrAction::kStop);
      return false;
    }
  Source s;
  const char letter =
      static_cast<char>(std::tolower(static_cast<unsigned char>(from.empty() ? ' ' : from[0])));
  if (letter == 'v' || letter == 'e') {
    s.kind = 1;
  } else if (letter == 'i' || letter == 'j') {
    s.kind = 4;
  } else if (letter == 'p') {
    s.kind = 2;
  } else if (letter == 'n' && from.size() > 1 && from[1] == ' ') {
    ReadErr(214, 1, ErrAction::kStop);
    return false;
  } else {
    return FailKeyText(mk::kUnknownBlockWord, 1, First5());
  }
  // Port digits after the letter and blanks.
  int32_t col = b1 + 1;
  auto at = [&](int32_t c) { return c >= 1 && c <= in.length ? in.at(c) : '\0'; };
  while (at(col) == ' ' || at(col) == '\t')
    ++col;
  if (col > in.length)
    return FailKeyAt(mk::kNlNoPort, col - 1);
  int64_t port = 0;
  int32_t digits = 0;
  while (at(col) >= '0' && at(col) <= '9' && port <= kCompiledCircuitWords) {
    port = port * 10 + (at(col) - '0');
    ++col;
    ++digits;
  }
  if (digits == 0)
    return at(col) == '<' ? FailKeyAt(mk::kNlNoPort, col) : FailKeyText(mk::kUnknownBlockWord, 1, First5());
  if (port < 1 || port > st.ports) {
    const common::MessageArg args[] = {common::MessageArg::Int(port), common::MessageArg::Int(st.ports),
                                       common::MessageArg::Int(st.ports)};
    return FailKeyArgsAt(mk::kNlPortBeyond, col - 1, args);
  }
  s.port = static_cast<int32_t>(port);
  while (at(col) == ' ' || at(col) == '\t')
    ++col;
  if (at(col) != '<')
    return FailKeyAt(mk::kNlNoList, col);
  int32_t close = col + 1;
  while (close <= in.length && at(close) != '>') {
    if (at(close) == ',')
      return FailKeyAt(mk::kNlListComma, close);
    ++close;
  }
  if (close > in.length)
    return FailKeyAt(mk::kNlNoList, col);
  const int32_t endField = FieldAtColumn(close);
  const HarmList hl = HrmList(line, col + 1, close - 1, st.type.t);
  if (hl.status != kHarmOk)
    return FailKey(HarmStatusKey(hl.status), endField);
  s.h = hl.h;
  const bool pureTone1 = s.h[0] != 0 && s.h[1] == 0 && s.h[2] == 0;
  const int32_t t = st.type.t;
  const bool sweptType = t == 15 || t == 26 || t == 27 || t == 36 || t == 37;
  if (ChkHrm(s.h[0], s.h[1], s.h[2], t, st.type.n1, st.type.n2) != 0 && !PlanOrders(st.type).empty()) {
    // A line the orders leave out (HARM 0 plans DC alone): named with the orders that leave it out.
    const common::MessageArg args[] = {common::MessageArg::Text(std::string(line.substr(
                                           static_cast<size_t>(col), static_cast<size_t>(close - col - 1)))),
                                       common::MessageArg::Text(PlanOrders(st.type))};
    return FailKeyArgs(mk::kNlLineOutsidePlan, endField, args);
  }
  if (ChkHrm(s.h[0], s.h[1], s.h[2], t, st.type.n1, st.type.n2) != 0 || (sweptType && pureTone1))
    return FailKey(mk::kNlHarmRefused, 1);
  s.category = s.h[0] == 0 && s.h[1] == 0 && s.h[2] == 0 ? 0 : 1;
  if (endField < 1 || Fields().end(endField) != close)
    return FailKey(mk::kNlListEnd, endField);
  int32_t k = endField + 1;
  if (k > Fields().count)
    return FailKey(mk::kNlValueMissing, endField);
  s.valueField = k;
  ValueReader reader(s, circuit().ProbeMode != 0);
  if (!reader.read(k))
    return false;
  if (s.category == 1) {
    if (k + 1 <= Fields().count) {
      ++k;
      if (!IsPlain(k) && !IsMarked(k))
        return RefusePhaseText(k, false);
      if (!CheckNumField(k, NumField::kNexcPhase))
        return false;
      s.phase = Fields().value(k);
    }
    if (k + 1 <= Fields().count)
      return IsPlain(k + 1) || IsMarked(k + 1) ? FailKeyText(mk::kUnknownBlockWord, k + 1, First5())
                                               : RefusePhaseText(k + 1, true);
  } else if (k + 1 <= Fields().count) {
    return FailKey(mk::kNlDcTrailing, k + 1);
  }
  if (!HasRoom(10))
    return FailKey(mk::kNlNoRoom, 1);
  CompiledCircuit &c = circuit();
  ++st.count;
  cktReader().sourceAt.emplace_back(st.count, PlaceOfField(s.valueField));
  c.at(st.start - 1 - st.count) = static_cast<float>(c.upFill);
  --c.downFill;
  PutNexcSrc(st, s);
  return cktState().errCount == 0;
}

} // namespace

void RdNexc() {
  const BlockOpening opening = OpenNlBlock(kRecordCode, true);
  if (opening == BlockOpening::Skip)
    return;
  if (opening == BlockOpening::Twice) {
    FailKey(mk::kNlBlockTwice, 1);
    return;
  }
  CompiledCircuit &c = circuit();
  const bool probe = c.ProbeMode != 0;
  NexcState st;
  nlckt_port_count(st.ports);
  if (st.ports <= 0) {
    FailKey(mk::kNlNoPorts, 1);
    return;
  }
  st.type = probe ? AnalysisType{10, 1, 1, 0} : ReadAnalysisType();
  if (!HasRoom(2) || !EnterHigh(kRecordCode, st.start)) {
    FailKey(mk::kNlNoRoom, 1);
    return;
  }
  for (;;) {
    int32_t count = 0;
    NxtCktLn(common::kLineBufferUnit, count);
    if (count < 0) {
      FailKey(mk::kNlNoEnd, 0);
      return;
    }
    if (count == 0)
      continue;
    cktState().cursor = 1;
    if (StartsWith(Fields().text(1), "end")) {
      c.at(st.start - 1) = static_cast<float>(st.count);
      if (!HasRoom(1)) {
        FailKey(mk::kNlNoRoom, 1);
        return;
      }
      c.at(c.downFill--) = 0.0f;
      return;
    }
    if (!SourceLine(st))
      return;
  }
}

} // namespace qjeng
