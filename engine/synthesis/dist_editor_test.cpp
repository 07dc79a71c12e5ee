// The distributed editor's identities against the ladder's own chain matrices: every exchange and
// every transform replacement keeps the input impedance of the network, each into its own load, at
// several electrical lengths; then the editor's commands through its dialogue.
#include "engine/synthesis/dist_editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "common/msgkeys.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/syn_store.h"
#include "engine/synthesis/testing/dialogue_fixture.h"
#include "engine/synthesis/testkit/ladder_check.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

const auto &kPairs = kKurodaPairs;

// Lines of 45 degrees at 1 GHz between 50 ohms and the load.
Ladder Lines(std::initializer_list<KurodaElement> elements, double rl) {
  Ladder l{50.0, rl, {}};
  for (const KurodaElement &e : elements)
    l.elements.push_back({e.code, e.value, 45.0, 1.0});
  return l;
}

void ExpectSameZin(const Ladder &a, const Ladder &b, const std::string &what) {
  for (double theta : {20.0, 45.0, 70.0}) {
    const double f = theta / 45.0;
    const std::complex<double> za = LadderAt(a, f).zin, zb = LadderAt(b, f).zin;
    EXPECT_LT(std::abs(za - zb), 1e-9 * std::abs(za)) << what << " at " << theta << " degrees";
  }
}

TEST(KurodaIdentities, EveryExchangeKeepsTheInputImpedance) {
  const double a = 50.0, b = 30.0, rl = 75.0;
  for (int32_t i = 1; i <= 16; ++i) {
    const auto &p = kPairs[static_cast<size_t>(i - 1)];
    ASSERT_EQ(KurodaIdentity(p[0], p[1]), i);
    const KurodaPair e = KurodaExchange(i, a, b);
    const double k = KurodaRatio(i, a, b);
    const KurodaType t = KurodaTypeOf(i);
    const double scale = t == KurodaType::kUp || t == KurodaType::kDown ? k * k : 1.0;
    ExpectSameZin(Lines({{p[0], b}, {p[1], a}}, rl), Lines({e.x, e.y}, rl * scale),
                  "identity " + std::to_string(i));
  }
  EXPECT_EQ(KurodaIdentity(kCodeUE, kCodeUE), 0);
  EXPECT_EQ(KurodaIdentity(kCodeCS, kCodeOS), 0);
}

TEST(KurodaIdentities, EveryTransformReplacementKeepsTheInputImpedance) {
  const double a = 50.0, b = 30.0, rl = 75.0;
  int32_t applied = 0;
  for (const int32_t i : {2, 3, 5, 8, 11, 12, 13, 16}) {
    const auto &p = kPairs[static_cast<size_t>(i - 1)];
    const double k2 = std::pow(KurodaRatio(i, a, b), 2);
    const bool twoNetworks = i == 2 || i == 5 || i == 8 || i == 11;
    for (int32_t network = 1; network <= (twoNetworks ? 2 : 1); ++network) {
      bool any = false;
      for (const double share : {0.25, 0.5, 0.75}) {
        const double r = 1.0 + share * (k2 - 1.0);
        const std::optional<KurodaTriple> t = KurodaReplacement(i, network, a, b, r);
        if (!t)
          continue;
        any = true;
        ++applied;
        ExpectSameZin(Lines({{p[0], b}, {p[1], a}}, rl), Lines({(*t)[0], (*t)[1], (*t)[2]}, rl * r),
                      "identity " + std::to_string(i) + " network " + std::to_string(network) + " r " +
                          std::to_string(r));
      }
      EXPECT_TRUE(any) << "identity " << i << " network " << network;
    }
  }
  EXPECT_GE(applied, 12);
}

class EditorTest : public testing::DialogueFixture {
protected:
  // RS, the entries (lines of the given lengths in mils), RL 75.
  void Saved(std::initializer_list<SavedEntry> entries) {
    SavedNetwork &s = synNet().saved;
    s = SavedNetwork{};
    s.at(1) = {kCodeRS, 50.0f, 0.0f};
    int32_t k = 2;
    for (const SavedEntry &e : entries)
      s.at(k++) = e;
    s.at(k) = {kCodeRL, 75.0f, 0.0f};
    synNet().spec.F2 = 2.0;
    synNet().spec.RL = 75.0;
    synNet().spec.Topology = topology::kDistBandpass;
  }
  int32_t Run() {
    int32_t code = 40;
    DistributedEditor(code);
    return code;
  }
  static const SavedEntry &At(int32_t k) { return synNet().saved.at(k); }
};

TEST_F(EditorTest, AddSplitAndCombine) {
  Saved({{kCodeSS, 50.0f, 0.0f}, {kCodeOP, 100.0f, 0.0f}, {kCodeOP, 100.0f, 0.0f}});
  // Add: a 75-ohm line of 45 degrees at F2 before the load; split the short stub into 30 and 20;
  // combine the two open stubs (now entries 4 and 5, given in reverse) into 50.
  Answer({"a", "s", "2 30", "c", "5 4", "p", "syn", ""});
  EXPECT_EQ(Run(), 8);
  EXPECT_EQ(At(2).Code, kCodeSS);
  EXPECT_FLOAT_EQ(At(2).Value, 30.0f);
  EXPECT_EQ(At(3).Code, kCodeSS);
  EXPECT_FLOAT_EQ(At(3).Value, 20.0f);
  EXPECT_EQ(At(4).Code, kCodeOP);
  EXPECT_FLOAT_EQ(At(4).Value, 50.0f);
  EXPECT_EQ(At(5).Code, kCodeUE);
  EXPECT_FLOAT_EQ(At(5).Value, 75.0f);
  EXPECT_NEAR(At(5).LengthMils * 2.0 * 0.0305011, 45.0, 1e-4);
  EXPECT_EQ(At(6).Code, kCodeRL);
  EXPECT_EQ(Shown("ELEN=  45.00000"), 4); // listed after Add, Split, Combine and Print
}

TEST_F(EditorTest, ExchangeAndTransformThroughTheDialogue) {
  // OS 30, UE 50 (up, k = 1.6): the exchange moves the load to 75·2.56 after "y".
  Saved({{kCodeOS, 30.0f, 500.0f}, {kCodeUE, 50.0f, 500.0f}});
  Answer({"e", "3 2", "e", "2 3", "y", "syn", ""});
  EXPECT_EQ(Run(), 8);
  EXPECT_TRUE(Reported(mk::kSynNotAdjacent));
  EXPECT_EQ(At(2).Code, kCodeUE);
  EXPECT_FLOAT_EQ(At(2).Value, 80.0f);
  EXPECT_EQ(At(3).Code, kCodeOS);
  EXPECT_FLOAT_EQ(At(4).Value, 192.0f);
  // A transform to a load between 75 and 192: one OS, UE, OS replacement with everything behind
  // scaled by r; Zin of the saved network is kept.
  SetUp();
  Saved({{kCodeOS, 30.0f, 500.0f}, {kCodeUE, 50.0f, 500.0f}});
  const Ladder before = *LadderFromSaved(synNet().saved);
  Answer({"t", "2 3", "120", "syn", ""});
  Run();
  const std::optional<Ladder> after = LadderFromSaved(synNet().saved);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->elements.size(), 3u);
  EXPECT_NEAR(after->rl, 120.0, 1e-3);
  for (double f : {0.5, 1.0, 1.5}) {
    const std::complex<double> za = LadderAt(before, f).zin, zb = LadderAt(*after, f).zin;
    EXPECT_LT(std::abs(za - zb), 1e-5 * std::abs(za)) << f;
  }
}

TEST_F(EditorTest, RefusalsAndTheSaveQuestion) {
  struct Case {
    std::vector<std::string_view> answers;
    int32_t key;
  };
  const std::vector<Case> cases = {
      {{"c", "2 3", "syn", "n"}, mk::kSynNotIdentical},       // SP and OP
      {{"t", "2 3", "syn", "n"}, mk::kSynTransformNotUseful}, // a swap pair
      {{"e", "3 4", "syn", "n"}, mk::kSynNoExchange},         // the pair reaches the load
      {{"s", "2 30", "syn", "n"}, mk::kSynValueTooSmall},     // remainder of a shunt stub
      {{"s", "2 50", "syn", "n"}, 0},
  };
  for (const Case &c : cases) {
    SetUp();
    Saved({{kCodeSP, 40.0f, 500.0f}, {kCodeOP, 60.0f, 500.0f}});
    for (std::string_view a : c.answers)
      Answer({a});
    EXPECT_EQ(Run(), 8);
    if (c.key != 0) {
      EXPECT_TRUE(Reported(c.key)) << c.answers[0] << " " << c.answers[1];
    }
    // "n" at the save question keeps the saved network.
    EXPECT_EQ(At(2).Code, kCodeSP);
    EXPECT_FLOAT_EQ(At(2).Value, 40.0f);
    answers_.clear();
  }
  // Exchanging SP, OP swaps them with their values; the load stays.
  SetUp();
  Saved({{kCodeSP, 40.0f, 500.0f}, {kCodeOP, 60.0f, 500.0f}});
  Answer({"e", "2 3", "syn", "y"});
  Run();
  EXPECT_EQ(At(2).Code, kCodeOP);
  EXPECT_FLOAT_EQ(At(2).Value, 60.0f);
  EXPECT_EQ(At(3).Code, kCodeSP);
  EXPECT_FLOAT_EQ(At(4).Value, 75.0f);
  // Nothing saved: 229 and no save question; "cmd" leaves the synthesis.
  SetUp();
  screen_.clear();
  EXPECT_EQ(Run(), 8);
  EXPECT_TRUE(Reported(mk::kSynNothingSaved));
  EXPECT_EQ(Questions().size(), 0u);
  Saved({{kCodeSP, 40.0f, 500.0f}});
  Answer({"cmd"});
  EXPECT_EQ(Run(), kLevelLeave);
}

} // namespace
} // namespace qjeng
