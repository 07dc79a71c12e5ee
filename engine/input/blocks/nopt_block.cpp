// The NOPT block: the goal groups of a nonlinear optimisation, one per line, each a chain of goal,
// source, tone and termination items, compiled into record 2400 with the port termination table.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/blocks/harmonic_list.h"
#include "engine/input/blocks/nl_block_support.h"
#include "engine/input/blocks/out_def.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/field_quantities.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr float kLowest = 1e-15f;
constexpr float kHighest = 1e9f;
constexpr int32_t kMaxNoptPorts = 1000;

// Statuses of the reader and their keys.
struct StatusKey {
  int32_t status;
  int32_t key;
};
constexpr StatusKey kStatusKeys[] = {
    {1, mk::kNlHarmNumber},     {2, mk::kNlHarmNoH},        {3, mk::kNlHarmNoSign},
    {4, mk::kNoptBadOutput},    {5, mk::kNlTermPort},       {6, mk::kNlNoList},
    {7, mk::kNlHarmRefused},    {8, mk::kNoptNoValue},      {9, mk::kNoptUnitMismatch},
    {10, mk::kNoptRangeUnit},   {11, mk::kNoptNegWeight},   {12, mk::kNoptUnitRefused},
    {14, mk::kNoptFdevTone1},   {15, mk::kNoptNegFreq},     {16, mk::kNoptFdevSigns},
    {17, mk::kNlListComma},     {18, mk::kNlListEnd},       {20, mk::kNlUnknownOutput},
    {21, mk::kNoptEmptyGroup},  {22, mk::kNlUnknownOutput}, {23, mk::kNlUnknownOutput},
    {25, mk::kNlUnknownOutput}, {26, mk::kNlBadImpedance},  {27, mk::kNlTermTwice},
    {28, mk::kNlBadAdmittance}, {30, mk::kNlRecordFull},    {108, mk::kNlNoPort},
    {109, mk::kNlListComma},    {110, mk::kNlListNoComma},  {111, mk::kNlListEnd}};

int32_t KeyOf(int32_t status) {
  for (const StatusKey &s : kStatusKeys)
    if (s.status == status)
      return s.key;
  return mk::kNlUnknownOutput;
}

const common::FieldTable &Fields() { return common::fieldTable(); }
bool IsPlain(int32_t k) { return k >= 1 && k <= Fields().count && Fields().kind(k) == common::kKindNumber; }
bool WordIs(int32_t k, std::string_view w) {
  return k >= 1 && k <= Fields().count && IsWordField(k) && FieldIs(k, w);
}
bool Starts(std::string_view text, std::string_view p) {
  return text.size() >= p.size() && common::KeyEq(text.substr(0, p.size()), p) == common::kTrue;
}

// Every status stops the reading, reported at field k.
bool Fail(int32_t status, int32_t k) {
  FailKey(KeyOf(status), k);
  cktState().errCount = -1;
  return false;
}

enum class Item { kNone, kTone, kGoal, kSource, kTermination };

Item Classify(std::string_view t) {
  static constexpr std::string_view kGoal4[] = {"pacp", "acpr", "p1ib", "p1ac", "a1pr", "p2ib",
                                                "p2ac", "a2pr", "p3ib", "p3ac", "a3pr"};
  static constexpr std::string_view kComposite3[] = {"vsq", "esq", "isq", "jsq", "vtr", "etr",
                                                     "itr", "jtr", "vst", "est", "ist", "jst"};
  static constexpr std::string_view kGoal2[] = {"an", "pn", "fo", "nf", "cg", "pa",
                                                "tg", "ef", "sp", "rl", "po"};
  for (std::string_view w : {"tone", "tone1", "tone2", "tone3"})
    if (common::KeyEq(t, w) == common::kTrue)
      return Item::kTone;
  if (Starts(t, "pib"))
    return Item::kGoal;
  for (std::string_view w : kGoal4)
    if (Starts(t, w))
      return Item::kGoal;
  for (std::string_view w : kComposite3)
    if (Starts(t, w))
      return Item::kSource;
  for (std::string_view w : {"sq", "tr", "st"})
    if (Starts(t, w))
      return Item::kSource;
  for (std::string_view w : kGoal2)
    if (Starts(t, w))
      return Item::kGoal;
  const char c = t.empty() ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
  if (c == 'r' || c == 'z' || c == 'g' || c == 'y')
    return Item::kTermination;
  if (common::KeyEq(t, "f") == common::kTrue)
    return Item::kTone;
  if (c == 'p' || c == 'v' || c == 'e' || c == 'i' || c == 'j')
    return Item::kSource;
  return Item::kNone;
}

struct NoptState {
  int32_t start = 0;
  int32_t ports = 0;
  int32_t groups = 0;
  int32_t groupList = 0; // L
  int32_t header = 0;    // link word of the current group's header (its count word follows)
  int32_t lastLink = 0;  // link word of the last item
  int32_t items = 0;     // items of the block
  std::vector<bool> terminated;
  AnalysisType type;
  bool deviationTone2 = false;
};

// The unit digit of a source value's unit word at k (0 none).
int32_t SourceUnit(int32_t k) {
  static constexpr std::pair<std::string_view, int32_t> kUnits[] = {
      {"volt", 1}, {"watt", 2}, {"dbm", 3}, {"amp", 4}};
  for (const auto &[w, d] : kUnits)
    if (WordIs(k, w))
      return d;
  return 0;
}

bool Goal(NoptState &st, int32_t &k) {
  const OutDef d = RdOutDef(k, st.ports, st.type);
  if (d.status != kOutDefOk) {
    const int32_t s = d.status >= 8 && d.status <= 11 ? d.status + 100 : d.status;
    return Fail(s, k);
  }
  const int32_t i = (d.kind + 1) / 2;
  int32_t kind = d.kind;
  if (!IsPlain(k + 1))
    return Fail(8, k + 1);
  constexpr int32_t kFrequencyOutput = 7;
  const NumField field = i == kFrequencyOutput ? NumField::kNoptFrequency : NumField::kNoptGoal;
  if (!CheckNumField(k + 1, field))
    return false;
  const float v1 = Fields().value(++k);
  auto unitOf = [&](int32_t f) -> int32_t {
    if (WordIs(f, "db") || WordIs(f, "dbm") || WordIs(f, "dbc"))
      return 1;
    return WordIs(f, "watt") ? 2 : 0;
  };
  const int32_t unit = unitOf(k + 1);
  if (unit == 1) {
    if (i == 7 || i == 2 || i == 6)
      return Fail(12, k + 1);
    ++kind;
    ++k;
  } else if (unit == 2) {
    if (i != 3)
      return Fail(12, k + 1);
    ++k;
  }
  int32_t type = 1;
  if (WordIs(k + 1, "eq") || WordIs(k + 1, "gt") || WordIs(k + 1, "lt")) {
    type = WordIs(k + 1, "gt") ? 2 : (WordIs(k + 1, "lt") ? 3 : 1);
    ++k;
  }
  float lo = v1;
  float hi = 0.0f;
  if (IsPlain(k + 1)) {
    if (!CheckNumField(k + 1, field))
      return false;
    const float v2 = Fields().value(++k);
    type = 4;
    lo = std::min(v1, v2);
    hi = std::max(v1, v2);
    const int32_t second = unitOf(k + 1);
    if (second != 0) {
      if (second != unit)
        return Fail(10, k + 1);
      ++k;
    }
  }
  float weight = 1.0f;
  if (WordIs(k + 1, "w")) {
    ++k;
    if (!IsPlain(k + 1))
      return Fail(8, k + 1);
    if (!CheckNumField(k + 1, NumField::kNoptWeight))
      return false;
    weight = Fields().value(++k);
    if (weight < 0.0f)
      return Fail(11, k);
  }
  if (!HasRoom(14))
    return Fail(30, k);
  PutLow(2.0f);
  PutLow(static_cast<float>(kind));
  PutLow(static_cast<float>(d.ports[0]));
  for (size_t j = 0; j < 3; ++j)
    PutLow(static_cast<float>(d.h[j]));
  PutLow(static_cast<float>(d.twoPort ? d.ports[1] : 0));
  for (size_t j = 3; j < 6; ++j)
    PutLow(static_cast<float>(d.h[j]));
  PutLow(static_cast<float>(type));
  PutLow(lo);
  PutLow(hi);
  PutLow(weight);
  return true;
}

// The unit digit of a power level's unit written on its number ("10dbm"; 0 none).
int32_t UnitOnNumber(int32_t k) {
  const std::string_view u = common::trimmedRight(Fields().unitWord(k));
  return common::KeyEq(u, "watt") == common::kTrue ? 2 : (common::KeyEq(u, "dbm") == common::kTrue ? 3 : 0);
}

// A source's number at field k checked against what it measures: a power also takes its unit on
// its number.
bool CheckSourceNumber(int32_t k, NumField field) {
  return (field == NumField::kNoptPower && UnitOnNumber(k) != 0) || CheckNumField(k, field);
}

// The value range of a source or tone, its numbers measuring what `field` does; false after the
// error.
bool Range(int32_t &k, bool units, int32_t &unit, float &lo, float &hi, NumField field) {
  if (!IsPlain(k + 1))
    return Fail(8, k + 1);
  if (!CheckSourceNumber(k + 1, field))
    return false;
  const float a = Fields().value(++k);
  unit = units ? UnitOnNumber(k) : 0;
  if (unit == 0 && units)
    unit = SourceUnit(k + 1);
  if (unit != 0 && UnitOnNumber(k) == 0)
    ++k;
  float b = a;
  if (IsPlain(k + 1)) {
    if (!CheckSourceNumber(k + 1, field))
      return false;
    b = Fields().value(++k);
    int32_t second = units ? UnitOnNumber(k) : 0;
    if (second == 0 && units) {
      second = SourceUnit(k + 1);
      if (second != 0)
        ++k;
    }
    if (second != 0 && second != unit)
      return Fail(9, k);
  }
  lo = std::min(a, b);
  hi = std::max(a, b);
  return true;
}

bool Source(NoptState &st, int32_t &k) {
  const common::InputLine &in = common::inputLine();
  const std::string_view t = Fields().text(k);
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
  int32_t tens = 1;
  size_t used = 1;
  int32_t hundreds = c == 'p' ? 1 : ((c == 'v' || c == 'e') ? 2 : 3);
  for (const auto &[w, ten] :
       std::initializer_list<std::pair<std::string_view, int32_t>>{{"sq", 2}, {"tr", 3}, {"st", 4}}) {
    if (Starts(t, w)) {
      hundreds = 2;
      tens = ten;
      used = 2;
    } else if (t.size() >= 3 && Starts(t.substr(1), w)) {
      tens = ten;
      used = 3;
    }
  }
  size_t i = used;
  int64_t port = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && port <= kMaxNoptPorts)
    port = port * 10 + (t[i++] - '0');
  if (i == used)
    return Fail(1, k);
  if (port < 1 || port > st.ports)
    return Fail(5, k);
  std::array<int32_t, 3> h{};
  if (tens == 1) {
    const int32_t begin = Fields().begin(k);
    int32_t col = begin + static_cast<int32_t>(i);
    while (col <= in.length && (in.at(col) == ' ' || in.at(col) == '\t'))
      ++col;
    if (in.at(col) != '<' || col > in.length)
      return Fail(6, k);
    int32_t close = col + 1;
    while (close <= in.length && in.at(close) != '>') {
      if (in.at(close) == ',')
        return Fail(17, k);
      ++close;
    }
    if (close > in.length)
      return Fail(6, k);
    const int32_t field = FieldAtColumn(close);
    const HarmList hl = HrmList(in.text(), col + 1, close - 1, st.type.t);
    if (hl.status != kHarmOk)
      return Fail(hl.status, field);
    if (ChkHrm(hl.h[0], hl.h[1], hl.h[2], st.type.t, st.type.n1, st.type.n2) != 0)
      return Fail(7, field);
    if (field < 1 || Fields().end(field) != close)
      return Fail(18, field);
    h = hl.h;
    k = field;
    if (h[0] == 0 && h[1] == 0 && h[2] == 0)
      tens = 0;
  }
  int32_t unit = 0;
  float lo = 0.0f;
  float hi = 0.0f;
  const NumField field = hundreds == 1   ? NumField::kNoptPower
                         : hundreds == 3 ? NumField::kNoptCurrent
                                         : NumField::kNoptVoltage;
  if (!Range(k, true, unit, lo, hi, field))
    return false;
  if (!HasRoom(9))
    return Fail(30, k);
  PutLow(1.0f);
  PutLow(static_cast<float>(100 * hundreds + 10 * tens + unit));
  PutLow(static_cast<float>(port));
  PutLow(0.0f);
  for (int32_t x : h)
    PutLow(static_cast<float>(x));
  PutLow(lo);
  PutLow(hi);
  return true;
}

bool Tone(NoptState &st, int32_t &k) {
  const int32_t keyword = k;
  int32_t tone = 1;
  int32_t code = 1;
  if (WordIs(k, "f")) {
    code = 2;
  } else if (WordIs(k, "tone")) {
    if (!IsPlain(k + 1))
      return Fail(8, k + 1);
    if (!CheckNumField(k + 1, NumField::kNoptToneNumber))
      return false;
    const float v = Fields().value(++k);
    tone = std::abs(v) < 1e6f ? static_cast<int32_t>(v) : 0;
  } else {
    tone = Fields().text(k).back() - '0';
  }
  const int32_t tones = st.type.t / 10;
  const bool allowed = (tone >= 1 && tone <= tones) || (tone == 2 && tones == 1 && st.deviationTone2);
  if (!allowed)
    return Fail(7, k);
  bool fdev = false;
  if (WordIs(k + 1, "fdev")) {
    ++k;
    if (tone == 1)
      return Fail(14, k);
    fdev = true;
  }
  if (!IsPlain(k + 1))
    return Fail(8, k + 1);
  if (!CheckNumField(k + 1, NumField::kNoptBand))
    return false;
  const float a = Fields().value(++k);
  float b = a;
  if (IsPlain(k + 1)) {
    if (!CheckNumField(k + 1, NumField::kNoptBand))
      return false;
    b = Fields().value(++k);
  }
  if (!fdev && (a < 0.0f || b < 0.0f))
    return Fail(15, k);
  if (fdev && ((a < 0.0f) != (b < 0.0f)))
    return Fail(16, k);
  if (!HasRoom(9))
    return Fail(30, k);
  PutLow(1.0f);
  PutLow(static_cast<float>(code));
  PutLow(static_cast<float>(tone));
  PutLow(fdev ? 1.0f : 0.0f);
  for (int32_t i = 0; i < 3; ++i)
    PutLow(0.0f);
  PutLow(std::min(a, b));
  PutLow(std::max(a, b));
  // A deviation is a distance from tone 1, no frequency of its own.
  if (!fdev)
    cktReader().goalBands.push_back(
        {0, st.groups, tone, std::min(a, b), std::max(a, b), PlaceOfField(keyword)});
  return true;
}

bool Termination(NoptState &st, int32_t &k) {
  const std::string_view t = Fields().text(k);
  if (t.size() < 2 || !std::isdigit(static_cast<unsigned char>(t[1])))
    return Fail(20, k);
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(t[0])));
  int64_t port = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(t[i])))
      return Fail(108, k);
    port = std::min<int64_t>(port * 10 + (t[i] - '0'), kMaxNoptPorts + 1);
  }
  if (port < 1 || port > st.ports)
    return Fail(5, k);
  if (st.terminated[static_cast<size_t>(port)])
    return Fail(27, k);
  st.terminated[static_cast<size_t>(port)] = true;
  if (!IsPlain(k + 1))
    return Fail(8, k + 1);
  const NumField field = TerminationField(letter, true);
  if (!CheckNumField(k + 1, field))
    return false;
  const float v = Fields().value(++k);
  const bool admittance = letter == 'g' || letter == 'y';
  if (v < kLowest || v > kHighest)
    return Fail(admittance ? 28 : 26, k);
  float second = 0.0f;
  if (letter == 'z' || letter == 'y') {
    if (!IsPlain(k + 1))
      return Fail(8, k + 1);
    if (!CheckNumField(k + 1, field))
      return false;
    second = Fields().value(++k);
  }
  CompiledCircuit &c = circuit();
  const auto p = static_cast<int32_t>(port);
  c.at(st.start + 2 * p + 1) = admittance ? -v : v;
  c.at(st.start + 2 * p + 2) = admittance ? -second : second;
  return true;
}

// One line: a group of items; false after an error.
bool Group(NoptState &st) {
  CompiledCircuit &c = circuit();
  if (st.groups > 0) {
    if (c.at(st.header + 1) == 0.0f)
      return Fail(21, 1);
    if (!HasRoom(3))
      return Fail(30, 1);
    c.at(st.header) = static_cast<float>(c.upFill);
    st.header = c.upFill;
    PutLow(0.0f);
    PutLow(0.0f);
  }
  ++st.groups;
  c.at(st.groupList) = static_cast<float>(st.groups);
  for (int32_t k = 1; k <= Fields().count; ++k) {
    cktState().cursor = k;
    if (st.items > 0) {
      if (!HasRoom(1))
        return Fail(30, k);
      c.at(st.lastLink) = static_cast<float>(c.upFill);
      st.lastLink = c.upFill;
      PutLow(0.0f);
    }
    ++st.items;
    bool ok = false;
    switch (IsWordField(k) ? Classify(Fields().text(k)) : Item::kNone) {
    case Item::kTone:
      ok = Tone(st, k);
      break;
    case Item::kGoal:
      ok = Goal(st, k);
      break;
    case Item::kSource:
      ok = Source(st, k);
      break;
    case Item::kTermination:
      ok = Termination(st, k);
      break;
    case Item::kNone:
      ok = Fail(20, k);
      break;
    }
    if (!ok)
      return false;
    c.at(st.header + 1) += 1.0f;
  }
  return true;
}

} // namespace

void RdNopt() {
  const BlockOpening opening = OpenNlBlock(kRecGoals, false);
  if (opening == BlockOpening::Skip)
    return;
  CompiledCircuit &c = circuit();
  if (opening == BlockOpening::Twice) {
    Fail(25, 1);
    return;
  }
  NoptState st;
  if (!HasRoom(3) || NewDirEnt() != 0) {
    Fail(30, 1);
    return;
  }
  st.start = c.upFill;
  c.at(c.DirSegmentBase + c.DirWordsUsed) = static_cast<float>(kRecGoals);
  ++c.DirWordsUsed;
  c.at(c.DirSegmentBase + c.DirWordsUsed) = static_cast<float>(st.start);
  PutLow(static_cast<float>(kRecGoals));
  nlckt_port_count(st.ports);
  if (st.ports <= 0 || st.ports > kMaxNoptPorts) {
    Fail(23, 1);
    return;
  }
  if (!HasRoom(2 * st.ports + 6)) {
    Fail(30, 1);
    return;
  }
  st.groupList = st.start + 3 + 2 * st.ports;
  PutLow(static_cast<float>(st.ports));
  PutLow(static_cast<float>(st.groupList));
  for (int32_t p = 1; p <= st.ports; ++p) {
    PutLow(50.0f);
    PutLow(0.0f);
  }
  for (int32_t i = 0; i < 4; ++i)
    PutLow(0.0f);
  st.header = st.groupList + 1;
  st.lastLink = st.groupList + 3;
  st.terminated.assign(static_cast<size_t>(st.ports) + 1, false);
  if (!HasAnalysisType()) {
    Fail(22, 1);
    return;
  }
  st.type = ReadAnalysisType();
  if (const int32_t at = FindBlk(2020); at != 0) {
    const auto tone2 = static_cast<int32_t>(c.at(at + 1));
    st.deviationTone2 = tone2 >= 1 && tone2 <= kCompiledCircuitWords && c.at(tone2) == 1.0f;
  }
  for (;;) {
    int32_t count = 0;
    NxtCktLn(common::kLineBufferUnit, count);
    if (count < 0) {
      Fail(21, 0);
      return;
    }
    if (count > 0 && IsWordField(1) && FieldIs(1, "end")) {
      if (st.groups == 0 || c.at(st.header + 1) == 0.0f)
        Fail(21, 1);
      return;
    }
    if (!Group(st))
      return;
  }
}

} // namespace qjeng
