// The data/unit parser against values worked out by hand from the unit definitions.
#include "engine/datamgr/datafile/unit_parser.h"

#include <cfloat>
#include <string>

#include <gtest/gtest.h>

#include "common/msg/message_capture.h"
#include "common/numeric/constants.h"

namespace qjeng::dm {
namespace {

// Starts a collection for the test and ends it whatever the test did.
struct Collection {
  // Fields with units are refused without an open collection, so tests that parse them hold one of
  // these.
  Collection() { unitParserSetup(kUnitParserStart); }
  // Also runs when an ASSERT leaves the test early; a collection left open would make the next
  // start fail.
  ~Collection() { unitParserSetup(kUnitParserEnd); }
};

TEST(UnitParser, FieldsGiveTheirValues) {
  struct Case {
    const char *field;
    double value;
  };
  // Some traced: "2kHz*ms" is 2 * 1e3 * 1e-3 = 2, "6hz/(kHz)" is 6 / 1e3 = 6e-3, and "2(kHz)^2" is
  // 2 * 1e6. In "1e" the letter belongs to the number scan, so no unit is left.
  const Case cases[] = {
      {"10mil", 2.54e-4},
      {"2in", 0.0508},
      {"5pct", 0.05},
      {"25C", 298.15},
      {"77F", 298.15},
      {"1rad", common::kDegPerRadSixDigits},
      {"1MHz", 1e6},
      {"3GHz", 3e9},
      {"1e", 1.0},
      {"inf", DBL_MAX},
      {"-Inf", -DBL_MAX},
      {"2.5e-3", 2.5e-3},
      {"5m", 5e-3},
      {"4meg", 4e6},
      {"7k", 7e3},
      {"3pF", 3e-12},
      {"10um", 1e-5},
      {"2ns", 2e-9},
      {"1cm", 0.01},
      {"20dB", 20.0},
      {"3angstrom", 3e-10},
      {"4%", 0.04},
      {"2/s", 2.0},
      {"2kHz*ms", 2.0},
      {"6hz/(kHz)", 6e-3},
      {"2(kHz)^2", 2e6},
      {"2k^-1", 2.0},
      {"1fs", 1e-15},
      {"212fahrenheit", 373.15},
      {"8mm", 8e-3},
      {"9inches", 9 * 0.0254},
  };
  Collection on;
  for (const Case &c : cases) {
    // Starts at a value that no case expects, so a field that stores nothing shows up.
    double v = -1.0;
    EXPECT_EQ(parseDataUnit(v, c.field, 1), 0) << c.field;
    // The tolerance is relative, as the values run from 1e-15 to DBL_MAX.
    EXPECT_NEAR(v, c.value, 1e-12 * std::abs(c.value) + 1e-300) << c.field;
  }
  EXPECT_EQ(unitErrorCount(), 0) << unitErrorText();
}

TEST(UnitParser, BadFieldsAreCollectedNotStored) {
  Collection on;
  double v = -1.0;
  // One character over kUnitFieldMax, so it is refused before any conversion and 0 is stored.
  EXPECT_NE(parseDataUnit(v, std::string(79, '1'), 3), 0);
  EXPECT_EQ(v, 0.0);
  EXPECT_NE(parseDataUnit(v, "5GHz$", 4), 0); // a character outside the unit language
  EXPECT_NE(parseDataUnit(v, "5*GHz", 5), 0); // an operator without its left side
  EXPECT_NE(parseDataUnit(v, "GHz", 6), 0);   // no number in front
  const std::string &text = unitErrorText();
  EXPECT_NE(text.find("too long, take 0"), std::string::npos);
  EXPECT_NE(text.find("Encounter invalid token: $, stop unit process."), std::string::npos);
  // The quoted unit is lower-cased and lacks the number; position 1 counts from the start of the
  // unit, not of the field.
  EXPECT_NE(text.find("Syntax error of unit string: \"*ghz\" at position 1: *."), std::string::npos) << text;
  EXPECT_NE(text.find("Error in line 6:"), std::string::npos);
}

TEST(UnitParser, SixErrorsShowFourAndOneMoreLineReportedOnce) {
  common::MessageCapture capture;
  ASSERT_EQ(unitParserSetup(kUnitParserStart), 0);
  double v = 0.0;
  // Of six errors four are written, the fifth turns into the "More errors" line and the sixth is
  // only counted.
  for (int32_t row = 1; row <= 6; ++row)
    parseDataUnit(v, "1$", row);
  // Errors stay in the collection until it ends; nothing is reported per field.
  EXPECT_TRUE(capture.records().empty());
  ASSERT_EQ(unitParserSetup(kUnitParserEnd), 0);
  ASSERT_EQ(capture.records().size(), 1u);
  const std::string &t = capture.records()[0].text;
  // rfind with position 0 tests that the text begins with the heading.
  EXPECT_EQ(t.rfind("Error(s) in process data/unit in data file, invalid unit skipped:\n", 0), 0u);
  size_t entries = 0;
  for (size_t at = t.find("  Error in line "); at != std::string::npos;
       at = t.find("  Error in line ", at + 1))
    ++entries;
  EXPECT_EQ(entries, 4u);
  // First and last occurrence agree, so the line is not repeated; the next check rules out that it
  // is missing altogether.
  EXPECT_EQ(t.find("\tMore errors ...\n"), t.rfind("\tMore errors ...\n"));
  EXPECT_NE(t.find("\tMore errors ...\n"), std::string::npos);
  // The count outlives the end of the collection and includes the errors not written.
  EXPECT_EQ(unitErrorCount(), 6);
}

TEST(UnitParser, SetupModesAreChecked) {
  common::MessageCapture capture;
  ASSERT_EQ(unitParserSetup(kUnitParserStart), 0);
  EXPECT_EQ(unitParserSetup(kUnitParserStart), 1);
  EXPECT_TRUE(capture.contains("already reading"));
  EXPECT_EQ(unitParserSetup(kUnitParserEnd), 0);
  // The end just before closed the collection, so this one has nothing to end.
  EXPECT_EQ(unitParserSetup(kUnitParserEnd), 1);
  EXPECT_TRUE(capture.contains("was not reading"));
  EXPECT_EQ(unitParserSetup(7), 1);
  EXPECT_TRUE(capture.contains("mode 7"));
  // A plain number needs no collection; a unit does.
  double v = 0.0;
  EXPECT_EQ(parseDataUnit(v, "1.5e3", 1), 0);
  EXPECT_EQ(v, 1500.0);
  EXPECT_NE(parseDataUnit(v, "1.5GHz", 1), 0);
  EXPECT_TRUE(capture.contains("outside a data file"));
}

} // namespace
} // namespace qjeng::dm
