// The number classes of a field's text.
#include "common/reader/number_syntax.h"

#include <array>
#include <cctype>
#include <string_view>

#include "common/reader/unit_suffixes.h"
#include "common/text/text.h"

namespace common {

namespace {

constexpr size_t kMaxUnitName = 4;
constexpr std::array<std::string_view, 3> kNonFiniteWords = {"inf", "infinity", "nan"};

bool IsDigit(std::string_view t, size_t i) { return i < t.size() && DigVal(t[i]) >= 0; }

// A unit suffix as RdNum takes one: an optional "/" and a name of the suffix table.
bool IsUnit(std::string_view suffix) {
  if (!suffix.empty() && suffix.front() == '/')
    suffix.remove_prefix(1);
  if (suffix.empty() || suffix.size() > kMaxUnitName)
    return false;
  for (const UnitSuffix &u : unitSuffixTable().entries)
    if (KeyEq(suffix, std::string_view(u.name.data(), u.name.size())) != 0)
      return true;
  return false;
}

} // namespace

NumberSyntax ClassifyNumberText(std::string_view text) {
  if (RdNum(text).status != kNumNone)
    return NumberSyntax::kNumber;
  std::string_view t = text;
  if (!t.empty() && (t.front() == '+' || t.front() == '-'))
    t.remove_prefix(1);
  for (std::string_view w : kNonFiniteWords)
    if (KeyEq(t, w) == kTrue)
      return NumberSyntax::kNotFinite;
  // Mantissa, then an exponent only where digits follow its letter (as RdNum reads it).
  size_t i = 0;
  size_t digits = 0;
  for (; IsDigit(t, i); ++i)
    ++digits;
  if (i < t.size() && t[i] == '.')
    for (++i; IsDigit(t, i); ++i)
      ++digits;
  if (digits == 0)
    return NumberSyntax::kWord;
  if (i < t.size() && std::string_view("eEdD").find(t[i]) != std::string_view::npos) {
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-'))
      ++j;
    if (IsDigit(t, j)) {
      for (i = j; IsDigit(t, i); ++i) {
      }
    }
  }
  const std::string_view suffix = t.substr(i);
  // Sound syntax that RdNum still refused: its value (or its digit count) is beyond its range.
  if (suffix.empty() || IsUnit(suffix))
    return NumberSyntax::kNotFinite;
  return NumberSyntax::kMalformed;
}

} // namespace common
