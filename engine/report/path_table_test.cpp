/*
 * Checks the printed solution path table (legend, headings and point lines), mostly against exact
 * text and columns. A test calls load() first, then may edit the shared output, path, sweep and
 * control blocks, and prints through PrPathTable into a capture. table() returns the whole print
 * and rows() what follows the headings; both print afresh, so an edit between two calls shows in
 * the second. Fields are 17 columns apart, their cells starting at 11, 28, 45 and 62, and a fifth
 * field goes on to a further line.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fmt/edit_format.h"
#include "common/text/text.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/report/solution_path.h"
#include "engine/report/testing/hb_fixture.h"
#include "engine/report/testing/report_capture.h"

namespace qjeng {
namespace {

using testing::ReportCapture;

// The report writer puts one blank before every line it takes from the buffer: a column counted
// after the line feed is this index in the written line.
size_t at(int32_t column) { return static_cast<size_t>(column); }

// The 13-character cell starting in `column` (counted after the line feed).
std::string cellAt(const std::string &line, int32_t column) {
  // Captured lines come without their trailing blanks and may end inside the cell or before it;
  // the padding keeps substr in range and gives the comparison its full 13 characters.
  std::string padded = line;
  padded.resize(at(column) + 13, ' ');
  return padded.substr(at(column), 13);
}

// An empty line of the buffer comes out as blanks.
bool blank(const std::string &line) { return common::trimmedRight(line).empty(); }

// Returns lines.size() when no line from `from` on holds the text, so comparing the result with
// lines.size() tests for presence as well as absence.
size_t lineWith(const std::vector<std::string> &lines, const std::string &what, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].find(what) != std::string::npos)
      return i;
  return lines.size();
}

// Control values are cleared before and after a test and the path blocks reset after it: they are
// shared by the whole program, and a stored option such as kOptHbeSuppress would change the tables
// of the next test.
class PathTableTest : public ::testing::Test {
protected:
  void SetUp() override { ctrlClearValues(); }
  void TearDown() override {
    ctrlClearValues();
    testing::resetPathBlocks();
  }
  // A failed ASSERT leaves load() alone, not the test that called it. The point count is written
  // after PrSolPath, so the table sees the number asked for whatever the setup stores.
  void load(const char *name, int32_t points) {
    ASSERT_TRUE(testing::loadPathFixture(name));
    int32_t status = 0;
    PrSolPath(PathSetUp, status);
    hbState().storedPoints = points;
  }
  std::vector<std::string> table() {
    ReportCapture cap;
    const PathColumns &pc = pathColumns();
    PrPathTable(pc.sweepScale, pc.varScale, pc.sweepHeading, pc.varHeading, pc.sweepUnit, pc.varUnit);
    return cap.lines();
  }
  // The lines after the header: the lines of the points.
  std::vector<std::string> rows() {
    const std::vector<std::string> lines = table();
    size_t step = lineWith(lines, " STEP");
    EXPECT_LT(step, lines.size());
    // Headings may continue on further lines, so this moves on to the last one before a blank. The
    // result then begins with the empty line before point 1: with one line per point, point p is
    // element 2p - 1.
    while (step + 1 < lines.size() && !blank(lines[step + 1]))
      ++step;
    return {lines.begin() + static_cast<std::ptrdiff_t>(step + 1), lines.end()};
  }
  // Adds output kinds after the fixture's, each of port 1, line 1 and the unit flag.
  void addOutputs(std::initializer_list<int32_t> kinds, int32_t unit = 2) {
    OutputQuantityTable &out = outputQuantityTable();
    for (int32_t kind : kinds)
      out.outputs[static_cast<size_t>(out.count++)] = {kind, 1, 1, 0, 0, unit};
  }
};

TEST_F(PathTableTest, OneSweepTwoOutputsOneLinePerPoint) {
  load("OneToneSweep", 3);
  const std::vector<std::string> r = rows();
  ASSERT_EQ(r.size(), 6u); // an empty line before each point
  for (int32_t p = 1; p <= 3; ++p) {
    const std::string &line = r[static_cast<size_t>(2 * p - 1)];
    EXPECT_TRUE(blank(r[static_cast<size_t>(2 * p - 2)]));
    EXPECT_EQ(line.substr(at(3), 3), "  " + std::to_string(p));
    // The sweep runs -10, -9, -8. Without an exponent a G13.6 number ends in four blanks, so its
    // digits lie within the first 9 characters.
    EXPECT_EQ(common::trimmedRight(cellAt(line, 11)), common::fmtG(-11.0 + p, 13, 6).substr(0, 9));
    EXPECT_EQ(cellAt(line, 28), common::fmtG(1e-3 * p, 13, 6)); // the error in mA
    EXPECT_EQ(cellAt(line, 45), common::fmtG(-4.0 + p, 13, 6));
    // The last cell has lost those four blanks, which leaves 13 - 4 = 9 characters of it.
    EXPECT_EQ(line.size(), at(45) + 9);
  }
}

TEST_F(PathTableTest, LegendAndHeaderOfOneSweep) {
  load("OneToneSweep", 1);
  const std::vector<std::string> lines = table();
  ASSERT_GE(lines.size(), 7u);
  // In Fortran carriage control a 1 in the first column starts a new page.
  EXPECT_EQ(lines[0], "1");
  EXPECT_NE(lines[3].find("* S O L U T I O N   P A T H *"), std::string::npos);
  const size_t sp = lineWith(lines, "SP 1 - ");
  ASSERT_LT(sp, lines.size());
  EXPECT_TRUE(blank(lines[sp - 1]));
  EXPECT_EQ(lines[sp], "   SP 1 - SWEEP PARAMETER #     1 - AVAILABLE POWER AT PORT  1 (HARM #  1)   (DBM)");
  // Legend entries are separated by an empty line, hence the steps of two.
  EXPECT_EQ(lines[sp + 2], "   F 1 - HARMONIC-BALANCE ERROR  (MA)");
  EXPECT_EQ(lines[sp + 4], "   F 2 - OUTPUT POWER        PORT  1 (HARM #  1) (DBM)");
  const size_t step = lineWith(lines, " STEP");
  EXPECT_TRUE(blank(lines[step - 3] + lines[step - 2] + lines[step - 1]));
  EXPECT_EQ(lines[step], "  STEP        SP 1              F 1              F 2");
  // A heading starts three columns to the right of its cell: 14 against 11.
  EXPECT_EQ(lines[step].find("SP 1"), at(14));
}

TEST_F(PathTableTest, FiveFieldsContinueOnASecondLine) {
  load("OneToneSweep", 2);
  addOutputs({2, 3});
  const std::vector<std::string> lines = table();
  const size_t step = lineWith(lines, " STEP");
  // SP 1, F 1, F 2 and F 3 take the heading places 14, 31, 48 and 65; F 4 falls under the first of
  // them on the next line.
  EXPECT_EQ(lines[step].find(" F 3"), at(65));
  EXPECT_EQ(lines[step + 1], std::string(at(14), ' ') + " F 4");
  const std::vector<std::string> r = rows();
  // Two points of three lines each: the empty one, the four cells and the continuation.
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[1].size(), at(62) + 9);
  // A continuation line repeats no point number: its first character is the 0.00000 of F 4, which
  // G13.6 sets two columns into the cell.
  EXPECT_EQ(r[2].find_first_not_of(' '), at(11) + 2);
  EXPECT_EQ(cellAt(r[2], 11), common::fmtG(0.0, 13, 6));

  // Exactly four fields: no continuation line.
  outputQuantityTable().count = 3;
  const std::vector<std::string> four = rows();
  // Back to two lines per point, so element 2 is the empty line before point 2, where a
  // continuation of point 1 would stand.
  ASSERT_EQ(four.size(), 4u);
  EXPECT_TRUE(blank(four[2]));
}

TEST_F(PathTableTest, MarkersScalesAndOverflow) {
  load("OneToneSweep", 4);
  // The added power has the linear unit flag and becomes F 3, in the cell at 62.
  addOutputs({1}, 1);
  PathStore &path = pathStore();
  // The indices are point and output, both from 0: outputs[2][1] is F 2 of point 3, read back from
  // r[5] at column 45.
  path.outputs[0][0] = 0.0025;
  path.outputs[0][1] = kMinusInfinityDb;
  path.outputs[1][1] = kUnavailable;
  // Close to the marker but not equal to it, so it has to print as a number.
  path.outputs[2][1] = -1e299;
  path.outputs[3][1] = 1e13;
  path.outputs[0][2] = 0.0125; // watts shown in mW
  const std::vector<std::string> r = rows();
  ASSERT_EQ(r.size(), 8u);
  // 0.0025 A times 1000 is 2.5 mA.
  EXPECT_EQ(cellAt(r[1], 28), "  2.50000    ");
  EXPECT_EQ(cellAt(r[1], 45), "   -INFINITY ");
  EXPECT_EQ(cellAt(r[3], 45), "    INFINITE ");
  EXPECT_EQ(cellAt(r[5], 45), common::fmtG(-1e299, 13, 6));
  EXPECT_EQ(cellAt(r[5], 45).find("INFIN"), std::string::npos);
  EXPECT_EQ(cellAt(r[7], 45), common::fmtG(1e13, 13, 6));
  EXPECT_EQ(cellAt(r[1], 62), "  12.5000    ");
}

TEST_F(PathTableTest, LegendEntriesByKind) {
  load("OneToneSweep", 1);
  struct Case {
    // In order: kind, port, line, second port, second line, unit flag. Kinds with two ports print
    // the second pair first: {5, 2, 1, 3, 2, 2} gives port 3 with harmonic 2, then port 2 with
    // harmonic 1.
    OutputQuantity q;
    std::vector<std::string> lines; // of the entry, after its empty line; none for no entry
  };
  // The 28 blanks, with the one added in the comparison, put this PORT under the PORT of the
  // entry's first line.
  const std::string two = std::string(28, ' ') + "PORT  2 (HARM #  1)";
  const std::vector<Case> cases = {
      {{4, 1, 1, 0, 0, 1}, {"  F 2 - DC-RF TRANSF EFF    PORT  1 (HARM #  1) (PER CENT)"}},
      {{4, 1, 1, 0, 0, 2}, {"  F 2 - DC-RF TRANSF LOSS   PORT  1 (HARM #  1) (DB)"}},
      {{5, 2, 1, 3, 2, 2}, {"  F 2 - RF-RF TRANSD GAIN   PORT  3 (HARM #  2)", two + " (DB)"}},
      {{6, 2, 1, 3, 2, 2}, {"  F 2 - POWER-ADDED EFF     PORT  3 (HARM #  2)", two + " (PER CENT)"}},
      {{7, 1, 3, 0, 0, 0}, {"  F 2 - OUTPUT FREQUENCY            (HARM #  3) (HZ)"}},
      {{11, 1, 1, 0, 0, 0}, {"  F 2 - PHASE NOISE                        PORT  1 (HARM #  1) (DBC/HZ)"}},
      {{22, 2, 1, 1, 1, 0}, {"  F 2 - PGO                 PORT  1 (HARM #  1)", two + " (DEGREE)"}},
      {{24, 1, 1, 0, 0, 2}, {"  F 2 - REAL      VALUE OF DET(JW)"}},
      {{30, 2, 1, 0, 0, 1}, {"  F 2 - 1st ADJACENT CH. POWER             PORT  2 (MW)"}},
      {{99, 1, 1, 0, 0, 2}, {"  F 2 - OUTPUT POWER        PORT  1 (HARM #  1) (DBM)"}},
      {{1, 1, 40, 0, 0, 2}, {"  F 2 - OUTPUT POWER        PORT  1 (HARM #  0) (DBM)"}},
      {{13, 1, 1, 0, 0, 0}, {}},
      {{14, 1, 1, 0, 0, 0}, {}},
  };
  for (const Case &c : cases) {
    // Overwrites F 2 in place, so the number of outputs and columns stays the same from case to
    // case.
    outputQuantityTable().outputs[1] = c.q;
    const std::vector<std::string> lines = table();
    const size_t f1 = lineWith(lines, "F 1 - ");
    const size_t step = lineWith(lines, " STEP");
    // After the F 1 line come the entry, if there is one, with its empty line, and then three
    // empty lines: a one-line entry puts STEP at f1 + 6, no entry at f1 + 4.
    ASSERT_EQ(step, f1 + 1 + (c.lines.empty() ? 0 : 1 + c.lines.size()) + 3) << c.q.code;
    for (size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(lines[f1 + 2 + i], " " + c.lines[i]) << c.q.code;
    // The column is there, legend or not.
    EXPECT_NE(lines[step].find(" F 2"), std::string::npos);
  }
}

TEST_F(PathTableTest, TwoAndThreeTonesShowMoreHarmonicNumbers) {
  load("OneToneSweep", 1);
  hbSpectrum().harmonics[1] = {1, 2, 3};
  outputQuantityTable().outputs[1] = {5, 2, 1, 3, 1, 2};
  hbCtl().tones = 2;
  EXPECT_LT(lineWith(table(), "PORT  3 (HARM #  1  2)"), 100u);
  hbCtl().tones = 3;
  EXPECT_LT(lineWith(table(), "PORT  1 (HARM #  1  2  3) (DB)"), 100u);
  outputQuantityTable().outputs[1] = {10, 2, 1, 3, 1, 2};
  EXPECT_LT(lineWith(table(), "S.SIG. CONV. GAIN   PORT  3 (HARM #  1  2)"), 100u);
  outputQuantityTable().outputs[1] = {8, 2, 1, 3, 1, 1};
  EXPECT_LT(lineWith(table(), "NOISE FACTOR        PORT  3 (HARM #  1  2)"), 100u);
  analysisFlags().LinSSAna = -1;
  EXPECT_LT(lineWith(table(), "NOISE FACTOR        PORT  3 (HARM #  1)"), 100u);
}

TEST_F(PathTableTest, ComplexVariableTakesTwoFieldsAndCells) {
  load("PathWide", 2);
  const std::vector<std::string> lines = table();
  EXPECT_LT(lineWith(lines, "   OV 1 - OPTIMIZATION VAR. #   1   (NH  )"), lines.size());
  EXPECT_LT(lineWith(lines, "   OV 3 - OPTIMIZATION VAR. #   3 - RF SOURCE AT PORT  5 (HARM #  2)   (V,DEG)"),
            lines.size());
  const size_t step = lineWith(lines, " STEP");
  // SP 1, SP 2, OV 1, OV 2 | OV 3 (AMPL), OV 3 (PHASE, F 1, F 2 | F 3 .. F 6.
  EXPECT_EQ(lines[step], "  STEP        SP 1             SP 2             OV 1             OV 2");
  EXPECT_EQ(lines[step + 1],
            std::string(at(14), ' ') + "OV 3 (AMPL)      OV 3 (PHASE       F 1              F 2");
  EXPECT_EQ(lines[step + 2].find(" F 3"), at(14));
  const std::vector<std::string> r = rows();
  // Two sweeps, two real variables, two parts of OV 3 and six outputs make 12 fields, three lines.
  // With the empty line a point takes four, so point 2 has its first cells in r[5].
  ASSERT_EQ(r.size(), 8u);
  EXPECT_EQ(cellAt(r[1], 11), common::fmtG(1.0, 13, 6));                                     // GHz
  // Divides by the single-precision 1e-9 widened to double, not by 1e-9 itself; the difference is
  // far below the six digits shown.
  EXPECT_EQ(cellAt(r[1], 45), common::fmtG(1e-9 * 1.1 / static_cast<double>(1e-9f), 13, 6)); // nH
  EXPECT_EQ(cellAt(r[2], 11), common::fmtG(0.5, 13, 6));                                     // volts
  EXPECT_EQ(cellAt(r[2], 28), "  30.0000    ");                                              // degrees
  EXPECT_EQ(cellAt(r[5], 11), "  1.10000    ");                                              // point 2
  // The phase of a source at zero amplitude.
  pathStore().optVars[1][2] = {};
  // rows() prints again after the change: the angle is now 0 instead of the 30 degrees above.
  EXPECT_EQ(cellAt(rows()[2], 28), "  0.00000    ");
}

TEST_F(PathTableTest, NoVariablesOutsideAnOptimisation) {
  load("PathWide", 1);
  analysisFlags().OPTIMFLAG = 0;
  const std::vector<std::string> lines = table();
  EXPECT_EQ(lineWith(lines, "OV"), lines.size());
  const size_t step = lineWith(lines, " STEP");
  EXPECT_EQ(lines[step], "  STEP        SP 1             SP 2              F 1              F 2");
  const std::vector<std::string> r = rows();
  // Column 45 held OV 1 in the test before; without variables the outputs move up and leave no
  // gap.
  EXPECT_EQ(cellAt(r[1], 45), common::fmtG(1e-3, 13, 6)); // F 1 under its heading
}

TEST_F(PathTableTest, SuppressedErrorIsNeitherListedNorTabulated) {
  load("OneToneSweep", 1);
  ASSERT_EQ(ctrlStoreValue(kOptHbeSuppress, 1.0), 0);
  const std::vector<std::string> lines = table();
  EXPECT_EQ(lineWith(lines, "HARMONIC-BALANCE ERROR"), lines.size());
  // F 2 keeps its number though it moves into the place of F 1, so legend and heading still agree.
  EXPECT_EQ(lines[lineWith(lines, " STEP")], "  STEP        SP 1              F 2");
  EXPECT_EQ(cellAt(rows()[1], 28), common::fmtG(-3.0, 13, 6));
}

TEST_F(PathTableTest, CountsBeyondTheirArraysEndTheTable) {
  load("OneToneSweep", 1);
  // The unary plus turns each lambda into a plain function pointer; as closures the three would
  // have different types and the braced list could not be deduced.
  for (auto set : {+[] { hbState().storedPoints = kMaxPathPoints + 1; },
                   +[] { outputQuantityTable().count = 7; }, +[] { swpTab().count = 7; }}) {
    // Loaded again in each round, so that a count is tried on fixture data and not on top of the
    // previous one.
    load("OneToneSweep", 1);
    set();
    // Not even the page heading may appear.
    EXPECT_TRUE(table().empty());
  }
}

} // namespace
} // namespace qjeng
