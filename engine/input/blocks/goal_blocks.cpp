// The OPT, STAT and SPEC goal blocks: per circuit a section (header, terminations, group list),
// per frequency range a group of goal entries, and the trailer with the "term" value. The sections
// are listed downward from the block's directory word; goal starts go to the linear analysis.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/services/circuit_queries.h"
#include "engine/input/block_readers.h"
#include "engine/input/blocks/goal_keywords.h"
#include "engine/input/blocks/nl_block_support.h"
#include "engine/input/blocks/weight_list.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/field_quantities.h"
#include "engine/input/reader.h"
#include "engine/input/waiting_refs.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kMaxGoals = 81;
constexpr int32_t kMaxTermPort = 9;
constexpr size_t kKeywordChars = 7;
constexpr int32_t kRefTermKind = 8;
constexpr int32_t kOnePortKind = 201;
// The noise goals need the noise switch on; the reader sets it at the start of every load and
// nothing in a circuit file turns it off.
constexpr int32_t kNoiseSwitch = 1;

// Value kinds of RdGoalVal.
enum ValueKind : int32_t { kNoValue = 0, kNamed = 10 };

struct Value {
  int32_t kind = kNoValue;
  float v1 = 0.0f;
  float v2 = 0.0f;
};

struct Term {
  int32_t kind = 0; // 0 not given
  float a = 0.0f;
  float b = 0.0f;
  int32_t waiting = -1; // circuit-table entry a kind-12 termination waits for
};

struct Goal {
  int32_t code = 0;
  int32_t index = 0;
  int32_t kind = 0;
  float v1 = 0.0f; // for a waiting reference: -(entry + 1)
  float v2 = 0.0f;
  int32_t weights = 0;
  std::array<float, kMaxGoals> w{};
};

struct GoalState {
  int32_t blockKind = 0;
  int32_t state = 0;
  bool groupOpen = false;
  bool fGiven = false;
  bool termGiven = false;
  bool pertGiven = false;
  float groupLo = 0.0f;
  float groupHi = 0.0f;
  float sectionLo = 0.0f;
  float sectionHi = 0.0f;
  int32_t groupCount = 0;
  float termValue = 0.0f;
  int32_t ports = 0;
  int32_t header = 0; // L
  int32_t selector = 0;
  std::array<Term, kMaxTermPort + 1> terms{};
  std::vector<Goal> goals;
};
GoalState gS;

const common::FieldTable &Fields() { return common::fieldTable(); }
int32_t &Cursor() { return cktState().cursor; }
bool IsPlain(int32_t k) { return k >= 1 && k <= Fields().count && Fields().kind(k) == common::kKindNumber; }
bool Is(int32_t k, std::string_view word) {
  return k >= 1 && k <= Fields().count && IsWordField(k) && FieldIs(k, word);
}
bool Stat() { return gS.blockKind == kBlkStat; }

// The error at the cursor; the reading stops.
bool Fail(int32_t code) {
  ReadErr(code, Cursor(), ErrAction::kStop);
  return false;
}

// A message of its own key with the text as argument, at the field at the cursor; the reading
// stops.
bool StopWith(int32_t key, std::string_view text) {
  const common::MessageArg arg = common::MessageArg::Text(text);
  ReportAtField(Cursor(), key, std::span(&arg, 1), ErrAction::kStop);
  return false;
}

void Put(float w) {
  CompiledCircuit &c = circuit();
  c.at(c.upFill++) = w;
}

int32_t KindOf(int32_t entry) {
  return static_cast<int32_t>(circuitTable().kinds[static_cast<size_t>(entry)]);
}
float PositionOf(int32_t entry) { return circuitTable().results[static_cast<size_t>(entry)]; }

// The value after the cursor, its numbers measuring what `first` and `second` do (a value in dB a
// plain number); false after error 155 or a unit of another quantity.
bool RdGoalVal(Value &v, NumField first, NumField second) {
  v = {};
  const int32_t count = Fields().count;
  int32_t n = Cursor() + 1;
  if (n > count) {
    v.kind = 1;
    return true;
  }
  if (IsPlain(n)) {
    if (!CheckNumField(n, Is(n + 1, "db") ? NumField::kGoalValue : first))
      return false;
    v.v1 = Fields().value(n);
    Cursor() = n;
    if (Is(n + 1, "lt") || Is(n + 1, "gt")) {
      v.kind = Is(n + 1, "lt") ? 3 : 4;
      Cursor() = n + 1;
    } else if (Is(n + 1, "db")) {
      Cursor() = n + 1;
      v.kind = 5;
      if (Is(n + 2, "lt") || Is(n + 2, "gt")) {
        v.kind = Is(n + 2, "lt") ? 7 : 8;
        Cursor() = n + 2;
      } else if (IsPlain(n + 2)) {
        if (!Is(n + 3, "db")) {
          Cursor() = n + 2;
          ReadErr(155, n + 2, ErrAction::kCount);
          return false;
        }
        v.kind = 6;
        if (!CheckNumField(n + 2, NumField::kGoalValue))
          return false;
        v.v2 = Fields().value(n + 2);
        Cursor() = n + 3;
      }
    } else if (IsPlain(n + 1)) {
      if (Is(n + 2, "db")) {
        ReadErr(155, n + 2, ErrAction::kCount);
        return false;
      }
      v.kind = 2;
      if (!CheckNumField(n + 1, second))
        return false;
      v.v2 = Fields().value(n + 1);
      Cursor() = n + 1;
    } else {
      v.kind = 1;
    }
    return true;
  }
  if (Is(n, "avg")) {
    v.kind = 9;
    Cursor() = n;
    return true;
  }
  if (IsWordField(n)) {
    if (const int32_t found = FndCkt(n, n); found > 0) {
      v.kind = kNamed;
      v.v1 = static_cast<float>(found);
      Cursor() = n;
    }
  }
  return true;
}

void TakeRange(float lo, float hi) {
  if (gS.sectionLo == 0.0f || lo < gS.sectionLo)
    gS.sectionLo = lo;
  if (gS.sectionHi == 0.0f || hi > gS.sectionHi)
    gS.sectionHi = hi;
}

// WrGoalGrp: the group at the low end, its entry inserted into the section's group list.
bool WrGoalGrp(bool withSection) {
  CompiledCircuit &c = circuit();
  const int32_t s = gS.header + 3 * gS.ports + 5;
  const int32_t k = std::max(gS.groupCount, 1);
  if (k >= 2) {
    if (ChkRoom(1) != 0)
      return false;
    const int32_t from = s + k;
    if (from < 1 || from > c.upFill || c.upFill >= kCompiledCircuitWords)
      return false;
    std::copy_backward(c.words.begin() + (from - 1), c.words.begin() + (c.upFill - 1),
                       c.words.begin() + c.upFill);
    ++c.upFill;
    c.at(s + k) = 0.0f;
    c.at(s + k - 1) = static_cast<float>(c.upFill);
    for (int32_t e = s; e <= s + k - 2; ++e)
      c.at(e) += 1.0f;
  }
  if (ChkRoom(6) != 0)
    return false;
  const float first = c.nFreq > 0 ? c.at(c.freqListPos) : 0.0f;
  const float last = c.nFreq > 0 ? c.at(c.freqListPos + c.nFreq - 1) : 0.0f;
  if (gS.groupLo == 0.0f)
    gS.groupLo = first;
  if (gS.groupHi == 0.0f)
    gS.groupHi = last;
  Put(static_cast<float>(gS.selector));
  Put(gS.groupLo);
  Put(gS.groupHi);
  Put(0.0f);
  Put(0.0f);
  Put(static_cast<float>(gS.goals.size()));
  for (const Goal &g : gS.goals) {
    if (ChkRoom(g.weights + 11) != 0)
      return false;
    Put(static_cast<float>(g.code));
    Put(static_cast<float>(g.index));
    Put(static_cast<float>(g.kind));
    Put(g.v1);
    Put(g.v2);
    for (int32_t i = 0; i < 5; ++i)
      Put(0.0f);
    Put(static_cast<float>(g.weights));
    for (int32_t i = 0; i < g.weights; ++i)
      Put(g.w[static_cast<size_t>(i)]);
  }
  gS.goals.clear();
  gS.selector = 0;
  if (withSection)
    TakeRange(gS.groupLo, gS.groupHi);
  gS.groupLo = 0.0f;
  gS.groupHi = 0.0f;
  gS.groupOpen = false;
  return true;
}

// WrGoalTerms and the links of the section's waiting goal entries.
bool CloseSection() {
  CompiledCircuit &c = circuit();
  const int32_t l = gS.header;
  c.at(l + 1) = gS.sectionLo;
  c.at(l + 2) = gS.sectionHi;
  for (int32_t p = 1; p <= gS.ports; ++p) {
    const int32_t w = l + 5 + 3 * (p - 1);
    Term &t = gS.terms[static_cast<size_t>(p)];
    if (t.waiting >= 0) {
      c.at(w) = 12.0f;
      c.at(w + 2) = 0.0f;
      if (!AppendWaiting(t.waiting, w + 1))
        return false;
    } else if (t.kind != 0) {
      c.at(w) = static_cast<float>(t.kind);
      c.at(w + 1) = t.a;
      c.at(w + 2) = t.b;
    } else if (p == 1) {
      c.at(w) = 1.0f;
      c.at(w + 1) = 50.0f;
      c.at(w + 2) = 0.0f;
    } else if (static_cast<int32_t>(c.at(w - 3)) == 12 && c.at(w - 2) == 0.0f) {
      // The port before waits for its circuit: this a-word joins its chain.
      c.at(w - 2) = static_cast<float>(w + 1);
      c.at(w) = 12.0f;
      c.at(w + 1) = 0.0f;
      c.at(w + 2) = 0.0f;
    } else {
      c.at(w) = c.at(w - 3);
      c.at(w + 1) = c.at(w - 2);
      c.at(w + 2) = c.at(w - 1);
    }
    t = Term{};
  }
  const int32_t s = l + 3 * gS.ports + 5;
  for (int32_t e = s, n = 0; e < c.upFill && c.at(e) != 0.0f && n < kCompiledCircuitWords; ++e, ++n) {
    const auto g = static_cast<int32_t>(c.at(e));
    if (g < 1 || g + 5 > kCompiledCircuitWords) {
      ReportLookupOutside("position", g);
      return false;
    }
    const auto count = static_cast<int32_t>(c.at(g + 5));
    int32_t entry = g + 6;
    for (int32_t i = 0; i < count && entry + 10 <= kCompiledCircuitWords; ++i) {
      auto kind = static_cast<int32_t>(c.at(entry + 2));
      kind = kind == -32 ? 32 : kind;
      if (kind > 9 && c.at(entry + 3) < 0.0f) {
        const int32_t item = -static_cast<int32_t>(c.at(entry + 3)) - 1;
        if (!AppendWaiting(item, entry + 3))
          return false;
        c.at(entry + 4) = static_cast<float>(static_cast<int32_t>(c.at(entry)) / 1000);
      }
      entry += 11 + static_cast<int32_t>(c.at(entry + 10));
    }
  }
  gS.sectionLo = gS.sectionHi = 0.0f;
  gS.groupLo = gS.groupHi = 0.0f;
  gS.groupCount = 0;
  gS.fGiven = false;
  gS.groupOpen = false;
  return true;
}

// A circuit line or "end" while the open section has no goal in its last group: refused as
// "term" refuses it, rather than leaving the section without terminations.
bool CloseOpenSection() {
  if (gS.state == 1)
    return Fail(128);
  if (gS.state == 2)
    return WrGoalGrp(true) && CloseSection();
  return true;
}

int32_t PortsOf(int32_t entry) {
  if (circuit().ProbeMode != 0) {
    int32_t nonlinear = 0;
    int32_t ports = 0;
    std::array<int32_t, 2 * kMaxPorts> nodes{};
    if (nlckt_find_ports(entry + 1, nonlinear, ports, nodes) >= 0)
      return ports;
  }
  return KindOf(entry) - 200;
}

// A line whose first field names the circuit-table entry.
bool Section(int32_t entry) {
  if (!CloseOpenSection())
    return false;
  Cursor() = 1;
  const int32_t p = PortsOf(entry);
  if (p < 1 || p > kMaxTermPort)
    return Fail(23);
  gS.state = 1;
  gS.ports = p;
  CompiledCircuit &c = circuit();
  if (ChkRoom(3 * p + 8) != 0)
    return false;
  const int32_t l = c.upFill;
  c.at(c.downFill--) = static_cast<float>(l);
  gS.header = l;
  std::fill_n(c.words.begin() + (l - 1), 3 * p + 7, 0.0f);
  c.at(l) = PositionOf(entry);
  c.at(l + 3) = static_cast<float>(l + 3 * p + 5);
  c.at(l + 4) = static_cast<float>(p);
  c.at(l + 3 * p + 5) = static_cast<float>(l + 3 * p + 7);
  c.upFill = l + 3 * p + 7;
  return true;
}

bool Termination(int32_t k, char letter) {
  if (gS.state != 1 || gS.fGiven || gS.groupOpen)
    return Fail(137);
  if (k > gS.ports)
    return Fail(139);
  Term &t = gS.terms[static_cast<size_t>(k)];
  if (t.kind != 0 || t.waiting >= 0)
    return Fail(140);
  Value v;
  if (!RdGoalVal(v, letter == 'r' ? NumField::kGoalTermR : NumField::kGoalTermZ, NumField::kGoalTermX))
    return false;
  if (v.kind == 1) {
    t = {1, v.v1, 0.0f, -1};
    return true;
  }
  if (letter == 'r')
    return Fail(138);
  if (v.kind == 2) {
    t = {2, v.v1, v.v2, -1};
    return true;
  }
  if (v.kind != kNamed)
    return Fail(143);
  const int32_t entry = static_cast<int32_t>(v.v1) - 1;
  const int32_t kind = KindOf(entry);
  if (kind == kRefTermKind)
    t = {12, PositionOf(entry), 0.0f, -1};
  else if (kind == kOnePortKind)
    t = {14, PositionOf(entry), 0.0f, -1};
  else if (kind == kCktPending)
    t = {12, 0.0f, 0.0f, entry};
  else
    return Fail(178);
  return true;
}

bool TermItem() {
  if (Stat())
    return Fail(149);
  if (gS.termGiven)
    return Fail(130);
  if (gS.state == 1)
    return Fail(128);
  if (gS.state == 2 && !(WrGoalGrp(true) && CloseSection()))
    return false;
  gS.state = 0;
  gS.groupOpen = false;
  gS.fGiven = false;
  gS.termGiven = true;
  Value v;
  if (!RdGoalVal(v, NumField::kGoalTerm, NumField::kGoalTerm))
    return false;
  if (v.kind != 1 || v.v1 < 0.0f)
    return Fail(129);
  gS.termValue = v.v1;
  return true;
}

bool Frequency() {
  if (gS.state == 2) {
    if (!WrGoalGrp(false))
      return false;
  } else if (gS.state != 1 || gS.fGiven) {
    return Fail(131);
  }
  const int32_t field = Cursor();
  gS.state = 1;
  gS.groupOpen = true;
  gS.fGiven = true;
  ++gS.groupCount;
  gS.selector = 0;
  Value v;
  if (!RdGoalVal(v, NumField::kGoalBand, NumField::kGoalBand))
    return false;
  if (v.kind == 1)
    v.v2 = v.v1;
  else if (v.kind != 2)
    return Fail(132);
  gS.groupLo = v.v1;
  gS.groupHi = v.v2;
  TakeRange(v.v1, v.v2);
  if (v.v1 <= 0.0f || v.v2 < v.v1)
    return Fail(133);
  cktReader().goalBands.push_back({gS.blockKind, 0, 1, v.v1, v.v2, PlaceOfField(field)});
  return true;
}

bool RunChecks(const GoalWord &w) {
  const int32_t p = gS.ports;
  for (int32_t i = 0; i < w.checkCount; ++i) {
    switch (w.checks[static_cast<size_t>(i)]) {
    case GoalCheck::kStat204:
      if (Stat())
        return Fail(204);
      break;
    case GoalCheck::kWithinP:
      if (w.port1 > p || w.port2 > p)
        return Fail(107);
      break;
    case GoalCheck::kNoise:
      if (kNoiseSwitch != 1 || p != 2)
        return Fail(160);
      break;
    case GoalCheck::kTwoPort160:
      if (p != 2)
        return Fail(160);
      break;
    case GoalCheck::kTwoPort107:
      if (p != 2)
        return Fail(107);
      break;
    case GoalCheck::kNone:
      break;
    }
  }
  return true;
}

// The value kind of a named item for the goal's form.
int32_t NamedKind(int32_t itemKind, int32_t form) {
  const int32_t p = gS.ports;
  if (itemKind >= 200 && itemKind <= kCktPortsLast)
    return 36;
  if (itemKind >= 3 && itemKind <= 6)
    return p + 37;
  if (itemKind == 14)
    return 32;
  if (itemKind == 15)
    return 33;
  if (itemKind == kCktPending)
    return form <= 2 ? p + 37 : (form == 3 ? 33 : 32);
  return 0;
}

// The value rules of the goal's form; false after the error.
bool CheckValue(const GoalWord &w, const Value &v, int32_t itemKind) {
  const int32_t p = gS.ports;
  const bool named = v.kind == kNamed;
  switch (w.form) {
  case 1:
  case 2:
  case 3:
    if (!named)
      return Fail(152);
    if (itemKind == kCktPending)
      return true;
    if (w.form == 3)
      return itemKind == 15 ? true : Fail(23);
    if (itemKind == p + 2 || (w.form == 1 && itemKind == 200 + p))
      return true;
    return Fail(179);
  case 4:
    if (named && itemKind != 14 && itemKind != kCktPending)
      return Fail(23);
    if (w.phase() && v.kind >= 1 && v.kind <= 4 && (v.v1 < -180.0f || v.v1 > 180.0f))
      return Fail(156);
    if (w.phase() && v.kind == 2 && (v.v2 < -180.0f || v.v2 > 180.0f))
      return Fail(156);
    if (w.phase() && v.kind >= 5 && v.kind <= 8)
      return Fail(156);
    return true;
  case 5:
    return (v.kind >= 5 && v.kind <= 8) || named ? Fail(146) : true;
  case 7:
    return v.kind >= 5 ? Fail(168) : true;
  case 8:
  case 10:
    return v.kind == 9 || named ? Fail(170) : true;
  default:
    return true;
  }
}

// What the parts of a complex goal's values measure: those of an impedance (zin, zopt, zms, z21,
// the z matrix) ohms, of an admittance siemens, of a reflection, an S entry or a voltage gain
// plain numbers.
common::Quantity ComplexPartQuantity(const GoalWord &w) {
  constexpr int32_t kFamilyClass = 1, kY = 2, kZ = 3;
  constexpr int32_t kAdmittances[] = {20, 21, 24, 26, 27}; // yms, yml, yopt, yin, yout
  constexpr int32_t kImpedances[] = {22, 23, 25, 28, 29};  // zms, zml, zopt, zin, zout
  if (std::find(std::begin(kAdmittances), std::end(kAdmittances), w.cls) != std::end(kAdmittances) ||
      (w.cls == kFamilyClass && w.selector == kY))
    return common::Quantity::kConductance;
  if (std::find(std::begin(kImpedances), std::end(kImpedances), w.cls) != std::end(kImpedances) ||
      (w.cls == kFamilyClass && w.selector == kZ))
    return common::Quantity::kResistance;
  return common::Quantity::kNumber;
}

// What a goal's value measures: a phase an angle, a group delay a time, a part of an impedance
// (or admittance) ohms (siemens), of a matrix entry or of a goal such as zin; the others are
// ratios, counts or values in dB.
NumField GoalField(const GoalWord &w) {
  constexpr int32_t kDelayClass = 7, kImaginary = 2, kMagnitude = 3, kReal = 5;
  constexpr int32_t kY = 2, kZ = 3;
  if (w.phase())
    return NumField::kGoalPhase;
  if (w.cls == kDelayClass)
    return NumField::kGoalDelay;
  const bool part = w.form == 4 && (w.cls == kImaginary || w.cls == kMagnitude || w.cls == kReal);
  if (part && w.selector == kZ)
    return NumField::kGoalZ;
  if (part && w.selector == kY)
    return NumField::kGoalY;
  // A part of a complex goal of its own (izin, mzopt, pgopt, ryms): its phase an angle, the others
  // as the goal's parts.
  constexpr int32_t kImaginaryPart = 102, kPhasePart = 104, kRealPart = 105;
  if (w.form == 4 && w.index >= kImaginaryPart && w.index <= kRealPart) {
    if (w.index == kPhasePart)
      return NumField::kGoalPhase;
    const common::Quantity q = ComplexPartQuantity(w);
    if (q == common::Quantity::kResistance)
      return NumField::kGoalZ;
    if (q == common::Quantity::kConductance)
      return NumField::kGoalY;
  }
  return NumField::kGoalValue;
}

// What the values of a goal table measure for the goal: those of a phase goal angles, of a group
// delay times, of the parts of impedance (admittance) entries ohms (siemens), of the goals in dB
// and the others plain numbers; kAny for the complex goals, whose tables' layout (which values
// are angles) the reader settles from the first goal that names them (ComplexPartQuantity).
common::Quantity GoalTableQuantity(const GoalWord &w, bool decibel) {
  constexpr int32_t kComplexMatrix = 1, kEntryParts = 2, kComplex = 3;
  if (w.form == kComplexMatrix || w.form == kComplex)
    return common::Quantity::kAny;
  if (decibel)
    return common::Quantity::kNumber;
  GoalWord one = w;
  if (w.form == kEntryParts)
    one.form = 4; // every entry's part as the goal of one entry measures it
  return numericField(GoalField(one)).quantity;
}

bool GoalItem(std::string_view text) {
  const GoalWord w = MatchGoalWord(text, gS.ports);
  if (!w.found)
    return Fail(203);
  if (!RunChecks(w))
    return false;
  Value v;
  const NumField field = GoalField(w);
  if (w.form != 9 && !RdGoalVal(v, field, field))
    return false;
  const int32_t nameField = Cursor(); // a named table's, when the value names one
  if (w.form == 9)
    v.kind = 1;
  if (v.kind == kNoValue) {
    v.kind = w.form == 8 || w.form == 10 ? 5 : 1;
    v.v1 = 0.0f;
  }
  if (Stat() && (v.kind == 9 || v.kind == kNamed))
    return Fail(156);
  const int32_t entry = v.kind == kNamed ? static_cast<int32_t>(v.v1) - 1 : -1;
  const int32_t itemKind = entry >= 0 ? KindOf(entry) : -1;
  if (!CheckValue(w, v, itemKind))
    return false;
  if (static_cast<int32_t>(gS.goals.size()) + 1 > kMaxGoals)
    return Fail(136);
  Goal g;
  g.code = w.code();
  g.index = w.index;
  g.kind = v.kind;
  g.v1 = v.v1;
  g.v2 = v.v2;
  if (entry >= 0) {
    g.kind = NamedKind(itemKind, w.form);
    g.v1 = itemKind == kCktPending ? -static_cast<float>(entry + 1) : PositionOf(entry);
    g.v2 = static_cast<float>(w.selector);
  }
  if (w.form == 5 && Is(Cursor() + 1, "pert")) {
    Cursor() += 1;
    if (gS.pertGiven)
      return Fail(140);
    gS.pertGiven = true;
    if (!IsPlain(Cursor() + 1))
      return Fail(145);
    if (!CheckNumField(Cursor() + 1, NumField::kGoalPert))
      return false;
    Cursor() += 1;
    circuit().GroupDelayPert = Fields().value(Cursor());
  }
  if (entry >= 0 && Is(Cursor() + 1, "db")) {
    Cursor() += 1;
    if (w.form != 4 || g.kind != 32)
      return Fail(149);
    if (!DecibelQuantity(w)) {
      StopWith(mk::kGoalNotInDecibels, text);
      return Fail(201);
    }
    g.kind = -32;
  }
  if (entry >= 0) {
    const common::Quantity q = GoalTableQuantity(w, g.kind == -32);
    if (q != common::Quantity::kAny)
      KeepGoalTableUse(entry, nameField, {q}, text);
    else
      KeepComplexGoalTableUse(entry, nameField, ComplexPartQuantity(w), text);
  }
  if (!Stat()) {
    const int32_t most = w.form <= 2 ? gS.ports * gS.ports : 1;
    RdWList(most, Fields().count, g.w, g.weights);
    if (cktState().errCount < 0)
      return false;
  }
  gS.selector = w.selector;
  gS.goals.push_back(g);
  return true;
}

// Dispatches the field at the cursor as a word.
bool Word() {
  const int32_t k = Cursor();
  const std::string_view text = Fields().text(k);
  if (!IsWordField(k) || text.size() > kKeywordChars)
    return StopWith(mk::kUnknownBlockWord, text.substr(0, kKeywordChars));
  if (text.size() == 2) {
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    const int32_t port = text[1] - '0';
    if ((letter == 'r' || letter == 'z') && port >= 1 && port <= kMaxTermPort)
      return Termination(port, letter);
  }
  if (common::KeyEq(text, "term") == common::kTrue)
    return TermItem();
  if (common::KeyEq(text, "f") == common::kTrue)
    return Frequency();
  if (gS.state != 1 && gS.state != 2)
    return Fail(149);
  gS.state = 2;
  if (!gS.groupOpen) {
    gS.groupOpen = true;
    ++gS.groupCount;
  }
  return GoalItem(text);
}

bool EndOfBlock(int32_t h0) {
  if (!CloseOpenSection())
    return false;
  if (ChkRoom(2) != 0)
    return false;
  CompiledCircuit &c = circuit();
  c.at(h0 - 1) = static_cast<float>(c.upFill);
  Put(gS.termValue);
  c.at(c.downFill--) = 0.0f;
  return true;
}

// In a nonlinear file the goal blocks have no effect, but a line must still begin with a circuit
// that exists or a word of the goal lines; false after naming the word that is neither.
bool CheckNonlinearGoalLine() {
  if (!IsWordField(1) || FndCkt(1, 1) > 0)
    return true;
  const std::string_view text = Fields().text(1);
  const bool termination = text.size() == 2 && std::isdigit(static_cast<unsigned char>(text[1])) != 0 &&
                           (std::tolower(static_cast<unsigned char>(text[0])) == 'r' ||
                            std::tolower(static_cast<unsigned char>(text[0])) == 'z');
  constexpr int32_t kAnyPorts = 2; // the ports only shape a goal's checks, not whether it is one
  if (termination || common::KeyEq(text, "term") == common::kTrue ||
      common::KeyEq(text, "f") == common::kTrue || MatchGoalWord(text, kAnyPorts).found)
    return true;
  return FailKeyText(mk::kGoalLineNamesNoCircuit, 1, std::string(text));
}

} // namespace

void RdGoals(int32_t kind) {
  CompiledCircuit &c = circuit();
  if (c.AnalysisKind == kAnalysisNonlinear) {
    for (int32_t count = NxtBlockLine(); count != 0 && !(IsWordField(1) && FieldIs(1, "end"));
         count = NxtBlockLine())
      if (!CheckNonlinearGoalLine())
        return;
    return;
  }
  LinCtl &l = linCtl();
  Cursor() = 1;
  if (l.OptGoalStart != 0 && l.StatGoalStart != 0) {
    Fail(kind == kBlkStat ? 115 : 90);
    return;
  }
  if (NewDirEnt() != 0 || ChkRoom(2) != 0)
    return;
  const int32_t code = kind == kBlkStat ? kBlkStat : kBlkOpt;
  const int32_t h0 = c.downFill;
  c.at(c.DirSegmentBase + c.DirWordsUsed) = static_cast<float>(code);
  ++c.DirWordsUsed;
  c.at(c.DirSegmentBase + c.DirWordsUsed) = static_cast<float>(h0);
  c.at(h0) = static_cast<float>(code);
  c.at(h0 - 1) = 0.0f;
  c.downFill = h0 - 2;
  if (kind != kBlkStat)
    l.OptGoalStart = h0 - 1;
  if (kind != kBlkOpt)
    l.StatGoalStart = h0 - 1;
  gS = GoalState{};
  gS.blockKind = kind;
  for (;;) {
    const int32_t count = NxtBlockLine();
    if (count == 0)
      return;
    bool ok = true;
    const int32_t found = IsWordField(1) ? FndCkt(1, 1) : 0;
    if (found > 0) {
      ok = Section(found - 1);
    } else if (FieldIs(1, "end") && IsWordField(1)) {
      EndOfBlock(h0);
      return;
    } else {
      Cursor() = 1;
      ok = Word();
    }
    while (ok && Cursor() < count) {
      Cursor() += 1;
      ok = Word();
    }
    if (!ok || cktState().errCount != 0)
      return;
  }
}

} // namespace qjeng
