// Tests of the number reader with its unit suffixes and of the expression tokens.
#include "common/reader/unit_suffixes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "common/linebuf/line_buffer.h"
#include "common/numeric/constants.h"
#include "common/reader/line_reader.h"

namespace {

using namespace common;

std::string unitOf(const NumResult &r) { return std::string(r.unit.data(), r.unit.size()); }

TEST(UnitSuffix, TableOrderAndCodes) {
  const auto &e = unitSuffixTable().entries;
  ASSERT_EQ(e.size(), 61u);
  auto name = [&](size_t i) { return std::string(e[i - 1].name.data(), 4); };
  EXPECT_EQ(name(1), "in  ");
  EXPECT_EQ(name(4), "m   ");
  EXPECT_EQ(name(26), "%   ");
  EXPECT_EQ(name(43), "watt");
  EXPECT_EQ(name(61), "dbc ");
  EXPECT_EQ(e[45].factor, kFactorCelsius);
  EXPECT_EQ(e[46].factor, kFactorFahrenheit);
  EXPECT_FLOAT_EQ(e[1].factor, 2.54e-5f);
}

TEST(UnitSuffix, EveryScalingSuffixScalesAndDivides) {
  for (const UnitSuffix &s : unitSuffixTable().entries) {
    if (s.factor <= 0.0f)
      continue;
    std::string name(s.name.data(), 4);
    name.erase(name.find_last_not_of(' ') + 1);
    std::string upper = name;
    for (char &c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string &n : {name, upper}) {
      const NumResult times = RdNum("2" + n);
      EXPECT_EQ(times.status, kNumScaled) << n;
      EXPECT_FLOAT_EQ(times.value, 2.0f * s.factor) << n;
      EXPECT_EQ(times.factor, s.factor) << n;
      const NumResult per = RdNum("2/" + n);
      EXPECT_EQ(per.status, kNumScaled) << n;
      EXPECT_FLOAT_EQ(per.value, 2.0f / s.factor) << n;
    }
  }
}

TEST(UnitSuffix, NumbersAndSuffixes) {
  struct Case {
    const char *text;
    int32_t status;
    float value;
    const char *unit;
  };
  const std::vector<Case> cases = {
      {"10pF", kNumScaled, 1e-11f, "pF  "},
      {"1.5GHz", kNumScaled, 1.5e9f, "GHz "},
      {"2.5e-3", kNumPlain, 0.0025f, "    "},
      {"1d2", kNumPlain, 100.0f, "    "},
      {"25cel", kNumScaled, 298.15f, "cel "},
      {"212fah", kNumScaled, 373.15f, "fah "},
      {"1rad", kNumScaled, common::kDegPerRadSixDigitsSingle, "rad "},
      {"10/ns", kNumScaled, 1e10f, "/ns "},
      {"3/kohm", kNumScaled, 0.003f, "/koh"},
      {"10dB", kNumSpecial, 10.0f, "dB  "},
      {"5%", kNumSpecial, 5.0f, "%   "},
      {"2SIG", kNumSpecial, 2.0f, "SIG "},
      {"-.5", kNumPlain, -0.5f, "    "},
      {"+7.", kNumPlain, 7.0f, "    "},
      {"1e-50", kNumPlain, 0.0f, "    "},
      {"3e0005", kNumPlain, 3e5f, "    "},
      {"1m", kNumScaled, 1.0f, "m   "},
      {"1mm", kNumScaled, 1e-3f, "mm  "},
      {"1MHz", kNumScaled, 1e6f, "MHz "},
      {"1MOhm", kNumScaled, 1e6f, "MOhm"},
      {"1mh", kNumScaled, 1e-3f, "mh  "},
      {"1a", kNumScaled, 1e-10f, "a   "},
      {"1f", kNumScaled, 1.0f, "f   "},
      {"5deg", kNumScaled, 5.0f, "deg "},
      {"123456789012345", kNumPlain, 123456789012345.0f, "    "},
      {"1.12345678901234567890", kNumPlain, 1.1234568f, "    "},
  };
  for (const Case &c : cases) {
    const NumResult r = RdNum(c.text);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_FLOAT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(unitOf(r), c.unit) << c.text;
  }
  EXPECT_EQ(RdNum("10dB").suffixPos, 3);
}

// Kelvin is Celsius plus 273.15 by definition, and Fahrenheit is 9/5 Celsius plus 32: a value
// in either scale reads as the number of kelvin written plainly, to the last digit, and writes
// back as the same value in its own scale.
TEST(UnitSuffix, CelsiusAndFahrenheitAreKelvinFrom27315) {
  struct Case {
    const char *written, *kelvin;
  };
  const Case cases[] = {{"27cel", "300.15"},    {"0cel", "273.15"},   {"-273.15cel", "0"},
                        {"100.5cel", "373.65"}, {"-40cel", "233.15"}, {"80.6fah", "300.15"},
                        {"32fah", "273.15"},    {"-40fah", "233.15"}, {"212fah", "373.15"},
                        {"27kel", "27"}};
  for (const Case &c : cases) {
    const NumResult r = RdNum(c.written);
    EXPECT_EQ(r.status, kNumScaled) << c.written;
    EXPECT_EQ(r.value, RdNum(c.kelvin).value) << c.written << " against " << c.kelvin;
    EXPECT_NEAR(r.exact, std::stod(c.kelvin), 1e-12) << c.written;
    const std::string number(c.written, std::string_view(c.written).find_first_of("cfk"));
    EXPECT_NEAR(InSuffixUnit(r.exact, r.factor, false), std::stod(number), 1e-12) << c.written;
  }
}

TEST(UnitSuffix, NotNumbers) {
  for (const char *text : {"10abc",
                           "1.2.3",
                           ".",
                           "+",
                           "-",
                           "1e",
                           "1e+",
                           "e5",
                           "",
                           "1e40",
                           "-1e39",
                           "1234567890123456",
                           "1e1234567890123456",
                           "10abcde",
                           "10/",
                           "2/kohms",
                           "1e38ghz",
                           "3.4e38/ps",
                           "1 0",
                           "1\t"}) {
    EXPECT_EQ(RdNum(text).status, kNumNone) << text;
    EXPECT_EQ(RdNum(text).value, 0.0f) << text;
  }
}

TEST(UnitSuffix, DigitValues) {
  EXPECT_EQ(DigVal('0'), 0);
  EXPECT_EQ(DigVal('9'), 9);
  EXPECT_EQ(DigVal('a'), -1);
  EXPECT_EQ(DigVal('\xb9'), -1);
}

// Expression tokens, read through the line reader from a one-line buffer.
class ExprTokens : public ::testing::Test {
protected:
  void SetUp() override { SetReaderProfile(ReaderProfile::Engine); }
  void TearDown() override { SetReaderProfile(ReaderProfile::Engine); }

  // The fields of the line as "kind:text" items.
  static std::vector<std::string> fields(const std::string &line) {
    BufClr();
    BufPut(line);
    BufGo(1);
    int32_t count = 0;
    RdLine(kRdResetUnit, count);
    RdLine(kLineBufferUnit, count);
    std::vector<std::string> out;
    for (int32_t k = 1; k <= count; ++k)
      out.push_back(std::to_string(fieldTable().kind(k)) + ":" + std::string(fieldTable().text(k)));
    return out;
  }
  using V = std::vector<std::string>;
};

TEST_F(ExprTokens, Engine) {
  EXPECT_EQ(fields("X=(a+b*2)"), (V{"1:X", "101:(", "101:a", "101:+", "101:b", "101:*", "100:2", "101:)"}));
  EXPECT_EQ(fields("X=(a+b)*2"), (V{"1:X", "101:(", "101:a", "101:+", "101:b", "101:)", "2:*2"}));
  EXPECT_EQ(fields("(-x)"), (V{"101:(", "100:-", "101:-", "101:x", "101:)"}));
  EXPECT_EQ(fields("(a<=b)"), (V{"101:(", "101:a", "102:<=", "101:b", "101:)"}));
  EXPECT_EQ(fields("(a**2 != b)"), (V{"101:(", "101:a", "102:**", "100:2", "102:!=", "101:b", "101:)"}));
  EXPECT_EQ(fields("(f(a, b))"), (V{"101:(", "101:f", "101:(", "101:a", "101:,", "101:b", "101:)", "101:)"}));
  // An exponent sign belongs to the number; without a number it is an operator again.
  EXPECT_EQ(fields("(2.5e-3*x)"), (V{"101:(", "100:2.5e-3", "101:*", "101:x", "101:)"}));
  EXPECT_EQ(fields("(1e-x)"), (V{"101:(", "102:1e", "101:-", "101:x", "101:)"}));
  EXPECT_EQ(fields("(2ns+x)"), (V{"101:(", "100:2ns", "101:+", "101:x", "101:)"}));
  EXPECT_FLOAT_EQ(fieldTable().value(2), 2e-9f);
  EXPECT_EQ(fieldTable().unitWord(2), "ns  ");
  // Errors leave one text field of the field's length.
  for (const std::string bad : {"((a)(b))", "(a b)", "(10dB)", "(a+)", "()", "(*a)", "(a,)"})
    EXPECT_EQ(fields(bad), (V{std::to_string(bad.size()) + ":" + bad})) << bad;
}

TEST_F(ExprTokens, KezOperators) {
  SetReaderProfile(ReaderProfile::Kez);
  EXPECT_TRUE(IsOpChr('^'));
  EXPECT_FALSE(IsOpChr(','));
  EXPECT_EQ(fields("(a,b=c)"), (V{"101:(", "105:a,b=c", "101:)"}));
  EXPECT_EQ(fields("(a<=b)"), (V{"101:(", "104:a<=b", "101:)"}));
}

} // namespace
