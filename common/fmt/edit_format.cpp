// Fortran-style edit descriptors for fixed-column reports: single fields and whole records
// driven by a descriptor list.
#include "common/fmt/edit_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace common {
namespace {

std::string stars(int32_t w) { return std::string(static_cast<std::size_t>(std::max(w, 0)), '*'); }

// Right-aligns text in w columns; asterisks when it does not fit.
std::string rightAlign(std::string_view text, int32_t w) {
  if (w <= 0)
    return {};
  if (text.size() > static_cast<std::size_t>(w))
    return stars(w);
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + std::string(text);
}

std::optional<std::string> nonFinite(double value, int32_t w) {
  if (std::isnan(value))
    return rightAlign("NaN", w);
  if (std::isinf(value))
    return rightAlign(value < 0 ? "-Inf" : "Inf", w);
  return std::nullopt;
}

// Reports round halves away from zero (2.5 in F4.0 is "3."). std::to_chars rounds correctly and
// independently of the locale, and it breaks an exact tie to even; so one more digit than needed is
// asked for, and only when that digit is a 5 do we decide exactly whether the value is a true tie.

// Rounds a digit string at keep digits (half up on the magnitude, looking at the next digit);
// returns true when the carry ran out of the front (all nines), the string then being "1000..".
bool roundDigits(std::string &digits, std::size_t keep) {
  bool up = keep < digits.size() && digits[keep] >= '5';
  digits.resize(keep, '0');
  if (!up)
    return false;
  for (std::size_t i = keep; i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
  return true;
}

// Whether |value| lies exactly halfway between two multiples of 10^-decimals (decimals may be
// negative). A binary value is such a tie exactly when it equals q * 5^-d / 2^(d+1) with q odd;
// both scalings below are exact.
bool isExactTie(double value, int32_t decimals) {
  value = std::fabs(value);
  if (decimals >= 0) {
    const double t = std::ldexp(value, decimals + 1);
    return std::isfinite(t) && std::fmod(t, 2.0) == 1.0;
  }
  const int32_t q = -decimals;
  constexpr int32_t kMaxExactPowerOfFive = 22; // 5^23 exceeds the 53-bit significand
  if (q > kMaxExactPowerOfFive)
    return false;
  const double t = std::ldexp(value, 1 - q);
  const double five = std::pow(5.0, q);
  return std::fmod(t, five) == 0.0 && std::fmod(t / five, 2.0) == 1.0;
}

// Digits of |value| by std::to_chars in the given form and precision, without sign or point;
// exponent receives the decimal exponent of a scientific result.
std::string charsDigits(double value, std::chars_format form, int32_t precision, int32_t *exponent) {
  // Fixed output of the largest doubles needs 309 integer digits. Report fields fit the buffer on
  // the stack; only a very long precision takes one from the heap.
  constexpr std::size_t kRoom = 340;
  std::array<char, kRoom + 64> local;
  std::vector<char> heap;
  char *first = local.data();
  std::size_t size = local.size();
  if (static_cast<std::size_t>(precision) + kRoom > local.size()) {
    heap.resize(static_cast<std::size_t>(precision) + kRoom);
    first = heap.data();
    size = heap.size();
  }
  const auto res = std::to_chars(first, first + size, std::fabs(value), form, precision);
  std::string_view s(first, static_cast<std::size_t>(res.ptr - first));
  std::size_t e = form == std::chars_format::scientific ? s.find('e') : s.size();
  if (exponent != nullptr && e != std::string_view::npos && e < s.size()) {
    int32_t x = 0;
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), x);
    *exponent = x;
  }
  std::string digits;
  digits.reserve(e);
  for (char c : s.substr(0, e))
    if (c != '.')
      digits += c;
  return digits;
}

// |value| rounded to sig significant digits: the digit string and the exponent X with
// value ~ d.ddd * 10^X. sig >= 1.
void scientificDigits(double value, int32_t sig, std::string &digits, int32_t &exponent) {
  digits = charsDigits(value, std::chars_format::scientific, sig, &exponent);
  // A last digit other than 5 decides the rounding correctly; a carry then never leaves a 5.
  if (digits.back() != '5' || isExactTie(value, sig - 1 - exponent)) {
    if (roundDigits(digits, static_cast<std::size_t>(sig))) {
      digits.resize(static_cast<std::size_t>(sig));
      ++exponent;
    }
  } else {
    digits = charsDigits(value, std::chars_format::scientific, sig - 1, &exponent);
  }
  if (value == 0.0)
    exponent = -1; // zero is written with the exponent 0 (0.000E+00)
}

// |value| with d digits after the point, rounded half away from zero.
std::string fixedDigits(double value, int32_t d) {
  std::string digits = charsDigits(value, std::chars_format::fixed, d + 1, nullptr);
  std::size_t intLen = digits.size() - static_cast<std::size_t>(d) - 1;
  if (digits.back() != '5' || isExactTie(value, d)) {
    if (roundDigits(digits, intLen + static_cast<std::size_t>(d)))
      ++intLen;
  } else {
    digits = charsDigits(value, std::chars_format::fixed, d, nullptr);
    intLen = digits.size() - static_cast<std::size_t>(d);
  }
  digits.insert(intLen, 1, '.');
  return digits;
}

bool allZero(std::string_view digits) {
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '.'; });
}

} // namespace

std::string fmtI(int64_t value, int32_t w) { return rightAlign(std::to_string(value), w); }

std::string fmtF(double value, int32_t w, int32_t d) {
  if (w <= 0)
    return {};
  if (auto special = nonFinite(value, w))
    return *special;
  d = std::max(d, 0);
  const std::string body = fixedDigits(value, d);
  const bool negative = value < 0 && !allZero(body);
  std::string_view shown = body;
  // The zero before the point may go when the field is too narrow for it.
  if (shown.size() + (negative ? 1 : 0) > static_cast<std::size_t>(w) && shown.size() > 1 &&
      shown[0] == '0' && shown[1] == '.')
    shown.remove_prefix(1);
  const std::size_t length = shown.size() + (negative ? 1 : 0);
  if (length > static_cast<std::size_t>(w))
    return stars(w);
  std::string field(static_cast<std::size_t>(w) - length, ' ');
  if (negative)
    field += '-';
  field += shown;
  return field;
}

std::string fmtE(double value, int32_t w, int32_t d, int32_t k) {
  if (w <= 0)
    return {};
  if (auto special = nonFinite(value, w))
    return *special;
  // Scale factor: k digits before the point (0 < k < d + 2) or -k zeros after it (-d < k <= 0).
  if (d < 0 || k >= d + 2 || k <= -d)
    return stars(w);
  int32_t sig = k > 0 ? d + 1 : d + k;
  if (sig < 1) // Ew.0 with k = 0: no digits at all
    return stars(w);
  std::string digits;
  int32_t x = 0;
  scientificDigits(value, sig, digits, x);
  // Zero has exponent 0 under any scale factor.
  int32_t exponent = allZero(digits) ? 0 : x + 1 - k;
  // Built by appends: GCC 12's overlap check misreads the same text joined with operator+.
  std::string mantissa;
  if (k > 0) {
    mantissa.append(digits, 0, static_cast<std::size_t>(k));
    mantissa += '.';
    mantissa.append(digits, static_cast<std::size_t>(k));
  } else {
    mantissa += '.';
    mantissa.append(static_cast<std::size_t>(-k), '0');
    mantissa += digits;
  }
  int32_t ax = std::abs(exponent);
  if (ax > 999)
    return stars(w);
  // "E+dd", or "+ddd" without the letter above 99.
  std::string exp;
  if (ax <= 99)
    exp += 'E';
  exp += exponent < 0 ? '-' : '+';
  if (ax > 99)
    exp += static_cast<char>('0' + ax / 100);
  exp += static_cast<char>('0' + ax / 10 % 10);
  exp += static_cast<char>('0' + ax % 10);
  std::string sign = (value < 0 && !allZero(digits)) ? "-" : "";
  std::string text = sign + mantissa + exp;
  if (k <= 0 && text.size() < static_cast<std::size_t>(w))
    text = sign + "0" + mantissa + exp; // the optional zero, when there is room
  return rightAlign(text, w);
}

std::string fmtG(double value, int32_t w, int32_t d) {
  constexpr int32_t kTrailingBlanks = 4;
  if (w <= 0)
    return {};
  if (auto special = nonFinite(value, w))
    return *special;
  if (d < 1)
    return fmtE(value, w, d);
  int32_t n = 0; // decimal exponent of the rounded value: 10^(n-1) <= |v| < 10^n
  if (value != 0.0) {
    std::string digits;
    int32_t x = 0;
    scientificDigits(value, d, digits, x);
    n = x + 1;
  }
  if (n < 0 || n > d)
    return fmtE(value, w, d);
  int32_t fw = w - kTrailingBlanks;
  int32_t fd = value == 0.0 ? d - 1 : d - n;
  if (fw <= 0)
    return stars(w);
  std::string f = fmtF(value, fw, fd);
  if (f.find('*') != std::string::npos)
    return stars(w);
  return f + std::string(kTrailingBlanks, ' ');
}

std::string fmtA(std::string_view text, int32_t w) {
  if (w <= 0)
    return std::string(text);
  if (text.size() >= static_cast<std::size_t>(w))
    return std::string(text.substr(0, static_cast<std::size_t>(w)));
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + std::string(text);
}

std::string fmtX(int32_t n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

namespace {

// One item of a parsed descriptor list.
struct FmtItem {
  enum Kind { Int, Fixed, Exp, General, Text, Skip, Literal, Slash, Scale, Group } kind = Skip;
  int32_t repeat = 1;
  int32_t w = 0;
  int32_t d = 0;
  std::string literal;
  std::vector<FmtItem> children;
};

class FmtParser {
public:
  explicit FmtParser(std::string_view s) : s_(s) {}

  // Parses items until the end or a ")"; false when something cannot be read (items so far kept).
  bool parseList(std::vector<FmtItem> &items) {
    while (true) {
      skipSeparators();
      if (pos_ >= s_.size() || s_[pos_] == ')')
        return true;
      FmtItem item;
      if (!parseItem(item))
        return false;
      items.push_back(std::move(item));
    }
  }

  bool atClose() {
    skipBlanks();
    return pos_ < s_.size() && s_[pos_] == ')';
  }
  void advance() { ++pos_; }

private:
  void skipBlanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ')
      ++pos_;
  }
  void skipSeparators() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == ','))
      ++pos_;
  }
  std::optional<int32_t> number(bool allowSign = false) {
    skipBlanks();
    std::size_t start = pos_;
    if (allowSign && pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+'))
      ++pos_;
    std::size_t digitsStart = pos_;
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])) && pos_ - digitsStart < 6)
      ++pos_;
    if (pos_ == digitsStart) {
      pos_ = start;
      return std::nullopt;
    }
    return std::atoi(std::string(s_.substr(start, pos_ - start)).c_str());
  }

  bool parseItem(FmtItem &item) {
    if (s_[pos_] == '\'' || s_[pos_] == '"') {
      char quote = s_[pos_++];
      item.kind = FmtItem::Literal;
      while (pos_ < s_.size()) {
        if (s_[pos_] == quote) {
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == quote) {
            item.literal += quote;
            pos_ += 2;
            continue;
          }
          ++pos_;
          return true;
        }
        item.literal += s_[pos_++];
      }
      return false; // unterminated literal
    }
    if (s_[pos_] == '/') {
      ++pos_;
      item.kind = FmtItem::Slash;
      return true;
    }
    std::optional<int32_t> count = number(true);
    skipBlanks();
    if (pos_ >= s_.size())
      return false;
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s_[pos_])));
    if (c == 'p') {
      ++pos_;
      item.kind = FmtItem::Scale;
      item.w = count.value_or(0);
      return true;
    }
    if (count && *count < 0)
      return false;
    if (c == 'x') {
      ++pos_;
      item.kind = FmtItem::Skip;
      item.w = count.value_or(1);
      return true;
    }
    item.repeat = count.value_or(1);
    if (c == '(') {
      ++pos_;
      item.kind = FmtItem::Group;
      if (!parseList(item.children) || !atClose())
        return false;
      advance();
      return true;
    }
    ++pos_;
    switch (c) {
    case 'i':
      item.kind = FmtItem::Int;
      break;
    case 'f':
      item.kind = FmtItem::Fixed;
      break;
    case 'e':
      item.kind = FmtItem::Exp;
      break;
    case 'g':
      item.kind = FmtItem::General;
      break;
    case 'a':
      item.kind = FmtItem::Text;
      break;
    default:
      return false;
    }
    std::optional<int32_t> w = number();
    if (!w) {
      if (item.kind != FmtItem::Text)
        return false;
      return true; // A without a width
    }
    item.w = *w;
    skipBlanks();
    if (item.kind == FmtItem::Int || item.kind == FmtItem::Text)
      return true;
    if (pos_ >= s_.size() || s_[pos_] != '.')
      return false;
    ++pos_;
    std::optional<int32_t> d = number();
    if (!d)
      return false;
    item.d = *d;
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

class RecordWriter {
public:
  RecordWriter(std::span<const FmtArg> values, FmtRules rules) : values_(values), rules_(rules) {}

  // Writes the items from the first on; false when the values ran out at a data descriptor.
  bool run(const std::vector<FmtItem> &items, std::size_t first = 0) {
    for (std::size_t i = first; i < items.size(); ++i) {
      const FmtItem &item = items[i];
      switch (item.kind) {
      case FmtItem::Literal:
        out_ += item.literal;
        break;
      case FmtItem::Skip:
        out_ += fmtX(item.w);
        break;
      case FmtItem::Slash:
        out_ += '\n';
        break;
      case FmtItem::Scale:
        scale_ = item.w;
        break;
      case FmtItem::Group:
        for (int32_t r = 0; r < item.repeat; ++r)
          if (!run(item.children))
            return false;
        break;
      default:
        for (int32_t r = 0; r < item.repeat; ++r) {
          if (next_ >= values_.size())
            return false;
          out_ += field(item, values_[next_++]);
        }
      }
    }
    return true;
  }

  bool valuesLeft() const { return next_ < values_.size(); }
  std::size_t used() const { return next_; }
  void newLine() { out_ += '\n'; }
  std::string &text() { return out_; }

private:
  std::string field(const FmtItem &item, const FmtArg &value) {
    int32_t starsWidth = item.w > 0 ? item.w : 1;
    if (item.kind == FmtItem::Text) {
      const auto *text = std::get_if<std::string_view>(&value);
      if (text == nullptr)
        return stars(starsWidth);
      if (rules_ == FmtRules::kReport && item.w > 0 && text->size() < static_cast<std::size_t>(item.w))
        return std::string(*text) + fmtX(item.w - static_cast<int32_t>(text->size()));
      return fmtA(*text, item.w);
    }
    if (item.kind == FmtItem::Int) {
      if (const auto *i64 = std::get_if<int64_t>(&value))
        return fmtI(*i64, item.w);
      if (const auto *i32 = std::get_if<int32_t>(&value))
        return fmtI(*i32, item.w);
      return stars(starsWidth);
    }
    std::optional<double> number;
    if (const auto *dv = std::get_if<double>(&value))
      number = *dv;
    else if (const auto *fv = std::get_if<float>(&value))
      number = *fv;
    else if (const auto *i64 = std::get_if<int64_t>(&value))
      number = static_cast<double>(*i64);
    else if (const auto *i32 = std::get_if<int32_t>(&value))
      number = *i32;
    if (!number)
      return stars(starsWidth);
    switch (item.kind) {
    case FmtItem::Fixed:
      return fmtF(*number, item.w, item.d);
    case FmtItem::Exp:
      return fmtE(*number, item.w, item.d, scale_);
    default:
      return fmtG(*number, item.w, item.d);
    }
  }

  std::span<const FmtArg> values_;
  FmtRules rules_;
  std::size_t next_ = 0;
  int32_t scale_ = 0;
  std::string out_;
};

bool hasData(std::span<const FmtItem> items) {
  return std::any_of(items.begin(), items.end(), [](const FmtItem &item) {
    if (item.kind == FmtItem::Group)
      return item.repeat > 0 && hasData(item.children);
    return item.repeat > 0 &&
           (item.kind == FmtItem::Int || item.kind == FmtItem::Fixed || item.kind == FmtItem::Exp ||
            item.kind == FmtItem::General || item.kind == FmtItem::Text);
  });
}

// A descriptor list as parsed once.
struct ParsedFormat {
  std::vector<FmtItem> items;
  bool readable = false;
};

// Reports write the same few lists row after row: each is parsed once per thread. The cache is
// bounded; when it is full it starts again.
const ParsedFormat &parsedFormat(std::string_view format) {
  constexpr std::size_t kMaxCachedFormats = 256;
  thread_local std::map<std::string, ParsedFormat, std::less<>> cache;
  if (auto it = cache.find(format); it != cache.end())
    return it->second;
  if (cache.size() >= kMaxCachedFormats)
    cache.clear();
  std::string_view f = format;
  while (!f.empty() && f.front() == ' ')
    f.remove_prefix(1);
  while (!f.empty() && f.back() == ' ')
    f.remove_suffix(1);
  if (f.size() >= 2 && f.front() == '(' && f.back() == ')')
    f = f.substr(1, f.size() - 2);
  ParsedFormat parsed;
  FmtParser parser(f);
  parsed.readable = parser.parseList(parsed.items) && !parser.atClose();
  return cache.emplace(std::string(format), std::move(parsed)).first->second;
}

} // namespace

std::string formatRecord(FmtRules rules, std::string_view format, std::span<const FmtArg> values) {
  const ParsedFormat &parsed = parsedFormat(format);
  const std::vector<FmtItem> &items = parsed.items;
  const bool readable = parsed.readable;
  // Where a round after the first starts: the list's start, or under the report rules its last
  // top-level group.
  std::size_t again = 0;
  if (rules == FmtRules::kReport)
    for (std::size_t i = items.size(); i-- > 0;)
      if (items[i].kind == FmtItem::Group) {
        again = i;
        break;
      }
  const std::span<const FmtItem> rest = std::span<const FmtItem>(items).subspan(again);
  RecordWriter writer(values, rules);
  bool complete = writer.run(items);
  // Reuse the list for the values left, a new line each round, as long as each round uses some.
  while (readable && complete && writer.valuesLeft() && hasData(rest)) {
    writer.newLine();
    complete = writer.run(items, again);
  }
  return writer.text();
}

std::string formatRecord(FmtRules rules, std::string_view format, std::initializer_list<FmtArg> values) {
  return formatRecord(rules, format, std::span<const FmtArg>(values.begin(), values.size()));
}

std::string formatRecord(std::string_view format, std::span<const FmtArg> values) {
  return formatRecord(FmtRules::kClassic, format, values);
}

std::string formatRecord(std::string_view format, std::initializer_list<FmtArg> values) {
  return formatRecord(FmtRules::kClassic, format, std::span<const FmtArg>(values.begin(), values.size()));
}

} // namespace common
