/*
 * Runs PrLinSubY on small matrices whose inverses can be worked out by hand and compares the
 * captured report line by line. Each test first shapes the shared view with ports, then opens a
 * ReportCapture, calls the printer and reads the lines back. Fixed offsets from a known line check
 * the spacing, and a search result equal to lines.size() means that the text was not printed. The
 * view is global state, so the test class unloads it after each test.
 */
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/stop_fake.h"
#include "engine/core/seams/report.h"
#include "engine/report/hb_report.h"
#include "engine/report/testing/hb_fixture.h"
#include "engine/report/testing/report_capture.h"

namespace qjeng {
namespace {

using cplx = std::complex<double>;
using testing::findLine;
using testing::ReportCapture;

const std::string kBlank20(20, ' ');

// The fixture's view with n device ports and H lines (line k at k GHz, line index k).
void ports(int32_t n, int32_t H) {
  // ASSERT_TRUE returns from the enclosing function on failure, which is why this helper has to
  // return void.
  ASSERT_TRUE(testing::loadHbFixture("OneTone"));
  HbResultsInput &in = testing::hbFixture();
  in.lines = H;
  // OneTone comes with three lines, so this list is cut or extended to H and the two lists below
  // are rebuilt, which keeps all three at one entry per line.
  in.mixing.resize(static_cast<size_t>(H), {1, 0, 0});
  in.frequencies.clear();
  in.linePositions.clear();
  for (int32_t k = 1; k <= H; ++k) {
    in.frequencies.push_back(1e9 * k);
    in.linePositions.push_back(k);
  }
  const ResultsSpectrum s{0.1, std::vector<cplx>(static_cast<size_t>(H), cplx{0.1, 0.0})};
  in.stateX.assign(2, s);
  in.devicePortV.assign(static_cast<size_t>(n), s);
  in.report.linearI.assign(static_cast<size_t>(n), s);
  in.report.deviceI.assign(static_cast<size_t>(n), s);
  in.sourceEntries.clear();
}

class SubnetTables : public ::testing::Test {
protected:
  // GoogleTest calls this after a failed ASSERT as well, so the view does not reach the next test.
  void TearDown() override { testing::unloadHbFixture(); }
};

TEST_F(SubnetTables, TwoPortsInvertToTheirImpedances) {
  ports(2, 1);
  // Y0 in siemens and its inverse [[400, 200], [200, 600]] ohm; Y(1) = j diag(0.01, 0.02).
  const std::vector<double> y0 = {3e-3, -1e-3, -1e-3, 2e-3};
  const std::vector<cplx> y = {{0, 0.01}, {0, 0}, {0, 0}, {0, 0.02}};
  ReportCapture cap;
  // Starting from -1 shows that the call itself sets the status to 0.
  int32_t status = -1;
  PrLinSubY({y0, y, 2}, status);
  EXPECT_EQ(status, 0);
  const auto lines = cap.lines();
  const std::string rule = " " + std::string(131, '-');
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[5], rule);
  EXPECT_EQ(lines[6], std::string(27, ' ') +
                          "IMPEDANCE MATRIX OF THE LINEAR SUBNETWORK AT THE DEVICE PORTS, PRINTED ROWWISE");
  const std::string ohm = "      REAL PART(OHM)     IMAG. PART(OHM)";
  EXPECT_EQ(lines[9], "  FREQ.(GHZ)" + ohm + ohm + ohm);
  EXPECT_EQ(lines[11], "    0.000000        0.400000E+03" + kBlank20 + "        0.200000E+03" + kBlank20 +
                           "        0.200000E+03");
  EXPECT_EQ(lines[12], std::string(12, ' ') + "        0.600000E+03");
  // The inverse of 0.01j is -100j and that of 0.02j is -50j. Four elements fill one line and put
  // the last on a second.
  EXPECT_EQ(lines[14], "    1.000000        0.000000E+00       -0.100000E+03        0.000000E+00"
                       "        0.000000E+00        0.000000E+00        0.000000E+00");
  EXPECT_EQ(lines[15], std::string(12, ' ') + "        0.000000E+00       -0.500000E+02");
  const size_t adm = findLine(lines, "ADMITTANCE MATRIX OF THE LINEAR SUBNETWORK");
  ASSERT_LT(adm, lines.size());
  EXPECT_EQ(lines[adm + 3], "  FREQ.(GHZ)      REAL PART(SIE)     IMAG. PART(SIE)      REAL PART(SIE)"
                            "     IMAG. PART(SIE)      REAL PART(SIE)     IMAG. PART(SIE)");
  EXPECT_EQ(lines[adm + 5], "    0.000000        0.300000E-02" + kBlank20 + "       -0.100000E-02" +
                                kBlank20 + "       -0.100000E-02");
  EXPECT_EQ(lines[adm + 6], std::string(12, ' ') + "        0.200000E-02");
  // After the title come the labels at +3, the DC row at +5 and +6 and the 1 GHz row at +8 and +9,
  // and nothing else.
  EXPECT_EQ(lines.size(), adm + 10);
}

TEST_F(SubnetTables, RowsTakeOneLineForOnePortAndThreeForThree) {
  for (int32_t n : {1, 3}) {
    ports(n, 1);
    const SubnetMatrices m = testing::fixtureSubnet();
    ReportCapture cap;
    int32_t status = -1;
    PrLinSubY(m, status);
    ASSERT_EQ(status, 0);
    const auto lines = cap.lines();
    // Z0 = 50 ohm on the diagonal.
    const size_t dc = findLine(lines, "    0.000000        0.500000E+02");
    ASSERT_LT(dc, lines.size()) << n;
    const size_t rowLines = n == 1 ? 1 : 3;
    // The next record starts with an empty line, so its place shows how many lines the row took.
    EXPECT_EQ(lines[dc + rowLines], "") << n;
    // Twelve columns for the frequency and forty for each label: one label for one port, three
    // otherwise.
    EXPECT_EQ(lines[dc - 2].size(), 12u + (n == 1 ? 40u : 120u)) << n;
    if (n == 3) {
      EXPECT_EQ(lines[dc + 1], std::string(12, ' ') + "        0.000000E+00" + kBlank20 +
                                   "        0.500000E+02" + kBlank20 + "        0.000000E+00");
      EXPECT_EQ(lines[dc + 2], std::string(12, ' ') + "        0.000000E+00" + kBlank20 +
                                   "        0.000000E+00" + kBlank20 + "        0.500000E+02");
    }
  }
}

TEST_F(SubnetTables, SingularMatricesDropTheirRowsAndKeepTheAdmittances) {
  ports(2, 2);
  const std::vector<double> singular = {1e-3, 1e-3, 1e-3, 1e-3};
  const std::vector<double> y0 = {3e-3, -1e-3, -1e-3, 2e-3};
  // The second line's matrix is all zeros and so cannot be inverted; the first is diagonal and
  // can.
  std::vector<cplx> y = {{0, 0.01}, {0, 0}, {0, 0}, {0, 0.02}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  {
    ReportCapture cap;
    int32_t status = -1;
    PrLinSubY({singular, y, 2}, status);
    EXPECT_EQ(status, 0);
    const auto lines = cap.lines();
    const size_t msg = findLine(lines, "  THE MATRIX DOES NOT EXIST AT D.C.");
    ASSERT_LT(msg, lines.size());
    EXPECT_EQ(lines[msg - 1], "");
    EXPECT_EQ(lines[msg + 2].substr(0, 12), "  FREQ.(GHZ)");
    // The 1 GHz row follows the labels directly, where the DC row would have stood.
    EXPECT_EQ(lines[msg + 4].substr(0, 12), "    1.000000");
    EXPECT_LT(findLine(lines, "  THE MATRIX DOES NOT EXIST AT R.F."), lines.size());
  }
  ReportCapture cap;
  int32_t status = -1;
  PrLinSubY({y0, y, 2}, status);
  EXPECT_EQ(status, 0);
  const auto lines = cap.lines();
  const size_t rf = findLine(lines, "  THE MATRIX DOES NOT EXIST AT R.F.");
  ASSERT_LT(rf, lines.size());
  // The 1 GHz row takes rf - 3 and rf - 2, and the message's own empty line is rf - 1.
  EXPECT_EQ(lines[rf - 3].substr(0, 12), "    1.000000");
  EXPECT_EQ(findLine(lines, "ADMITTANCE"), rf + 7);
  // Title + 5 is the DC row, + 8 the 1 GHz row and + 11 the 2 GHz row. That this is the first
  // match proves that the impedance table has no 2 GHz row.
  EXPECT_EQ(findLine(lines, "    2.000000"), rf + 7 + 11);
}

TEST_F(SubnetTables, NoSpectralLinesGiveTheDcRowsOnly) {
  ports(1, 0);
  const std::vector<double> y0 = {0.02};
  ReportCapture cap;
  int32_t status = -1;
  PrLinSubY({y0, {}, 1}, status);
  EXPECT_EQ(status, 0);
  const auto lines = cap.lines();
  // Each table is twelve lines long, with its single DC row last, at index 11 and 23.
  ASSERT_EQ(lines.size(), 2u * 12u);
  EXPECT_EQ(lines[11], "    0.000000        0.500000E+02");
  EXPECT_EQ(lines[23], "    0.000000        0.200000E-01");
}

TEST_F(SubnetTables, TwelvePortsAreInvertedWhole) {
  ports(12, 0);
  std::vector<double> y0(144, 0.0);
  for (size_t i = 0; i < 12; ++i)
    y0[i * 12 + i] = 0.5;
  // With order 12, index 1 is element (2, 1) and index 12 is element (1, 2), so ports 1 and 2 are
  // coupled symmetrically.
  y0[1] = y0[12] = 0.1;
  ReportCapture cap;
  int32_t status = -1;
  PrLinSubY({y0, {}, 12}, status);
  EXPECT_EQ(status, 0);
  const auto lines = cap.lines();
  // [[0.5, 0.1], [0.1, 0.5]]^-1 = [[0.5, -0.1], [-0.1, 0.5]] / 0.24, the rest 2 on the diagonal.
  EXPECT_EQ(lines[11], "    0.000000        0.208333E+01" + kBlank20 + "       -0.416667E+00" + kBlank20 +
                           "        0.000000E+00");
  EXPECT_EQ(lines[12].substr(0, 32), std::string(12, ' ') + "        0.000000E+00");
  EXPECT_EQ(findLine(lines, "        0.200000E+01"), 19u); // (3, 3): element 27, line 9 of the row
}

TEST_F(SubnetTables, StopDuringAnInversionEndsTheTable) {
  ports(4, 1);
  const SubnetMatrices m = testing::fixtureSubnet();
  // The stop takes effect in the DC inversion already, as neither a DC row nor the second table
  // appears.
  common::StopAfter stop(1);
  ReportCapture cap;
  int32_t status = -1;
  PrLinSubY(m, status);
  EXPECT_EQ(status, 1501);
  const auto lines = cap.lines();
  EXPECT_EQ(findLine(lines, "ADMITTANCE"), lines.size());
  EXPECT_EQ(findLine(lines, "    0.000000"), lines.size());
}

TEST_F(SubnetTables, MatricesSmallerThanThePortCountAreRefused) {
  ports(3, 1);
  const std::vector<double> y0(4, 1.0);
  ReportCapture cap;
  int32_t status = 0;
  PrLinSubY({y0, {}, 2}, status);
  EXPECT_NE(status, 0);
  PrLinSubY({std::vector<double>(9, 1.0), std::vector<cplx>(4), 3}, status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(findLine(cap.lines(), "FREQ.(GHZ)"), cap.lines().size());
}

} // namespace
} // namespace qjeng
