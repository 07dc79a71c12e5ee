// The units of the numbers a circuit file gives: a suffix of another quantity than the value
// measures, a SPICE scale letter where a suffix is due, and a temperature that reads like Celsius.
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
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

} // namespace qjeng
