// The calculators of the enclosed and planar media against independent truths: the fin-line
// closed forms against a table computed separately from the published formulas (both sides of
// every branch), coplanar lines against the conformal-map limits, suspended stripline against
// the exact stripline in air, synthesis followed by analysis, and the refusals and limits of
// bad input.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "common/msgkeys.h"
#include "kez/lineprog/calc_test_session.h"
#include "kez/lineprog/enclosed_calc.h"

namespace kez {
namespace {

namespace key = common::msgkey;
using calctest::CalcSession;

struct FinRef {
  const char *medium;
  double f, W, H, A, B1, ER;
  double Keff, lambdaRatio, Z0, loss;
};
// Written by testdata/fin_reference.py.
const FinRef kFinRefs[] = {
#include "kez/lineprog/testdata/fin_reference.txt"
};

FinModel finModel(std::string_view medium) {
  return medium == "isf" ? FinIsf : medium == "unf" ? FinUnf : FinBif;
}

void expectRelative(double got, double want, double tol, const std::string &what) {
  EXPECT_NEAR(got, want, tol * std::abs(want)) << what;
}

TEST(FinLines, ModelsMatchTheReferenceTableOnBothSidesOfEveryBranch) {
  CalcSession session;
  for (const FinRef &r : kFinRefs) {
    const std::string what =
        std::string(r.medium) + " W " + std::to_string(r.W) + " ER " + std::to_string(r.ER);
    const FinLine line =
        finModel(r.medium)(static_cast<float>(r.f), static_cast<float>(r.W), static_cast<float>(r.H),
                           static_cast<float>(r.A), static_cast<float>(r.B1), static_cast<float>(r.ER));
    ASSERT_FALSE(line.error) << what;
    expectRelative(line.Keff, r.Keff, 1e-4, what + " Keff");
    expectRelative(line.lambdaRatio, r.lambdaRatio, 1e-4, what + " L/Lo");
    expectRelative(line.Z0, r.Z0, 1e-4, what + " Z0");
    EXPECT_FLOAT_EQ(line.lambdaRatio, 1.0f / std::sqrt(line.Keff)) << what;
    const float loss = FinCondLoss(static_cast<float>(r.W), static_cast<float>(r.B1), 0.0017f, line.Keff,
                                   0.05f, std::string_view(r.medium) == "bif");
    expectRelative(loss, r.loss, 1e-4, what + " loss");
  }
}

TEST(FinLines, RangeChecksAndNonPositivePermittivity) {
  CalcSession session;
  const float f = 35e9f, W = 0.1f, H = 0.0254f, A = 0.7112f, B1 = 0.3556f;
  EXPECT_TRUE(FinUnf(f, W, H, A, B1, 3.8f).error);
  EXPECT_TRUE(session.hasKey(key::kFinEr));
  EXPECT_FALSE(FinBif(f, W, H, A, B1, 3.8f).error);
  session.clear();
  EXPECT_TRUE(FinBif(f, W, H, A, B1, 3.81f).error);
  EXPECT_TRUE(session.hasKey(key::kFinErBilateral));
  session.clear();
  EXPECT_TRUE(FinIsf(f, W, H, B1, A, 2.22f).error); // B1 above A
  EXPECT_TRUE(session.hasKey(key::kFinB1OverA));
  session.clear();
  // Far below the guide's cut-off the unilateral permittivity falls below 0.
  const FinLine low = FinUnf(12e9f, W, H, A, B1, 2.22f);
  EXPECT_TRUE(low.error);
  EXPECT_TRUE(session.hasKey(key::kFinKeffNotPositive));
  EXPECT_EQ(FinDielLoss(35e9f, 1.0f, 1.2f, 1.2f, 0.001f), 0.0f);
}

const char *const kFinDeck[] = {"NOBATCH", "UNF", "MM GHZ", "B1=3.556 H=0.254 HL=3.429 HU=3.429 ER=2.22",
                                "MET1 CU 17UM"};

TEST(FinLines, SynthesisThenAnalysisGivesTheTarget) {
  for (const char *medium : {"ISF", "UNF", "BIF"}) {
    CalcSession session;
    for (const char *l : kFinDeck)
      session.feed(std::string_view(l) == "UNF" ? std::string_view(medium) : std::string_view(l));
    session.run({"Z0=250", "F=33", "syn"});
    ASSERT_TRUE(session.result("W").has_value()) << medium << session.transcript();
    session.clear();
    session.run({"ana"});
    const auto z = session.result("Z0");
    ASSERT_TRUE(z.has_value()) << medium << session.transcript();
    EXPECT_NEAR(z->value, 250.0f, 1e-4f * 250.0f) << medium;
  }
}

TEST(FinLines, ModelErrorEndsTheAnalysisBeforeTheRow) {
  CalcSession session;
  session.run(
      {"NOBATCH", "BIF", "MM GHZ", "B1=3.556 H=0.254 HL=3.429 HU=3.429 ER=3.81", "W=1", "F=33", "ana"});
  EXPECT_TRUE(session.hasKey(key::kFinErBilateral));
  EXPECT_TRUE(session.hasKey(key::kFinModelRange));
  EXPECT_TRUE(session.rows().empty());
}

// Coplanar waveguide: air line with far walls and a thick substrate.
TEST(CoplanarCalculator, AirLineAndThickSubstrateLimits) {
  CalcSession session;
  session.run({"NOBATCH", "CPW", "MM GHZ", "ER=1 W=1 G=0.5 H=200 HU=200 HL=200 F=1", "ana"});
  auto z = session.result("Z0");
  ASSERT_TRUE(z.has_value()) << session.transcript();
  EXPECT_NEAR(z->value, 120.5676f, 0.005f * 120.5676f);
  session.clear();
  session.run({"ER=9.8", "ana"});
  EXPECT_NEAR(sessionCommon().eeff, 5.4f, 0.02f * 5.4f);
}

TEST(CoplanarCalculator, GroundedLineIsScaleFree) {
  CalcSession session;
  session.run({"NOBATCH", "GCPW", "MM GHZ", "ER=9.8 W=0.3 G=0.2 H=0.635 HU=2 F=1", "ana"});
  const auto z1 = session.result("Z0");
  const float e1 = sessionCommon().eeff;
  session.clear();
  session.run({"W=3 G=2 H=6.35 HU=20", "ana"});
  const auto z2 = session.result("Z0");
  ASSERT_TRUE(z1 && z2);
  EXPECT_FLOAT_EQ(z1->value, z2->value);
  EXPECT_FLOAT_EQ(e1, sessionCommon().eeff);
}

TEST(CoplanarCalculator, SynthesisThenAnalysisGivesTheTarget) {
  for (const char *medium : {"CPW", "GCPW"}) {
    CalcSession session;
    session.run({"NOBATCH", medium, "MM GHZ", "ER=9.8 G=0.2 H=0.635 HU=2 HL=2 Z0=60 F=10", "syn"});
    ASSERT_TRUE(session.result("W").has_value()) << medium << session.transcript();
    session.clear();
    session.run({"ana"});
    const auto z = session.result("Z0");
    ASSERT_TRUE(z.has_value()) << medium;
    EXPECT_NEAR(z->value, 60.0f, 1e-3f * 60.0f) << medium;
  }
}

TEST(CoplanarCalculator, BadInputStopsBeforeAnyLine) {
  struct Case {
    const char *line;
    int32_t key;
  };
  const Case cases[] = {{"W=3 G=2 H=10 HU=0.05 A=50", key::kCpwCoverLow},
                        {"W/ 1.5 G=0.2 H=0.635 HU=2", key::kCpwModulus},
                        {"W=3 G=2 H=0.635 HU=2 A=5", key::kCpwWiderThanBox}};
  for (const Case &c : cases) {
    CalcSession session;
    session.run({"NOBATCH", "CPW", "MM GHZ", "ER=9.8 F=1", c.line, "ana"});
    EXPECT_TRUE(session.hasKey(c.key)) << c.line << session.transcript();
    EXPECT_TRUE(session.rows().empty()) << c.line;
    EXPECT_EQ(session.transcript().find("Coplanar Waveguide"), std::string::npos) << c.line;
  }
}

TEST(CoplanarCalculator, RatioListGivesOneBlockPerRatio) {
  CalcSession session;
  session.run({"NOBATCH", "GCPW", "MM GHZ", "ER=3.38 G=0.15 H=0.254", "W/ 0.2 0.8 0.2", "F=5", "ana"});
  ASSERT_EQ(session.rows().size(), 4u) << session.transcript();
  EXPECT_NE(session.rows()[3].find("0.800"), std::string::npos);
}

// Suspended strip: a thin, nearly air-filled sheet is the centred stripline in air.
TEST(SuspendedCalculator, ThinAirSheetIsTheExactStripline) {
  CalcSession session;
  session.run({"NOBATCH", "SS", "MM GHZ", "H=0.05 HU=1 HL=1 ER=1.01 W=1 A=101 F=1", "ana"});
  const auto z = session.result("Z0");
  ASSERT_TRUE(z.has_value()) << session.transcript();
  EXPECT_NEAR(z->value, 101.857f, 0.02f * 101.857f);
}

// ER 1 is an air-filled box, computed as given: above ER 1.01's impedance.
TEST(SuspendedCalculator, AirSheetBoxResetAndPairOrder) {
  CalcSession session;
  session.run({"NOBATCH", "SS", "MM GHZ", "H=0.254 HU=1 HL=1 ER=1.0 W=1 F=1", "ana"});
  const auto air = session.result("Z0");
  session.clear();
  session.run({"ER=1.01", "ana"});
  const auto sheet = session.result("Z0");
  ASSERT_TRUE(air && sheet);
  EXPECT_GT(air->value, sheet->value);
  session.clear();
  session.run({"A=0.5", "ana"});
  EXPECT_NE(session.transcript().find("Reset A ="), std::string::npos);
  session.clear();
  session.run({"CPL", "S=0.3", "A=10", "ana"});
  const auto ze = session.result("ZE"), zo = session.result("ZO");
  ASSERT_TRUE(ze && zo) << session.transcript();
  EXPECT_GT(ze->value, zo->value);
}

TEST(SuspendedCalculator, OtherConfigurationsAreRefusedInBothModes) {
  for (const char *mode : {"ana", "syn"}) {
    CalcSession session;
    session.run(
        {"NOBATCH", "SS ACPL", "MM GHZ", "H=0.254 HU=1 HL=1 ER=2.2 W=1 S=0.2 A=10 ZE=60 ZO=40 F=1", mode});
    EXPECT_TRUE(session.hasKey(key::kLineNoAcplSynthesis)) << mode << session.transcript();
    EXPECT_TRUE(session.rows().empty()) << mode;
  }
}

TEST(SuspendedCalculator, SynthesisThenAnalysisGivesTheTarget) {
  CalcSession session;
  session.run({"NOBATCH", "SS", "MM GHZ", "H=0.254 HU=1 HL=1 A=20 ER=2.22 Z0=90 F=5", "syn"});
  ASSERT_TRUE(session.result("W").has_value()) << session.transcript();
  session.clear();
  session.run({"ana"});
  const auto z = session.result("Z0");
  ASSERT_TRUE(z.has_value());
  EXPECT_NEAR(z->value, 90.0f, 0.01f * 90.0f);
}

TEST(SlotCalculator, LimitsOfAirAndWallsAndTheDoubleSweep) {
  CalcSession session;
  session.run({"NOBATCH", "SLOT", "MM GHZ", "H=0.635 HU=12.7 HL=12.7 ER=9.8 G=0.2 A=10 F=5", "ana"});
  const std::vector<std::string> at20 = session.rows();
  session.clear();
  session.run({"HU=19.05 HL=19.05", "ana"}); // 30 H
  EXPECT_EQ(session.rows(), at20);
  session.clear();
  session.run({"A=16.2", "ana"}); // 81 G
  const std::vector<std::string> walls = session.rows();
  session.clear();
  session.run({"A=-1", "ana"});
  EXPECT_EQ(session.rows(), walls);
  session.clear();
  session.run({"G 0.1 0.3 0.1", "F=5 10 5", "ana"});
  EXPECT_EQ(session.rows().size(), 2u) << session.transcript();
  EXPECT_TRUE(session.hasKey(key::kSlotSolverFailed));
}

TEST(SuspendedCalculator, FrequencySweepThatDoesNotAdvanceEnds) {
  for (const char *medium : {"SS", "SLOT"}) {
    CalcSession session;
    session.run(
        {"NOBATCH", medium, "MM GHZ", "H=0.254 HU=1 HL=1 ER=2.22 W=1 G=0.2 A=10", "F 0.05 0.5 -0.1", "ana"});
    EXPECT_LE(session.rows().size(), 1u) << medium << session.transcript();
  }
}

TEST(SlotCalculator, ImpedanceRisesWithTheSlotAndSynthesisAgrees) {
  CalcSession session;
  session.run({"NOBATCH", "SLOT", "MM GHZ", "H=0.635 HU=5 HL=5 ER=9.8 A=10", "G 0.1 0.3 0.1", "F=5", "ana"});
  const auto rows = session.rows();
  ASSERT_EQ(rows.size(), 3u) << session.transcript();
  float prev = 0;
  for (const std::string &r : rows) {
    const float z = std::stof(r.substr(26, 9));
    EXPECT_GT(z, prev);
    prev = z;
  }
  session.clear();
  session.run({"Z0=80", "syn"});
  ASSERT_TRUE(session.result("G").has_value()) << session.transcript();
  session.clear();
  session.run({"ana"});
  const auto z = session.result("Z0");
  ASSERT_TRUE(z.has_value());
  EXPECT_NEAR(z->value, 80.0f, 0.01f * 80.0f);
}

} // namespace
} // namespace kez
