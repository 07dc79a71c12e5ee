// Trimming, keyword comparison and number/text conversions of blank-padded texts.
#include "common/text/text.h"

#include "common/msg/error_report.h"
#include "common/settings/settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace common {
namespace {

int32_t size32(std::size_t n) {
  return static_cast<int32_t>(std::min<std::size_t>(n, std::numeric_limits<int32_t>::max()));
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// How many leading characters of text(1..length) FoldCase folds: none for a text that starts
// with "*" or ";", else those before the first ";".
std::size_t foldSpan(std::string_view text, std::size_t length) {
  length = std::min(length, text.size());
  if (length == 0 || text[0] == '*' || text[0] == ';')
    return 0;
  std::size_t semi = text.substr(0, length).find(';');
  return semi == std::string_view::npos ? length : semi;
}

// Compares the first n characters of a and b as FoldCase over n would leave them, without
// copying either text (the keyword test runs for every field of every line).
bool foldedEqual(std::string_view a, std::string_view b, std::size_t n) {
  std::size_t fa = foldSpan(a, n);
  std::size_t fb = foldSpan(b, n);
  for (std::size_t i = 0; i < n; ++i) {
    char ca = i < fa ? lowerAscii(a[i]) : a[i];
    char cb = i < fb ? lowerAscii(b[i]) : b[i];
    if (ca != cb)
      return false;
  }
  return true;
}

// The length of text without its trailing blanks; a NUL counts as a blank when nulIsBlank.
std::size_t trimmedSize(std::string_view text, bool nulIsBlank) {
  std::size_t n = text.size();
  while (n > 0 && (text[n - 1] == ' ' || (nulIsBlank && text[n - 1] == '\0')))
    --n;
  return n;
}

// Puts the first n characters of text, as many as fit before the ending 0, into chars; the
// number of words used with the 0 (none without room).
int32_t putChars(std::string_view text, std::size_t n, std::span<int32_t> chars) {
  if (chars.empty())
    return 0;
  n = std::min(n, chars.size() - 1);
  for (std::size_t i = 0; i < n; ++i)
    chars[i] = static_cast<unsigned char>(text[i]);
  chars[n] = 0;
  return size32(n + 1);
}

} // namespace

int32_t LenTrm(std::string_view text) { return size32(trimmedSize(text, false)); }

int32_t FstNB(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != ' ')
      return size32(i + 1);
  return 0;
}

void StrBnd(std::string_view text, int32_t &first, int32_t &last) {
  first = FstNB(text);
  last = LenTrm(text);
}

int32_t FstNBF(std::string_view text, int32_t flag) { return flag != 0 ? FstNB(text) : 0; }

int32_t TrimBnd(std::string_view text, int32_t &first) {
  first = FstNB(text);
  return LenTrm(text);
}

void FoldCase(std::span<char> text, int32_t length) {
  std::size_t n =
      foldSpan(std::string_view(text.data(), text.size()), static_cast<std::size_t>(std::max(length, 0)));
  for (std::size_t i = 0; i < n; ++i)
    text[i] = lowerAscii(text[i]);
}

int32_t KeyEq(std::string_view a, std::string_view b) {
  // Keyword tables are searched with it, so most calls compare words that differ at once: the
  // first characters as the comparison below sees them ('*' and ';' fold to themselves), with no
  // trailing blanks counted first. Two all-blank texts begin alike, so none is refused here.
  if (!a.empty() && !b.empty() && lowerAscii(a[0]) != lowerAscii(b[0]))
    return kFalse;
  int32_t la = LenTrm(a);
  if (la != LenTrm(b))
    return kFalse;
  return foldedEqual(a, b, static_cast<std::size_t>(la)) ? kTrue : kFalse;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

int32_t MatchNC(std::string_view a, std::string_view b) {
  int32_t la = LenTrm(a);
  int32_t lb = LenTrm(b);
  if (la < 1 || lb < la)
    return kFalse;
  return foldedEqual(a, b, static_cast<std::size_t>(la)) ? kTrue : kFalse;
}

char SgnChr(double value) {
  if (value > 0.0)
    return '+';
  if (value < 0.0)
    return '-';
  return ' ';
}

int32_t DigEnd(std::string_view text, int32_t &position) {
  std::size_t i = 1;
  while (i < text.size() && isDigit(text[i]))
    ++i;
  // i is now the 0-based index after the run, i.e. the 1-based position of its last digit.
  position = (i == 1) ? 1 : size32(i);
  return position;
}

void RJust(std::span<char> text) {
  std::string_view view(text.data(), text.size());
  int32_t first = FstNB(view);
  int32_t last = LenTrm(view);
  if (first == 0)
    return;
  std::size_t len = static_cast<std::size_t>(last - first + 1);
  std::string body(view.substr(static_cast<std::size_t>(first - 1), len));
  std::fill(text.begin(), text.end(), ' ');
  std::copy(body.begin(), body.end(), text.end() - static_cast<std::ptrdiff_t>(len));
}

std::string Real2Txt(float value, int32_t n) {
  constexpr std::size_t kMaxText = 15;
  if (std::isnan(value))
    return "NaN";
  if (std::isinf(value))
    return value < 0 ? "-Inf" : "Inf";
  if (value == 0.0f)
    return "0";
  n = std::clamp(n, 1, 7);
  std::string out;
  double v = value;
  if (v < 0) {
    out += '-';
    v = -v;
  }
  // IExp10 answers 0 for magnitudes up to 1e-21, which would round such a value to 5e-(n+1);
  // below that bound the exponent is taken directly.
  constexpr double kIExp10Floor = 1e-21;
  auto exponentOf = [](double x) {
    return x > kIExp10Floor ? IExp10(static_cast<float>(x))
                            : static_cast<int32_t>(std::floor(std::log10(x) + 0.00001));
  };
  int32_t e = exponentOf(v);
  v += 5.001 * std::pow(10.0, e - n);
  bool exponentForm = v < 0.01 || v >= std::pow(10.0, n);
  int32_t bigE = 0;
  if (exponentForm) {
    bigE = exponentOf(v);
    if (n > 2)
      bigE = static_cast<int32_t>(std::floor(bigE / 3.0)) * 3;
    v /= std::pow(10.0, bigE);
  }
  // Digits from the 10^(n-1) place down to 10^(-n); leading zeros above the units are skipped.
  std::string digits;
  int32_t digitCount = 0;
  bool started = false;
  for (int32_t place = n - 1; place >= -n; --place) {
    double scale = std::pow(10.0, place);
    int32_t d = std::min(9, static_cast<int32_t>(v / scale));
    d = std::max(d, 0);
    v -= d * scale;
    if (place >= 0 && !started && d == 0) {
      // skipped
    } else {
      started = true;
      if (digitCount < n) {
        digits += static_cast<char>('0' + d);
        ++digitCount;
      }
    }
    if (place == 0)
      digits += '.';
    if (digitCount >= n && place <= 0)
      break;
  }
  while (!digits.empty() && digits.back() == '0')
    digits.pop_back();
  if (!exponentForm && !digits.empty() && digits.back() == '.')
    digits.pop_back();
  if (digits.empty())
    digits = "0"; // every digit kept was a fraction zero
  out += digits;
  if (exponentForm) {
    out += 'e';
    if (bigE < 0)
      out += '-';
    out += std::to_string(std::abs(bigE));
  }
  if (out.size() > kMaxText)
    out.resize(kMaxText);
  return out;
}

void Real2Txt(float value, int32_t n, std::span<char> text, int32_t &length) {
  std::string s = Real2Txt(value, n);
  putPadded(s, text);
  length = size32(std::min(s.size(), text.size()));
}

void Int2Txt(int32_t value, std::span<char> text, int32_t &width) {
  constexpr std::size_t kMaxWidth = 9;
  std::string s = std::to_string(value);
  if (s.size() > kMaxWidth)
    s = "*";
  putPadded(s, text);
  width = size32(std::min(s.size(), text.size()));
}

void Txt2Int(std::string_view text, int32_t &value, int32_t &errorFlag) {
  value = 0;
  errorFlag = kTrue;
  int32_t first = FstNB(text);
  int32_t last = LenTrm(text);
  if (first == 0)
    return;
  std::string_view body =
      text.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty())
    return;
  int64_t magnitude = 0;
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  for (char c : body) {
    if (!isDigit(c))
      return; // an inner blank or any other character
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kLimit) {
      errorWords().ErrFlag = 1;
      return;
    }
  }
  if (!negative && magnitude == kLimit) {
    errorWords().ErrFlag = 1;
    return;
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  errorFlag = kFalse;
}

int32_t IChr2Txt(std::span<const int32_t> chars, std::span<char> text) {
  std::fill(text.begin(), text.end(), ' ');
  std::size_t n = 0;
  while (n < chars.size() && chars[n] != 0 && n < text.size()) {
    text[n] = static_cast<char>(chars[n] & 0xFF);
    ++n;
  }
  return size32(n);
}

int32_t Txt2IChr(std::string_view text, std::span<int32_t> chars) {
  return putChars(text, trimmedSize(text, true), chars);
}

void TempKeyTxt(std::span<char> text) {
  std::array<int32_t, 8> key{};
  temp_key_ichr(key);
  IChr2Txt(key, text);
}

void cstr_to_ichr(std::string_view cstr, std::span<int32_t> chars) {
  const std::size_t end = cstr.find('\0');
  putChars(cstr, end == std::string_view::npos ? cstr.size() : end, chars);
}

void ichr_to_cstr(std::span<const int32_t> chars, std::span<char> cstr) {
  if (cstr.empty())
    return;
  std::size_t n = 0;
  while (n < chars.size() && chars[n] != 0 && n + 1 < cstr.size()) {
    cstr[n] = static_cast<char>(chars[n] & 0xFF);
    ++n;
  }
  cstr[n] = '\0';
}

void Txt2CStr(std::string_view text, std::span<int32_t> packed) {
  if (packed.empty())
    return;
  std::size_t n = trimmedSize(text, true);
  std::fill(packed.begin(), packed.end(), 0);
  // Keep room for at least one NUL byte at the end.
  n = std::min(n, packed.size() * 4 - 1);
  for (std::size_t i = 0; i < n; ++i) {
    uint32_t byte = static_cast<unsigned char>(text[i]);
    uint32_t word = static_cast<uint32_t>(packed[i / 4]) | (byte << (8 * (i % 4)));
    packed[i / 4] = static_cast<int32_t>(word);
  }
}

int32_t Txt2IChrH(std::string_view text, std::span<int32_t> chars) {
  return putChars(text, trimmedSize(text, false), chars);
}

int32_t C4ToInt(std::string_view text) {
  uint32_t word = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    uint32_t byte = i < text.size() ? static_cast<unsigned char>(text[i]) : uint32_t{' '};
    word |= byte << (8 * i);
  }
  return static_cast<int32_t>(word);
}

float C4ToReal(std::string_view text) {
  int32_t word = C4ToInt(text);
  float value = 0.0f;
  static_assert(sizeof(value) == sizeof(word));
  std::memcpy(&value, &word, sizeof(value));
  return value;
}

std::array<char, 4> Num2C4(int32_t number) {
  std::array<char, 4> out{};
  uint32_t word = static_cast<uint32_t>(number);
  for (std::size_t i = 0; i < 4; ++i)
    out[i] = static_cast<char>((word >> (8 * i)) & 0xFF);
  return out;
}

std::array<char, 4> Num2C4(float number) {
  int32_t word = 0;
  std::memcpy(&word, &number, sizeof(word));
  return Num2C4(word);
}

std::string padded(std::string_view text, std::size_t length) {
  std::string out(text.substr(0, std::min(text.size(), length)));
  out.resize(length, ' ');
  return out;
}

std::string_view trimmedRight(std::string_view text) {
  return text.substr(0, static_cast<std::size_t>(LenTrm(text)));
}

void putPadded(std::string_view text, std::span<char> out) {
  std::size_t n = std::min(text.size(), out.size());
  std::copy_n(text.begin(), n, out.begin());
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), ' ');
}

} // namespace common
