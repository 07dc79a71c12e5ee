// The extraction level: a lumped ladder extracted from an impedance of known elements, typed
// values against this pass's bounds, the termination, completion and the listing.
#include <gtest/gtest.h>

#include <cmath>

#include "common/msgkeys.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/syn_store.h"
#include "engine/synthesis/testing/dialogue_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
constexpr double kTwoPi = 6.2831854820251465;

class ExtractLevelTest : public testing::DialogueFixture {
protected:
  void SetUp() override {
    DialogueFixture::SetUp();
    SynNet &net = synNet();
    net.spec.RS = 50.0;
    net.spec.F2 = 1.0;
    net.spec.Topology = topology::kLowpass;
    // Z/RS = l·p + 1/(c·p + 1/r) = (l·c·r·p² + l·p + r)/(c·r·p + 1), l = 0.8, c = 0.6, r = 1.5.
    net.ZNum.degree = 2;
    net.ZNum.c = {1.5, 0.8, 0.8 * 0.6 * 1.5};
    net.ZDen.degree = 2;
    net.ZDen.c = {1.0, 0.6 * 1.5, 0.0};
    net.counts.NumLPE = 2;
  }
  int32_t Run(int32_t code = 8) {
    SynExtractLevel(code);
    return code;
  }
  static double Nh(double l) { return l * 50.0 / kTwoPi; }
  static double Pf(double c) { return c * 1000.0 / (50.0 * kTwoPi); }
};

TEST_F(ExtractLevelTest, LadderIsExtractedWithItsElementValues) {
  Answer({"", "", "ls", "", "cp", "pri", "", "sav"});
  EXPECT_EQ(Run(), 9);
  const SynNet &net = synNet();
  EXPECT_EQ(net.WorkCode[0], kCodeLS);
  EXPECT_NEAR(net.WorkValue[0], Nh(0.8), 1e-9);
  EXPECT_EQ(net.WorkCode[1], kCodeCP);
  EXPECT_NEAR(net.WorkValue[1], Pf(0.6), 1e-9);
  EXPECT_EQ(net.WorkCode[2], kCodeRL);
  EXPECT_NEAR(net.WorkValue[2], 75.0, 1e-9);
  EXPECT_EQ(Shown(" Termination = "), 1);
  EXPECT_EQ(Shown("SYNTHESIZED NETWORK"), 1);
  EXPECT_EQ(Shown(" Synthesis is complete."), 1);
  EXPECT_EQ(net.spec.Automatic, 0);
}

TEST_F(ExtractLevelTest, TypedValuesAreJudgedAgainstThisPass) {
  const double offered = Nh(0.8);
  // Above the bound: 233 and "Element?" again; zero: 234; below: a partial removal that keeps the
  // pole, so the next pass offers ls again.
  Answer({"", "", "ls " + std::to_string(offered * 1.5), "ls 0", "ls " + std::to_string(offered / 2), "",
          "ls", "cmd"});
  EXPECT_EQ(Run(), kLevelLeave);
  EXPECT_TRUE(Reported(mk::kSynValueTooLarge));
  EXPECT_TRUE(Reported(mk::kSynValueTooSmall));
  const SynNet &net = synNet();
  EXPECT_NEAR(net.WorkValue[0], offered / 2, 1e-4);
  EXPECT_NEAR(net.WorkValue[1], offered / 2, 1e-4);
  EXPECT_EQ(net.WorkCode[1], kCodeLS);
}

TEST_F(ExtractLevelTest, DegreeZeroTerminatesAtOnce) {
  SynNet &net = synNet();
  net.ZNum = SynPolynomial{};
  net.ZNum.c[0] = 2.0;
  net.ZDen = SynPolynomial{};
  net.ZDen.c[0] = 1.0;
  net.counts.NumLPE = 0;
  Answer({"", "", "help", "syn"});
  EXPECT_EQ(Run(), 9);
  EXPECT_EQ(net.WorkCode[0], kCodeRL);
  EXPECT_NEAR(net.WorkValue[0], 100.0, 1e-9);
  EXPECT_EQ(Shown(" Synthesis is complete."), 1);
  EXPECT_EQ(Shown("REP  => Replace last extracted element"), 1);
}

TEST_F(ExtractLevelTest, DistributedEquivalentOffersStubFirst) {
  Answer({"y", "", "cmd"});
  Run();
  EXPECT_EQ(synNet().spec.LineAngle, 45.0);
  const std::string screen = Screen();
  const size_t ss = screen.find("ss   Z0=");
  const size_t ls = screen.find("ls   L =");
  ASSERT_NE(ss, std::string::npos);
  ASSERT_NE(ls, std::string::npos);
  EXPECT_LT(ss, ls);
  EXPECT_NE(screen.find("(non-minimum)"), std::string::npos);
}

} // namespace
} // namespace qjeng
