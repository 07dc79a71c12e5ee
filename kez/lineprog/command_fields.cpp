// Command lines split into fields through the shared line reader, and the keyword comparisons
// and small formatting helpers of the line program.
#include <cctype>
#include <cmath>
#include <cstdio>

#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "kez/lineprog/lineprog_internal.h"

namespace kez::detail {

// One line is shared by the whole program and each RdLine overwrites it, so a caller that still
// needs its fields copies it first and puts it back.
SplitLine &splitLine() {
  static SplitLine s;
  return s;
}

// Reduces a word to at most four lower-case characters without trailing blanks: "Microstrip"
// becomes "micr" and "MS  " becomes "ms".
std::string Key4(std::string_view word) {
  std::string k;
  // tolower is undefined for negative values, hence the cast to unsigned char.
  for (std::size_t i = 0; i < word.size() && i < 4; ++i)
    k += static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
  while (!k.empty() && k.back() == ' ')
    k.pop_back();
  return k;
}

bool KeyEq(std::string_view a, std::string_view b) { return common::KeyEq(a, b) != 0; }

bool MatchNC(std::string_view a, std::string_view b) { return common::MatchNC(a, b) != 0; }

// Returns the number of fields kept, or 0 for a blank line or one starting with '*' or ';'.
int RdLine(std::string_view line) {
  SplitLine &s = splitLine();
  s.line.assign(line);
  // Cleared before the early return, so a blank line does not leave the previous line's fields
  // behind.
  s.fields.clear();
  std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] == '*' || line[first] == ';')
    return 0;
  // The shared reader splits the line under the calculator's rules; its fields are copied so
  // that a prompt answer read later cannot change the line being applied.
  common::SetReaderProfile(common::ReaderProfile::Kez);
  common::inputLine().setText(line);
  // count carries the request code into the reader and the number of fields out of it.
  int32_t count = common::kRdResplit;
  common::RdLine(common::kConsoleUnit, count);
  const common::FieldTable &table = common::fieldTable();
  // The table counts from 1; fields beyond kMaxFields are dropped.
  for (int32_t k = 1; k <= count && k <= kMaxFields; ++k) {
    Field f;
    const common::Field &src = table.at(k);
    f.kind = src.kind;
    f.text.assign(table.text(k));
    f.column = table.begin(k);
    if (table.isNumber(k)) {
      f.kind = 0;
      f.value = src.value;
      f.factor = src.factor;
      // A factor of 0 means the number carried no unit, and unit keeps its default.
      if (src.factor != 0)
        f.unit = src.unit;
    }
    s.fields.push_back(std::move(f));
  }
  return s.count();
}

// Metres per unit, so "MIL" gives 2.54e-5; a word outside the table gives nullopt.
std::optional<float> LoneUnitFactor(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, float>, 8> kLone{{{"M", 1.0f},
                                                                            {"CM", 0.01f},
                                                                            {"MM", 0.001f},
                                                                            {"UM", 1e-6f},
                                                                            {"A", 1e-10f},
                                                                            {"IN", 0.0254f},
                                                                            {"MIL", 2.54e-5f},
                                                                            {"UIN", 2.54e-8f}}};
  for (const auto &[w, f] : kLone)
    if (KeyEq(word, w))
      return f;
  return std::nullopt;
}

// Width must stay below the buffer's 64 characters. Text that does not fit becomes asterisks:
// 123.456 with three decimals needs seven places, so width 6 gives "******".
std::string Fmt(double value, int width, int decimals) {
  if (!std::isfinite(value))
    return std::string(static_cast<std::size_t>(width), '*');
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
  if (n < 0 || n > width)
    return std::string(static_cast<std::size_t>(width), '*');
  return std::string(buf, static_cast<std::size_t>(n));
}

// Cuts as well as fills, so the result has exactly width characters.
std::string Pad(std::string_view text, int width) {
  std::string s(text.substr(0, static_cast<std::size_t>(width)));
  s.resize(static_cast<std::size_t>(width), ' ');
  return s;
}

} // namespace kez::detail
