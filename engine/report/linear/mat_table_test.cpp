// Matrix tables: the conversions each stored form asks for (through the doubles of the linear
// analysis), the one-port reflection row, the two-port and N-port rows, the group delay of
// frequency pairs, and the range checks of the stored data.
#include <gtest/gtest.h>

#include <cmath>

#include "common/msg/message_capture.h"
#include "common/numeric/constants.h"
#include "engine/report/linear/lin_common.h"
#include "engine/report/linear/testing/linout_kit.h"
#include "engine/report/linear/testing/seam_doubles.h"

namespace qjeng {
namespace {

using C = std::complex<float>;
using Names = std::vector<std::string>;

// SetUp leaves one 1 GHz point current and an empty call log. It runs once per test, so tests that
// go through several cases in a loop set up again for themselves whatever a case could carry over
// to the next.
class MatTable : public ::testing::Test {
protected:
  void SetUp() override {
    kit::reset();
    doubles::log().clear();
    kit::freqs({1e9f});
    kit::point(1, 1e9f);
  }
  kit::Screen screen;
  common::MessageCapture messages;
};

TEST_F(MatTable, StoredFormSelectsTheConversion) {
  struct Case {
    int32_t code;
    int32_t form;
    Names calls;
  };
  // Forms 1 and -1 take the same ABCDT conversion for a given table. Form 2 needs YTOZ for a Z
  // table and nothing for a Y table, since it already holds what that table prints. S from form 2,
  // and the forms from 50 up tried here, go through MatConv. The names are compared as a whole
  // list, so an extra conversion fails as well as a missing one.
  const Case cases[] = {
      {kOutS, 1, {"ABCDTS"}},   {kOutS, -1, {"ABCDTS"}},
      {kOutY, 1, {"ABCDTY"}},   {kOutY, -1, {"ABCDTY"}},
      {kOutZ, 1, {"ABCDTZ"}},   {kOutZ, -1, {"ABCDTZ"}},
      {kOutZ, 2, {"YTOZ"}},     {kOutY, 2, {}},
      {kOutS, 2, {"MatConv"}},  {kOutS, 50, {"MatConv"}},
      {kOutY, 51, {"MatConv"}}, {kOutZ, 100, {"MatConv"}},
      {kOutSK, 2, {"MatConv"}}, {kOutSdB, 77, {"MatConv"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << " form " << c.form);
    // The status and the log would otherwise still hold the previous case, and the name list would
    // grow from case to case.
    kit::reset();
    doubles::log().clear();
    kit::request(c.code, 2, {50, 50}, c.form);
    kit::work(2, {0, 1, 1, 0});
    PrMatTab();
    EXPECT_EQ(kit::status(), 0);
    EXPECT_EQ(doubles::log().names(), c.calls);
  }
  // MatConv is asked for the table's kind from the stored form.
  kit::reset();
  doubles::log().clear();
  kit::request(kOutS, 2, {50, 50}, 57);
  PrMatTab();
  // An ASSERT, because the next lines index the first call and must not run on an empty log.
  ASSERT_EQ(doubles::log().calls.size(), 1u);
  EXPECT_EQ(doubles::log().calls[0].from, 57);
  // The stored form 57 is handed on unchanged as the source; 3 is the kind MatConv gets for an S
  // table.
  EXPECT_EQ(doubles::log().calls[0].to, 3);
}

TEST_F(MatTable, TwoPortSFromAnUnknownFormIsRefused) {
  // These values surround the accepted ones: 0 and -2 beside 1 and -1, 3 and 4 above 2, and 49
  // just below 50.
  for (int32_t form : {0, 3, 4, 49, -2}) {
    kit::reset();
    kit::request(kOutS, 2, {50, 50}, form);
    PrMatTab();
    EXPECT_EQ(kit::status(), 710) << form;
    EXPECT_EQ(kit::detail(), 1) << form;
    // The log is not cleared inside the loop, so each pass also confirms that no earlier form
    // started a conversion.
    EXPECT_TRUE(doubles::log().calls.empty());
  }
}

TEST_F(MatTable, OnePortReflectionRows) {
  struct Case {
    const char *what;
    int32_t form;
    C value;
    std::vector<std::string> parts;
  };
  // Worked for 50 ohms: 25 ohms gives (25 - 50) / (25 + 50) = -1/3, so 0.333 at 180 degrees, SWR
  // (1 + 1/3) / (1 - 1/3) = 2 and 20 log10(1/3) = -9.54 dB, then the impedance 25 and the
  // admittance 1/25 S = 40 mS. A magnitude of 1 would make the SWR infinite, and 99999.99 is
  // printed in its place. Reflection 0.5 gives SWR 3 and 50 * 1.5 / 0.5 = 150 ohms.
  const Case cases[] = {
      {"25 ohms", 3, {25, 0}, {"0.333", "180.0", "2.00:1", "-9.54", "25.0", "0.0", "40.0", "0.0"}},
      {"open", 2, {0, 0}, {"99999.99:1"}},
      {"j50 ohms", 3, {0, 50}, {"1.000", "99999.99:1", "0.00"}},
      {"short (form 50)", 50, {0, 0}, {"1.000", "180.0", "99999.99:1"}},
      {"50-ohm reflection 0.5 (form 100)", 100, {0.5f, 0}, {"0.500", "0.0", "3.00:1", "-6.02", "150.0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    screen.lines.clear();
    kit::request(kOutS, 1, {50}, c.form);
    kit::work(1, {c.value});
    PrMatTab();
    ASSERT_EQ(kit::status(), 0);
    ASSERT_FALSE(screen.lines.empty());
    const std::string row = screen.lines.back();
    // The search resumes behind each part found, so the parts must stand in the row in the listed
    // order, and a repeated "0.0" cannot match the same text twice.
    size_t at = 0;
    for (const std::string &p : c.parts) {
      at = row.find(p, at);
      ASSERT_NE(at, std::string::npos) << "'" << p << "' in '" << row << "'";
      at += p.size();
    }
  }
}

TEST_F(MatTable, AdmittanceOfAnImpedance) {
  kit::request(kOutY, 1, {50}, 3);
  // 1 / (25 + j10) = (25 - j10) / 725 = 0.034483 - j0.013793 S, printed in millisiemens.
  kit::work(1, {C(25, 10)});
  PrMatTab();
  ASSERT_EQ(kit::status(), 0);
  EXPECT_NE(screen.lines.back().find("34.483"), std::string::npos) << screen.all();
  EXPECT_NE(screen.lines.back().find("-13.793"), std::string::npos) << screen.all();
}

TEST_F(MatTable, DecibelAndStabilityRows) {
  kit::request(kOutSdB, 2, {50, 50}, 2);
  // The matrix is held row by row, so the 0.5 at index 2 is S21. It is printed directly after S11,
  // as 20 log10(0.5) = -6.021 dB. The zero at index 1 has no logarithm and shows the floor value.
  doubles::log().result = std::vector<C>{C(1, 0), C(0, 0), C(0.5f, 0), C(0, 0)};
  PrMatTab();
  const std::string dbRow = screen.lines.back();
  // The dB columns are one wider than the magnitudes': -760 (the floor) keeps a blank before it.
  EXPECT_EQ(dbRow.substr(0, 52), "   1.00000    0.000    0.0   -6.021    0.0 -760.000 ") << dbRow;

  screen.lines.clear();
  kit::request(kOutSK, 2, {50, 50}, 2);
  // The angles of this table are whole degrees: 12.5 must print as 13 and -12.5 as -13, the half
  // going away from zero for either sign.
  doubles::log().result = std::vector<C>{std::polar(0.5f, 12.5f * common::kRadPerDegSingle), C(0),
                                         std::polar(0.5f, -12.5f * common::kRadPerDegSingle), C(0)};
  PrMatTab();
  const std::string skRow = screen.lines.back();
  EXPECT_NE(skRow.find("0.500   13"), std::string::npos) << skRow;
  EXPECT_NE(skRow.find("0.500  -13"), std::string::npos) << skRow;
}

// S21 = exp(-j 2 pi f tau) at the two frequencies of a pair.
C delayed(double f, double tau) { return C(std::polar(1.0, -2.0 * common::kPi * f * tau)); }

TEST_F(MatTable, GroupDelayOfAPureDelay) {
  // Floats near 1e9 are 64 apart, and 102400 is 1600 * 64, so both frequencies survive the cast to
  // float exactly. The phase moves by only 2 pi * 102400 * 1.234e-9, about 0.0008 rad, between
  // them, which makes the result sensitive to lost digits.
  const double tau = 1.234e-9, f1 = 1e9, f2 = 1e9 + 102.4e3;
  for (int32_t mode : {1, -1}) {
    SCOPED_TRACE(mode);
    kit::reset();
    screen.lines.clear();
    kit::freqs({static_cast<float>(f1), static_cast<float>(f2)});
    kit::gdRecord(mode, {5});
    kit::request(kOutS, 2, {50, 50}, 2);
    // The toggle starts opposite to the mode and flips after each point, so it equals the mode at
    // the second point of the pair. Both points together give a single row.
    int32_t toggle = mode == 1 ? -1 : 1;
    for (double f : {f1, f2}) {
      kit::point(f == f1 ? 1 : 2, static_cast<float>(f), toggle);
      doubles::log().result = std::vector<C>{C(0), C(0), delayed(f, tau), C(0)};
      outReq().form = 2; // as LoadSFreq leaves it at each point
      PrMatTab();
      ASSERT_EQ(kit::status(), 0);
      toggle = -toggle;
    }
    // At upFill stands the number of codes, followed by a pair of words for each code: the code,
    // then its delay. So the first delay is two words up.
    const float delay = circuit().at(circuit().upFill + 2);
    EXPECT_NEAR(delay / tau, 1.0, 1e-3);
    ASSERT_EQ(screen.lines.size(), 1u);
    // Mode 1 labels the row with the second frequency, 1.0001024 GHz shown as 1.00010, and mode -1
    // with the first.
    EXPECT_EQ(screen.lines[0].substr(0, 10), mode == 1 ? "   1.00010" : "   1.00000") << screen.lines[0];
    EXPECT_NE(screen.lines[0].find("1.234"), std::string::npos) << screen.lines[0];
  }
}

TEST_F(MatTable, GroupDelayOfAFourPortElement) {
  kit::freqs({1e9f, 1.001e9f});
  // Codes count along rows of four whatever the size of the matrix: 4 is element (1, 4), and the 5
  // used for the two-port is (2, 1).
  kit::gdRecord(1, {4});
  kit::request(kOutS, 4, {50, 50, 50, 50}, 2);
  std::vector<C> m(16, C(0));
  m[3] = C(0.5f); // element (1, 4)
  kit::point(1, 1e9f, -1);
  doubles::log().result = m;
  PrMatTab();
  kit::point(2, 1.001e9f, 1);
  outReq().form = 2;
  PrMatTab();
  ASSERT_EQ(kit::status(), 0) << messages.texts();
  EXPECT_TRUE(screen.has("  GD14")) << screen.all();
}

TEST_F(MatTable, GroupDelayFaults) {
  {
    SCOPED_TRACE("m = 17");
    // Seventeen codes, one more than a record may have.
    kit::gdRecord(1, {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
    kit::request(kOutS, 2, {50, 50}, 2);
    kit::point(1, 1e9f, -1);
    PrMatTab();
    EXPECT_EQ(kit::status(), 711);
    EXPECT_EQ(kit::detail(), 1);
  }
  {
    SCOPED_TRACE("equal frequencies end the table without a message");
    kit::reset();
    messages.clear();
    // With no frequency step there is nothing to divide the phase change by. The status still
    // becomes 711, but the user gets no message.
    kit::freqs({1e9f, 1e9f});
    kit::gdRecord(1, {5});
    kit::request(kOutS, 2, {50, 50}, 2);
    doubles::log().result = std::vector<C>{C(0), C(0), C(0.5f), C(0)};
    kit::point(1, 1e9f, -1);
    PrMatTab();
    kit::point(2, 1e9f, 1);
    outReq().form = 2;
    PrMatTab();
    EXPECT_EQ(kit::status(), 711);
    EXPECT_TRUE(messages.records().empty()) << messages.texts();
  }
  {
    SCOPED_TRACE("a code whose column lies outside the two-port");
    kit::reset();
    kit::freqs({1e9f, 1.1e9f});
    // Code 3 is row 1, column 3, which a two-port does not have. The fault is looked at after the
    // second point, where the pair is complete.
    kit::gdRecord(1, {3});
    kit::request(kOutS, 2, {50, 50}, 2);
    kit::point(1, 1e9f, -1);
    PrMatTab();
    kit::point(2, 1.1e9f, 1);
    outReq().form = 2;
    PrMatTab();
    EXPECT_EQ(kit::status(), 711);
    EXPECT_EQ(kit::detail(), 5);
  }
}

TEST_F(MatTable, StoredDataOutsideItsRangeIsRefused) {
  {
    SCOPED_TRACE("LoadSFreq with five ports");
    kit::request(kOutS, 5, {});
    // The work matrix is filled with 7 beforehand, so that the check of m[0] below shows whether
    // the refused load wrote into it.
    kit::work(2, {C(7), C(7), C(7), C(7)});
    LoadSFreq();
    EXPECT_EQ(kit::status(), 710);
    EXPECT_EQ(kit::detail(), 1);
    EXPECT_EQ(twoPortWork().m[0], C(7));
  }
  {
    SCOPED_TRACE("LoadSFreq past the last word");
    kit::reset();
    kit::request(kOutS, 4, {});
    // About ten words remain from here to the end, too few for the sixteen complex elements of a
    // four-port.
    outReq().resultLoc = kCompiledCircuitWords - 10;
    LoadSFreq();
    EXPECT_EQ(kit::status(), 710);
    EXPECT_EQ(kit::detail(), 1);
  }
  {
    SCOPED_TRACE("a termination record past the last word");
    kit::reset();
    kit::request(kOutS, 2, {50, 50}, 2);
    kit::point(1, 1e9f);
    // A positive port list entry is the place of a termination record in the compiled circuit, so
    // this one points beyond its end.
    outReq().portList[1] = kCompiledCircuitWords;
    PrMatTab();
    EXPECT_EQ(kit::status(), 710);
    EXPECT_EQ(kit::detail(), 4);
  }
}

} // namespace
} // namespace qjeng
