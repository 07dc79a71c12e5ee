#include "common/fmt/fixed_decimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <string>

namespace {

// printf's text of v with `digits` decimals in fixed ('f') or scientific ('e') form.
std::string Printf(double v, int digits, char form = 'f') {
  const char format[] = {'%', '.', '*', form, '\0'};
  char buf[512];
  std::snprintf(buf, sizeof buf, format, digits, v);
  return buf;
}

// What an appender writes to an empty line.
template <auto Append> std::string Appended(double v, int digits) {
  std::string s;
  Append(s, v, digits);
  return s;
}
constexpr auto Fixed = Appended<common::AppendFixed>;
constexpr auto Scientific = Appended<common::AppendScientific>;

// Exact ties round to even, tiny values keep their sign, and everything the integer route cannot
// take goes through the library: each as printf writes it.
TEST(FixedDecimal, EdgesAsPrintfWritesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[] = {0.0,
                          -0.0,
                          0.125,
                          0.375,
                          -0.125,
                          2.5,
                          3.5,
                          0.5,
                          1e-300,
                          -1e-9,
                          5e-7,
                          4.9999999999999998e-7,
                          0.999999,
                          0.9999995,
                          179.995,
                          -179.995,
                          359.999999,
                          4294967295.999,
                          4294967296.5,
                          1e20,
                          -1e300,
                          inf,
                          -inf,
                          std::nan(""),
                          std::numeric_limits<double>::denorm_min(),
                          1.0 / 3.0,
                          123456.7890125};
  for (const double v : cases)
    for (const int digits : {0, 1, 2, 6, 9})
      EXPECT_EQ(Fixed(v, digits), Printf(v, digits)) << v << " with " << digits << " decimals";
}

// A field written in place is printf's text, and nothing is written where only the library can
// write the value.
TEST(FixedDecimal, InPlaceFieldsOrNone) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    int digits;
    bool inPlace;
  };
  const Case cases[] = {
      {0.5, 0, true},           {-0.0, 6, true},   {179.995, 2, true}, {4294967295.999, 9, true},
      {4294967296.0, 0, false}, {-1e20, 6, false}, {inf, 2, false},    {std::nan(""), 6, false},
      {1.25, 10, false},        {1.25, -1, false}};
  for (const Case &c : cases) {
    char row[2 * common::kFixedFieldRoom];
    std::fill(std::begin(row), std::end(row), '#');
    const char *end = common::WriteFixed(row + 1, c.v, c.digits);
    EXPECT_EQ(end != nullptr, c.inPlace) << c.v << " with " << c.digits << " decimals";
    if (end != nullptr) {
      EXPECT_EQ(std::string(static_cast<const char *>(row + 1), end), Printf(c.v, c.digits)) << c.v;
    }
    EXPECT_EQ(row[0], '#'); // nothing before the field
  }
}

TEST(FixedDecimal, RandomValuesOfEveryMagnitudeMatchPrintf) {
  std::mt19937_64 rng(20261213);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-40, 40);
  for (int i = 0; i < 200000; ++i) {
    const double v = std::ldexp(mantissa(rng), exponent(rng));
    for (const int digits : {0, 2, 6, 9})
      ASSERT_EQ(Fixed(v, digits), Printf(v, digits)) << v << " with " << digits << " decimals";
  }
}

// Fields of up to eight digits are composed another way than longer ones: every decimal count
// over values of every width up to and across that limit (99.999999 with six decimals is the
// last short field, 100.000000 the first long one; a value rounding up to it crosses it).
TEST(FixedDecimal, FieldsAroundEightDigitsMatchPrintf) {
  std::mt19937_64 rng(20261216);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int digits = 0; digits <= 9; ++digits) {
    const double limit = std::pow(10.0, 8 - digits); // 10^8 units of the last decimal
    const double half = 0.5 * std::pow(10.0, -digits);
    for (const double v : {limit, limit - 2 * half, limit - half, std::nextafter(limit - half, 0.0),
                           limit + half, 0.1 * limit, 0.1 * limit - half, half, 0.0})
      for (const double sign : {1.0, -1.0})
        ASSERT_EQ(Fixed(sign * v, digits), Printf(sign * v, digits)) << sign * v << " with " << digits;
    for (int i = 0; i < 20000; ++i) {
      const double v = (unit(rng) - 0.5) * 4.0 * std::pow(10.0, std::floor(unit(rng) * 10.0) - digits);
      ASSERT_EQ(Fixed(v, digits), Printf(v, digits)) << v << " with " << digits << " decimals";
    }
  }
}

// Values with few binary digits land exactly on a half of the last decimal far more often than
// random ones: k / 2^j is a tie at j decimals when k is odd (0.5, 0.25, 0.125, ...), and shifted
// by whole numbers the even and odd neighbours of both signs all occur.
TEST(FixedDecimal, ExactHalvesRoundAsPrintfRoundsThem) {
  std::mt19937_64 rng(20261215);
  std::uniform_int_distribution<int64_t> whole(-4000000, 4000000);
  for (int j = 1; j <= 40; ++j) {
    std::uniform_int_distribution<int64_t> part(0, (int64_t{1} << std::min(j, 20)) - 1);
    for (int i = 0; i < 400; ++i) {
      const double v = static_cast<double>(whole(rng)) +
                       std::ldexp(static_cast<double>(part(rng)), -std::min(j, 20)) +
                       (j > 20 ? std::ldexp(1.0, -j) : 0.0);
      for (const int digits : {0, 1, 2, 3, 6, 9})
        ASSERT_EQ(Fixed(v, digits), Printf(v, digits)) << v << " with " << digits << " decimals";
    }
  }
}

// Whole numbers are written from their digits: ties to even, a carry through every kept digit,
// fewer digits than kept, the limits of that route; the rest goes through the library.
TEST(Scientific, AsPrintfWritesIt) {
  const double cases[] = {1.0,
                          -1.0,
                          12345675.0,
                          12345665.0,
                          12345665.000001e3,
                          99999995.0,
                          99999985.0,
                          999999950000.0,
                          9999999.0,
                          123.0,
                          1e9,
                          1.01e9,
                          9223372036854775808.0,
                          9223372036854774784.0,
                          0.5,
                          0.0,
                          -0.0,
                          1.5,
                          1e-5,
                          1e300,
                          std::numeric_limits<double>::infinity(),
                          std::nan("")};
  for (const double v : cases)
    for (int digits = 0; digits <= 16; ++digits)
      EXPECT_EQ(Scientific(v, digits), Printf(v, digits, 'e')) << v << " with " << digits << " decimals";
  std::mt19937_64 rng(20261214);
  std::uniform_int_distribution<int> bits(1, 63);
  for (int i = 0; i < 100000; ++i) {
    const double v = std::ldexp(static_cast<double>(rng() >> 11), bits(rng) - 53);
    const double whole = std::trunc(v) * ((rng() & 1) != 0 ? -1.0 : 1.0);
    for (const int digits : {0, 1, 3, 6, 7, 8, 12})
      ASSERT_EQ(Scientific(whole, digits), Printf(whole, digits, 'e')) << whole << " with " << digits;
  }
}

// Whole numbers whose first dropped digits are exactly a half (and a unit more or less), with
// odd and even last kept digits, and runs of nines that carry into a new digit, at every place.
TEST(Scientific, TiesAndCarriesOfWholeNumbersAsPrintfWritesThem) {
  std::mt19937_64 rng(20261217);
  for (int keep = 1; keep <= 9; ++keep)
    for (int dropped = 1; keep + dropped <= 18; ++dropped) {
      const auto pow10 = [](int k) { return static_cast<int64_t>(std::llround(std::pow(10.0, k))); };
      const int64_t unit = pow10(dropped), top = pow10(keep);
      std::uniform_int_distribution<int64_t> kept(top / 10, top - 1);
      for (int i = 0; i < 20; ++i) {
        const int64_t k = i == 0 ? top - 1 : kept(rng);
        for (const int64_t rest : {unit / 2, unit / 2 - 1, unit / 2 + 1, int64_t{0}, unit - 1}) {
          const auto v = static_cast<double>(k * unit + rest);
          if (v != std::trunc(v) || static_cast<int64_t>(v) != k * unit + rest)
            continue; // not a double: its neighbour is met elsewhere
          ASSERT_EQ(Scientific(v, keep - 1), Printf(v, keep - 1, 'e')) << v << " with " << keep - 1;
        }
      }
    }
}

} // namespace
