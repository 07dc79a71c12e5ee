// Unit suffixes of numeric fields and the number reader that applies them, and the tokenizer
// that breaks a parenthesised field of the current line into number, name and operator tokens.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

inline constexpr int32_t kUnitSuffixCount = 61;

// Factor codes with a meaning beyond scaling.
inline constexpr float kFactorSpecial = 0.0f;     // a suffix with a meaning of its own ("db", "%")
inline constexpr float kFactorCelsius = -1.0f;    // value + 273.15
inline constexpr float kFactorFahrenheit = -2.0f; // (value - 32) * 5 / 9 + 273.15
// Absolute zero on the Celsius scale, in kelvin below 0 degrees Celsius.
inline constexpr double kKelvinAtZeroCelsius = 273.15;

// What a value measures, as far as its unit suffix tells. kNumber is a value that takes no unit
// suffix (a ratio, a count, a value in decibels); kAny a value whose suffix is not checked; kMark a
// special suffix, which keeps the number as written and marks its kind; kPerLength a suffix written
// after "/" on a length ("/mm"), kPerOther after "/" on any other unit.
enum class Quantity : uint8_t {
  kAny,
  kNumber,
  kLength,
  kFrequency,
  kCapacitance,
  kInductance,
  kResistance,
  kConductance,
  kTime,
  kVoltage,
  kCurrent,
  kAngle,
  kTemperature,
  kMark,
  kPerLength,
  kPerOther,
};

struct UnitSuffix {
  std::array<char, 4> name; // lower case, blank-padded; compared with KeyEq
  float factor;             // to the base unit (metres, hertz, degrees, ohms, ...)
  Quantity quantity;        // what the suffix measures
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

// A value in the base unit written back in a suffix of the table (its factor code, "/" for a
// suffix of the reciprocal): kelvin in Celsius or Fahrenheit, a scaled unit divided by its scale; a
// special suffix keeps the value.
double InSuffixUnit(double value, float factor, bool perUnit);

// Reads positions begin..end (1-based) of the text as a number with an optional unit suffix.
// Never reports; a field that is not a number gives status 0.
NumResult RdNum(std::string_view text, int32_t begin, int32_t end);
// The whole text as one field.
NumResult RdNum(std::string_view field);

// The quantity a unit word names, as the reader keeps it ("/" included, blank-padded): kNumber for a
// blank word, kAny for a word that is no suffix of the table.
Quantity SuffixQuantity(std::array<char, 4> unit);
// Whether a value of the wanted quantity takes a suffix of quantity `given` (kNumber: none given).
bool QuantityTakes(Quantity wanted, Quantity given);
// The quantity's name in a message ("capacitance"), and the unit a value without a suffix is in
// ("farads"; empty where there is none).
std::string_view QuantityName(Quantity q);
std::string_view QuantityBaseUnit(Quantity q);
// The suffixes of the quantity as a message lists them: "f, mf, uf, nf, pf or ff".
std::string QuantitySuffixes(Quantity q);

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
