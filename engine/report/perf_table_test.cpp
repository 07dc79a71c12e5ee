/*
 * Checks the electrical performance table that prPerformance prints from the fixture's result
 * view. A test edits the view, often through only(), which leaves a single output, and then calls
 * run() or body(), which print into a capture and drop the empty lines. run() keeps the three
 * heading lines, body() starts at the harmonic-balance error. The cases cover unit conversion, the
 * layout of ports and harmonics by kind, suppression of the error line and the refusal of
 * oversized tables.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/report/hb_report.h"
#include "engine/report/testing/hb_fixture.h"
#include "engine/report/testing/report_capture.h"

namespace qjeng {
namespace {

using testing::ReportCapture;

// The 24X of a continuation line. With the report writer's own blank before it, PORT lands at
// index 25, under the PORT of the line above.
const std::string kPad24(24, ' ');

// The fixture and the control values are set up and removed around each test, because tests change
// both: an option or an edited view left behind would alter the next table.
class PerfTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    ctrlClearValues();
    ASSERT_TRUE(testing::loadHbFixture("Terminals"));
  }
  void TearDown() override {
    ctrlClearValues();
    testing::unloadHbFixture();
  }
  // A reference to the view itself, so a change made through it shows in the next run().
  HbResultsInput &view() { return testing::hbFixture(); }
  // The table's lines without the empty ones; the heading block's first.
  std::vector<std::string> run() {
    ReportCapture cap;
    // Starts at -1, so the 0 expected below must have been written by prPerformance. Its first
    // argument, 2 here, is ignored.
    int32_t status = -1;
    prPerformance(2, status);
    EXPECT_EQ(status, 0);
    std::vector<std::string> lines;
    for (const std::string &l : cap.lines())
      if (!l.empty() && l.find_first_not_of(' ') != std::string::npos)
        lines.push_back(l);
    return lines;
  }
  // The lines after the heading block (title between two rules).
  std::vector<std::string> body() {
    std::vector<std::string> lines = run();
    EXPECT_GE(lines.size(), 3u);
    return {lines.begin() + 3, lines.end()};
  }
  // Output 2 alone.
  void only(const std::array<int32_t, 6> &descriptor, double value, std::array<int32_t, 4> harmonics = {}) {
    // The descriptor holds kind, p1, l1, p2, l2 and the unit flag; the harmonics are h1, h1', h2,
    // h2'. The output prints as number 2, because 1 belongs to the error.
    ResultsOutput o;
    o.descriptor = descriptor;
    o.value = value;
    o.harmonics = harmonics;
    view().outputs = {o};
  }
};

TEST_F(PerfTableTest, TheFixturesOutputsLineByLine) {
  const std::vector<std::string> lines = run();
  // Three heading lines, then nine: the error, two outputs with two ports at two lines each, two
  // with one port, and the two coefficient lines.
  ASSERT_EQ(lines.size(), 3u + 9u);
  EXPECT_EQ(lines[1], std::string(44, ' ') + "E L E C T R I C A L   P E R F O R M A N C E");
  const std::vector<std::string> expected = {
      "   1   HARMONIC-BALANCE ERROR   0.250000E+01 (MA)",
      "   2   OUTPUT POWER      PORT  2 (HARM #  1)    12.5000     (MW)",
      "   3   RETURN LOSS       PORT  1 (HARM #  1)    9.54243     (DB)",
      "       REFLECTION COEFFICIENT   0.333333E+00       0.000   (DEG)",
      "   4   NOISE FIGURE      PORT  2 (HARM #  1  0)",
      " " + kPad24 + "PORT  1 (HARM #  1  0)    3.01030     (DB)",
      // Output 5 (kind 13) has no line: the next keeps its own number.
      "   6   RF-RF TRANSD GAIN PORT  2 (HARM #  2)",
      " " + kPad24 + "PORT  1 (HARM #  1)    10.0000     (DB)",
      "       TRANSMISSION COEFFICIENT   0.316228E+01      45.000   (DEG)",
  };
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(lines[3 + i], expected[i]) << i;
}

TEST_F(PerfTableTest, ValuesInTheChosenUnit) {
  struct Case {
    std::array<int32_t, 6> descriptor;
    double value;
    std::string text; // the value text as the line ends
  };
  // G15.6 writes values from 0.1 up to 10^6 without an exponent and then leaves four blanks before
  // the suffix; 0.002 and 1e9 fall outside and fill the field to its end.
  const std::vector<Case> cases = {
      // Kind 1 in dBm arrives converted: printed as stored.
      {{1, 1, 1, 0, 0, 2}, 10.97, "    10.9700     (DBM)"},
      // 10 log10 2; a conversion gain of 0 is minus infinity; a noise factor without a value (or
      // below 0) is undefined.
      {{8, 1, 1, 2, 1, 2}, 2.0, "    3.01030     (DB)"},
      {{10, 1, 1, 2, 1, 2}, 0.0, "   -INFINITY    (DB)"},
      {{8, 1, 1, 2, 1, 2}, kUndefinedValue, "   UNDEFINED    (DB)"},
      {{8, 1, 1, 2, 1, 2}, -1.0, "   UNDEFINED    (DB)"},
      // dBm of 1 mW; per cent; milliwatts of the adjacent-channel power.
      {{30, 1, 0, 0, 0, 2}, 0.001, "    0.00000     (DBM)"},
      {{4, 1, 1, 0, 0, 1}, 0.5, "    50.0000     (PER CENT)"},
      {{31, 1, 0, 0, 0, 1}, 0.002, "    2.00000     (MW)"},
      // Kinds 26..28 take no conversion.
      {{27, 1, 0, 0, 0, 1}, 0.002, "   0.200000E-02 (MW)"},
      // The unbounded markers, unconverted.
      {{3, 1, 1, 0, 0, 2}, 1e300, "    INFINITE    (DB)"},
      {{8, 1, 1, 2, 1, 2}, -1e300, "   -INFINITY    (DB)"},
      {{7, 0, 1, 0, 0, 0}, 1e9, "   0.100000E+10 (HZ)"},
  };
  for (const Case &c : cases) {
    only(c.descriptor, c.value);
    const std::vector<std::string> lines = body();
    ASSERT_GE(lines.size(), 2u);
    std::string all;
    // The bar marks the end of a line, so a text found together with it stands last on its line,
    // and a missing or longer suffix fails.
    for (size_t i = 1; i < lines.size(); ++i)
      all += lines[i] + "|";
    EXPECT_NE(all.find(c.text + "|"), std::string::npos) << c.descriptor[0] << " " << c.value << ": " << all;
    // No coefficient line for an unbounded return loss.
    EXPECT_EQ(all.find("COEFFICIENT"), std::string::npos) << all;
  }
}

TEST_F(PerfTableTest, LayoutsByKind) {
  struct Case {
    std::array<int32_t, 6> descriptor;
    std::array<int32_t, 4> harmonics;
    std::vector<std::string> lines;
  };
  // The second port prints first: {6, 1, 1, 2, 3, 0} gives port 2 with harmonic 3, then port 1
  // with harmonic 1. Its flag 0 is not the linear unit, so 1.5 is not multiplied by 100. Kind 40
  // is treated as kind 1 in the conversion too, hence 1500 mW.
  const std::vector<Case> cases = {
      {{9, 2, 1, 0, 0, 0},
       {},
       {"   2   LOWER SIDEBAND NOISE SPECTRUM  PORT 2 (HARM # 1)    1.50000     (DBC/HZ)"}},
      {{29, 2, 0, 0, 0, 1}, {}, {"   2   1st ADJACENT CH. POWER RATIO   PORT 2    1.50000"}},
      {{24, 0, 0, 0, 0, 0}, {}, {"   2   REAL      VALUE OF DET(JW)"}},
      {{7, 0, 2, 0, 0, 0}, {}, {"   2   OUTPUT FREQUENCY          (HARM #  2)    1.50000     (HZ)"}},
      {{6, 1, 1, 2, 3, 0},
       {},
       {"   2   POWER-ADDED EFF   PORT  2 (HARM #  3)",
        " " + kPad24 + "PORT  1 (HARM #  1)    1.50000     (PER CENT)"}},
      // A kind outside 1..37 prints like kind 1; a line outside 0..H shows harmonic 0.
      {{40, 1, 99, 0, 0, 1}, {}, {"   2   OUTPUT POWER      PORT  1 (HARM #  0)    1500.00     (MW)"}},
      {{21, 1, 0, 2, 0, 2},
       {3, 4, 5, 6},
       {"   2   MGO               PORT  2 (HARM #  5)",
        " " + kPad24 + "PORT  1 (HARM #  3)    1.50000     (DB)"}},
  };
  for (const Case &c : cases) {
    only(c.descriptor, 1.5, c.harmonics);
    const std::vector<std::string> lines = body();
    // The 1 is the error line, which body() still returns first.
    ASSERT_EQ(lines.size(), 1u + c.lines.size()) << c.descriptor[0];
    for (size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_EQ(lines[1 + i], c.lines[i]) << c.descriptor[0];
  }
}

TEST_F(PerfTableTest, TheErrorLineCanBeSuppressed) {
  ASSERT_EQ(ctrlStoreValue(kOptHbeSuppress, 1.0), 0);
  const std::vector<std::string> lines = body();
  ASSERT_FALSE(lines.empty());
  // Outputs are numbered by position, starting at 2, so dropping the error line does not renumber
  // them.
  EXPECT_EQ(lines[0].substr(0, 19), "   2   OUTPUT POWER");
}

TEST_F(PerfTableTest, HarmonicNumbersByTones) {
  view().planType = 30;
  view().mixing[0] = {1, 2, 3};
  // Four different numbers, so a swapped pair would show: h1 = 4, h1' = 6, h2 = 5, h2' = 7.
  const std::array<int32_t, 4> h = {4, 6, 5, 7};
  // Kind 20 prints h2 and h1 alone, kind 10 both pairs, whatever the number of tones. 1.76091 is
  // 10 log10 1.5; the power in dBm stays at its stored 1.5.
  const std::vector<std::pair<std::array<int32_t, 6>, std::vector<std::string>>> cases = {
      {{1, 1, 1, 0, 0, 2}, {"   2   OUTPUT POWER      PORT  1 (HARM #  1  2  3)    1.50000     (DBM)"}},
      {{20, 1, 0, 2, 0, 2},
       {"   2   Fmin              PORT  2 (HARM #  5)",
        " " + kPad24 + "PORT  1 (HARM #  4)    1.76091     (DB)"}},
      {{10, 1, 0, 2, 0, 2},
       {"   2   S.SIG. CONV. GAIN PORT  2 (HARM #  5  7)",
        " " + kPad24 + "PORT  1 (HARM #  4  6)    1.76091     (DB)"}},
  };
  for (const auto &[descriptor, expected] : cases) {
    only(descriptor, 1.5, h);
    const std::vector<std::string> lines = body();
    ASSERT_EQ(lines.size(), 1u + expected.size()) << descriptor[0];
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(lines[1 + i], expected[i]);
  }
  // The linearised analysis gives the noise figure one harmonic number per port.
  view().report.linSsAnalysis = true;
  only({8, 1, 0, 2, 0, 2}, 2.0, h);
  const std::vector<std::string> lines = body();
  // The error line and the two lines of the noise figure.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "   2   NOISE FIGURE      PORT  2 (HARM #  5)");
}

TEST_F(PerfTableTest, CountsBeyondTheTablesEndWithAStatus) {
  const std::vector<std::function<void(HbResultsInput &)>> breaks = {
      // Seven outputs; five optimisation variables; a port beyond the port table.
      [](HbResultsInput &in) { in.outputs.resize(6); },
      [](HbResultsInput &in) { in.report.optVars.resize(5); },
      [](HbResultsInput &in) { in.devicePortV.resize(16, in.devicePortV[0]); },
  };
  for (size_t i = 0; i < breaks.size(); ++i) {
    // A fresh fixture for each round, so that one enlarged table is not still there in the next.
    ASSERT_TRUE(testing::loadHbFixture("Terminals"));
    breaks[i](view());
    // The current tables grow along with the ports, filled with copies of their first entry, so
    // that the number of ports is what gets refused and not tables of unequal length.
    if (view().report.linearI.size() < view().devicePortV.size()) {
      view().report.linearI.resize(view().devicePortV.size(), view().report.linearI[0]);
      view().report.deviceI.resize(view().devicePortV.size(), view().report.deviceI[0]);
    }
    ReportCapture cap;
    // Starts at 0, so a nonzero result must come from the call.
    int32_t status = 0;
    prPerformance(2, status);
    EXPECT_NE(status, 0) << i;
    // The view is checked before the heading is put out, so a refused one leaves the report
    // untouched.
    EXPECT_TRUE(cap.lines().empty()) << i;
  }
}

} // namespace
} // namespace qjeng
