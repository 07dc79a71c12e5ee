// The units of the numbers a circuit file gives: a suffix of another quantity than the value
// measures (on the field itself, or on a named value where a field uses it), a SPICE scale letter
// where a suffix is due, and a temperature that reads like Celsius.
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/interp/data_interp.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/nearest_word.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using common::MessageArg;
using common::Quantity;

// Below this a temperature in kelvin is rare in a circuit and a Celsius one common.
constexpr double kLeastKelvin = 200.0;

// SPICE's scale letters, which the circuit file does not take ("meg" before "m").
struct ScaleLetterRow {
  std::string_view letters;
  double scale;
};
constexpr ScaleLetterRow kScaleLetters[] = {{"meg", 1e6}, {"f", 1e-15}, {"p", 1e-12},
                                            {"n", 1e-9},  {"u", 1e-6},  {"m", 1e-3},
                                            {"k", 1e3},   {"g", 1e9},   {"t", 1e12}};

std::string Trimmed(std::string_view unit) { return std::string(unit.substr(0, unit.find(' '))); }

// The value written with a suffix of the quantity whose factor is the scale ("1.5" and 1e-12 as a
// capacitance: "1.5pf"); else the scaled value as a plain number.
std::string WriteInstead(std::string_view number, double scale, Quantity q) {
  if (q != Quantity::kAny && q != Quantity::kNumber) {
    for (const common::UnitSuffix &s : common::unitSuffixTable().entries) {
      if (s.quantity != q || s.factor <= 0.0f)
        continue;
      if (std::fabs(static_cast<double>(s.factor) / scale - 1.0) < 1e-6)
        return std::string(number) + Trimmed(std::string_view(s.name.data(), s.name.size()));
    }
  }
  const common::NumResult n = common::RdNum(number);
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.7g", n.exact * scale);
  return text.data();
}

} // namespace

std::optional<ReaderMessage> UnitMiss(int32_t k, Quantity q, std::string_view subject) {
  const common::FieldTable &ft = common::fieldTable();
  const Quantity given = common::SuffixQuantity(ft.at(k).unit);
  if (common::QuantityTakes(q, given))
    return std::nullopt;
  const std::string suffix = Trimmed(ft.unitWord(k));
  ReaderMessage m;
  m.args = {MessageArg::Text(suffix), MessageArg::Text(common::QuantityName(given)),
            MessageArg::Text(subject)};
  if (q == Quantity::kNumber) {
    m.key = mk::kRdUnitPlainNumber;
  } else if (q == Quantity::kPerLength) {
    m.key = mk::kRdUnitPerLength;
    m.args.push_back(MessageArg::Text(common::QuantitySuffixes(q)));
  } else {
    m.key = mk::kRdUnitQuantity;
    m.args.push_back(MessageArg::Text(common::QuantityName(q)));
    m.args.push_back(MessageArg::Text(common::QuantitySuffixes(q)));
    m.args.push_back(MessageArg::Text(common::QuantityBaseUnit(q)));
  }
  return m;
}

std::optional<ReaderMessage> ScaleLetter(std::string_view word, Quantity q) {
  // The longest head that reads as a plain number, then letters only.
  for (size_t cut = word.size(); cut-- > 1;) {
    const std::string_view head = word.substr(0, cut);
    const std::string_view tail = word.substr(cut);
    if (common::RdNum(head).status != common::kNumPlain)
      continue;
    for (char c : tail)
      if (!std::isalpha(static_cast<unsigned char>(c)))
        return std::nullopt;
    // A temperature's "K" is kelvin, not kilo.
    if (q == Quantity::kTemperature && common::KeyEq(tail, "k") == common::kTrue) {
      ReaderMessage m;
      m.key = mk::kRdScaleLetter;
      m.args = {MessageArg::Text(word), MessageArg::Text(tail), MessageArg::Text(std::string(head) + "kel")};
      return m;
    }
    for (const ScaleLetterRow &row : kScaleLetters) {
      if (tail.size() < row.letters.size() ||
          common::KeyEq(tail.substr(0, row.letters.size()), row.letters) != common::kTrue)
        continue;
      ReaderMessage m;
      m.key = mk::kRdScaleLetter;
      m.args = {MessageArg::Text(word), MessageArg::Text(tail),
                MessageArg::Text(WriteInstead(head, row.scale, q))};
      return m;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ReaderMessage> UnknownSuffix(std::string_view word, Quantity q) {
  // The longest head that reads as a plain number; what follows it is the suffix as written.
  size_t cut = word.size();
  while (cut > 0 && common::RdNum(word.substr(0, cut)).status != common::kNumPlain)
    --cut;
  if (cut == 0 || cut == word.size())
    return std::nullopt;
  const std::string_view head = word.substr(0, cut);
  const std::string_view tail = word.substr(cut);
  for (char c : tail)
    if (!std::isalpha(static_cast<unsigned char>(c)))
      return std::nullopt;
  // The suffixes the value takes (every suffix of a measuring quantity when it is not known).
  std::vector<std::string> names;
  for (const common::UnitSuffix &u : common::unitSuffixTable().entries) {
    const bool measuring = u.quantity != Quantity::kMark && u.quantity != Quantity::kNumber;
    if (q == Quantity::kAny ? measuring : u.quantity == q)
      names.push_back(Trimmed(std::string_view(u.name.data(), u.name.size())));
  }
  // The suffix meant: the longest one the tail begins with ("ohms"), one that begins with the tail
  // ("c" for "cel"), or the nearest spelling.
  std::string meant;
  for (const std::string &n : names)
    if (tail.size() > n.size() && common::KeyEq(tail.substr(0, n.size()), n) == common::kTrue &&
        n.size() > meant.size())
      meant = n;
  for (const std::string &n : names)
    if (meant.empty() && n.size() > tail.size() &&
        common::KeyEq(n.substr(0, tail.size()), tail) == common::kTrue)
      meant = n;
  if (meant.empty()) {
    const std::vector<std::string_view> known(names.begin(), names.end());
    meant = common::NearestWord(tail, known);
  }
  std::string instead;
  if (!meant.empty())
    instead = std::string(head) + meant;
  else if (q == Quantity::kNumber || q == Quantity::kAny || names.empty())
    instead = "it as a plain number without a suffix";
  else
    instead = "it in " + common::QuantitySuffixes(q) + ", or with no suffix in " +
              std::string(common::QuantityBaseUnit(q));
  ReaderMessage m;
  m.key = mk::kRdUnknownSuffix;
  m.args = {MessageArg::Text(word), MessageArg::Text(tail), MessageArg::Text(instead)};
  return m;
}

std::optional<ReaderMessage> WordForNumber(std::string_view word, Quantity q) {
  if (std::optional<ReaderMessage> m = ScaleLetter(word, q))
    return m;
  return UnknownSuffix(word, q);
}

bool CheckFieldUnit(int32_t k, Quantity q, std::string_view subject, ErrAction action) {
  const std::optional<ReaderMessage> m = UnitMiss(k, q, subject);
  if (!m)
    return true;
  ReportAtField(k, m->key, m->args, action);
  return false;
}

void WarnCelsiusHabit(int32_t k, std::string_view written, std::string_view lead) {
  const common::FieldTable &ft = common::fieldTable();
  if (ft.kind(k) != common::kKindNumber || common::SuffixQuantity(ft.at(k).unit) != Quantity::kNumber)
    return;
  const double v = WrittenValue(k);
  if (!(v > 0.0 && v < kLeastKelvin))
    return;
  const MessageArg args[] = {MessageArg::Text(written), MessageArg::Double(v), MessageArg::Text(lead),
                             MessageArg::Text(lead)};
  ReportAtPlace(PlaceOfField(k), mk::kRdCelsiusHabit, args, common::kSevWarning);
}

void KeepNamedSuffix(int32_t entry, int32_t k) {
  const common::FieldTable &ft = common::fieldTable();
  const Quantity q = common::SuffixQuantity(ft.at(k).unit);
  if (q == Quantity::kNumber || q == Quantity::kAny)
    return;
  cktReader().namedSuffixes.push_back({entry, std::string(ft.text(k)), q, PlaceOfField(k).line});
}

void KeepGoalTableSuffix(int32_t entry, int32_t k, int32_t value) {
  const common::FieldTable &ft = common::fieldTable();
  const Quantity q = common::SuffixQuantity(ft.at(k).unit);
  if (q == Quantity::kNumber || q == Quantity::kAny)
    return;
  cktReader().namedSuffixes.push_back({entry, std::string(ft.text(k)), q, PlaceOfField(k).line, value});
}

void KeepNamedUse(int32_t entry, int32_t k, Quantity q, std::string_view subject) {
  if (q != Quantity::kAny)
    cktReader().namedUses.push_back({entry, q, std::string(subject), PlaceOfField(k), {}});
}

void KeepGoalTableUse(int32_t entry, int32_t k, std::vector<Quantity> values, std::string_view goal) {
  if (!values.empty())
    cktReader().namedUses.push_back(
        {entry, Quantity::kAny, std::string(goal), PlaceOfField(k), std::move(values)});
}

void KeepComplexGoalTableUse(int32_t entry, int32_t k, Quantity parts, std::string_view goal) {
  if (parts != Quantity::kAny)
    cktReader().namedUses.push_back({entry, Quantity::kAny, std::string(goal), PlaceOfField(k), {}, parts});
}

void KeepGoalTableLayout(int32_t entry, int32_t kind) {
  cktReader().goalTableLayouts.emplace_back(entry, kind);
}

namespace {

// The stored kind of the goal table of the entry as read last; 0 for one not read.
int32_t GoalTableKind(int32_t entry) {
  const auto &layouts = cktReader().goalTableLayouts;
  for (auto it = layouts.rbegin(); it != layouts.rend(); ++it)
    if (it->first == entry)
      return it->second;
  return 0;
}

// What value `value` (from 0) of a point of a complex goal's table measures: an angle where the
// table's layout holds one, else what the goal's parts measure; kAny for a table not read.
Quantity ComplexValueQuantity(const CktReader::NamedUse &use, int32_t value) {
  const int32_t kind = GoalTableKind(use.entry);
  if (kind == 0)
    return Quantity::kAny;
  return common::IsAngleColumn(kind, value + 1) ? Quantity::kAngle : use.parts;
}

// The name of value `value` (from 0) of a point of the complex goal's table: the magnitude and
// angle of a polar pair, the parts of a rectangular one, else its place.
std::string ComplexValueName(int32_t entry, int32_t value) {
  const int32_t kind = GoalTableKind(entry);
  if (kind == -12)
    return value == 0 ? "the magnitude" : "the angle";
  if (kind == 12)
    return value == 0 ? "the real part" : "the imaginary part";
  return "value " + std::to_string(value + 1);
}

} // namespace

int32_t CheckNamedUses() {
  const CktReader &r = cktReader();
  int32_t refused = 0;
  for (const CktReader::NamedUse &use : r.namedUses) {
    const bool complex = use.parts != Quantity::kAny;
    for (const CktReader::NamedSuffix &def : r.namedSuffixes) {
      // A goal table's value is checked by the goals that use the table, a named value by the
      // fields that use it.
      if (def.entry != use.entry || (def.value >= 0) != (complex || !use.values.empty()))
        continue;
      Quantity q = use.quantity;
      if (complex)
        q = ComplexValueQuantity(use, def.value);
      else if (!use.values.empty())
        q = use.values[static_cast<size_t>(def.value) % use.values.size()];
      if (common::QuantityTakes(q, def.quantity))
        continue;
      const auto &n = circuitTable().names[static_cast<size_t>(def.entry)];
      const std::string name(common::trimmedRight(std::string_view(n.data(), n.size())));
      std::vector<MessageArg> args = {
          MessageArg::Text(name), MessageArg::Int(def.line), MessageArg::Text(def.written),
          MessageArg::Text(common::QuantityName(def.quantity)), MessageArg::Text(use.subject)};
      const bool plain = q == Quantity::kNumber;
      int32_t key = plain ? mk::kRdNamedUnitPlain : mk::kRdNamedUnitQuantity;
      if (complex)
        key = plain ? mk::kRdComplexGoalTableUnitPlain : mk::kRdComplexGoalTableUnitQuantity;
      else if (def.value >= 0)
        key = plain ? mk::kRdGoalTableUnitPlain : mk::kRdGoalTableUnitQuantity;
      if (!plain)
        args.push_back(MessageArg::Text(common::QuantityName(q)));
      if (complex)
        args.push_back(MessageArg::Text(ComplexValueName(def.entry, def.value)));
      if (!plain) {
        args.push_back(MessageArg::Text(common::QuantitySuffixes(q)));
        args.push_back(MessageArg::Text(common::QuantityBaseUnit(q)));
      }
      ReportAtPlace(use.place, key, args);
      cktReader().keys.push_back(key);
      ++refused;
      break;
    }
  }
  return refused;
}

} // namespace qjeng
