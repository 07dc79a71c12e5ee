#include "common/fmt/fixed_decimal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace common {

namespace {

constexpr std::array<uint64_t, 10> kTens = {1,      10,      100,      1000,      10000,
                                            100000, 1000000, 10000000, 100000000, 1000000000};
// "00" to "99": the two digits of each number below 100.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (size_t i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}();
constexpr int kMantissaBits = 52;
constexpr int kExponentBias = 1075;            // unbiased exponent of the integer mantissa
constexpr double kIntegerLimit = 4294967296.0; // 2^32: below it the scaled value fits 64 bits

// The eight decimal digits of x < 10^8, most significant first, one digit value per byte in
// memory order (the lowest byte first on this little-endian layout): halves, quarters and single
// digits are split off in parallel lanes of one word, with multiplications that divide exactly
// in their range (x * 10486 >> 20 is x / 100 below 10^4; x * 103 >> 10 is x / 10 below 100).
[[gnu::always_inline]] inline uint64_t EightDigits(uint64_t x) {
  constexpr uint64_t kHalf = 10000;
  uint64_t y = x / kHalf | (x % kHalf) << 32;
  uint64_t q = ((y * 10486) >> 20) & 0x0000007F0000007FULL;
  y = q | (y - 100 * q) << 16;
  q = ((y * 103) >> 10) & 0x000F000F000F000FULL;
  return q | (y - 10 * q) << 8;
}

constexpr uint64_t kEightDigitLimit = 100000000;     // 10^8
constexpr uint64_t kAsciiZeros = 0x3030303030303030; // '0' in every byte

// 10^k for every k a whole number below 2^63 can need.
constexpr std::array<uint64_t, 20> kPowersOfTen = [] {
  std::array<uint64_t, 20> t{};
  t[0] = 1;
  for (size_t k = 1; k < t.size(); ++k)
    t[k] = 10 * t[k - 1];
  return t;
}();

// The scientific field of a whole number w = |v| from 1 to 2^63 with one to seven decimals: the
// kept digits as one number, rounded on the rest (ties to even), composed in one word.
char *WriteWholeShort(char *to, double v, uint64_t w, int digits) {
  const int keep = digits + 1;
  // The decimal digit count from the binary one (1233 / 4096 is just above log10 2).
  const auto estimate = static_cast<size_t>((64 - std::countl_zero(w)) * 1233 >> 12);
  const int count = static_cast<int>(estimate) + (w >= kPowersOfTen[estimate] ? 1 : 0);
  int exponent = count - 1;
  uint64_t kept = 0;
  if (count > keep) {
    const uint64_t unit = kPowersOfTen[static_cast<size_t>(count - keep)];
    kept = w / unit;
    const uint64_t rest = w % unit, half = unit / 2;
    if (rest > half || (rest == half && (kept & 1) != 0))
      ++kept;
    if (kept == kPowersOfTen[static_cast<size_t>(keep)]) { // every kept digit was 9
      kept /= 10;
      ++exponent;
    }
  } else {
    kept = w * kPowersOfTen[static_cast<size_t>(keep - count)];
  }
  // The kept digits fill the last `keep` of the eight digit slots.
  const uint64_t ascii = EightDigits(kept) | kAsciiZeros;
  char *at = to;
  if (std::signbit(v))
    *at++ = '-';
  *at++ = static_cast<char>(ascii >> (8 * (8 - keep)));
  *at++ = '.';
  const uint64_t fraction = ascii >> (8 * (9 - keep));
  std::memcpy(at, &fraction, sizeof fraction);
  at += digits;
  *at++ = 'e';
  *at++ = '+';
  std::memcpy(at, kDigitPairs.data() + 2 * exponent, 2);
  return at + 2;
}

void AppendThroughLibrary(std::string &out, double v, int digits) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
  out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

} // namespace

char *WriteFixed(char *to, double v, int digits) {
  const double a = std::fabs(v);
  if (digits < 0 || digits >= static_cast<int>(kTens.size()) || !(a < kIntegerLimit))
    return nullptr;
  // a = m * 2^-s exactly, so a * 10^digits = m * 10^digits / 2^s: the product is below 2^83 and
  // the quotient and remainder give the correctly rounded decimal without any inexact step.
  const auto bits = std::bit_cast<uint64_t>(a);
  const auto field = static_cast<int>(bits >> kMantissaBits);
  uint64_t m = bits & ((uint64_t{1} << kMantissaBits) - 1);
  int s = kExponentBias - 1; // subnormal
  if (field != 0) {
    m |= uint64_t{1} << kMantissaBits;
    s = kExponentBias - field;
  }
  const unsigned __int128 p = static_cast<unsigned __int128>(m) * kTens[static_cast<size_t>(digits)];
  // Below 2^32 the shift s is at least 21, and p >> (s - 1) fits 63 bits: the kept digits and the
  // first bit below them.
  uint64_t n = 0;
  if (s < 128) {
    const auto q = static_cast<uint64_t>(p >> (s - 1));
    n = q >> 1;
    // With that bit set the rest is a half or more; exactly a half when no bit below it is set.
    // p's lowest set bit is m's moved up by `digits`, as 10^digits = 5^digits * 2^digits with
    // 5^digits odd.
    if ((q & 1) != 0 && (std::countr_zero(m) + digits < s - 1 || (n & 1) != 0))
      ++n;
  } // else the value is below 2^-52 of the last decimal and rounds to zero
  // Up to eight digits with one to seven decimals, the usual printed field, are composed in one
  // word: the point goes after the integer slots, whose leading zeros are dropped but for the last.
  if constexpr (std::endian::native == std::endian::little) {
    if (n < kEightDigitLimit && digits >= 1 && digits <= 7) {
      const uint64_t d = EightDigits(n);
      const int intSlots = 8 - digits;
      const uint64_t intMask = (uint64_t{1} << (8 * intSlots)) - 1;
      const uint64_t intDigits = d & intMask;
      const int first = intDigits == 0 ? intSlots - 1 : std::countr_zero(intDigits) / 8;
      const uint64_t ascii = d | kAsciiZeros;
      char *at = to;
      if (std::signbit(v))
        *at++ = '-';
      const uint64_t whole = (ascii & intMask) >> (8 * first);
      std::memcpy(at, &whole, sizeof whole);
      at += intSlots - first;
      *at++ = '.';
      const uint64_t fraction = ascii >> (8 * intSlots);
      std::memcpy(at, &fraction, sizeof fraction);
      return at + digits;
    }
  }
  // Composed from the last digit back (two a division where there are two): the point goes before
  // n's last `digits` digits, with leading zeros when n has fewer, and one digit at least stands
  // before it. The field ends kFieldEnd into the buffer, whose rest lets it move to `to` in one
  // copy of fixed length.
  constexpr size_t kFieldEnd = 24;
  static_assert(kFieldEnd + kFixedFieldRoom <= 64 && kFieldEnd <= static_cast<size_t>(kFixedFieldRoom));
  char buf[64] = {};
  char *const end = buf + kFieldEnd;
  char *at = end;
  int k = digits;
  for (; k >= 2; k -= 2) {
    at -= 2;
    std::memcpy(at, kDigitPairs.data() + 2 * (n % 100), 2);
    n /= 100;
  }
  if (k == 1) {
    *--at = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  if (digits > 0)
    *--at = '.';
  for (; n >= 100; n /= 100) {
    at -= 2;
    std::memcpy(at, kDigitPairs.data() + 2 * (n % 100), 2);
  }
  if (n >= 10) {
    at -= 2;
    std::memcpy(at, kDigitPairs.data() + 2 * n, 2);
  } else {
    *--at = static_cast<char>('0' + n);
  }
  if (std::signbit(v))
    *--at = '-';
  std::memcpy(to, at, kFixedFieldRoom);
  return to + (end - at);
}

void AppendFixed(std::string &out, double v, int digits) {
  char field[kFixedFieldRoom];
  if (const char *end = WriteFixed(field, v, digits))
    out.append(field, static_cast<size_t>(end - field)); // by length: the iterator pair replaces
  else
    AppendThroughLibrary(out, v, digits);
}

char *WriteScientific(char *to, double v, int digits) {
  const double a = std::fabs(v);
  constexpr double kWholeLimit = 9223372036854775808.0; // 2^63
  constexpr int kMaxDigits = 15;
  if (digits < 0 || digits > kMaxDigits || !(a >= 1.0 && a < kWholeLimit) || a != std::trunc(a))
    return nullptr;
  // A whole number's decimal digits are its exact value: the kept ones are rounded on the rest,
  // ties to even.
  if constexpr (std::endian::native == std::endian::little) {
    if (digits >= 1 && digits <= 7)
      return WriteWholeShort(to, v, static_cast<uint64_t>(a), digits);
  }
  char d[24];
  const char *end = std::to_chars(d, d + sizeof d, static_cast<uint64_t>(a)).ptr;
  const auto count = static_cast<int>(end - d);
  const int keep = digits + 1;
  int exponent = count - 1;
  if (count > keep) {
    bool up = d[keep] > '5';
    if (d[keep] == '5')
      up = std::any_of(static_cast<const char *>(d + keep + 1), end, [](char c) { return c != '0'; }) ||
           (d[keep - 1] - '0') % 2 != 0;
    if (up) {
      int k = keep - 1;
      while (k >= 0 && d[k] == '9')
        d[k--] = '0';
      if (k >= 0) {
        ++d[k];
      } else { // every kept digit was 9: one digit more before the point
        d[0] = '1';
        ++exponent;
      }
    }
  } else {
    std::fill(d + count, d + keep, '0');
  }
  char *at = to;
  if (std::signbit(v))
    *at++ = '-';
  *at++ = d[0];
  if (digits > 0) {
    *at++ = '.';
    at = std::copy(d + 1, d + keep, at);
  }
  *at++ = 'e';
  *at++ = '+';
  if (exponent < 10)
    *at++ = '0';
  return std::to_chars(at, to + kScientificFieldRoom, exponent).ptr;
}

void AppendScientific(std::string &out, double v, int digits) {
  char buf[64];
  if (const char *end = WriteScientific(buf, v, digits)) {
    out.append(buf, static_cast<size_t>(end - buf));
    return;
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, digits);
  out.append(buf, r.ec == std::errc() ? static_cast<size_t>(r.ptr - buf) : 0);
}

} // namespace common
