// The unit-suffix table and the number reader: scientific notation (with "d" as an exponent letter
// too) followed directly by a suffix, scaled to the base units in single precision.
#include "common/reader/unit_suffixes.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <vector>

#include "common/numeric/constants.h"
#include "common/text/text.h"

namespace common {

namespace {

constexpr std::array<char, 4> name4(const char *s) {
  std::array<char, 4> out{' ', ' ', ' ', ' '};
  for (size_t i = 0; i < 4 && s[i] != '\0'; ++i)
    out[i] = s[i];
  return out;
}

// One radian in degrees, the scale of a value with suffix "rad" or "pc".
constexpr float kRadian = kDegPerRadSixDigitsSingle;

using Q = Quantity;
constexpr UnitSuffixTable kSuffixes{{{
    {name4("in"), 0.0254f, Q::kLength},     {name4("mil"), 2.54e-5f, Q::kLength},
    {name4("uin"), 2.54e-8f, Q::kLength},   {name4("m"), 1.0f, Q::kLength},
    {name4("cm"), 0.01f, Q::kLength},       {name4("mm"), 1e-3f, Q::kLength},
    {name4("um"), 1e-6f, Q::kLength},       {name4("nm"), 1e-9f, Q::kLength},
    {name4("pm"), 1e-12f, Q::kLength},      {name4("a"), 1e-10f, Q::kLength},
    {name4("hz"), 1.0f, Q::kFrequency},     {name4("khz"), 1e3f, Q::kFrequency},
    {name4("mhz"), 1e6f, Q::kFrequency},    {name4("ghz"), 1e9f, Q::kFrequency},
    {name4("f"), 1.0f, Q::kCapacitance},    {name4("mf"), 1e-3f, Q::kCapacitance},
    {name4("uf"), 1e-6f, Q::kCapacitance},  {name4("nf"), 1e-9f, Q::kCapacitance},
    {name4("pf"), 1e-12f, Q::kCapacitance}, {name4("ff"), 1e-15f, Q::kCapacitance},
    {name4("h"), 1.0f, Q::kInductance},     {name4("mh"), 1e-3f, Q::kInductance},
    {name4("uh"), 1e-6f, Q::kInductance},   {name4("nh"), 1e-9f, Q::kInductance},
    {name4("ph"), 1e-12f, Q::kInductance},  {name4("%"), 0.0f, Q::kMark},
    {name4("sig"), 0.0f, Q::kMark},         {name4("db"), 0.0f, Q::kMark},
    {name4("oh"), 1.0f, Q::kResistance},    {name4("koh"), 1e3f, Q::kResistance},
    {name4("moh"), 1e6f, Q::kResistance},   {name4("ohm"), 1.0f, Q::kResistance},
    {name4("kohm"), 1e3f, Q::kResistance},  {name4("mohm"), 1e6f, Q::kResistance},
    {name4("sec"), 1.0f, Q::kTime},         {name4("ms"), 1e-3f, Q::kTime},
    {name4("us"), 1e-6f, Q::kTime},         {name4("ns"), 1e-9f, Q::kTime},
    {name4("ps"), 1e-12f, Q::kTime},        {name4("pct"), 0.0f, Q::kMark},
    {name4("deg"), 1.0f, Q::kAngle},        {name4("rad"), kRadian, Q::kAngle},
    {name4("watt"), 0.0f, Q::kMark},        {name4("dbm"), 0.0f, Q::kMark},
    {name4("kel"), 1.0f, Q::kTemperature},  {name4("cel"), -1.0f, Q::kTemperature},
    {name4("fah"), -2.0f, Q::kTemperature}, {name4("mho"), 1.0f, Q::kConductance},
    {name4("pc"), kRadian, Q::kAngle},      {name4("t"), 0.0f, Q::kMark},
    {name4("kv"), 1e3f, Q::kVoltage},       {name4("v"), 1.0f, Q::kVoltage},
    {name4("mv"), 1e-3f, Q::kVoltage},      {name4("uv"), 1e-6f, Q::kVoltage},
    {name4("nv"), 1e-9f, Q::kVoltage},      {name4("ma"), 1e-3f, Q::kCurrent},
    {name4("ua"), 1e-6f, Q::kCurrent},      {name4("na"), 1e-9f, Q::kCurrent},
    {name4("pa"), 1e-12f, Q::kCurrent},     {name4("fa"), 1e-15f, Q::kCurrent},
    {name4("dbc"), 0.0f, Q::kMark},
}}};

// Digit limits of the number syntax: the 16th integer or exponent digit makes the field text;
// fraction digits past the 16th are read and ignored.
constexpr int32_t kMaxIntDigits = 15;
constexpr int32_t kMaxFracDigits = 16;
constexpr int32_t kMaxExpDigits = 15;
// Largest decimal exponent applied, so that the double product stays finite.
constexpr int64_t kExpCap = 307;
// Longest suffix name (without a leading "/").
constexpr size_t kMaxSuffixName = 4;

bool isExpLetter(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

// The value as a single-precision number: beyond single range it is no number at all (false);
// below the smallest normal value it becomes 0.
bool toSingle(double v, float &out) {
  if (!std::isfinite(v) || std::fabs(v) > FLT_MAX)
    return false;
  out = std::fabs(v) < FLT_MIN ? 0.0f : static_cast<float>(v);
  return true;
}

// The first entry of the table with the name (case-blind), null when none has it.
const UnitSuffix *FindSuffix(std::string_view name) {
  for (const UnitSuffix &s : kSuffixes.entries)
    if (KeyEq(name, std::string_view(s.name.data(), s.name.size())) != 0)
      return &s;
  return nullptr;
}

struct QuantityWords {
  Quantity quantity;
  std::string_view name;
  std::string_view base; // the unit of a value written without a suffix
};
constexpr QuantityWords kQuantityWords[] = {
    {Quantity::kAny, "any quantity", ""},
    {Quantity::kNumber, "a plain number", ""},
    {Quantity::kLength, "length", "metres"},
    {Quantity::kFrequency, "frequency", "hertz"},
    {Quantity::kCapacitance, "capacitance", "farads"},
    {Quantity::kInductance, "inductance", "henries"},
    {Quantity::kResistance, "resistance", "ohms"},
    {Quantity::kConductance, "conductance", "siemens"},
    {Quantity::kTime, "time", "seconds"},
    {Quantity::kVoltage, "voltage", "volts"},
    {Quantity::kCurrent, "current", "amperes"},
    {Quantity::kAngle, "angle", "degrees"},
    {Quantity::kTemperature, "temperature", "kelvin"},
    {Quantity::kMark, "a kind mark", ""},
    {Quantity::kPerLength, "reciprocal length", "per metre"},
    {Quantity::kPerOther, "a reciprocal unit", ""},
};

const QuantityWords &WordsOf(Quantity q) {
  for (const QuantityWords &w : kQuantityWords)
    if (w.quantity == q)
      return w;
  return kQuantityWords[0];
}

} // namespace

Quantity SuffixQuantity(std::array<char, 4> unit) {
  std::string_view word(unit.data(), unit.size());
  word = word.substr(0, word.find(' '));
  if (word.empty())
    return Quantity::kNumber;
  const bool perUnit = word.front() == '/';
  const UnitSuffix *found = FindSuffix(perUnit ? word.substr(1) : word);
  if (found == nullptr)
    return Quantity::kAny;
  if (!perUnit)
    return found->quantity;
  return found->quantity == Quantity::kLength ? Quantity::kPerLength : Quantity::kPerOther;
}

bool QuantityTakes(Quantity wanted, Quantity given) {
  if (wanted == Quantity::kAny || given == Quantity::kNumber || given == Quantity::kAny)
    return true;
  return wanted == given;
}

std::string_view QuantityName(Quantity q) { return WordsOf(q).name; }
std::string_view QuantityBaseUnit(Quantity q) { return WordsOf(q).base; }

std::string QuantitySuffixes(Quantity q) {
  std::vector<std::string_view> names;
  for (const UnitSuffix &s : kSuffixes.entries) {
    if (s.quantity != q && !(q == Quantity::kPerLength && s.quantity == Quantity::kLength))
      continue;
    const std::string_view n(s.name.data(), s.name.size());
    names.push_back(n.substr(0, n.find(' ')));
  }
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      out += i + 1 == names.size() ? " or " : ", ";
    if (q == Quantity::kPerLength)
      out += '/';
    out += names[i];
  }
  return out;
}

const UnitSuffixTable &unitSuffixTable() { return kSuffixes; }

double InSuffixUnit(double value, float factor, bool perUnit) {
  if (factor == kFactorCelsius)
    return value - kKelvinAtZeroCelsius;
  if (factor == kFactorFahrenheit)
    return (value - kKelvinAtZeroCelsius) * 9.0 / 5.0 + 32.0;
  if (factor == kFactorSpecial)
    return value;
  return perUnit ? value * factor : value / factor;
}

int32_t DigVal(char c) { return (c >= '0' && c <= '9') ? c - '0' : -1; }

NumResult RdNum(std::string_view field) { return RdNum(field, 1, static_cast<int32_t>(field.size())); }

NumResult RdNum(std::string_view text, int32_t begin, int32_t end) {
  NumResult none;
  if (begin < 1)
    begin = 1;
  if (end > static_cast<int32_t>(text.size()))
    end = static_cast<int32_t>(text.size());
  if (begin > end)
    return none;
  const std::string_view f =
      text.substr(static_cast<size_t>(begin - 1), static_cast<size_t>(end - begin + 1));

  enum State { kStart, kSign, kInt, kFrac, kExp, kExpSign, kExpDigits };
  State st = kStart;
  bool negative = false;
  bool expNegative = false;
  int32_t intDigits = 0;
  int32_t fracDigits = 0;
  int32_t expDigits = 0;
  // The digits as written, for a conversion rounded correctly to the nearest double.
  std::string intText, fracText;
  int64_t expValue = 0;
  size_t stop = f.size(); // index where the suffix begins
  size_t expLetter = 0;   // index of the exponent letter
  bool limitReached = false;

  for (size_t i = 0; i < f.size() && stop == f.size(); ++i) {
    const char c = f[i];
    const int32_t d = DigVal(c);
    switch (st) {
    case kStart:
    case kSign:
      if (st == kStart && (c == '+' || c == '-')) {
        negative = c == '-';
        st = kSign;
      } else if (d >= 0) {
        intText.push_back(c);
        intDigits = 1;
        st = kInt;
      } else if (c == '.') {
        st = kFrac;
      } else {
        stop = i;
      }
      break;
    case kInt:
      if (d >= 0) {
        if (++intDigits > kMaxIntDigits)
          limitReached = true;
        intText.push_back(c);
      } else if (c == '.') {
        st = kFrac;
      } else if (isExpLetter(c)) {
        expLetter = i;
        st = kExp;
      } else {
        stop = i;
      }
      break;
    case kFrac:
      if (d >= 0) {
        if (++fracDigits <= kMaxFracDigits)
          fracText.push_back(c);
      } else if (isExpLetter(c)) {
        expLetter = i;
        st = kExp;
      } else {
        stop = i;
      }
      break;
    case kExp:
    case kExpSign:
      if (st == kExp && (c == '+' || c == '-')) {
        expNegative = c == '-';
        st = kExpSign;
      } else if (d >= 0) {
        expValue = d;
        expDigits = 1;
        st = kExpDigits;
      } else {
        stop = expLetter; // the exponent letter begins the suffix
      }
      break;
    case kExpDigits:
      if (d >= 0) {
        if (++expDigits > kMaxExpDigits)
          limitReached = true;
        if (expValue < 100000)
          expValue = expValue * 10 + d;
      } else {
        stop = i;
      }
      break;
    }
    if (limitReached)
      return none;
  }
  // Only a sign, only a point, or nothing numeric at all: no number.
  if (intDigits + fracDigits == 0)
    return none;
  // A field consumed up to an exponent letter or its sign is no number.
  if (stop == f.size() && (st == kExp || st == kExpSign))
    return none;

  std::string digits = (intText.empty() ? std::string("0") : intText) + "." + fracText;
  if (st == kExpDigits) {
    int64_t x = expValue;
    if (!expNegative && x + intDigits > kExpCap)
      x = kExpCap - intDigits;
    digits += (expNegative ? "e-" : "e") + std::to_string(x);
  }
  double value = 0.0;
  // Below the smallest double the value is 0 (the exponent's cap keeps it below the largest).
  if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc())
    value = 0.0;
  if (negative)
    value = -value;

  NumResult r;
  r.exact = value;
  if (stop == f.size()) {
    if (!toSingle(value, r.value))
      return none;
    r.status = kNumPlain;
    return r;
  }

  // The suffix: an optional "/" (per unit) and a name of at most four characters from the table.
  std::string_view suffix = f.substr(stop);
  const bool perUnit = suffix.front() == '/';
  const std::string_view name = perUnit ? suffix.substr(1) : suffix;
  if (name.empty() || name.size() > kMaxSuffixName)
    return none;
  const UnitSuffix *found = FindSuffix(name);
  if (found == nullptr)
    return none;

  r.suffixPos = begin + static_cast<int32_t>(stop);
  for (size_t i = 0; i < r.unit.size() && i < suffix.size(); ++i)
    r.unit[i] = suffix[i];
  if (found->factor == kFactorSpecial) {
    if (!toSingle(value, r.value))
      return none;
    r.status = kNumSpecial;
    return r;
  }
  if (found->factor == kFactorCelsius) {
    value += kKelvinAtZeroCelsius;
  } else if (found->factor == kFactorFahrenheit) {
    value = (value - 32.0) * 5.0 / 9.0 + kKelvinAtZeroCelsius;
  } else {
    value = perUnit ? value / found->factor : value * found->factor;
  }
  r.exact = value;
  if (!toSingle(value, r.value))
    return none;
  r.status = kNumScaled;
  r.factor = found->factor;
  return r;
}

} // namespace common
