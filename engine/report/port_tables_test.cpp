/*
 * Runs the bias source, port current and optimisation variable tables on the "Terminals" fixture
 * and compares the captured report text, often column by column. Each test loads a fresh fixture,
 * alters the shared view where its case needs it, and only then calls the table, which reads that
 * same view. The expected numbers follow from the fixture's five external ports, of which ports 2
 * and 4 are biased. Searches that find nothing return the number of lines, which is how absent
 * text is checked.
 */
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/report/hb_report.h"
#include "engine/report/testing/hb_fixture.h"
#include "engine/report/testing/report_capture.h"

namespace qjeng {
namespace {

using cplx = std::complex<double>;
using testing::countLines;
using testing::findLine;
using testing::ReportCapture;

class PortTablesTest : public ::testing::Test {
protected:
  // A fatal failure here keeps the test body from running on a fixture that did not load.
  void SetUp() override { ASSERT_TRUE(testing::loadHbFixture("Terminals")); }
  void TearDown() override { testing::unloadHbFixture(); }
  HbResultsInput &view() { return testing::hbFixture(); }
  ReportTerminals &terminals() { return view().report.terminals; }
  // Runs one table that must succeed and returns its lines. Status starts at -1, so a table that
  // never sets it fails too.
  template <typename Table> std::vector<std::string> run(Table table) {
    ReportCapture cap;
    int32_t status = -1;
    table(status);
    EXPECT_EQ(status, 0);
    return cap.lines();
  }
  // Adds external ports up to n, each unbiased and without current.
  void widen(size_t n) {
    // Every list held per external port grows in step, since the tables index them all by the same
    // port number. The spectra get 3 lines to match the fixture, and marker 1 means no bias. With
    // n no larger than the present count, nothing changes.
    HbResultsInput &in = view();
    ReportTerminals &t = terminals();
    while (in.ports.size() < n) {
      in.ports.push_back({0, 1, cplx{50.0, 0.0}});
      in.stateX.push_back({0.0, std::vector<cplx>(3)});
      in.stateNames.push_back(std::string(80, ' '));
      t.portNames.push_back("EXTRA PORT");
      t.biasMarker.push_back(1);
      t.externalI.push_back({0.0, std::vector<cplx>(3)});
      t.externalDcPower.push_back(0.0);
      t.portPower.push_back(std::vector<double>(3));
    }
  }
};

TEST_F(PortTablesTest, BiasSourcesListTheDrivenPortsAndTheirTotal) {
  const std::vector<std::string> lines = run(prBiasSources);
  const size_t head = findLine(lines, "B I A S   S O U R C E S");
  // This must be fatal: the lines around head are indexed next, and a missing heading would put
  // them out of range.
  ASSERT_LT(head, lines.size());
  EXPECT_EQ(lines[head], std::string(55, ' ') + "B I A S   S O U R C E S");
  EXPECT_EQ(lines[head - 1], " " + std::string(131, '-'));
  // q, the name's first 24 characters, V (F9.3), I (E19.6), P in mW (F15.3), 8 blanks, the status.
  const std::string port2 =
      "      2   EXTERNAL PORT 2 OF THE A    5.000       0.100000E+00        500.000        FIXED";
  // 3 V at 0.02 A delivers 60 mW. The row directly follows that of port 2 because port 3 has no
  // bias source.
  const std::string port4 =
      "      4   EXTERNAL PORT 4 OF THE A    3.000       0.200000E-01         60.000        FIXED";
  const size_t row = findLine(lines, port2);
  ASSERT_LT(row, lines.size());
  EXPECT_EQ(lines[row + 1], port4);
  EXPECT_EQ(lines[row + 2], "");
  // The total is the sum of what the sources deliver: 500 + 60 mW.
  EXPECT_EQ(lines[row + 3], "      T O T A L" + std::string(47, ' ') + "        560.000");
  EXPECT_EQ(countLines(lines, "FIXED"), 2u);
}

TEST_F(PortTablesTest, NoBiasSourcePrintsNothing) {
  // The markers of ports 2 and 4 stay at 0, so this shows that the count alone suppresses the
  // table.
  terminals().biasCount = 0;
  EXPECT_TRUE(run(prBiasSources).empty());
}

TEST_F(PortTablesTest, ABiasSourceBeyondTheEighthPortIsLeftOut) {
  widen(9);
  // Index 8 is port 9. The count goes up to 3 to agree with the markers, yet only ports 2 and 4
  // may appear.
  terminals().biasMarker[8] = 0;
  terminals().biasCount = 3;
  const std::vector<std::string> lines = run(prBiasSources);
  EXPECT_EQ(countLines(lines, "FIXED"), 2u);
  EXPECT_EQ(findLine(lines, "EXTRA PORT"), lines.size());
}

TEST_F(PortTablesTest, MoreBiasSourcesThanTheTableHoldsEndWithAStatus) {
  // Nine is one more than the eight sources the table holds. The call is made directly because
  // run() expects status 0, and status starts at 0 so that the nonzero value must come from the
  // table.
  terminals().biasCount = 9;
  ReportCapture cap;
  int32_t status = 0;
  prBiasSources(status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(findLine(cap.lines(), "B I A S"), cap.lines().size());
}

TEST_F(PortTablesTest, PortCurrentsInGroupsOfFour) {
  const std::vector<std::string> lines = run(prPortCurrents);
  ASSERT_LT(findLine(lines, "CURRENT HARMONICS AT THE EXTERNAL PORTS"), lines.size());
  const size_t first = findLine(lines, "   HARM.");
  // Starting one line further on skips the first group's heading; the search after that shows
  // there is no third group.
  const size_t second = findLine(lines, "   HARM.", first + 1);
  ASSERT_LT(second, lines.size());
  EXPECT_EQ(findLine(lines, "   HARM.", second + 1), lines.size());
  EXPECT_EQ(lines[first], "   HARM.          EXTERNAL PORT  1              EXTERNAL PORT  2"
                          "              EXTERNAL PORT  3              EXTERNAL PORT  4");
  EXPECT_EQ(lines[second], "   HARM.          EXTERNAL PORT  5");
  EXPECT_EQ(lines[first + 1].substr(0, 8), "    NO. ");
  EXPECT_NE(lines[first + 1].find("EXTERNAL PORT 1 OF THE A"), std::string::npos);
  EXPECT_EQ(lines[first + 2], "              AMPLITUDE(A)   PHASE(DEG)     AMPLITUDE(A)   PHASE(DEG)"
                              "     AMPLITUDE(A)   PHASE(DEG)     AMPLITUDE(A)   PHASE(DEG)");
  // DC row after an empty line: port 2 carries the bias current 0.1 A.
  EXPECT_EQ(lines[first + 3], "");
  // The harmonic number takes 9 columns and port 1's amplitude 17. Each further port adds 30, as
  // the phase column stays blank at DC, so port 2's value ends at column 56.
  EXPECT_EQ(lines[first + 4].substr(0, 9 + 17 + 30),
            "     0        0.000000E+00                  0.100000E+00");
  // Line 1: 20 mA at 45 degrees at port 1; a current of exactly 0 at port 2.
  EXPECT_EQ(lines[first + 5].substr(0, 68),
            "     1        0.200000E-01      45.000      0.000000E+00       0.000");
  // Line 2 at port 5: -4 mA is 4 mA at 180 degrees.
  EXPECT_EQ(lines[second + 5 + 1].substr(0, 38), "     2        0.400000E-02     180.000");
}

TEST_F(PortTablesTest, OptimisationVariablesOnlyWhenTheCircuitIsUpdated) {
  // The fixture has variables but no circuit update, so nothing may be printed. The lambda
  // supplies the extra first argument that run() does not pass.
  EXPECT_TRUE(run([](int32_t &s) { prOptVariables(2, s); }).empty());
  view().circuitUpdate = true;
  const std::vector<std::string> lines = run([](int32_t &s) { prOptVariables(2, s); });
  const size_t head = findLine(lines, "O P T I M I Z A T I O N   V A R I A B L E S");
  ASSERT_LT(head, lines.size());
  // The search position counts from 0, so 42 is the heading's column 43.
  EXPECT_EQ(lines[head].find('O'), 42u);
  // The spaced-out heading does not match this text, so the search finds the title below it.
  const size_t title = findLine(lines, "OPTIMIZATION VARIABLES");
  ASSERT_LT(title, lines.size());
  // Written through the report file's log: a blank before each line.
  EXPECT_EQ(lines[title], std::string(10, ' ') + "OPTIMIZATION VARIABLES");
  EXPECT_EQ(lines[title + 1], std::string(10, ' ') + std::string(22, '-'));
  // The heading's last line feed leaves an empty line (the log's blank).
  EXPECT_EQ(lines[title + 2].find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(lines[title + 3], "     1        1.00000         NH        AT LOWER BOUND");
  // The second variable is free, so its row ends at the unit; captured rows carry no trailing
  // blanks.
  EXPECT_EQ(lines[title + 4], "     2        2.00000         PF");
}

TEST_F(PortTablesTest, BoundMarksAndDisplayUnits) {
  view().circuitUpdate = true;
  struct Case {
    ReportOptVar v;
    std::string expected;
  };
  // Values 5e-7 inside a bound print the same six digits as the bound itself, so only the status
  // text tells them from a free variable. The value 3.0 lies outside its range and still reads as
  // upper.
  const std::vector<Case> cases = {
      // Within (upper - lower) 1e-6 above the lower bound.
      {{1.0 + 5e-7, 1.0, 2.0, "    ", 1.0f}, "     1        1.00000                   AT LOWER BOUND"},
      {{1.0 + 2e-6, 1.0, 2.0, "    ", 1.0f}, "     1        1.00000"},
      {{2.0 - 5e-7, 1.0, 2.0, "    ", 1.0f}, "     1        2.00000                   AT UPPER BOUND"},
      {{3.0, 1.0, 2.0, "    ", 1.0f}, "     1        3.00000                   AT UPPER BOUND"},
      // A unit beginning with "/" multiplies by its factor, any other divides.
      {{0.02, 0.0, 1.0, "/MS ", 1000.0f}, "     1        20.0000         /MS"},
      {{0.02, 0.0, 1.0, "MS  ", 1000.0f}, "     1       0.200000E-04     MS"},
  };
  for (const Case &c : cases) {
    // Replacing the whole list leaves one variable, so its number is 1 and its row is the last
    // line.
    view().report.optVars = {c.v};
    const std::vector<std::string> lines = run([](int32_t &s) { prOptVariables(3, s); });
    EXPECT_EQ(lines.back(), c.expected) << c.v.value;
  }
}

} // namespace
} // namespace qjeng
