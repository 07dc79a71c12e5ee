#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/report/hb_report.h"
#include "engine/report/testing/hb_fixture.h"
#include "engine/report/testing/report_capture.h"

namespace qjeng {
namespace {

using cplx = std::complex<double>;
using testing::countLines;
using testing::findLine;
using testing::ReportCapture;

std::string f(double x, int w, int d) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%*.*f", w, d, x);
  return buf;
}

// One port's power cell: 5 blanks, P in F10.3 and its dBm in F10.3, or '-INF.'.
std::string cell(double mw, bool dbm) {
  return "     " + f(mw, 10, 3) + (dbm ? f(10.0 * std::log10(std::abs(mw)), 10, 3) : "     -INF.");
}
// A one-tone row's start: the harmonic number and the frequency in GHz.
std::string start(int32_t k, double ghz) {
  return "  " + std::to_string(k).insert(0, 4 - std::to_string(k).size(), ' ') + "   " + f(ghz, 12, 6);
}

class PowerTablesTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(testing::loadHbFixture("Terminals")); }
  void TearDown() override { testing::unloadHbFixture(); }
  HbResultsInput &view() { return testing::hbFixture(); }
  template <typename Table> std::vector<std::string> run(Table table) {
    ReportCapture cap;
    int32_t status = -1;
    table(status);
    EXPECT_EQ(status, 0);
    return cap.lines();
  }
  // DC only: no RF entries.
  void dcOnly() {
    HbResultsInput &in = view();
    in.lines = 0;
    in.sourceEntries.clear();
    in.sourceFirst.clear();
    in.report.terminals.loads.clear();
    in.report.terminals.sourceOptimised.clear();
  }
};

TEST_F(PowerTablesTest, DevicePortPowersFromTheirPhasors) {
  const std::vector<std::string> lines = run(PrDevPortPow);
  const size_t banner =
      findLine(lines, "ACTIVE POWERS FLOWING INTO THE INTRINSIC NONLINEAR DEVICE AT THE DEVICE PORTS");
  ASSERT_LT(banner, lines.size());
  EXPECT_EQ(lines[banner].find('A'), 27u);
  const size_t head = findLine(lines, "   HARM.     FREQUENCY");
  ASSERT_LT(head, lines.size());
  EXPECT_EQ(lines[head], "   HARM.     FREQUENCY          DEVICE PORT  1           DEVICE PORT  2"
                         "           DEVICE PORT  3           DEVICE PORT  4");
  EXPECT_EQ(lines[head + 1].substr(0, 8), "    NO. ");
  EXPECT_NE(lines[head + 1].find("(GHZ)       D1 DEVICE PORT"), std::string::npos);
  // 2 V against -5 mA at DC and 1 V against -20 mA (peak) at line 1 give 10 mW into the device;
  // device port 2 takes -2 mW at line 1, printed as -2.000 with the dBm of its magnitude.
  const std::string zero = cell(0.0, false);
  EXPECT_EQ(lines[head + 4], start(0, 0.0) + cell(10.0, true) + zero + zero + zero);
  EXPECT_EQ(lines[head + 5], start(1, 1.0) + cell(10.0, true) + cell(-2.0, true) + zero + zero);
  EXPECT_NE(lines[head + 5].find("    -2.000     3.010"), std::string::npos);
  EXPECT_EQ(lines[head + 7], start(3, 3.0) + zero + zero + zero + zero);
  // The totals are the sums of the rows.
  const std::string total = "      T O T A L      " + f(20.0, 15, 3) + "          " + f(-2.0, 15, 3);
  EXPECT_EQ(lines[head + 9].substr(0, total.size()), total);
  // Port 5 alone in a second group with its own header, rows and total.
  const size_t second = findLine(lines, "   HARM.     FREQUENCY", head + 1);
  ASSERT_LT(second, lines.size());
  EXPECT_EQ(lines[second], "   HARM.     FREQUENCY          DEVICE PORT  5");
  EXPECT_EQ(countLines(lines, "T O T A L"), 2u);
}

TEST_F(PowerTablesTest, DevicePortTableWithoutPortsOrLines) {
  HbResultsInput &in = view();
  in.devicePortV.clear();
  in.report.linearI.clear();
  in.report.deviceI.clear();
  in.frequencies[0] = 1e11;
  std::vector<std::string> lines = run(PrDevPortPow);
  size_t head = findLine(lines, "   HARM.     FREQUENCY");
  ASSERT_LT(head, lines.size());
  EXPECT_EQ(lines[head], "   HARM.     FREQUENCY");
  EXPECT_EQ(lines[head + 4], start(0, 0.0));
  EXPECT_EQ(lines[head + 5], "     1     100.000000");
  EXPECT_EQ(lines[head + 9], "      T O T A L");
  // DC only: the DC row alone; the external-port and R.F. tables print nothing.
  dcOnly();
  lines = run(PrDevPortPow);
  head = findLine(lines, "   HARM.     FREQUENCY");
  EXPECT_EQ(lines[head + 4], start(0, 0.0));
  EXPECT_EQ(lines[head + 5], "");
  EXPECT_EQ(lines[head + 6], "      T O T A L");
  EXPECT_TRUE(run(PrExtPortPow).empty());
  EXPECT_TRUE(run(PrRfSources).empty());
}

TEST_F(PowerTablesTest, ExternalPortPowersOfThePhysicalPorts) {
  const std::vector<std::string> lines = run(PrExtPortPow);
  ASSERT_LT(findLine(lines, "ACTIVE POWERS FLOWING OUT OF THE PHYSICAL PORTS ASSOCIATED WITH EXTERNAL PORTS"),
            lines.size());
  const size_t head = findLine(lines, "   HARM.     FREQUENCY");
  ASSERT_LT(head, lines.size());
  EXPECT_EQ(lines[head], "   HARM.     FREQUENCY         EXTERNAL PORT  1         EXTERNAL PORT  2"
                         "         EXTERNAL PORT  5");
  // P <= 0 has no dBm here: -500 mW taken by the bias port, -2 mW at port 1's second line.
  EXPECT_EQ(lines[head + 4], start(0, 0.0) + cell(0.0, false) + cell(-500.0, false) + cell(0.0, false));
  EXPECT_EQ(lines[head + 5], start(1, 1.0) + cell(10.0, true) + cell(0.0, false) + cell(1.0, true));
  EXPECT_EQ(lines[head + 6], start(2, 2.0) + cell(-2.0, false) + cell(0.0, false) + cell(0.0, false));
  EXPECT_EQ(lines[head + 9], "      T O T A L      " + f(8.0, 15, 3) + "          " + f(-500.0, 15, 3) +
                                 "          " + f(1.0, 15, 3));
  for (ResultsPort &p : view().ports)
    p.physical = 0;
  EXPECT_TRUE(run(PrExtPortPow).empty());
}

TEST_F(PowerTablesTest, RfSourcesAndTheirLoads) {
  const std::vector<std::string> lines = run(PrRfSources);
  const size_t banner = findLine(lines, "R. F.   S O U R C E S");
  ASSERT_LT(banner, lines.size());
  EXPECT_EQ(lines[banner].find('R'), 56u);
  // 2 V at 30 degrees, 50 ohm inside, 10 mW available (10 dBm).
  EXPECT_EQ(lines[findLine(lines, "     1    EXTERNAL PORT 1")],
            "     1    EXTERNAL PORT 1 OF THE A      1      0.20000E+01     30.000    0.500E+02  0.000E+00"
            "     10.000        10.000      FIXED");
  // No voltage: phase 0 and no dBm.
  EXPECT_EQ(lines[findLine(lines, "     5    EXTERNAL PORT 5")],
            "     5    EXTERNAL PORT 5 OF THE A      2      0.00000E+00      0.000    0.500E+02  0.000E+00"
            "      0.000     -INFINITE      OPTIMIZED");
  const size_t loads = findLine(lines, "LOAD IMPEDANCES FOR THE R.F. SOURCES");
  ASSERT_LT(loads, lines.size());
  EXPECT_EQ(lines[loads].find('L'), 48u);
  // 100 ohm on 50 ohm: 0.01 S and a VSWR of 2.
  EXPECT_EQ(lines[findLine(lines, "      1   EXTERNAL PORT 1", loads)],
            "      1   EXTERNAL PORT 1 OF THE A      1           100.000          0.000      0.100000E-01"
            "    0.000000E+00      2.00");
  // An open port: asterisks for the impedance, an infinite VSWR.
  const std::string open = lines[findLine(lines, "      5   EXTERNAL PORT 5", loads)];
  EXPECT_NE(open.find(std::string(15, '*') + "          0.000"), std::string::npos) << open;
  EXPECT_EQ(open.substr(open.size() - 9), " INFINITE");
}

TEST_F(PowerTablesTest, LoadAdmittanceAndVswr) {
  struct Case {
    cplx Z;
    std::string admittance, vswr;
  };
  // Closed forms on 50 ohm: |G| = 1/sqrt(5) for 25 - j25 ohm; a matched load; a negative
  // resistance (|G| = 3, VSWR as the formula gives it); a short circuit (|G| = 1).
  const std::vector<Case> cases = {
      {{25.0, -25.0}, "0.200000E-01    0.200000E-01", "2.62"},
      {{50.0, 0.0}, "0.200000E-01    0.000000E+00", "1.00"},
      {{-100.0, 0.0}, "-0.100000E-01    0.000000E+00", "-2.00"},
      {{0.0, 0.0}, "0.100000E+26    0.000000E+00", "INFINITE"},
  };
  for (const Case &c : cases) {
    view().report.terminals.loads[0] = c.Z;
    const std::vector<std::string> lines = run(PrRfSources);
    const std::string row =
        lines[findLine(lines, "      1   EXTERNAL PORT 1", findLine(lines, "LOAD IMPEDANCES"))];
    EXPECT_NE(row.find(c.admittance), std::string::npos) << row;
    EXPECT_EQ(row.substr(row.size() - c.vswr.size()), c.vswr) << row;
  }
}

TEST_F(PowerTablesTest, SourceEntriesStayWithinTheTable) {
  struct Case {
    std::vector<int32_t> first;
    size_t fixed, optimised;
  };
  // Out of order, the first source's range is empty; a first entry beyond the table ends the
  // previous source at the table's end and leaves the later source empty.
  const std::vector<Case> cases = {{{1, 2}, 1, 1}, {{2, 1}, 0, 2}, {{1, 5}, 2, 0}, {{0, 9}, 2, 0}};
  for (const Case &c : cases) {
    view().sourceFirst = c.first;
    const std::vector<std::string> lines = run(PrRfSources);
    EXPECT_EQ(countLines(lines, "FIXED"), c.fixed) << c.first[0] << "," << c.first[1];
    EXPECT_EQ(countLines(lines, "OPTIMIZED"), c.optimised) << c.first[0] << "," << c.first[1];
    // The load table still lists every entry.
    EXPECT_EQ(countLines(lines, "EXTERNAL PORT"), 4u);
  }
}

TEST_F(PowerTablesTest, AnEntryAtAPortOutsideTheCircuitEndsTheTable) {
  view().sourceEntries[1].port = 6;
  ReportCapture cap;
  int32_t status = 0;
  PrRfSources(status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(findLine(cap.lines(), "S O U R C E S"), cap.lines().size());
}

} // namespace
} // namespace qjeng
