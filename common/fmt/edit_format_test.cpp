// Tests of the edit-descriptor formatter against standard Fortran output.
#include "common/fmt/edit_format.h"
#include "common/numeric/constants.h"

#include <gtest/gtest.h>

#include <limits>

namespace common {
namespace {

TEST(EditFormat, FieldsMatchStandardOutput) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string got;
    std::string_view expected;
  };
  const Case cases[] = {
      {fmtE(1.0, 15, 9), "0.100000000E+01"},
      {fmtE(123.456, 12, 6), "0.123456E+03"},
      {fmtE(-123.456, 12, 6), "-.123456E+03"},
      {fmtE(123.456, 12, 5, 1), " 1.23456E+02"},
      {fmtE(0.0, 10, 3), " 0.000E+00"},
      {fmtE(0.0, 10, 3, 1), " 0.000E+00"},
      {fmtE(1e-100, 11, 4), " 0.1000E-99"},
      {fmtE(1e-101, 11, 4), " 0.1000-100"},
      {fmtE(1e100, 11, 4), " 0.1000+101"},
      {fmtE(9.99996, 10, 4), "0.1000E+02"}, // rounding carries into the exponent
      {fmtE(123.456, 8, 6), "********"},
      {fmtE(nan, 12, 6), "         NaN"},
      {fmtE(-inf, 3, 1), "***"},
      {fmtF(common::kPi, 7, 2), "   3.14"},
      {fmtF(-0.5, 7, 2), "  -0.50"},
      {fmtF(-0.5, 4, 2), "-.50"},
      {fmtF(123.4, 4, 2), "****"},
      {fmtF(2.5, 4, 0), "  3."},
      {fmtF(0.125, 5, 2), " 0.13"},
      {fmtE(0.125, 9, 2), " 0.13E+00"},
      {fmtF(-0.001, 6, 2), "  0.00"},
      {fmtF(inf, 5, 1), "  Inf"},
      {fmtI(-42, 5), "  -42"},
      {fmtI(123, 2), "**"},
      {fmtG(0.5, 12, 5), " 0.50000    "},
      {fmtG(123456.0, 12, 5), " 0.12346E+06"},
      {fmtG(99999.9, 12, 5), " 0.10000E+06"}, // rounds to 10^5: E form
      {fmtG(0.01, 12, 5), " 0.10000E-01"},
      {fmtG(12.345, 12, 5), "  12.345    "},
      {fmtA("abcdefg", 4), "abcd"},
      {fmtA("ab", 6), "    ab"},
      {fmtA("ab"), "ab"},
      {fmtX(3), "   "},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.got, c.expected);
}

TEST(EditFormat, RecordsFromDescriptorLists) {
  EXPECT_EQ(formatRecord("(1x,a,i5,2x,1pe12.5,' ohm')", {"R1", 42, 123.456}), " R1   42   1.23456E+02 ohm");
  // Repeat counts, groups and the reuse of the list for further values.
  EXPECT_EQ(formatRecord("3f6.1", {1.0, 2.0, 3.0}), "   1.0   2.0   3.0");
  EXPECT_EQ(formatRecord("(2(i3,'|'))", {1, 2}), "  1|  2|");
  EXPECT_EQ(formatRecord("(i3)", {1, 2}), "  1\n  2");
  // Literals stop at the first descriptor without a value.
  EXPECT_EQ(formatRecord("('a=',i2,' b=',i2)", {7}), "a= 7 b=");
  EXPECT_EQ(formatRecord("('it''s',/,a)", {"x"}), "it's\nx");
  // Mismatched values give asterisks; an integer is fine for a real field.
  EXPECT_EQ(formatRecord("(i4,a3,f5.1)", {2.5, 3, 2}), "*******  2.0");
  // An unreadable list writes what came before it.
  EXPECT_EQ(formatRecord("(i3,q7)", {5, 6}), "  5");
  EXPECT_EQ(formatRecord("('open", {}), "");
}

TEST(EditFormat, ReportRulesPadTextsRightAndRevertToTheLastGroup) {
  // A shorter text: right-aligned by default, padded on the right under the report rules; a
  // longer one is cut on the right under both.
  EXPECT_EQ(formatRecord("(a4,'|')", {"os"}), "  os|");
  EXPECT_EQ(formatRecord(FmtRules::kReport, "(a4,'|')", {"os"}), "os  |");
  EXPECT_EQ(formatRecord(FmtRules::kReport, "(a2,'|')", {"trf"}), "tr|");
  // More values than descriptors: the report rules start again at the last top-level group.
  EXPECT_EQ(formatRecord("(i2,2(i3))", {1, 2, 3, 4, 5, 6}), " 1  2  3\n 4  5  6");
  EXPECT_EQ(formatRecord(FmtRules::kReport, "(i2,2(i3))", {1, 2, 3, 4, 5, 6, 7}), " 1  2  3\n  4  5\n  6  7");
  EXPECT_EQ(formatRecord(FmtRules::kReport, "(i2,i3)", {1, 2, 3}), " 1  2\n 3");
}

} // namespace
} // namespace common
