// Unit suffixes of numeric fields and the number reader that applies them, and the tokenizer
// that breaks a parenthesised field of the current line into number, name and operator tokens.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace common {

inline constexpr int32_t kUnitSuffixCount = 61;

// Factor codes with a meaning beyond scaling.
inline constexpr float kFactorSpecial = 0.0f;     // a suffix with a meaning of its own ("db", "%")
inline constexpr float kFactorCelsius = -1.0f;    // value + 273
inline constexpr float kFactorFahrenheit = -2.0f; // (value - 32) * 5 / 9 + 273

struct UnitSuffix {
  std::array<char, 4> name; // lower case, blank-padded; compared with KeyEq
  float factor;             // to the base unit (metres, hertz, degrees, ohms, ...)
};

// The 61 suffixes in lookup order (first match wins).
struct UnitSuffixTable {
  std::array<UnitSuffix, kUnitSuffixCount> entries;
};
const UnitSuffixTable &unitSuffixTable();

// RdNum statuses.
inline constexpr int32_t kNumNone = 0;    // not a number
inline constexpr int32_t kNumPlain = 1;   // number without suffix
inline constexpr int32_t kNumScaled = 2;  // number with a scaling suffix, value scaled
inline constexpr int32_t kNumSpecial = 3; // number followed by a special suffix, value unscaled

struct NumResult {
  int32_t status = kNumNone;
  float value = 0.0f;
  double exact = 0.0;    // the value as written (scaled), before it became single precision
  int32_t suffixPos = 0; // position where the suffix begins (0 when none)
  std::array<char, 4> unit{' ', ' ', ' ', ' '}; // suffix as written, "/" included, blank-padded
  float factor = 0.0f;
};

// Reads positions begin..end (1-based) of the text as a number with an optional unit suffix.
// Never reports; a field that is not a number gives status 0.
NumResult RdNum(std::string_view text, int32_t begin, int32_t end);
// The whole text as one field.
NumResult RdNum(std::string_view field);

// Replaces field `index` of the field table (a parenthesised field spanning begin..end of the
// current input line) by its tokens, moving the later fields up and raising the count. On a syntax
// error, or when the tokens do not fit in the table, the field stays one text field (kind = its
// length) and false is returned.
bool TokExpr(int32_t begin, int32_t end, int32_t index, int32_t &count);

// Whether the character is an operator character of the expressions (by the reader profile).
bool IsOpChr(char c);
// 0-9 for a decimal digit, -1 otherwise.
int32_t DigVal(char c);

} // namespace common
