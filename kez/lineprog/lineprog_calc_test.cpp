// Tests of the microstrip, stripline, coaxial-cable and twin-lead calculators through the
// command entry: closed forms and published values, round trips between synthesis and
// analysis, the input and range checks, and the sweep and layout rules of the reports.
#include <cmath>
#include <numbers>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "kez/lineprog/calc_test_session.h"
#include "linephys/microstrip.h"

namespace kez {
namespace {

namespace key = common::msgkey;
using calctest::CalcSession;
using ::testing::HasSubstr;

using common::kPi;
constexpr double kC = 2.997925e8;
constexpr double kMu0 = 4e-7 * kPi;

// The numbers of a report row.
std::vector<double> numbers(const std::string &row) {
  std::istringstream in(row);
  std::vector<double> out;
  double v = 0;
  while (in >> v)
    out.push_back(v);
  return out;
}

float resultValue(const CalcSession &s, std::string_view key) {
  auto r = s.result(key);
  return r ? r->value : -1.0f;
}

// --- coaxial cable and twin lead

TEST(TemModels, ClosedForms) {
  const double f = 3e9, er = 2.1, tand = 2e-4, rho = 1.7e-8;
  const double D = 1e-3, Do = 3.5e-3;
  const double Rs = std::sqrt(kPi * f * kMu0 * rho);
  const double alphaD = kPi * f * std::sqrt(er) * tand / kC;
  TemLine cab = CabModel(f, D, Do, er, tand, rho);
  const double z0 = 60.0 * std::log(Do / D) / std::sqrt(er);
  EXPECT_NEAR(cab.Z0, z0, 1e-5 * z0);
  EXPECT_NEAR(cab.dielectric, alphaD, 1e-5 * alphaD);
  // Resistance per length of both conductors over twice the impedance.
  const double cabR = Rs / (2.0 * kPi) * (2.0 / D + 2.0 / Do);
  EXPECT_NEAR(cab.conductor, cabR / (2.0 * z0), 1e-5 * cab.conductor);
  EXPECT_DOUBLE_EQ(cab.total, cab.dielectric + cab.conductor);

  const double S = 10e-3;
  TemLine twin = TwinModel(f, D, S, er, tand, rho);
  const double zt = 120.0 * std::acosh(S / D) / std::sqrt(er);
  EXPECT_NEAR(twin.Z0, zt, 1e-5 * zt);
  const double u = S / D;
  const double twinR = 2.0 * Rs / (kPi * D) * u / std::sqrt(u * u - 1.0);
  EXPECT_NEAR(twin.conductor, twinR / (2.0 * zt), 1e-5 * twin.conductor);
  EXPECT_NEAR(twin.dielectric, alphaD, 1e-5 * alphaD);
}

TEST(CoaxCalculator, AnalysisAndSynthesisAgree) {
  CalcSession s;
  s.run({"CAB", "MM GHZ", "DO=3.5 D=1 ER=2.1", "F=1", "ana"});
  ASSERT_EQ(s.rows().size(), 1u);
  EXPECT_THAT(s.rows()[0], HasSubstr("51.8693"));
  EXPECT_NEAR(resultValue(s, "Z0"), 60.0 * std::log(3.5) / std::sqrt(2.1), 1e-4);
  EXPECT_FLOAT_EQ(resultValue(s, "W"), 1.0f);

  s.clear();
  s.run({"RES", "CAB", "MM GHZ", "DO=3.5 ER=2.1 Z0=51.87", "F=1", "syn"});
  std::string all;
  for (const auto &t : s.texts())
    all += t;
  EXPECT_THAT(all, HasSubstr("D =    1.000 mm"));
  EXPECT_NEAR(resultValue(s, "d"), 1.0f, 1e-3);
  // The design now holds the synthesised D: its analysis gives the target back.
  s.clear();
  s.run({"ana"});
  EXPECT_NEAR(resultValue(s, "Z0"), 51.87, 51.87 * 1e-5);
}

TEST(TwinCalculator, AnalysisOfSynthesisGivesTheTarget) {
  CalcSession s;
  s.run({"TWIN", "MM GHZ", "S=10 ER=2.5 Z0=200", "F=0.1", "syn"});
  const double expectedD = 10.0 / std::cosh(200.0 * std::sqrt(2.5) / 120.0);
  EXPECT_NEAR(resultValue(s, "d"), expectedD, 1e-4 * expectedD);
  s.clear();
  s.run({"ana"});
  EXPECT_NEAR(resultValue(s, "Z0"), 200.0, 200.0 * 1e-5);
}

TEST(CoaxCalculator, RangeChecksStopAtTheFailingDiameter) {
  CalcSession s;
  s.run({"CAB", "MM GHZ", "DO=2.5 ER=2.1", "D 1 3 1", "F=1", "ana"});
  EXPECT_EQ(s.rows().size(), 2u);
  EXPECT_TRUE(s.hasKey(key::kCabDNotBelowDo));

  CalcSession t;
  t.run({"TWIN", "MM GHZ", "S=2 D=2 ER=1", "F=1", "ana"});
  EXPECT_TRUE(t.rows().empty());
  EXPECT_TRUE(t.hasKey(key::kTwinDNotBelowS));
  EXPECT_THAT(t.messages().back(), HasSubstr("wire spacing"));
}

TEST(CoaxCalculator, LossesAndBlankLinesOfTheSweeps) {
  struct Case {
    std::string_view freq;
    std::size_t rows;
    std::size_t blanks;
  };
  for (Case c : {Case{"F=1", 2, 0}, Case{"F=1 3 1", 6, 2}}) {
    CalcSession s;
    s.run({"CAB", "MM GHZ", "DO=3.5 ER=2.1 TAND=0", "D 1 1.5 0.5", c.freq, "ana"});
    ASSERT_EQ(s.rows().size(), c.rows) << c.freq;
    for (const std::string &row : s.rows()) {
      std::vector<double> v = numbers(row);
      ASSERT_EQ(v.size(), 7u);
      EXPECT_EQ(v[4] + v[5] + v[6], 0.0) << row;
    }
    std::size_t blanks = 0;
    for (const std::string &t : s.texts())
      blanks += t.find_first_not_of(' ') == std::string::npos;
    EXPECT_EQ(blanks, c.blanks) << c.freq;
  }
}

// --- stripline

// Centred strip without thickness: (30 pi / sqrt(er)) K(k) / K(k'), k = sech(pi w / 2b).
double exactStripZ0(double wb, double er) {
  const double x = kPi * wb / 2.0;
  const double k = 1.0 / std::cosh(x);
  const double kp = std::tanh(x);
  return 30.0 * kPi / std::sqrt(er) * std::comp_ellint_1(k) / std::comp_ellint_1(kp);
}

TEST(StriplineCalculator, ThinCentredStripMatchesTheEllipticForm) {
  for (double er : {1.0, 2.2, 10.0}) {
    CalcSession s;
    s.run({"SL", "MM GHZ", ("B=2 W=1 ER=" + std::to_string(er)).c_str(), "F=1", "ana"});
    const double z0 = resultValue(s, "Z0");
    EXPECT_NEAR(z0 * std::sqrt(er), exactStripZ0(0.5, 1.0), 0.005 * exactStripZ0(0.5, 1.0)) << er;
    EXPECT_FLOAT_EQ(designCommon().record.params[1], static_cast<float>(er));
  }
  EXPECT_NEAR(exactStripZ0(0.5, 1.0), 100.50, 0.01);
}

TEST(StriplineCalculator, EdgeCoupledModesBracketTheSingleLine) {
  CalcSession single;
  single.run({"SL", "MM GHZ", "B=2 W=1 ER=2.2", "F=1", "ana"});
  const double z0 = resultValue(single, "Z0");
  CalcSession s;
  s.run({"SL CPL", "MM GHZ", "B=2 W=1 ER=2.2", "S 0.1 4.1 2", "F=1", "ana"});
  ASSERT_EQ(s.rows().size(), 3u);
  double lastSplit = 1e9;
  for (const std::string &row : s.rows()) {
    std::vector<double> v = numbers(row);
    ASSERT_GE(v.size(), 5u);
    EXPECT_GT(v[3], z0);
    EXPECT_LT(v[4], z0);
    EXPECT_LT(v[3] - v[4], lastSplit);
    lastSplit = v[3] - v[4];
  }
  EXPECT_LT(lastSplit, 0.5);
}

TEST(StriplineCalculator, CoupledSynthesisRoundTrip) {
  for (std::string_view config : {"SL CPL", "BCL"}) {
    CalcSession s;
    s.run({config, "MM GHZ", "B=2 ER=2.2 ZE=70 ZO=35", "F=2", "syn"});
    ASSERT_GT(resultValue(s, "W"), 0.0f) << config;
    s.clear();
    s.run({"ana"});
    EXPECT_NEAR(resultValue(s, "ZE"), 70.0, 0.07) << config;
    EXPECT_NEAR(resultValue(s, "ZO"), 35.0, 0.035) << config;
  }
}

TEST(StriplineCalculator, OffsetStripAtMidHeightIsTheCentredStrip) {
  CalcSession sl;
  sl.run({"SL", "MM GHZ", "B=2 W=1.2 ER=2.2 TAND=0.001", "MET1 CU 17UM", "F=1 3 1", "ana"});
  CalcSession osl;
  osl.run({"OSL", "MM GHZ", "B=2 BL=1 W=1.2 ER=2.2 TAND=0.001", "MET1 CU 17UM", "F=1 3 1", "ana"});
  EXPECT_EQ(sl.rows(), osl.rows());
  ASSERT_EQ(sl.rows().size(), 3u);

  CalcSession bad;
  bad.run({"OSL", "MM GHZ", "B=2 BL=1.98 W=1.2 ER=2.2", "MET1 CU 20UM", "F=1", "ana"});
  EXPECT_TRUE(bad.rows().empty());
  EXPECT_THAT(bad.texts(), ::testing::Contains("  BL must be less than [B-T]"));
}

TEST(StriplineCalculator, SynthesisesTheWidthOfTheAnalysis) {
  for (std::string_view medium : {"SL", "OSL"}) {
    CalcSession s;
    s.run({medium, "MM GHZ", "B=2 BL=0.6 ER=2.2 Z0=50", "F=2", "syn"});
    ASSERT_GT(resultValue(s, "W"), 0.0f) << medium;
    s.clear();
    s.run({"ana"});
    EXPECT_NEAR(resultValue(s, "Z0"), 50.0, 0.05) << medium;
  }
}

TEST(StriplineCalculator, FailedCoupledSynthesisKeepsNoDimensions) {
  // A strip thicker than half the plane spacing: the broadside synthesis cannot place it.
  CalcSession s;
  s.run({"BCL", "MM GHZ", "B=2 ER=2.2 ZE=70 ZO=35", "MET1 CU 1.2MM", "F=2", "syn"});
  EXPECT_FALSE(s.result("W"));
  EXPECT_FALSE(s.result("S"));
  EXPECT_THAT(s.messages(), ::testing::Contains(HasSubstr("Broadside")));
}

TEST(StriplineCalculator, OffsetWidthSearchReachesTheLowImpedanceOfWideStrips) {
  // A low impedance just off the middle asks for a strip almost six spacings wide, which the
  // broadside model maps at three and extends by its parallel plates.
  CalcSession s;
  s.run({"OSL", "MM GHZ", "B=1 BL=0.45 ER=2.2 Z0=10", "F=1", "syn"});
  ASSERT_TRUE(s.result("W"));
  EXPECT_GT(designCommon().values[1], 0.005f);
  EXPECT_NEAR(resultValue(s, "Z0"), 10.0, 0.01);
}

TEST(StriplineCalculator, WideWidthTakesTheWiderField) {
  struct Case {
    std::string_view width;
    std::string_view field;
  };
  for (Case c : {Case{"W=999", " 999.000 "}, Case{"W=1000", " 1000.000 "}}) {
    CalcSession s;
    s.run({"SL", "MM GHZ", "B=3000 ER=1", c.width, "F=1", "ana"});
    ASSERT_EQ(s.rows().size(), 1u);
    EXPECT_EQ(s.rows()[0].substr(8, c.field.size()), c.field) << s.rows()[0];
  }
}

TEST(StriplineCalculator, OffsetCoupledSweepsEnd) {
  // A WC list with step 0 above its start, and one whose step leads away from the stop.
  for (std::string_view wc : {"WC 0.4 0.5 0", "WC 0.45 0.5 -0.05"}) {
    CalcSession s;
    s.run({"OCL", "MM GHZ", "B=2 W=1.35 S=0.5 ER=2.2", wc, "F=2", "ana"});
    EXPECT_EQ(s.rows().size(), 1u) << wc;
  }
}

TEST(StriplineCalculator, DielectricLossConstants) {
  // Loss per inch of a TEM line: pi f sqrt(er) tand / c nepers per metre, 0.0254 m per inch.
  const double er = 2.2, tand = 0.5, fG = 10.0;
  const double npPerInch = kPi * fG * 1e9 * std::sqrt(er) * tand / kC * 0.0254;
  CalcSession s;
  s.run({"SL", "IN GHZ", "B=0.08 W=0.05 ER=2.2 TAND=0.5", "F=10", "ana"});
  ASSERT_EQ(s.rows().size(), 1u);
  EXPECT_NEAR(numbers(s.rows()[0])[4], npPerInch * 8.6859, 1e-5 * npPerInch * 8.6859);
  CalcSession c;
  c.run({"BCL", "IN GHZ", "B=0.08 W=0.05 S=0.01 ER=2.2 TAND=0.5", "F=10", "ana"});
  ASSERT_EQ(c.rows().size(), 1u);
  EXPECT_NEAR(numbers(c.rows()[0])[5], npPerInch * 8.686, 1e-5 * npPerInch * 8.686);
}

// --- microstrip

TEST(MicrostripCalculator, StaticValuesOfHammerstadAndJensen) {
  CalcSession s;
  s.run({"MS", "MM GHZ", "H=1 W=1 ER=10", "F=0.0005", "ana"});
  EXPECT_NEAR(resultValue(s, "Z0"), 48.86, 48.86 * 0.002);
  EXPECT_NEAR(sessionCommon().eeff, 6.705, 6.705 * 0.002);
  EXPECT_THAT(s.texts(), ::testing::Not(::testing::Contains(HasSubstr("Cover Height"))));
}

TEST(MicrostripCalculator, PermittivityAndImpedanceTrends) {
  CalcSession s;
  s.run({"MS", "MM GHZ", "H=0.635 ER=9.8", "W 0.2 2.2 1", "F=1 31 10", "ana"});
  const auto rows = s.rows();
  ASSERT_EQ(rows.size(), 12u);
  for (std::size_t w = 0; w < 3; ++w) {
    double lastK = 0;
    for (std::size_t f = 0; f < 4; ++f) {
      std::vector<double> v = numbers(rows[w * 4 + f]);
      EXPECT_GE(v[4], 1.0);
      EXPECT_LE(v[4], 9.8);
      EXPECT_GE(v[4], lastK);
      lastK = v[4];
      if (w > 0) {
        EXPECT_LT(v[3], numbers(rows[(w - 1) * 4 + f])[3]);
      }
    }
  }
  CalcSession air;
  air.run({"MS", "MM GHZ", "H=0.635 W=0.6 ER=1", "F=10", "ana"});
  EXPECT_FLOAT_EQ(sessionCommon().eeff, 1.0f);
}

// Wide strips, where the low-cover models hold.
TEST(MicrostripCalculator, LowCoverUsesTheCoveredModels) {
  const double u = 4.0, hc = 0.8, er = 4.0;
  double z = 0, ee = 0;
  ASSERT_EQ(linephys::ZEfSech(u, hc, er, z, ee), 0);
  CalcSession s;
  s.run({"MS", "MM GHZ", "H=1 HU=0.8 W=4 ER=4", "F=0", "ana"});
  EXPECT_NEAR(resultValue(s, "Z0"), z, 1e-3 * z);
  EXPECT_NEAR(sessionCommon().eeff, ee, 1e-4 * ee);

  const double up = 6.5;
  double ze = 0, zo = 0, ke = 0, ko = 0;
  ASSERT_EQ(linephys::CplConf(up, 0.5, hc, er, ze, zo, ke, ko), 0);
  CalcSession c;
  c.run({"MS CPL", "MM GHZ", "H=1 HU=0.8 W=6.5 S=0.5 ER=4", "F=0", "ana"});
  EXPECT_NEAR(resultValue(c, "ZE"), ze, 1e-3 * ze);
  EXPECT_NEAR(resultValue(c, "ZO"), zo, 1e-3 * zo);
}

TEST(MicrostripCalculator, WidthListWithOneFrequencyHasNoEmptyLines) {
  CalcSession s;
  s.run({"MS", "MM GHZ", "H=0.635 ER=9.8", "W 0.2 0.6 0.2", "F=5", "ana"});
  EXPECT_EQ(s.rows().size(), 3u);
  for (const std::string &t : s.texts())
    EXPECT_NE(t.find_first_not_of(' '), std::string::npos);
}

TEST(MicrostripCalculator, MagneticSubstrateLimits) {
  CalcSession equal;
  equal.run({"MS", "MM GHZ", "H=0.635 W=0.5 ER=15 MSAT=1000 MREM=1000", "F=8", "ana"});
  EXPECT_TRUE(equal.hasKey(key::kMsMagnetization));
  EXPECT_TRUE(equal.rows().empty());

  CalcSession low;
  low.run({"MS", "MM GHZ", "H=0.635 W=0.5 ER=15 MSAT=1000", "F=2 10 2", "ana"});
  EXPECT_TRUE(low.hasKey(key::kMsBelowGyro));
  EXPECT_TRUE(low.rows().empty());
  EXPECT_THAT(low.messages().back(), HasSubstr("2800"));

  CalcSession syn;
  syn.run({"MS", "MM GHZ", "H=0.635 ER=15 MSAT=1000 Z0=50", "F=2", "syn"});
  EXPECT_TRUE(syn.hasKey(key::kMsBelowGyro));
  EXPECT_FALSE(syn.result("W"));
}

TEST(MicrostripCalculator, AsymmetricPairRatioLimits) {
  struct Case {
    std::string_view spacing;
    bool accepted;
  };
  for (Case c : {Case{"S=0.1", true}, Case{"S=10", true}, Case{"S=0.099", false}, Case{"S=10.01", false}}) {
    CalcSession s;
    s.run({"MS ACPL", "MM GHZ", "H=1 W1=1 W2=0.5 ER=9.8", c.spacing, "F=2", "ana"});
    EXPECT_EQ(s.hasKey(key::kAcplGap), !c.accepted) << c.spacing;
    EXPECT_EQ(s.rows().size(), c.accepted ? 1u : 0u) << c.spacing;
  }
}

TEST(MicrostripCalculator, WideWidthIsCapped) {
  CalcSession s;
  s.run({"MS", "MM GHZ", "H=500 W=10000 ER=2", "F=0", "ana"});
  EXPECT_TRUE(s.hasKey(key::kMsWidthShown));
  ASSERT_EQ(s.rows().size(), 1u);
  EXPECT_THAT(s.rows()[0], HasSubstr("9999.900"));
}

TEST(MicrostripCalculator, SynthesisImpedanceLimit) {
  const double er = 9.8;
  const float limit = static_cast<float>(1000.0 / std::sqrt((er + 1.0) / 2.0));
  for (float z0 : {limit, std::nextafter(limit, 2000.0f)}) {
    CalcSession s;
    char buf[64];
    std::snprintf(buf, sizeof buf, "Z0=%.9g", z0);
    s.run({"MS", "MM GHZ", "H=0.635 ER=9.8", buf, "F=0", "syn"});
    EXPECT_EQ(s.hasKey(key::kMsSynZ0TooHigh), z0 != limit) << buf;
  }
}

TEST(MicrostripCalculator, SingleSynthesisRoundTrip) {
  for (std::string_view freq : {"F=0", "F=10"}) {
    CalcSession s;
    s.run({"MS", "MIL GHZ", "H=25 ER=9.8 Z0=50", freq, "syn"});
    ASSERT_GT(resultValue(s, "W"), 0.0f) << freq;
    s.clear();
    s.run({"ana"});
    EXPECT_NEAR(resultValue(s, "Z0"), 50.0, 0.0105) << freq;
  }
}

TEST(MicrostripCalculator, CoupledSynthesisRoundTrip) {
  CalcSession s;
  s.run({"MS CPL", "MM GHZ", "H=0.635 ER=9.8 ZE=70 ZO=35", "F=5", "syn"});
  ASSERT_GT(resultValue(s, "S"), 0.0f);
  s.clear();
  s.run({"ana"});
  EXPECT_NEAR(resultValue(s, "ZE"), 70.0, 0.07);
  EXPECT_NEAR(resultValue(s, "ZO"), 35.0, 0.035);
}

TEST(MicrostripCalculator, CoupledSynthesisRules) {
  // Strong coupling keeps the spacing at or below half the height (inside the model's range,
  // which ends at S/H = 0.1).
  CalcSession tight;
  tight.run({"MS CPL", "MM GHZ", "H=1 ER=9.8 ZE=85 ZO=32", "F=1", "syn"});
  ASSERT_TRUE(tight.result("S"));
  EXPECT_LE(resultValue(tight, "S"), 0.5f + 1e-6f);

  // Static impedances ("zc"): the frequency does not change the result.
  std::vector<float> widths;
  for (std::string_view f : {"F=1", "F=20"}) {
    CalcSession s;
    s.run({"MS CPL", "MM GHZ", "H=0.635 ER=9.8 ZE=70 ZO=35 ZC", f, "syn"});
    widths.push_back(resultValue(s, "W"));
    widths.push_back(resultValue(s, "S"));
  }
  EXPECT_EQ(widths[0], widths[2]);
  EXPECT_EQ(widths[1], widths[3]);
}

TEST(LineCalculators, FormDecksGiveResultLines) {
  // Decks as the structure forms build them: empty optional fields are sent as 0.
  const std::vector<std::vector<std::string_view>> decks{
      {"RES", "NOBATCH", "ms", "mm", "GHz", "W=1", "H=0.635", "ER=9.8", "Msat=0", "Tanm=0", "TAND=0",
       "Mrem=0", "RGH=0", "F=10", "E=0", "P=0", "ana"},
      {"RES", "NOBATCH", "sl", "mm", "GHz", "W=1", "B=2", "ER=2.2", "TAND=0", "RGH=0", "F=10", "E=0", "P=0",
       "ana"},
      {"RES", "NOBATCH", "cab", "mm", "GHz", "D=1", "Do=3.5", "ER=2.1", "TAND=0", "F=10", "E=0", "P=0",
       "ana"},
  };
  const std::vector<double> z0{39.09, 100.50 / std::sqrt(2.2), 51.8693};
  for (std::size_t i = 0; i < decks.size(); ++i) {
    CalcSession s;
    for (std::string_view line : decks[i])
      s.feed(line);
    EXPECT_FLOAT_EQ(resultValue(s, "W"), 1.0f) << decks[i][2];
    EXPECT_NEAR(resultValue(s, "Z0"), z0[i], 0.01) << decks[i][2];
  }
}

TEST(LineCalculators, MissingOrNonPositiveInputsStopWithoutRows) {
  struct Case {
    std::vector<std::string_view> deck;
    int32_t key;
  };
  const std::vector<Case> cases{
      {{"MS", "H=1 W=1", "F=1", "ana"}, key::kLineNeedEr},
      {{"MS", "W=1 ER=2", "F=1", "ana"}, key::kLineNeedInput},
      {{"SL", "B=2 ER=2", "F=1", "ana"}, key::kLineNeedInput},
      {{"CAB", "D=1 ER=2", "F=1", "ana"}, key::kLineNeedInput},
      {{"TWIN", "S=3 ER=2", "F=1", "syn"}, key::kLineNeedInput},
      // A dimension not above 0 is refused on its keyword line (a cover height of 0 is none).
      {{"MS CPL", "H=1 W=1 S=-0.1 ER=9.8", "F=1", "ana"}, key::kLineValueNotAbove},
      {{"MS", "H=1 HU=-1 W=1 ER=9.8", "F=1", "ana"}, key::kLineValueBelow},
      {{"BCL", "B=2 W=1 S=0 ER=2.2", "F=1", "ana"}, key::kLineValueNotAbove},
      {{"OSL", "B=2 BL=-0.5 W=1 ER=2.2", "F=1", "ana"}, key::kLineValueNotAbove},
  };
  for (const Case &c : cases) {
    CalcSession s;
    for (std::string_view line : c.deck)
      s.feed(line);
    EXPECT_TRUE(s.hasKey(c.key)) << c.deck.front();
    EXPECT_TRUE(s.rows().empty()) << c.deck.front();
  }
}

} // namespace
} // namespace kez
