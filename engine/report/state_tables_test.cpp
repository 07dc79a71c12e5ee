/*
 * Holds the harmonic-balance tables to their exact text, line by line and column by column, with
 * the expected numbers formatted here rather than by the report code. Each test edits the loaded
 * fixture in place, opens a capture, calls a printer and then indexes the captured lines. The
 * edits must come before the call, because the printers without a view argument read the fixture
 * as it stands at that moment. The error norms are replaced by a counting callback, which shows
 * when the iteration report asks for them and what a failing status does to it.
 */
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "engine/report/state_tables.h"
#include "engine/report/testing/hb_fixture.h"
#include "engine/report/testing/report_capture.h"

namespace qjeng {
namespace {

using cplx = std::complex<double>;
using testing::findLine;
using testing::ReportCapture;

// Ew.6 of a non-negative value, written here from its decimal exponent.
std::string e13(double x, int w = 13) {
  char buf[32];
  // Zero is answered first because log10(0) is minus infinity and gives no usable exponent.
  if (x == 0.0) {
    std::snprintf(buf, sizeof buf, "%*s", w, "0.000000E+00");
    return buf;
  }
  // Brings the mantissa into 0.1 to 1, the Fortran E form: 0.25 has floor(-0.602) + 1 = 0 and
  // stays 0.25E+00, while 12 has exponent 2 and mantissa 0.12.
  int e = static_cast<int>(std::floor(std::log10(x))) + 1;
  double m = x / std::pow(10.0, e);
  // Rounding to six decimals can carry the mantissa up to 1. For 0.9999999 the scaled value rounds
  // to 1e6, so the mantissa drops to 0.09999999 and the exponent rises to 1, which prints as
  // 0.100000E+01 and not 1.000000E+00.
  if (std::round(m * 1e6) >= 1e6) {
    m /= 10.0;
    ++e;
  }
  char body[24];
  std::snprintf(body, sizeof body, "%.6fE%c%02d", m, e < 0 ? '-' : '+', std::abs(e));
  // The number itself takes 12 characters, so the default width of 13 puts one blank before it and
  // a width of 12 puts none.
  std::snprintf(buf, sizeof buf, "%*s", w, body);
  return buf;
}

std::string f(double x, int w, int d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*.*f", w, d, x);
  return buf;
}

// atan2 keeps the quadrant, so the result runs from -180 to 180 degrees; -1 - 1i gives -135.
double degrees(cplx z) { return std::atan2(z.imag(), z.real()) * 180.0 / common::kPi; }

// Call count and the status to hand back, shared between the tests and countingErrNorm. SetUp
// zeroes both, so nothing carries over from one test to the next.
int32_t gErrNormCalls = 0;
int32_t gErrNormStatus = 0;
void countingErrNorm(int32_t mode, int32_t &status) {
  // The norms are asked for with mode 0 even when the report itself runs with mode 1, as
  // LaterIterationsEvaluateTheNormsFirst does.
  EXPECT_EQ(mode, 0);
  ++gErrNormCalls;
  status = gErrNormStatus;
}

class StateTables : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running on a fixture that did not load.
    ASSERT_TRUE(testing::loadHbFixture("OneTone"));
    gErrNormCalls = 0;
    gErrNormStatus = 0;
    BindHbReportOps({countingErrNorm, nullptr});
  }
  void TearDown() override {
    // Empty operations go back in before the fixture is unloaded, so the counting callback does
    // not stay bound after the test.
    BindHbReportOps({});
    testing::unloadHbFixture();
  }
  HbResultsInput &in() { return testing::hbFixture(); }
};

// A group holds four columns, so five state variables need a second group with a single column
// under its own heading.
TEST_F(StateTables, FiveStateVariablesTakeTwoGroups) {
  std::vector<ResultsSpectrum> states;
  for (int32_t i = 1; i <= 5; ++i)
    states.push_back({0.1 * i, {cplx{1.0 * i, 0.5}, cplx{-0.25 * i, -1.0}, cplx{0.0, 0.0}}});
  // The array now holds six spectra against a count of five; the second group must still stop at
  // number 5.
  states.push_back(in().stateX.back());
  in().stateX = states;
  in().report.states = 5;
  ReportCapture cap;
  int32_t status = -1;
  prSvHarmonics(status);
  EXPECT_EQ(status, 0);
  const auto lines = cap.lines();
  EXPECT_EQ(lines[6], std::string(42, ' ') + "S T A T E   V A R I A B L E S   H A R M O N I C S");
  EXPECT_EQ(lines[5], " " + std::string(131, '-'));
  std::string names = "   HARM. ";
  for (int i = 1; i <= 4; ++i)
    names += "        STATE VARIABLE NO.  " + std::to_string(i) + " ";
  const size_t first = findLine(lines, "   HARM.");
  ASSERT_LT(first, lines.size());
  // Each column's text ends in a blank, and the expected line leaves out the last one.
  EXPECT_EQ(lines[first], names.substr(0, names.size() - 1));
  EXPECT_EQ(lines[first + 1], std::string("    NO.  ") +
                                  "       AMPLITUDE    PHASE(DEG)       AMPLITUDE    PHASE(DEG)"
                                  "       AMPLITUDE    PHASE(DEG)       AMPLITUDE    PHASE(DEG)");
  // DC row, then lines 1..3; line 3 is exactly 0.
  std::string dc = "     0   ";
  // A DC value has no phase. The 13 blanks after it cover the phase field and its separator (12 +
  // 1), which keeps the next amplitude in its column.
  for (int i = 1; i <= 4; ++i)
    dc += "    " + e13(0.1 * i) + (i < 4 ? std::string(13, ' ') : "");
  // Two heading lines and the empty line that opens the DC row's format come first, so DC stands
  // at offset 3 and line n at offset 3 + n.
  EXPECT_EQ(lines[first + 3], dc);
  std::string line2 = "     2   ";
  for (int i = 1; i <= 4; ++i) {
    // Both parts are negative, which tests the quadrant: for i = 4 the value is -1 - 1i, with
    // amplitude 1.414214 and phase -135.000.
    const cplx z{-0.25 * i, -1.0};
    line2 += "    " + e13(std::abs(z)) + f(degrees(z), 12, 3) + (i < 4 ? " " : "");
  }
  EXPECT_EQ(lines[first + 5], line2);
  std::string zeros = "     3   ";
  // An amplitude of 0 is not above kHarmonicsPhaseFloor; the phase column then shows 0.000 and is
  // not left blank.
  for (int i = 1; i <= 4; ++i)
    zeros += "    " + e13(0.0) + "       0.000" + (i < 4 ? " " : "");
  EXPECT_EQ(lines[first + 6], zeros);
  const size_t second = findLine(lines, "   HARM.", first + 1);
  ASSERT_LT(second, lines.size());
  EXPECT_EQ(lines[second], "   HARM.         STATE VARIABLE NO.  5");
  EXPECT_EQ(lines[second + 1], "    NO.         AMPLITUDE    PHASE(DEG)");
  EXPECT_EQ(lines[second + 3], "     0       " + e13(0.5));
  // The second group ends the table: two headings, an empty line, the DC row and three line rows
  // make seven.
  EXPECT_EQ(lines.size(), second + 7);
}

TEST_F(StateTables, TwoTonesHeadTheColumnWithTwoHarmonicNumbers) {
  // The tens digit of the type code is the number of tones, so 21 selects the two-tone headings
  // and rows.
  in().planType = 21;
  in().mixing = {{1, 0, 0}, {0, 1, 0}, {1, -1, 0}};
  ReportCapture cap;
  int32_t status = -1;
  prSvHarmonics(status);
  EXPECT_EQ(status, 0);
  const auto lines = cap.lines();
  const size_t head = findLine(lines, "    NOS.");
  ASSERT_LT(head, lines.size());
  EXPECT_EQ(lines[head + 2], "    0   0    " + e13(0.7));
  // The fixture's line l holds (0.7 + l) + (l / 10)i. The third line, with harmonics 1 and -1, is
  // therefore 3.7 + 0.3i.
  const cplx z{0.7 + 3, 0.3};
  EXPECT_EQ(lines[head + 5], "    1  -1    " + e13(std::abs(z)) + f(degrees(z), 12, 3));
}

TEST_F(StateTables, IterationReportOfTheStartingPoint) {
  in().iterations = 0;
  in().report.evaluations = 12;
  in().report.objective = 0.25;
  ResultsOutput unbounded;
  // Large enough to be printed as a word instead of a number; the finite output appended after it
  // shows that the later columns do not shift.
  unbounded.value = 1e300;
  ResultsOutput last;
  last.value = 2.5;
  in().outputs.push_back(unbounded);
  in().outputs.push_back(last);
  ReportCapture cap;
  int32_t status = -1;
  PrStateVar(0, status);
  EXPECT_EQ(status, 0);
  // At iteration 0 the report uses the norms already in the view and does not ask for new ones.
  EXPECT_EQ(gErrNormCalls, 0);
  const auto lines = cap.lines();
  // Stops the test before the fixed indices below, which go up to 11, could run past the captured
  // lines.
  ASSERT_GE(lines.size(), 12u);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(lines[i], "");
  EXPECT_EQ(lines[4], "  +++++       0          (   12)          " + e13(0.25));
  EXPECT_EQ(lines[5], "");
  // The unbounded output prints its word; the values after it keep their columns.
  EXPECT_EQ(lines[6],
            "  " + e13(1e-9) + "   " + e13(3.0).replace(0, 1, "-") + "      INFINITE     " + e13(2.5));
  EXPECT_EQ(lines[7], "   0.000000E+00");
  // The excitation: port 1 driven by 1 V at line 1.
  EXPECT_EQ(lines[8], "     (   1)");
  EXPECT_EQ(lines[9], "   1) 0.100000E+01     0.000");
  // The state variable's first spectrum group: DC and lines 1..3.
  EXPECT_EQ(lines[10], "   (   0)                 (   1)                  (   2)                  (   3)");
  std::string row = "  " + e13(0.7);
  for (int l = 1; l <= 3; ++l) {
    const cplx z{0.7 + l, l / 10.0};
    row += "       " + e13(std::abs(z), 12) + f(degrees(z), 9, 3);
  }
  EXPECT_EQ(lines[11], row);
  // Then the device port's voltage, linear current and device current.
  EXPECT_EQ(lines.size(), 12u + 3u * 2u);
  EXPECT_EQ(lines[15].substr(0, 15), "  " + e13(0.02));
}

TEST_F(StateTables, LaterIterationsEvaluateTheNormsFirst) {
  in().iterations = 3;
  {
    // The inner block closes this capture before the second one opens, so the two reports are
    // counted apart.
    ReportCapture cap;
    int32_t status = -1;
    PrStateVar(1, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(gErrNormCalls, 1);
    EXPECT_EQ(cap.lines()[4].substr(0, 15), "  $$$$$       3");
  }
  // A failing norm evaluation must come back as the report's own status and cut it off after the
  // four empty lines and the iteration line.
  gErrNormStatus = 7;
  ReportCapture cap;
  int32_t status = 0;
  PrStateVar(0, status);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(cap.lines().size(), 5u); // the iteration line only
}

TEST_F(StateTables, FinalReportFromTheSecondSweepStepHasItsHeading) {
  // Steps 1 and 2 lie on either side of the rule for the heading.
  for (int32_t step : {1, 2}) {
    in().report.sweepStep = step;
    ReportCapture cap;
    int32_t status = -1;
    PrStateVar(1, status);
    const auto lines = cap.lines();
    if (step == 1) {
      // findLine returns the number of lines when nothing matches, so this equality means the
      // heading is absent.
      EXPECT_EQ(findLine(lines, "LAST ITERATION"), lines.size());
      continue;
    }
    EXPECT_EQ(lines[0], "1");
    for (size_t i = 1; i <= 4; ++i)
      EXPECT_EQ(lines[i], "");
    EXPECT_EQ(lines[5], " " + std::string(40, '-') + " LAST ITERATION " + std::string(40, '-'));
  }
}

TEST_F(StateTables, DcAnalysisPrintsDcColumnsOnly) {
  // Takes the place of the one-tone fixture that SetUp loaded.
  ASSERT_TRUE(testing::loadHbFixture("DcOnly"));
  {
    ReportCapture cap;
    int32_t status = -1;
    PrStateVar(0, status);
    EXPECT_EQ(status, 0);
    const auto lines = cap.lines();
    // Eight lines come before the spectra, two fewer than in the one-tone report, which also
    // prints an excitation heading and row there. Four spectra of two lines each follow.
    ASSERT_EQ(lines.size(), 8u + 4u * 2u);
    EXPECT_EQ(lines[8], "   (   0)");
    EXPECT_EQ(lines[9], "  " + e13(0.7));
  }
  ReportCapture cap;
  int32_t status = -1;
  prSvHarmonics(status);
  const auto lines = cap.lines();
  // With no spectral lines the DC row closes the table.
  EXPECT_EQ(lines.back(), "     0       " + e13(0.7));
}

TEST_F(StateTables, LegendOfAOneToneRunWithAnExcitedPort) {
  // Two values give two optimisation-variable columns in the legend.
  in().report.optValues = {1.0, 2.0};
  ReportCapture cap;
  int32_t status = -1;
  prIterLegend(status);
  EXPECT_EQ(status, 0);
  const auto lines = cap.lines();
  EXPECT_EQ(lines[6], std::string(58, ' ') + "L E G E N D");
  EXPECT_EQ(lines[5], " " + std::string(128, '-'));
  EXPECT_EQ(lines[9], "       NO. OF     (NO. OF OBJECTIVE          OBJECTIVE");
  EXPECT_EQ(lines[10], "     ITERATIONS    FUNCTION EVALUATIONS)      FUNCTION");
  EXPECT_EQ(lines[12], "   OPTIMIZATION    OPTIMIZATION");
  EXPECT_EQ(lines[13], "    VAR. NO. 1      VAR. NO. 2");
  EXPECT_EQ(lines[15], "     HARMONIC        FUNCTION");
  EXPECT_EQ(lines[16], "    BAL. ERROR        NO.  2");
  std::string dots;
  for (int i = 0; i < 60; ++i)
    dots += ". ";
  // Sixty dots with a blank between neighbours are 119 characters once the last blank is dropped.
  dots.pop_back();
  std::string excitation = "    ";
  for (int i = 0; i < 21; ++i)
    excitation += ". ";
  // The marker is set into the dotted row without changing its width: 42 characters before it, 3
  // for itself and 74 after it are again 119.
  excitation += "(K)";
  for (int i = 0; i < 37; ++i)
    excitation += " .";
  EXPECT_EQ(lines[findLine(lines, "(K)")], excitation);
  EXPECT_LT(findLine(lines, "    " + dots), lines.size());
  EXPECT_LT(findLine(lines, "     K = ORDER NUMBER OF HARMONIC"), lines.size());
  EXPECT_LT(findLine(lines, "     M = ORDER NUMBER OF EXTERNAL PORT"), lines.size());
  // The order number of a second tone is explained only when there is one, so a one-tone legend
  // must not contain it.
  EXPECT_EQ(findLine(lines, "L = ORDER NUMBER"), lines.size());
  EXPECT_EQ(lines[lines.size() - 4], std::string(43, ' ') + " AMPLITUDES IN MKS UNITS, PHASES IN DEGREES");
  EXPECT_EQ(lines.back(), " " + std::string(130, '-'));
}

TEST_F(StateTables, CountsBeyondTheArraysEndTheTable) {
  in().report.states = 3; // two spectra handed over
  ReportCapture cap;
  int32_t status = 0;
  prSvHarmonics(status);
  EXPECT_NE(status, 0);
  // The count is valid again, so the emptied device currents are what the second call must reject.
  in().report.states = 1;
  in().report.deviceI.clear();
  PrStateVar(0, status);
  EXPECT_NE(status, 0);
  // One capture spans both calls; no number with a positive exponent may have been printed by
  // either.
  EXPECT_EQ(findLine(cap.lines(), "E+"), cap.lines().size());
}

TEST_F(StateTables, HeadingTextsTakeTheirRepeatCount) {
  // The blank repeat count before the inner group becomes 3, giving three columns of two harmonic
  // numbers each.
  EXPECT_EQ(headingWithCount(spectrumHeadings(2).later, 3), "(15X,3(7X,'(',2I4,')',11X))");
  EXPECT_EQ(NoteNumbersText(1), "NO. ");
  EXPECT_EQ(NoteNumbersText(3), "NOS.");
}

} // namespace
} // namespace qjeng
