// The extraction level: a lumped ladder extracted from an impedance of known elements, typed
// values against this pass's bounds, the termination, completion and the listing.
#include <gtest/gtest.h>

#include <cmath>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/syn_store.h"
#include "engine/synthesis/testing/dialogue_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
constexpr double kTwoPi = static_cast<double>(common::kTwoPiSingle);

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
  // The working network of the fixture's impedance: ls, cp and the load of 1.5 · RS.
  static void ExpectTheLadder() {
    const SynNet &net = synNet();
    EXPECT_EQ(net.WorkCode[0], kCodeLS);
    EXPECT_NEAR(net.WorkValue[0], Nh(0.8), 1e-9);
    EXPECT_EQ(net.WorkCode[1], kCodeCP);
    EXPECT_NEAR(net.WorkValue[1], Pf(0.6), 1e-9);
    EXPECT_EQ(net.WorkCode[2], kCodeRL);
    EXPECT_NEAR(net.WorkValue[2], 75.0, 1e-9);
  }
};

TEST_F(ExtractLevelTest, LadderIsExtractedWithItsElementValues) {
  Answer({"", "", "ls", "", "cp", "pri", "", "sav"});
  EXPECT_EQ(Run(), 9);
  ExpectTheLadder();
  EXPECT_EQ(Shown(" Termination = "), 1);
  EXPECT_EQ(Shown("SYNTHESIZED NETWORK"), 1);
  EXPECT_EQ(Shown(" Synthesis is complete."), 1);
  EXPECT_EQ(synNet().spec.Automatic, 0);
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

TEST_F(ExtractLevelTest, TopDiscardsElementsCountsAndTheEquivalentChoice) {
  Answer({"y", "", "ls", "top", "", "pri", "cmd"});
  Run();
  EXPECT_EQ(Shown("Distributed equivalent?"), 2);
  EXPECT_EQ(synNet().WorkCode[0], kCodeNone);
  EXPECT_EQ(Shown(" Elements to be extracted are:  0 HPE,  2 LPE, & 0 KEZ"), 1);
}

// Highpass: Z/RS = 1/(c·p) + (l·p ∥ r), c chosen so that the series capacitor is 1.25 pF.
class ParasiticTest : public ExtractLevelTest {
protected:
  void SetUp() override {
    ExtractLevelTest::SetUp();
    SynNet &net = synNet();
    const double c = 1.25 * 50.0 * kTwoPi / 1000.0, l = 0.7, r = 1.2;
    net.spec.Topology = topology::kHighpass;
    net.ZNum.degree = 2;
    net.ZNum.c = {r, l, c * l * r};
    net.ZDen.degree = 2;
    net.ZDen.c = {0.0, c * r, c * l};
    net.counts.NumLPE = 0;
    net.counts.NumHPE = 2;
    net.spec.Parasitic1Kind = kCodeCS;
  }
};

TEST_F(ParasiticTest, CloseParasiticIsAbsorbedSilentlyAFarOneAfterAQuestion) {
  struct Case {
    double value;
    bool asked;
  };
  for (const Case &c : {Case{1.2, false}, Case{1.0, true}}) {
    SetUp();
    screen_.clear();
    synNet().spec.Parasitic1Value = c.value;
    Answer({"", "", "cmd"}); // no equivalent; Continue (when asked); leave at the prompt
    Run();
    EXPECT_EQ(Shown(" Parasitic: cs = "), c.asked ? 1 : 0) << c.value;
    EXPECT_EQ(Shown(" Increase RIP or MIL for exact absorption"), c.asked ? 1 : 0) << c.value;
    EXPECT_EQ(Shown(" Parasitic has been extracted:"), 1) << c.value;
    EXPECT_EQ(synNet().WorkCode[0], kCodeCS);
    EXPECT_NEAR(synNet().WorkValue[0], 1.25, 1e-9) << c.value; // the candidate's value
    EXPECT_EQ(synNet().request.ParasiticKey[0], 'c');
    EXPECT_FLOAT_EQ(synNet().request.ParasiticFinalValue, 1.25f);
  }
}

TEST_F(ParasiticTest, ParasiticOfAKindNotOfferedIsDroppedAndReplaceAsks) {
  synNet().spec.Parasitic1Kind = kCodeLS;
  synNet().spec.Parasitic1Value = 2.0;
  Answer({"", "cmd"});
  Run();
  EXPECT_TRUE(Reported(mk::kSynNoParasiticCandidate));
  EXPECT_EQ(synNet().WorkCode[0], kCodeNone);

  SetUp();
  screen_.clear();
  synNet().spec.Parasitic1Value = 1.25;
  // REP of the absorbed parasitic asks first: "n" keeps it, "y" puts it back and the next pass
  // absorbs it again.
  Answer({"", "rep", "n", "rep", "y", "cmd"});
  Run();
  EXPECT_EQ(Shown(" Parasitic has been extracted:"), 1);
  EXPECT_EQ(Questions().size(), 6u);
  EXPECT_EQ(synNet().WorkCode[0], kCodeCS);
  EXPECT_NEAR(synNet().WorkValue[0], 1.25, 1e-9);
}

TEST_F(ExtractLevelTest, ReplaceTakesBackElementsAndTheTermination) {
  // Extract to the end, then take back the termination (which puts the capacitor back into the
  // impedance) and extract again: the same network results.
  Answer({"", "", "ls", "", "cp", "rep", "rep", "", "ls", "", "cp", "cmd"});
  Run();
  ExpectTheLadder();
  EXPECT_EQ(Shown(" Termination = "), 2);
  EXPECT_FALSE(Reported(mk::kSynNothingExtracted));
  Answer({"", "rep", "cmd"});
  Run();
  EXPECT_TRUE(Reported(mk::kSynNothingExtracted));
}

// Distributed lowpass: two unit elements of z = 2 into r = 1, Z = (4 + 16p + 4p²)/(4 + 4p + 4p²).
class UnitElementTest : public ExtractLevelTest {
protected:
  void SetUp() override {
    ExtractLevelTest::SetUp();
    SynNet &net = synNet();
    net.spec.Topology = topology::kDistLowpass;
    net.spec.LineAngle = 30.0;
    net.ZNum.degree = 2;
    net.ZNum.c = {4.0, 16.0, 4.0};
    net.ZDen.degree = 2;
    net.ZDen.c = {4.0, 4.0, 4.0};
    net.counts.NumLPE = 0;
    net.counts.NumUE = 2;
  }
};

TEST_F(UnitElementTest, DoubleUnitElementLeavesTheLoadAndListsOneLine) {
  Answer({"", "", "due", "pri", "cmd"});
  Run();
  const SynNet &net = synNet();
  EXPECT_EQ(Shown("DUE  Z0=  100.0000 Ohms"), 1);
  EXPECT_EQ(net.WorkCode[0], kCodeDUE);
  EXPECT_NEAR(net.WorkValue[0], 100.0, 1e-9);
  EXPECT_EQ(net.WorkCode[1], kCodeRL);
  EXPECT_NEAR(net.WorkValue[1], 50.0, 1e-9);
  EXPECT_EQ(Shown("kez  se   Z =  100.00000 Ohms   E   =  60.00000"), 1);
}

TEST_F(UnitElementTest, LineAddedAfterCompletionGoesWithTheTermination) {
  // Two single unit elements, then after completion a line of the termination's impedance. REP
  // removes that line with the termination (the next pass records the termination again); a second
  // REP puts the last unit element back into the impedance.
  Answer({"", "", "ue", "", "ue", "", "ue", "pri", "rep", "pri", "rep", "pri", "cmd"});
  Run();
  const SynNet &net = synNet();
  EXPECT_EQ(Shown(" Synthesis is complete."), 1);
  EXPECT_EQ(Shown("kez  se   Z =   50.00000 Ohms"), 1); // listed once, before the first REP
  EXPECT_EQ(Shown("SYNTHESIZED NETWORK"), 2);
  EXPECT_EQ(Shown(" Termination = "), 3);
  EXPECT_EQ(net.WorkCode[0], kCodeUE);
  EXPECT_NEAR(net.WorkValue[0], 100.0, 1e-9);
  EXPECT_EQ(net.WorkCode[1], kCodeNone);
  EXPECT_EQ(Shown(" Elements to be extracted are:  0 HPE,  0 LPE, & 1 KEZ"), 1);
}

} // namespace
} // namespace qjeng
