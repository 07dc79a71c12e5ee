/*
 * Checks the large-signal S-parameter table by capturing the report lines and comparing text at
 * exact columns. Each test loads a path fixture, runs the path set-up so that scales, headings and
 * units exist, then adjusts the shared blocks and prints the table. The changes must follow the
 * load, and the blocks are reset after each test because they are global. The cases cover an
 * absent table, the legend, wrapping, the limit of two sweeps, harmonic numbers by tone count and
 * values too wide for their field.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/text/text.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/report/solution_path.h"
#include "engine/report/testing/hb_fixture.h"
#include "engine/report/testing/report_capture.h"

namespace qjeng {
namespace {

using testing::ReportCapture;

// Returns lines.size() when nothing matches, so tests compare with the size to assert both
// presence and absence.
size_t lineWith(const std::vector<std::string> &lines, const std::string &what, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].find(what) != std::string::npos)
      return i;
  return lines.size();
}

// Columns first..last (1-based) of a line.
std::string columns(const std::string &line, size_t first, size_t last) {
  return line.substr(first - 1, last - first + 1);
}

class LsSParamTest : public ::testing::Test {
protected:
  void TearDown() override { testing::resetPathBlocks(); }
  // The point count is set after the set-up call, so a test can print fewer points than the
  // fixture holds. A failed assertion here leaves only this helper, not the calling test.
  void load(const char *name, int32_t points) {
    ASSERT_TRUE(testing::loadPathFixture(name));
    int32_t status = 0;
    PrSolPath(PathSetUp, status);
    hbState().storedPoints = points;
  }
  std::vector<std::string> table() {
    ReportCapture cap;
    const PathColumns &pc = pathColumns();
    PrLsSParam(pc.sweepScale, pc.sweepHeading, pc.sweepUnit);
    return cap.lines();
  }
  // Outputs 2..6 all coefficients: kinds in order, each at port k, line 1 (T: from port 1, line 2).
  void coefficients(std::initializer_list<int32_t> kinds) {
    // The count restarts at 1, which keeps output 1 and replaces the rest. Output k then holds
    // magnitude 0.1 k and phase -10 k, so a printed 0.200 and -20.0 identify output 2.
    OutputQuantityTable &out = outputQuantityTable();
    out.count = 1;
    for (int32_t kind : kinds) {
      const int32_t k = ++out.count;
      out.at(k) = {kind, k, 1, 1, 2, 2};
      for (size_t r = 0; r < 3; ++r) {
        pathStore().magnitude[r][static_cast<size_t>(k - 1)] = 0.1 * k;
        pathStore().phase[r][static_cast<size_t>(k - 1)] = -10.0 * k;
      }
    }
  }
};

TEST_F(LsSParamTest, NothingWithoutReflectionOrTransmission) {
  load("OneToneSweep", 3);
  EXPECT_TRUE(table().empty());
}

TEST_F(LsSParamTest, LegendOfTheFixture) {
  load("PathWide", 2);
  const std::vector<std::string> lines = table();
  ASSERT_GE(lines.size(), 8u);
  for (size_t i = 0; i < lines.size(); ++i)
    if (i < 1 || i > 5) {
      EXPECT_EQ(lines[i].size(), 132u) << i;
    }
  EXPECT_EQ(common::trimmedRight(lines[0]), "1");
  EXPECT_NE(lines[3].find("* LARGE SIGNAL S-PARAMETERS *"), std::string::npos);
  std::vector<std::string> legend;
  for (size_t i = 6; i < lines.size() && legend.size() < 9; ++i)
    legend.push_back(std::string(common::trimmedRight(lines[i])));
  const std::vector<std::string> expected = {
      "",
      "  SP 1 - SWEEP PARAMETER #     1 - FUNDAMENTAL FREQUENCY   (GHZ)",
      "",
      "  SP 2 - SWEEP PARAMETER #     2 - BIAS VOLTAGE AT PORT        2   (V)",
      "",
      "  R 1 - REFLECTION COEFFICIENT AT PORT  1 (HARM. NO.   1)",
      "",
      "  T 1 - TRANSMISSION COEFFICIENT BETWEEN INPUT PORT  2 (HARM. NO.   2)",
      "                                    AND OUTPUT PORT  1 (HARM. NO.   1)",
  };
  EXPECT_EQ(legend, expected);
  const size_t step = lineWith(lines, "  STEP");
  EXPECT_EQ(columns(lines[step], 15, 18), "SP 1");
  EXPECT_EQ(columns(lines[step], 32, 35), "SP 2");
  EXPECT_EQ(columns(lines[step], 54, 56), "R 1");
  EXPECT_EQ(columns(lines[step + 1], 49, 63), "AMPL.  PH.(DEG)");
  EXPECT_EQ(columns(lines[step], 74, 76), "T 1");
  // Point 2: 1.1 GHz, 5.5 V, R1 = 1/4 at -20 degrees, T1 = 5 at 45 degrees.
  const size_t row = step + 5;
  // Two header lines, a blank, point 1 and another blank come before point 2, hence the offset of
  // 5 from the STEP line.
  EXPECT_EQ(columns(lines[row], 4, 6), "  2");
  EXPECT_EQ(columns(lines[row], 12, 24), "  1.10000    ");
  EXPECT_EQ(columns(lines[row], 29, 41), "  5.50000    ");
  EXPECT_EQ(columns(lines[row], 44, 61), "     0.250   -20.0");
  EXPECT_EQ(columns(lines[row], 64, 81), "     5.000    45.0");
}

TEST_F(LsSParamTest, TwoSweepsWrapTheFifthCoefficient) {
  load("PathWide", 1);
  // Kind 3 is a reflection and 5 a transmission, so the order is R 1, T 1, R 2, R 3, T 2, and T 2
  // is the one that wraps.
  coefficients({3, 5, 3, 3, 5});
  const std::vector<std::string> lines = table();
  const size_t step = lineWith(lines, "  STEP");
  ASSERT_LT(step + 5, lines.size());
  // Header: four coefficient columns, then a second pair of lines from c = 44.
  EXPECT_EQ(columns(lines[step], 54, 56), "R 1");
  EXPECT_EQ(columns(lines[step], 114, 116), "R 3");
  EXPECT_EQ(columns(lines[step + 1], 109, 123), "AMPL.  PH.(DEG)");
  // Position 53 counts from zero and is column 54: nothing, not even STEP, precedes T 2 on the
  // wrapped header.
  EXPECT_EQ(lines[step + 2].find_first_not_of(' '), 53u);
  EXPECT_EQ(columns(lines[step + 2], 54, 56), "T 2");
  EXPECT_EQ(columns(lines[step + 3], 49, 63), "AMPL.  PH.(DEG)");
  // The wrapped header takes four lines and a blank follows, so the first point is again at an
  // offset of 5.
  const size_t row = step + 5;
  EXPECT_EQ(columns(lines[row], 44, 53), "     0.200");
  EXPECT_EQ(columns(lines[row], 54, 61), "   -20.0");
  EXPECT_EQ(columns(lines[row], 104, 121), "     0.500   -50.0");
  EXPECT_EQ(columns(lines[row + 1], 1, 43), std::string(43, ' '));
  EXPECT_EQ(columns(lines[row + 1], 44, 61), "     0.600   -60.0");
  EXPECT_EQ(lines[row + 1].size(), 132u);
}

TEST_F(LsSParamTest, NoSweepKeepsFiveCoefficientsOnOneLine) {
  load("PathWide", 1);
  // Without sweeps the coefficients begin at column 10, and the fifth starts at 90 and ends well
  // within 132.
  swpTab().count = 0;
  coefficients({5, 3, 3, 3, 3});
  const std::vector<std::string> lines = table();
  EXPECT_EQ(lineWith(lines, "SP 1"), lines.size());
  const size_t step = lineWith(lines, "  STEP");
  EXPECT_EQ(columns(lines[step], 20, 22), "T 1");
  EXPECT_EQ(columns(lines[step], 100, 102), "R 4");
  const std::string &row = lines[step + 3];
  EXPECT_EQ(columns(row, 10, 27), "     0.200   -20.0");
  EXPECT_EQ(columns(row, 90, 107), "     0.600   -60.0");
  // The row is the last line, which proves that no wrapped line follows it.
  EXPECT_EQ(step + 4, lines.size());
}

TEST_F(LsSParamTest, OnlyTheFirstTwoSweepsAreShown) {
  load("PathWide", 1);
  swpTab().count = 3;
  // The third entry copies a valid one, so its absence from the table comes from the limit of two
  // and not from empty data.
  swpTab().entries[2] = swpTab().entries[0];
  const std::vector<std::string> lines = table();
  EXPECT_LT(lineWith(lines, "SP 2 - "), lines.size());
  EXPECT_EQ(lineWith(lines, "SP 3"), lines.size());
  const size_t step = lineWith(lines, "  STEP");
  EXPECT_EQ(columns(lines[step], 54, 56), "R 1");
}

TEST_F(LsSParamTest, ThreeTonesShowThreeNumbersOnBothLegendLines) {
  load("PathWide", 1);
  hbCtl().tones = 3;
  hbSpectrum().harmonics[1] = {1, -1, 2};
  hbSpectrum().harmonics[2] = {2, 1, 0};
  const std::vector<std::string> lines = table();
  EXPECT_LT(lineWith(lines, "INPUT PORT  2 (HARM. NOS.  2  1  0)"), lines.size());
  EXPECT_LT(lineWith(lines, "AND OUTPUT PORT  1 (HARM. NOS.  1 -1  2)"), lines.size());
  EXPECT_LT(lineWith(lines, "AT PORT  1 (HARM. NOS.  1 -1  2)"), lines.size());
  hbCtl().tones = 2;
  // Two tones use four-character numbers where three tones use three, hence the wider gaps.
  EXPECT_LT(lineWith(table(), "AT PORT  1 (HARM. NOS.   1  -1)"), lines.size());
}

TEST_F(LsSParamTest, OverflowingMagnitudeFillsItsField) {
  load("PathWide", 1);
  // Index 2 is output 3, the fixture's R 1. 1000000.000 needs 11 characters in a field of 10 and
  // 1000000.0 needs 9 in a field of 8, so all 18 positions become asterisks.
  pathStore().magnitude[0][2] = 1e6;
  pathStore().phase[0][2] = 1e6;
  const std::vector<std::string> lines = table();
  const std::string &row = lines[lineWith(lines, "  STEP") + 3];
  EXPECT_EQ(columns(row, 44, 61), "******************");
}

} // namespace
} // namespace qjeng
