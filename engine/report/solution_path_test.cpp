/*
 * The tests drive the solution path report through a capture of its output unit and compare the
 * captured lines with exact texts, widths and column positions. The report takes its input from
 * shared blocks (spectrum, sweep table, path store, state flags), so a test fills those blocks, or
 * loads a fixture into them, and then calls a mode. Set-up writes the column descriptions that the
 * later modes print, which is why tests of real headings call it first. Flags in these blocks are
 * set as -1 for true and 0 for false.
 */
#include "engine/report/solution_path.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files/file_block.h"
#include "common/msg/message_capture.h"
#include "common/text/text.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/report/hb_report.h"
#include "engine/report/testing/hb_fixture.h"
#include "engine/report/testing/report_capture.h"

namespace qjeng {
namespace {

using testing::ReportCapture;

// The index of the first line holding `what`, the line count when none does.
size_t lineWith(const std::vector<std::string> &lines, const std::string &what, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].find(what) != std::string::npos)
      return i;
  return lines.size();
}

// The blocks outlive a test, so they are reset on both sides: a test starts from known values and
// leaves none of its own to the next, even when an assertion ends it early.
class SolutionPathTest : public ::testing::Test {
protected:
  void SetUp() override { testing::resetPathBlocks(); }
  void TearDown() override { testing::resetPathBlocks(); }
  // The capture must exist before the report runs and its lines are taken before it goes out of
  // scope. The status goes by reference so that a test of the finish mode can look at what is left
  // in it.
  std::vector<std::string> call(int32_t mode, int32_t &status) {
    ReportCapture cap;
    PrSolPath(mode, status);
    return cap.lines();
  }
  // For the modes that leave status alone; the local value is dropped.
  std::vector<std::string> call(int32_t mode) {
    int32_t status = 0;
    return call(mode, status);
  }
  // One RF sweep entry of source 1 (port 1, line 1 of one tone) in the quantity.
  void rfSweep(int32_t quantity) {
    hbSpectrum().lines = 1;
    hbSpectrum().harmonics[1] = {1, 0, 0};
    rfSourceValues().sources = {{1, 1, {}, 0.0}};
    rfSourceTable().sourceFirst = {1};
    swpTab().count = 1;
    swpTab().entries[0] = SwpEntry{kSourceEntry, 1, quantity, 1};
  }
};

TEST_F(SolutionPathTest, TitleBoxIsCentredInItsColumns) {
  struct Case {
    std::string title;
    size_t boxColumn; // of the rule's first asterisk
  };
  // The left margin is half of what the box leaves of 130 columns, rounded down. 20 characters
  // make a box of 24, (130 - 24) / 2 = 53 blanks and a first asterisk in column 54; 21 characters
  // make 25, 105 / 2 = 52 and column 53. The empty title still gets a box of 4, and 126 characters
  // fill the width from column 1.
  for (const Case &c : {Case{"", 64}, Case{std::string(20, 'T'), 54}, Case{std::string(21, 'T'), 53},
                        Case{std::string(126, 'T'), 1}}) {
    ReportCapture cap;
    // The three trailing blanks must not count towards the width; if they did, every expected
    // column would move.
    WriteTitle(c.title + "   ", ReportCapture::kUnit);
    const std::vector<std::string> lines = cap.lines();
    ASSERT_EQ(lines.size(), 5u) << c.title.size();
    const size_t width = c.title.size() + 4;
    EXPECT_EQ(lines[0], std::string(c.boxColumn - 1, ' ') + std::string(width, '*'));
    EXPECT_EQ(lines[4], lines[0]);
    EXPECT_EQ(lines[1], std::string(c.boxColumn - 1, ' ') + "*" + std::string(width - 2, ' ') + "*");
    EXPECT_EQ(lines[3], lines[1]);
    // The title line is padded to the full 130 columns, whereas the rules end at their last
    // asterisk: for 20 characters a rule is 53 + 24 = 77 long.
    EXPECT_EQ(lines[2].size(), 130u);
    EXPECT_EQ(lines[2].substr(c.boxColumn - 1, width), "* " + c.title + " *");
  }
}

TEST_F(SolutionPathTest, OverlongTitleIsCutToKeepTheBox) {
  ReportCapture cap;
  WriteTitle(std::string(126, 'A') + "BCD", ReportCapture::kUnit);
  const std::vector<std::string> lines = cap.lines();
  ASSERT_EQ(lines.size(), 5u);
  // 126 characters and the four of the frame make exactly 130, so the three characters beyond are
  // dropped and the box stays closed on the right.
  EXPECT_EQ(lines[0], std::string(130, '*'));
  EXPECT_EQ(lines[2], "* " + std::string(126, 'A') + " *");
}

TEST_F(SolutionPathTest, SweepHeadingsByKindQuantityAndTones) {
  struct Case {
    const char *name;
    SwpEntry entry;
    int32_t tones;
    bool deviation;
    std::string heading, unit;
    double scale;
  };
  const std::string lead = "SWEEP PARAMETER #     1 - ";
  // The quantity of an RF source selects both text and unit: 1 volts, 2 milliwatts, 3 dBm, 4
  // amperes. The scale is the factor from stored to printed value, so stored watts take 1000 and
  // stored hertz take 1e-9. The layout of the harmonic numbers changes with the tones, as three of
  // them are set closer together.
  const std::vector<Case> cases = {
      {"dBm",
       {kSourceEntry, 1, 3, 1},
       1,
       false,
       lead + "AVAILABLE POWER AT PORT  1 (HARM #  1)",
       "(DBM)",
       1.0},
      {"mW",
       {kSourceEntry, 1, 2, 1},
       1,
       false,
       lead + "AVAILABLE POWER AT PORT  1 (HARM #  1)",
       "(MW)",
       1000.0},
      {"volt", {kSourceEntry, 1, 1, 1}, 1, false, lead + "RF SOURCE AT PORT  1 (HARM #  1)", "(V)", 1.0},
      {"amp, two tones",
       {kSourceEntry, 1, 4, 1},
       2,
       false,
       lead + "RF SOURCE AT PORT  1 (HARM #  1  0)",
       "(A)",
       1.0},
      {"three tones",
       {kSourceEntry, 1, 3, 1},
       3,
       false,
       lead + "AVAILABLE POWER AT PORT  1 (HARM # 1 0 0)",
       "(DBM)",
       1.0},
      {"tone", {kToneEntry, 0, 0, 1}, 1, false, lead + "FUNDAMENTAL FREQUENCY", "(GHZ)", 1e-9},
      {"deviation", {kToneEntry, 0, 0, 1}, 1, true, lead + "FREQUENCY DEVIATION", "(GHZ)", 1e-9},
      {"tone of two", {kToneEntry, 0, 0, 2}, 2, false, lead + "FUNDAMENTAL FREQUENCY #     2", "(GHZ)", 1e-9},
      {"bias", {kSourceEntry, 0, 0, 1}, 1, false, lead + "BIAS VOLTAGE AT PORT        3", "(V)", 1.0},
      {"unknown kind", {kProbeEntry, 0, 0, 1}, 1, false, "", "", 1.0},
  };
  for (const Case &c : cases) {
    // Each case starts from fresh blocks, so the order of the cases does not matter.
    testing::resetPathBlocks();
    // A set-up before leaves a heading behind that an unknown kind must not show.
    rfSweep(3);
    call(PathSetUp);
    hbCtl().tones = c.tones;
    hbSpectrum().DevTone[1] = c.deviation ? -1 : 0;
    hbSpectrum().DevTone[0] = c.deviation ? -1 : 0;
    // Only the bias case reads this table: its source 1 is slot 0, which names port 3.
    biasSourceTable().count = 1;
    biasSourceTable().port[0] = 3;
    swpTab().entries[0] = c.entry;
    // Set-up prints nothing; its result is the column descriptions alone.
    EXPECT_TRUE(call(PathSetUp).empty()) << c.name;
    const PathColumns &pc = pathColumns();
    // The texts are compared with their padding, 132 and 8 characters, because the step header
    // places the value and the unit by these fixed widths.
    EXPECT_EQ(pc.sweepHeading[0], c.heading + std::string(132 - c.heading.size(), ' ')) << c.name;
    EXPECT_EQ(pc.sweepUnit[0], c.unit + std::string(8 - c.unit.size(), ' ')) << c.name;
    EXPECT_DOUBLE_EQ(pc.sweepScale[0], c.scale) << c.name;
  }
}

TEST_F(SolutionPathTest, VariableSlotsOfANonlinearOptimisation) {
  ASSERT_TRUE(testing::loadPathFixture("PathWide"));
  call(PathSetUp);
  const PathColumns &pc = pathColumns();
  EXPECT_EQ(common::trimmedRight(pc.varHeading[0]), "OPTIMIZATION VAR. #   1");
  EXPECT_EQ(pc.varUnit[0], "(NH  )  ");
  // The unit factor is held in single precision, and 1e-9f differs from 1e-9 by more than the few
  // last places this comparison allows. The expected value therefore goes through the same float;
  // a plain 1e9 would fail.
  EXPECT_DOUBLE_EQ(pc.varScale[0], 1.0 / static_cast<double>(1e-9f));
  // Optimised sources take the slots after the element variables, so here the source is variable
  // 3. The slot after it is unused and stays blank.
  EXPECT_EQ(common::trimmedRight(pc.varHeading[2]),
            "OPTIMIZATION VAR. #   3 - RF SOURCE AT PORT  5 (HARM #  2)");
  EXPECT_EQ(pc.varUnit[2], "(V,DEG) ");
  EXPECT_EQ(common::trimmedRight(pc.varHeading[3]), "");
  // A unit name beginning with "/" multiplies.
  varTab().unitWord[1] = {'/', 'M', 'M', ' '};
  // 1e3 is exact in single precision, so no detour through float is needed for this expected
  // value.
  varTab().unitCode[1] = 1e3f;
  call(PathSetUp);
  EXPECT_DOUBLE_EQ(pc.varScale[1], 1e3);
}

TEST_F(SolutionPathTest, VariablesBeyondTheFourSlotsAreLeftOut) {
  ASSERT_TRUE(testing::loadPathFixture("PathWide"));
  hbDims().NOptVar = 4;
  call(PathSetUp);
  // The optimised source would be the fifth: it has no slot.
  EXPECT_EQ(common::trimmedRight(pathColumns().varHeading[3]), "OPTIMIZATION VAR. #   4");
  // A count beyond the slots fills the four there are and stops, leaving the last slot with its
  // own variable.
  hbDims().NOptVar = 9;
  call(PathSetUp);
  EXPECT_EQ(common::trimmedRight(pathColumns().varHeading[3]), "OPTIMIZATION VAR. #   4");
}

TEST_F(SolutionPathTest, GeneratorSourcesNameTheirTone) {
  ASSERT_TRUE(testing::loadPathFixture("PathWide"));
  // The current operations are copied and one of them is replaced, so the others keep working as
  // bound.
  HbReportOps ops = hbReportOps();
  ops.srcTab = [](int32_t, int32_t &kind, int32_t &port, LineIndices &k) {
    kind = 3;
    port = 4;
    k = {0, 1, 0};
  };
  BindHbReportOps(ops);
  call(PathSetUp);
  // The tone number comes from the place of the non-zero harmonic: {0, 1, 0} gives tone 2. A
  // generator has no phase to show, so its unit is volts alone.
  EXPECT_EQ(common::trimmedRight(pathColumns().varHeading[2]),
            "OPTIMIZATION VAR. #   3 - TRIANGLE WAVE GENERATOR AT PORT  4 (TONE # 2)");
  EXPECT_EQ(pathColumns().varUnit[2], "(V)     ");
}

TEST_F(SolutionPathTest, LeadersFillTheHeadingToEightyColumns) {
  struct Case {
    size_t length;
    std::string text; // the 80 characters after the five blanks
  };
  // The closing X marks where the heading ends, so a lost or overwritten last character shows.
  const auto heading = [](size_t n) { return std::string(n - 1, 'H') + "X"; };
  // Leaders come in pairs of dots, and an odd gap starts with one blank. Length 75 leaves 5
  // columns, a blank and four dots; 78 leaves 2, one pair; 79 leaves a single blank; 80 leaves
  // nothing.
  for (const Case &c : {Case{80, heading(80)}, Case{79, heading(79) + " "}, Case{78, heading(78) + ".."},
                        Case{75, heading(75) + " ...."}}) {
    testing::resetPathBlocks();
    rfSweep(3);
    hbCtl().verbosity = 1;
    hbState().pointCounter = 2;
    // The descriptions are written straight into the shared columns. A set-up call after this
    // would replace them with the heading of the sweep entry.
    pathColumns().sweepHeading[0] = heading(c.length) + std::string(132 - c.length, ' ');
    pathColumns().sweepUnit[0] = "(DBM)   ";
    pathColumns().sweepScale[0] = 1.0;
    const std::vector<std::string> lines = call(PathPointStart);
    ASSERT_FALSE(lines.empty());
    const std::string &line = lines.back();
    // The line is 5 blanks, the 132 heading columns, 21 columns of value and spacing and 8 of
    // unit: 5 + 132 + 21 + 8 = 166, which puts the unit at offset 158.
    EXPECT_EQ(line.size(), 166u) << c.length;
    EXPECT_EQ(line.substr(5, 80), c.text) << c.length;
    EXPECT_EQ(line.substr(5 + 80, 132 - 80), std::string(52, ' ')) << c.length;
    EXPECT_EQ(line.substr(158), "(DBM)   ");
  }
}

TEST_F(SolutionPathTest, PointStartTitleAndStepHeader) {
  ASSERT_TRUE(testing::loadPathFixture("OneToneSweep"));
  common::fileBlk().workName = "  amp.ckt  ";
  common::SetWrkExt("SET");
  call(PathSetUp);
  hbState().pointCounter = 1;
  std::vector<std::string> lines = call(PathPointStart);
  // "verbose" 0: the analysis title alone.
  ASSERT_EQ(lines.size(), 3u + 5u + 3u);
  // Three lines stand before the five-line box, and the title is the third line of the box, hence
  // index 5. The blanks around the work name are trimmed off.
  EXPECT_NE(lines[5].find("* NONLINEAR ANALYSIS OF amp.ckt *"), std::string::npos);
  EXPECT_EQ(lineWith(lines, "SWEEP STEP"), lines.size());

  hbCtl().verbosity = 1;
  hbState().pointCounter = 2;
  hbState().storedPoints = 1;
  lines = call(PathPointStart);
  EXPECT_EQ(lineWith(lines, "NONLINEAR ANALYSIS"), lines.size());
  const size_t box = lineWith(lines, "* SWEEP STEP NO.  2 *");
  ASSERT_LT(box, lines.size());
  EXPECT_EQ(lines[box + 2], lines[box - 2]); // the rule under the title
  EXPECT_EQ(lines[box + 3] + lines[box + 4], "");
  EXPECT_EQ(lines[box + 5], "   (  1 POINT(S) PREVIOUSLY OBTAINED)");
  const std::string &step = lines.back();
  EXPECT_EQ(step.substr(0, 69), "     SWEEP PARAMETER #     1 - AVAILABLE POWER AT PORT  1 (HARM #  1)");
  // The value of point 2, the one about to be solved.
  EXPECT_EQ(step.substr(137, 29), "      -9.00000       (DBM)   ");

  for (int32_t level : {0, 5, 7}) {
    // Levels 1 and 4 print the step header in these tests; 0, 5 and 7 leave it out.
    hbCtl().verbosity = level;
    EXPECT_TRUE(call(PathPointStart).empty()) << level;
  }
  hbCtl().verbosity = 1;
  // Without a sweep entry there is no value to announce, whatever the level.
  swpTab().count = 0;
  EXPECT_TRUE(call(PathPointStart).empty());
}

TEST_F(SolutionPathTest, MilliwattSweepValuesAreScaled) {
  rfSweep(2);
  call(PathSetUp);
  hbCtl().verbosity = 4;
  hbState().pointCounter = 2;
  // No point is stored yet, and the header takes its value from the first slot although the
  // counter stands at 2. The stored 0.0025 W prints as 0.0025 * 1000 = 2.50000 MW.
  pathStore().value[0][0] = 0.0025;
  const std::string step = call(PathPointStart).back();
  EXPECT_EQ(step.substr(137), "       2.50000       (MW)    ");
}

TEST_F(SolutionPathTest, PointDoneReportsFailureOrLimits) {
  hbState().pointCounter = 2;
  hbState().pointFailed = -1;
  std::vector<std::string> lines = call(PathPointDone);
  ASSERT_EQ(lines.size(), 5u);
  // The 1 in the first column is the print control character for a new page.
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[1] + lines[2] + lines[3], "");
  EXPECT_EQ(lines[4], "  $$$$$     THE ALGORITHM FAILED TO CONVERGE. THE SWEEP STEP IS HALVED.");
  // A point calculated once more from the run's start state says so instead.
  hbState().retryFromStart = -1;
  lines = call(PathPointDone);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(
      lines[4],
      "  $$$$$     THE ALGORITHM FAILED TO CONVERGE. THE POINT IS CALCULATED AGAIN FROM THE START STATE.");
  hbState().retryFromStart = 0;
  // Not at the first point, nor in a stability analysis; and no limit test after a failure.
  hbDims().states = 3;
  dcLimitTable().at(3).limited = -1;
  portState().at(3).dc = 20.0;
  hbState().pointCounter = 1;
  EXPECT_TRUE(call(PathPointDone).empty());
  hbState().pointCounter = 2;
  analysisFlags().Stability = -1;
  EXPECT_TRUE(call(PathPointDone).empty());
  analysisFlags().Stability = 0;
  hbState().pointFailed = 0;
  // A point that went too far suppresses the limit test just as a failed one does.
  hbState().pointTooFar = -1;
  EXPECT_TRUE(call(PathPointDone).empty());

  hbState().pointTooFar = 0;
  portState().at(1).dc = 20.0; // above its limit, but not checked
  lines = call(PathPointDone);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "  DC COMPONENT OF STATE VARIABLE #  3HAS EXCEEDED ITS LIMIT VALUES");
  // The lower side is tested too, and a value equal to the limit passes: -10.5 is reported, 10.0
  // is not.
  portState().at(3).dc = -10.5;
  EXPECT_EQ(call(PathPointDone).size(), 2u);
  portState().at(3).dc = 10.0; // on the limit
  EXPECT_TRUE(call(PathPointDone).empty());
}

TEST_F(SolutionPathTest, FinishSaysWhyTheSweepStopped) {
  struct Case {
    int32_t status;
    std::string reason;
    bool parameterLine;
  };
  // Reasons 11, 21, 25 and 40 add the line naming the sweep parameter; -1, 4, 5 and 9 do not.
  // Codes without a text, and those outside 1..25, show their number, as 140 shows 40.
  for (const Case &c : {Case{104, "THE MAXIMUM NUMBER OF CALCULATIONS HAS BEEN REACHED", false},
                        Case{111, "NEXT VALUE WOULD BE UNACCEPTABLE", true}, Case{109, "9", false},
                        Case{105, "", false}, Case{121, "HAS EXCEEDED ITS LIMIT VALUES", true},
                        Case{125, "25", true}, Case{140, "40", true}, Case{99, "-1", false}}) {
    hbState().stopParameter = 2;
    int32_t status = c.status;
    const std::vector<std::string> lines = call(PathFinish, status);
    EXPECT_EQ(status, c.status - 100);
    ASSERT_EQ(lines.size(), c.parameterLine ? 4u : 3u) << c.status;
    EXPECT_EQ(lines[0] + lines[1], "");
    // Three blanks, the 24 characters of the lead with its closing blank, and the reason padded to
    // 132 make a fixed length of 159, however short the reason is.
    EXPECT_EQ(lines[2].size(), 3u + 24u + 132u);
    EXPECT_EQ(common::trimmedRight(lines[2]), common::trimmedRight("   THE SWEEP STOPS BECAUSE " + c.reason));
    if (c.parameterLine) {
      EXPECT_EQ(lines[3], "   (SWEEP PARAMETER #     2)");
    }
  }
}

TEST_F(SolutionPathTest, FinishPrintsTheTablesOfStoredPoints) {
  ASSERT_TRUE(testing::loadPathFixture("PathWide"));
  call(PathSetUp);
  hbState().storedPoints = 2;
  int32_t status = 103;
  const std::vector<std::string> lines = call(PathFinish, status);
  const size_t path = lineWith(lines, "S O L U T I O N   P A T H");
  const size_t lss = lineWith(lines, "LARGE SIGNAL S-PARAMETERS");
  EXPECT_LT(path, lss);
  EXPECT_LT(lss, lines.size());

  common::MessageCapture messages;
  hbState().storedPoints = kMaxPathPoints + 1;
  // The first call left the bare reason 3 in status, so the 100 has to be added again before the
  // next finish.
  status = 103;
  const std::vector<std::string> cut = call(PathFinish, status);
  // One stored point too many drops the path table whole and raises a message; no shortened table
  // is printed.
  EXPECT_EQ(lineWith(cut, "S O L U T I O N"), cut.size());
  EXPECT_TRUE(messages.contains("stored points"));
}

TEST_F(SolutionPathTest, UnknownModeWritesNothing) {
  int32_t status = 104;
  EXPECT_TRUE(call(7, status).empty());
  EXPECT_TRUE(call(-1, status).empty());
  // The 100 is still in status, so an unknown mode does not pass through the finish step.
  EXPECT_EQ(status, 104);
  EXPECT_GE(OutputTimeTotal(), 0.0);
}

} // namespace
} // namespace qjeng
