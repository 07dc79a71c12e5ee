// The options dialogue: the plain and the parasitic paths, the structure options and suggestion
// lists of a stub parasitic, the count questions, the leaving answers, and the equivalent stub pair
// against Richards' forms of the stubs.
#include "engine/synthesis/syn_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/testing/dialogue_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

class SynOptionsTest : public testing::DialogueFixture {
protected:
  void SetUp() override {
    DialogueFixture::SetUp();
    synNet().request.Standalone = 1;
  }
  int32_t Run(int32_t code = 0) {
    SynOptions(code);
    return code;
  }
};

TEST_F(SynOptionsTest, PlainLumpedTransformer) {
  Answer({"n", "1 50", "1 2", "l", "lct", ""});
  EXPECT_EQ(Run(), 0);
  const SynSpec &s = synNet().spec;
  EXPECT_EQ(s.Topology, 1);
  EXPECT_EQ(s.Automatic, 1);
  EXPECT_EQ(s.Parasitic1Kind, 0);
  EXPECT_DOUBLE_EQ(s.RS, 1.0);
  EXPECT_DOUBLE_EQ(s.RL, 50.0);
  EXPECT_DOUBLE_EQ(s.F1, 1.0);
  EXPECT_DOUBLE_EQ(s.F2, 2.0);
  EXPECT_EQ(Shown(" Lumped Options:"), 1);
  EXPECT_EQ(Shown("      LC Transformer"), 1);
  EXPECT_TRUE(answers_.empty());
}

TEST_F(SynOptionsTest, FreshRealizationDefaultsToDistributed) {
  // The "n" of the command level skips the parasitic question once.
  common::commandStack().current.text1[0] = 'n';
  Answer({"1 50", "1 2", "", "hpt", "n"});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Shown("Do you want to specify a parasitic"), 0);
  EXPECT_EQ(common::commandStack().current.text1[0], ' ');
  EXPECT_EQ(Shown(" Distributed Options are:"), 1);
  EXPECT_EQ(synNet().spec.Topology, 15);
  EXPECT_EQ(synNet().spec.Automatic, 0);
  EXPECT_EQ(Questions().back(), " Automatic Synthesis? (<Y>/N):");
}

TEST_F(SynOptionsTest, BadAnswersAskAgain) {
  // Words for numbers, a missing field, zero and negative values, a band that starts below 0 or
  // does not end above its start, an unknown letter: each asks the same question again.
  Answer({"n", "one 50", "1", "0 50", "1 -50", "1 50", "-1 2", "2 1", "1 0", "1 2", "x", "l", "q", "b"});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Shown(" RS or RL cannot be zero.  Please re-enter."), 2);
  EXPECT_EQ(Shown(" F1 must not be negative and must lie below F2.  Please re-enter."), 2);
  EXPECT_EQ(Shown(" F2 cannot be zero.  Please re-enter."), 1);
  EXPECT_EQ(synNet().spec.Topology, 2);
  EXPECT_DOUBLE_EQ(synNet().spec.F1, 1.0);
  // An infinite upper edge takes any start from 0 on.
  synNet() = SynNet{};
  synNet().request.Standalone = 1;
  Answer({"n", "1 50", "0 1000", "d", "l"});
  EXPECT_EQ(Run(), 0);
  EXPECT_DOUBLE_EQ(synNet().spec.F2, 1000.0);
}

TEST_F(SynOptionsTest, ParasiticBandMustStartAboveZero) {
  Answer({"", "50 0 2", "50 3 2", "50 1 2", "cp", "50 1.5", ""});
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(Shown(" F1 must lie above 0 and below F2.  Please re-enter."), 2);
  const SynNet &n = synNet();
  EXPECT_EQ(n.spec.Topology, 2);
  EXPECT_EQ(n.spec.Parasitic1Kind, 13);
  EXPECT_DOUBLE_EQ(n.spec.Parasitic1Value, 1.5);
  EXPECT_FLOAT_EQ(n.request.ParasiticRS, 50.0f);
  EXPECT_EQ(std::string(n.request.ParasiticKey.data(), 4), "cp  ");
  EXPECT_EQ(n.counts.ParasiticHighPass, 0);
  EXPECT_EQ(Shown("           cp =      1.50000 pF"), 1);
}

TEST_F(SynOptionsTest, LongOpenStubTakesOptionTwoWithoutAQuestion) {
  Answer({"", "50 1 2", "os", "50 60 200", "n", "n", "", "c", "", ""});
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(Shown("2) Structure with specified length less than 90 DEGS"), 1);
  EXPECT_EQ(Shown("1) Structure"), 0);
  EXPECT_EQ(Shown("3) Bandpass"), 0);
  const std::vector<std::string> q = Questions();
  const auto option = std::find(q.begin(), q.end(), " Option? (x/< >):");
  EXPECT_EQ(option, q.end());
  const auto angle = std::find(q.begin(), q.end(), " Angle at F2? (x/<60>):");
  ASSERT_NE(angle, q.end());
  EXPECT_EQ(*(angle - 1), " List Topology Options? (Y/<N>):");
  EXPECT_EQ(Shown(" Structure may contain a series element."), 1);
  EXPECT_EQ(synNet().spec.Topology, 14);
  EXPECT_EQ(synNet().spec.Parasitic2Kind, kCodeSS);
}

TEST_F(SynOptionsTest, OpenStubOptionOneListsTwelveStructures) {
  Answer({"", "50 1 2", "os", "50 60 30", "n", "y", "1", "", ""});
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(Shown("Suggested matching networks:"), 1);
  EXPECT_EQ(Shown("    Total       Unit      High-Pass   Low-Pass    Termination"), 1);
  EXPECT_EQ(Shown("  Elements    Elements    Elements    Elements    Adjustment"), 1);
  EXPECT_EQ(Shown("           No"), 7);
  EXPECT_EQ(Shown("          Yes"), 5);
  EXPECT_EQ(Shown("      2           0           2           0           No"), 1); // k = 1
  EXPECT_EQ(Shown("      4           1           2           1          Yes"), 1); // k = -16
  const auto &s = synNet().counts.Suggested;
  EXPECT_EQ((std::vector<int32_t>{s[0].ue, s[0].hpe, s[0].lpe, s[1].ue, s[1].hpe, s[1].lpe, s[2].ue, s[2].hpe,
                                  s[2].lpe}),
            (std::vector<int32_t>{0, 2, 0, 1, 2, 1, 2, 2, 2}));
  EXPECT_EQ(synNet().spec.Topology, 14);
  // The default counts of a total of 4 are those of suggestion 2.
  EXPECT_EQ(synNet().counts.NumUE, 1);
  EXPECT_EQ(synNet().counts.NumHPE, 2);
  EXPECT_EQ(synNet().counts.NumLPE, 1);
}

TEST_F(SynOptionsTest, GeneralizedStructureNeedsAnEvenTotal) {
  Answer({"", "50 1 2", "os", "50 60 30", "n", "n", "1", "5", "1,2,2", "0", "1", "6", ""});
  EXPECT_EQ(Run(), 2);
  EXPECT_TRUE(Reported(mk::kSynOddTotal));
  // 5 elements, 224; a total of 0 or 1 has no suggestion and is asked again; then 6, suggestion 3.
  const std::vector<std::string> q = Questions();
  EXPECT_EQ(std::count(q.begin(), q.end(), " Total elements in structure? (x/<4>):"), 4);
  EXPECT_EQ(synNet().counts.NumUE, 2);
  EXPECT_EQ(synNet().counts.NumHPE, 2);
  EXPECT_EQ(synNet().counts.NumLPE, 2);
}

TEST_F(SynOptionsTest, StructureMustHoldTheParasiticsClass) {
  // An open stub is high-pass: counts without a high-pass element give 237 and the counts again.
  Answer({"", "50 1 2", "os", "50 60 30", "n", "n", "1", "4", "2,0,2", "", "1,2,1"});
  EXPECT_EQ(Run(), 2);
  EXPECT_TRUE(Reported(mk::kSynClassMissing));
  EXPECT_TRUE(messages_.contains("hp"));
  EXPECT_EQ(synNet().counts.NumHPE, 2);
}

TEST_F(SynOptionsTest, LeavingAnswersAtEveryQuestion) {
  // The answers of a dialogue that reaches every kind of question; "syn" or "cmd" in place of
  // answer i leaves at once.
  const std::vector<std::string> plain = {"n", "1 50", "1 2", "l", "lct", ""};
  const std::vector<std::string> stub = {"", "50 1 2", "os", "50 60 30", "n", "n", "2", "", "c", "", ""};
  const std::vector<std::string> lumped = {"", "50 1 2", "ls", "50 2", "n", "2"};
  for (const auto &script : {plain, stub, lumped})
    for (size_t i = 0; i < script.size(); ++i)
      for (const char *word : {"syn", "CMD"}) {
        synNet() = SynNet{};
        synNet().request.Standalone = 1;
        answers_.clear();
        for (size_t k = 0; k < i; ++k)
          answers_.push_back(script[k]);
        answers_.push_back(word);
        const int32_t code = Run(0);
        EXPECT_EQ(code, word[0] == 's' ? 50 : 99) << "answer " << i << " " << word;
        EXPECT_TRUE(answers_.empty()) << "answer " << i;
      }
  // Back from a later level the code grows by 50 from where it was.
  Answer({"syn"});
  EXPECT_EQ(Run(3), 53);
}

TEST_F(SynOptionsTest, EmptyAnswersKeepValuesWhenComingBack) {
  Answer({"", "50 1 2", "cs", "25 1.5", "n", "3"});
  ASSERT_EQ(Run(), 2);
  screen_.clear();
  Answer({"", "", "", "", "n", ""});
  EXPECT_EQ(Run(1), 2);
  EXPECT_EQ(Shown(" RL =   50.00000 Ohms    FREQ =   1.00000 to   2.00000 Ghz"), 2);
  EXPECT_EQ(Shown(" RS =   25.00000 Ohms    Parasitic(s):"), 2);
  EXPECT_EQ(Shown("#HPE (or #LPE) in structure (x/<3>):"), 1);
  EXPECT_EQ(synNet().spec.Parasitic1Kind, kCodeCS);
}

TEST_F(SynOptionsTest, OtherCountsFromTheGainBandwidthLevel) {
  // Code 20 with a lumped parasitic goes straight to the count question; the parasitic stays.
  synNet().spec.Parasitic1Kind = kCodeCP;
  synNet().spec.Parasitic1Value = 2.0;
  synNet().request.ParasiticKind = kCodeCP;
  Answer({"4"});
  EXPECT_EQ(Run(20), 2);
  EXPECT_EQ(Questions().size(), 1u);
  EXPECT_EQ(synNet().counts.NumLPE, 4);
  EXPECT_DOUBLE_EQ(synNet().spec.Parasitic1Value, 2.0);
}

TEST_F(SynOptionsTest, RequestElementSuppliesTerminationsBandAndParasitic) {
  SynRequest &r = synNet().request;
  r.Standalone = 0;
  r.RS = 25.0f;
  r.RL = 50.0f;
  r.F1 = 1.0f;
  r.F2 = 2.0f;
  r.ParasiticKind = kCodeOS;
  r.ParasiticValue = 60.0f;
  r.ParasiticAngle = 30.0f;
  Answer({"", "1"});
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(Questions().front(), " Automatic Synthesis? (<Y>/N):");
  EXPECT_EQ(synNet().spec.Parasitic1Kind, kCodeOS);
  EXPECT_DOUBLE_EQ(synNet().spec.RS, 25.0);
  EXPECT_DOUBLE_EQ(synNet().spec.LineAngle, 30.0);
  // A kind that names no parasitic (5 to 10) takes the structure questions of the plain path.
  screen_.clear();
  r.ParasiticKind = kCodeUE;
  Answer({"l", "b"});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Questions().front(), " Lumped or Distributed Synthesis? (L/D/<d>):");
  EXPECT_EQ(synNet().spec.Parasitic1Kind, 0);
  EXPECT_EQ(synNet().spec.Topology, 2);
  EXPECT_DOUBLE_EQ(synNet().spec.RL, 50.0);
}

// Reactance (series stubs) or susceptance (parallel stubs) of a stub of characteristic impedance
// z and electrical length a degrees: Richards' forms.
double StubImmittance(int32_t kind, double z, double a) {
  const double t = std::tan(a * common::kPi / 180.0);
  switch (kind) {
  case kCodeOS:
    return -z / t;
  case kCodeSS:
    return z * t;
  case kCodeOP:
    return t / z;
  default:
    return -1.0 / (z * t);
  }
}

TEST_F(SynOptionsTest, StubPairHasTheParasiticsImmittanceAtBothEdges) {
  constexpr double kF1 = 1.0, kF2 = 2.0, kZ = 60.0, kTheta = 60.0;
  for (int32_t kind : {kCodeOS, kCodeSS, kCodeOP, kCodeSP})
    for (double thetaP : {30.0, 120.0}) {
      synNet() = SynNet{};
      synNet().request.Standalone = 1;
      answers_.clear();
      const std::string key(ParasiticKeyword(kind));
      const bool asked = thetaP < 90.0 || kind == kCodeOS || kind == kCodeSP;
      Answer({"", "50 1 2", key, "50 60 " + std::to_string(thetaP), ""});
      if (asked)
        Answer({"2"});
      Answer({"60", "c"});
      ASSERT_EQ(Run(), 2) << key << " " << thetaP << "\n" << Screen();
      const SynSpec &s = synNet().spec;
      ASSERT_NE(s.Parasitic2Kind, 0);
      for (double f : {kF1, kF2}) {
        const double want = StubImmittance(kind, kZ, thetaP * f / kF2);
        const double got = StubImmittance(s.Parasitic1Kind, s.Parasitic1Value, kTheta * f / kF2) +
                           StubImmittance(s.Parasitic2Kind, s.Parasitic2Value, kTheta * f / kF2);
        EXPECT_NEAR(got, want, 1e-9 * std::fabs(want)) << key << " " << thetaP << " at " << f;
      }
      // The exchange of a stub between a quarter and a half wave swaps the pair.
      EXPECT_EQ(s.Parasitic1Kind == kind, thetaP < 90.0) << key << " " << thetaP;
    }
}

TEST(SynOptions, StructureTableAndStubPairGuards) {
  EXPECT_EQ(StructureOf(-55).ue, 4);
  EXPECT_EQ(StructureOf(76).lpe, 4);
  EXPECT_EQ(StructureOf(2).hpe, 0); // not the start of a triple
  EXPECT_EQ(StructureOf(79).ue, 0);
  // A band starting at 0 makes θ1 zero: the pair cannot be computed and its band is no band.
  EXPECT_FALSE(StubPairOf(kCodeOS, 60.0, 30.0, 0.0, 2.0, 50.0).bandValid);
  EXPECT_TRUE(StubPairOf(kCodeOS, 60.0, 120.0, 1.0, 2.0, 50.0).bandValid);
}

} // namespace
} // namespace qjeng
