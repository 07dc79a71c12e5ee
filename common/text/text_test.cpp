// Tests of the text and keyword utilities and the text-form conversions.
#include "common/text/text.h"

#include "common/msg/error_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <vector>

namespace common {
namespace {

TEST(Text, TrimmingPositions) {
  int32_t first = 0, last = 0;
  // The blank inside the text counts as content, so the bounds are 3 for "a" and 6 for "c"; the
  // two blanks after "c" are left out.
  StrBnd("  ab c  ", first, last);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 6);
  StrBnd("    ", first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(LenTrm(""), 0);
  EXPECT_EQ(FstNBF("  x", 0), 0);
  EXPECT_EQ(FstNBF("  x", 1), 3);
  EXPECT_EQ(TrimBnd("   ", first), 0);
  EXPECT_EQ(first, 0);
}

TEST(Text, KeyEqTable) {
  struct Case {
    std::string_view a, b;
    int32_t expected;
  };
  // The ";" rows pin how far folding reaches: "a;X" equals "A;X" because only the first letter
  // differs in case, while "A;x" and "A;X" differ after the mark. "*ABC" and "*abc" differ because
  // a leading "*" turns folding off for the whole text.
  const Case cases[] = {
      {"FREQ", "freq   ", kTrue}, {"FRE", "FREQ", kFalse}, {"   ", "", kTrue},     {"*ABC", "*abc", kFalse},
      {"a;X", "A;X", kTrue},      {"A;x", "A;X", kFalse},  {";Ab", ";ab", kFalse}, {"Ohm", "OHM ", kTrue},
      {" A", "A", kFalse},        {"", "x", kFalse},       {" ", "x", kFalse},     {"", "", kTrue},
      {"xA", "XA ", kTrue},       {"Bq", "Aq", kFalse},    {"*", "*  ", kTrue},    {"; a", ";", kFalse},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KeyEq(c.a, c.b), c.expected) << c.a << " / " << c.b;
    // Equality may not depend on the argument order, so each row is run both ways, which also
    // covers the shorter text on either side.
    EXPECT_EQ(KeyEq(c.b, c.a), c.expected) << "symmetry " << c.a << " / " << c.b;
  }
  // No work-text limit: long keywords compare whole.
  std::string longA(5000, 'K'), longB(5000, 'k');
  EXPECT_EQ(KeyEq(longA, longB), kTrue);
  // Only the last of 5000 letters changes, so a compare that stopped early would still report a
  // match.
  longB[4999] = 'x';
  EXPECT_EQ(KeyEq(longA, longB), kFalse);
}

TEST(Text, FoldCaseStopsAtCommentMark) {
  std::string s = "ABC;DEF";
  FoldCase(s, static_cast<int32_t>(s.size()));
  EXPECT_EQ(s, "abc;DEF");
  std::string star = "*ABC";
  FoldCase(star, 4);
  EXPECT_EQ(star, "*ABC");
  std::string partial = "ABCD";
  // The text has four letters but the length passed is 2, so "CD" has to keep its case.
  FoldCase(partial, 2);
  EXPECT_EQ(partial, "abCD");
}

// Unlike KeyEq, the whole text counts: blanks, "*" and ";" included.
TEST(Text, EqualNoCase) {
  EXPECT_TRUE(equalNoCase("Amp.Out", "aMP.oUT"));
  EXPECT_TRUE(equalNoCase("*x;Y", "*X;y"));
  EXPECT_FALSE(equalNoCase("amp ", "AMP"));
  EXPECT_FALSE(equalNoCase("amp", "amq"));
  EXPECT_TRUE(equalNoCase("", ""));
}

TEST(Text, MatchNCAndDigEnd) {
  EXPECT_EQ(MatchNC("res", "RESISTOR"), kTrue);
  EXPECT_EQ(MatchNC("   ", "RESISTOR"), kFalse);
  // The first argument is the abbreviation and may not be longer than the keyword it is matched
  // against.
  EXPECT_EQ(MatchNC("RESISTORS", "RESISTOR"), kFalse);
  EXPECT_EQ(MatchNC("cap", "RESISTOR"), kFalse);
  EXPECT_EQ(MatchNC("*res", "*RESISTOR"), kFalse) << "comment texts are not folded";
  EXPECT_EQ(MatchNC("a;B", "A;Bcd"), kTrue);
  EXPECT_EQ(MatchNC("a;b", "A;Bcd"), kFalse) << "the part after \";\" is compared exactly";
  int32_t pos = 0;
  // The scan begins after the leading letter: the digits stand at positions 2 and 3, and "x" ends
  // the run. With no digit at position 2 the result is 1, the position of that letter.
  EXPECT_EQ(DigEnd("R12x", pos), 3);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(DigEnd("Rx", pos), 1);
  EXPECT_EQ(DigEnd("R", pos), 1);
  EXPECT_EQ(DigEnd("C123", pos), 4);
}

TEST(Text, SgnChrAndRJust) {
  EXPECT_EQ(SgnChr(2.0), '+');
  EXPECT_EQ(SgnChr(0.0), ' ');
  // The sign is exact: a tiny negative value is not rounded to the blank that zero gets.
  EXPECT_EQ(SgnChr(-1e-30), '-');
  std::string s = " ab   ";
  RJust(s);
  EXPECT_EQ(s, "    ab");
  // A single letter has to cross 39 blanks, which checks a move much longer than the text moved.
  std::string longText(40, ' ');
  longText[0] = 'z';
  RJust(longText);
  EXPECT_EQ(longText.back(), 'z');
}

TEST(Text, Real2TxtTable) {
  struct Case {
    float value;
    int32_t n;
    std::string_view expected;
  };
  // With 4 digits 999.96 rounds up to 1000 and stays plain, while 123456 with 3 digits becomes
  // 123.e3. A mantissa without a fraction keeps its point before the exponent, as in 1.e-3, and n
  // = 9 gives the same plain "50" as a smaller n would.
  const Case cases[] = {
      {12.5f, 4, "12.5"},
      {1500.0f, 3, "1.5e3"},
      {0.25f, 4, ".25"},
      {999.96f, 4, "1000"},
      {1e-3f, 5, "1.e-3"},
      {2.5e10f, 2, "2.5e10"},
      {123456.0f, 3, "123.e3"},
      {0.0f, 4, "0"},
      {-12.5f, 4, "-12.5"},
      {50.0f, 9, "50"},
      {2.5e-25f, 3, "250.e-27"},
      {std::numeric_limits<float>::quiet_NaN(), 4, "NaN"},
      {std::numeric_limits<float>::infinity(), 4, "Inf"},
      {-std::numeric_limits<float>::infinity(), 4, "-Inf"},
  };
  for (const Case &c : cases) {
    // The "#" filling shows missing padding: if the tail were not blanked, LenTrm would return 20
    // instead of the reported length.
    std::string text(20, '#');
    int32_t length = -1;
    Real2Txt(c.value, c.n, text, length);
    EXPECT_EQ(text.substr(0, static_cast<std::size_t>(length)), c.expected) << c.value << "/" << c.n;
    EXPECT_EQ(LenTrm(text), length);
  }
  // Never more than 15 characters, and never past a short text.
  EXPECT_LE(Real2Txt(-1.234567e-30f, 7).size(), 15u);
  std::string shortText(3, '#');
  int32_t length = 0;
  // The full result "12.5" needs four characters. It is cut to three, and the length reports what
  // was stored, not what was needed.
  Real2Txt(12.5f, 4, shortText, length);
  EXPECT_EQ(shortText, "12.");
  EXPECT_EQ(length, 3);
}

TEST(Text, IntegerConversions) {
  std::string text(12, '#');
  int32_t width = 0;
  Int2Txt(-123, text, width);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(text, "-123        ");
  // Ten digits exceed the limit of 9 characters, although the span has room for 12. Further down,
  // a sign with eight digits makes exactly 9 and is still written.
  Int2Txt(1234567890, text, width);
  EXPECT_EQ(text.substr(0, 1), "*");
  EXPECT_EQ(width, 1);
  Int2Txt(-12345678, text, width);
  EXPECT_EQ(width, 9);

  struct Case {
    std::string_view text;
    int32_t value;
    bool error;
  };
  // INT32_MIN has to be accepted although its magnitude, 2147483648, does not fit a positive
  // 32-bit integer; the same digits without the sign are the overflow case below.
  const Case cases[] = {
      {"  42  ", 42, false},
      {"-7", -7, false},
      {"+3", 3, false},
      {"  12 3 ", 0, true},
      {"    ", 0, true},
      {"1x", 0, true},
      {"-2147483648", INT32_MIN, false},
  };
  for (const Case &c : cases) {
    // Both outputs start with values that differ from the expected number, so a result that was
    // never stored is noticed.
    int32_t value = -99, flag = 0;
    Txt2Int(c.text, value, flag);
    EXPECT_EQ(flag, c.error ? kTrue : kFalse) << c.text;
    if (!c.error) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // Overflow also raises the engine's error flag.
  errorWords().ErrFlag = 0;
  int32_t value = 0, flag = 0;
  Txt2Int("2147483648", value, flag);
  EXPECT_EQ(flag, kTrue);
  EXPECT_NE(errorWords().ErrFlag, 0);
  // The error words outlive this test, so the flag raised on purpose is cleared for whatever runs
  // next.
  errorWords().ErrFlag = 0;
}

TEST(Text, CharacterArrays) {
  std::vector<int32_t> chars(8, 77);
  EXPECT_EQ(Txt2IChr("    ", chars), 1);
  EXPECT_EQ(chars[0], 0);
  // The explicit length of 5 is needed because a view built from the literal alone would end at
  // the NUL. The blank, the NUL and the last blank are all dropped, leaving two letters and the 0,
  // hence 3.
  EXPECT_EQ(Txt2IChr(std::string_view("ab \0 ", 5), chars), 3);
  EXPECT_EQ(chars[0], 'a');
  EXPECT_EQ(chars[2], 0);
  // Cut to fit, still ended by 0.
  std::vector<int32_t> small(3, 77);
  // Three elements hold two letters and the 0, and the count returned is that of the cut text.
  EXPECT_EQ(Txt2IChr("abcdef", small), 3);
  EXPECT_EQ(small[2], 0);

  std::string text(6, '#');
  // The "z" after the 0 must not reach the text, and the count of 2 leaves the 0 out.
  const int32_t arr[] = {'x', 'y', 0, 'z'};
  EXPECT_EQ(IChr2Txt(arr, text), 2);
  EXPECT_EQ(text, "xy    ");

  std::string key(8, '#');
  TempKeyTxt(key);
  EXPECT_EQ(key, "qbTEMP  ");
}

TEST(Text, TextFormConversions) {
  // "A" is 0x41 and lands in the lowest byte. In the shorter text below, the two missing
  // characters become blanks, 0x20, in the high bytes.
  EXPECT_EQ(C4ToInt("ABCD"), 0x44434241);
  EXPECT_EQ(C4ToInt("AB"), 0x20204241);
  auto bytes = Num2C4(0x44434241);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ABCD");
  float f = 3.5f;
  auto fb = Num2C4(f);
  EXPECT_EQ(C4ToReal(std::string_view(fb.data(), 4)), 3.5f);

  std::vector<int32_t> packed(3, -1);
  // The letters "a" to "d" (0x61 to 0x64) fill the first word. "e" sits alone in the second, whose
  // zero bytes already end the text, and the third word is expected to be 0 too.
  Txt2CStr("abcde   ", packed);
  EXPECT_EQ(packed[0], 0x64636261);
  EXPECT_EQ(packed[1], 0x65);
  EXPECT_EQ(packed[2], 0);
  Txt2CStr("    ", packed);
  EXPECT_EQ(packed[0], 0);

  std::vector<int32_t> ichr(5, -1);
  EXPECT_EQ(Txt2IChrH("ab  ", ichr), 3);
  cstr_to_ichr("hi", ichr);
  EXPECT_EQ(ichr[0], 'h');
  EXPECT_EQ(ichr[2], 0);
  std::string cstr(4, '#');
  ichr_to_cstr(ichr, cstr);
  EXPECT_EQ(cstr[0], 'h');
  EXPECT_EQ(cstr[2], '\0');
  // A long array into a short text: cut and still terminated.
  const int32_t many[] = {'a', 'b', 'c', 'd', 'e', 0};
  ichr_to_cstr(many, cstr);
  // Reading through c_str stops at the first NUL. Four letters would appear here if the last place
  // had not been given up for the terminator.
  EXPECT_EQ(std::string(cstr.c_str()), "abc");
}

TEST(Text, DateAndTimeMatchStrftime) {
  std::string date(9, '#'), time(8, '#');
  // The clock is read on both sides of the call. If both readings agree, GetDatTim ran within that
  // same second and its text can be compared exactly.
  std::time_t before = std::time(nullptr);
  GetDatTim(date, time);
  std::time_t after = std::time(nullptr);
  if (before != after)
    GTEST_SKIP() << "second changed during the call";
  std::tm tm{};
  localtime_r(&before, &tm);
  char d[32], t[32];
  std::strftime(d, sizeof d, "%b-%d-%y", &tm);
  std::strftime(t, sizeof t, "%H:%M:%S", &tm);
  EXPECT_EQ(date, d);
  EXPECT_EQ(time, t);
}

TEST(Text, ComplexPairs) {
  std::array<double, 2> a{1.0, 2.0}, b{3.0, -1.0}, c{};
  cmplx_mul(a, b, c);
  // (1 + 2i)(3 - i) has the real part 1*3 - 2*(-1) = 5 and the imaginary part 1*(-1) + 2*3 = 5.
  EXPECT_DOUBLE_EQ(c[0], 5.0);
  EXPECT_DOUBLE_EQ(c[1], 5.0);
  std::array<double, 2> q{};
  cmplx_div(c, b, q); // (a*b)/b == a
  EXPECT_NEAR(q[0], 1.0, 1e-15);
  EXPECT_NEAR(q[1], 2.0, 1e-15);
  // The output is preloaded so that a division by zero can be seen to leave it alone.
  std::array<double, 2> keep{7.0, 8.0}, zero{0.0, 0.0};
  cmplx_div(a, zero, keep);
  EXPECT_EQ(keep, (std::array<double, 2>{7.0, 8.0}));
  cmplx_add(a, b, c);
  EXPECT_EQ(c, (std::array<double, 2>{4.0, 1.0}));
  cmplx_sub(a, b, c);
  EXPECT_EQ(c, (std::array<double, 2>{-2.0, 3.0}));
  EXPECT_DOUBLE_EQ(cmplx_abs(std::array<double, 2>{3.0, 4.0}), 5.0);
  // Both parts must be formed before either is stored. Storing the real part -3 first would give
  // -3*2 + 2*(-3) = -12 as the imaginary part instead of 4.
  cmplx_mul(a, a, a); // in place
  EXPECT_EQ(a, (std::array<double, 2>{-3.0, 4.0}));
  EXPECT_EQ(cmplx_stub(), 0);
}

TEST(Text, SynthWaveIsCosineSeries) {
  // X0 = 0.5, X1 = 1: s_j = 0.5 + cos(2*pi*j/4) for one harmonic over one period.
  const double v[] = {1.0};
  const double X[] = {0.5, 0.0, 1.0, 0.0};
  std::array<double, 4> s{};
  cmplx_synth_wave(1, 1.0, 4, v, X, s, 1);
  const double expected[] = {1.5, 0.5, -0.5, 0.5};
  for (std::size_t j = 0; j < 4; ++j)
    EXPECT_NEAR(s[j], expected[j], 1e-12) << j;
  // An imaginary part gives a sine term: -sin(c*v*j)*Im.
  const double Xi[] = {0.0, 0.0, 0.0, 1.0};
  // At j = 1 the angle is a quarter turn, so the sine term alone gives -1.
  cmplx_synth_wave(1, 1.0, 4, v, Xi, s, 1);
  EXPECT_NEAR(s[1], -1.0, 1e-12);
  // No harmonics: every sample is Re(X0).
  cmplx_synth_wave(0, 1.0, 4, v, X, s, 1);
  for (double x : s)
    EXPECT_DOUBLE_EQ(x, 0.5);
  // A spectrum shorter than K pairs limits the harmonics used rather than reading past it.
  const double X0only[] = {2.0};
  // The spectrum holds just the real part of X_0, not even a full pair, and three harmonics are
  // asked for; the samples still come out as 2.
  cmplx_synth_wave(3, 1.0, 4, v, X0only, s, 1);
  EXPECT_DOUBLE_EQ(s[2], 2.0);
}

} // namespace
} // namespace common
