// The Norton transformations against the ladder's own chain matrices: every pattern kind applied
// whole and partially keeps the input impedance of the network, terminated in its own load, at
// every frequency, and scales the load by the ratio applied; then the level's dialogue.
#include "engine/synthesis/norton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "common/msgkeys.h"
#include "engine/synthesis/syn_dialogue.h"
#include "engine/synthesis/syn_levels.h"
#include "engine/synthesis/syn_store.h"
#include "engine/synthesis/testing/dialogue_fixture.h"
#include "engine/synthesis/testkit/ladder_check.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

// The element codes of each kind's pattern (entries from the first), in kind order 1..28.
struct KindPattern {
  int32_t kind;
  std::vector<int32_t> codes;
};
const std::vector<KindPattern> &Patterns() {
  static const std::vector<KindPattern> all = [] {
    const int32_t LS = kCodeLS, CS = kCodeCS, CP = kCodeCP, LP = kCodeLP;
    const std::vector<std::vector<int32_t>> up = {
        {LS, CS, CP, LP}, {LS, CS, LP, CP}, {LS, CS, LP}, {LS, CP, LP}, {LS, LP},
        {CS, LS, CP, LP}, {CS, LS, LP, CP}, {CS, LS, CP}, {CS, LP, CP}, {CS, CP}};
    const std::vector<std::vector<int32_t>> down = {
        {LP, CP, CS, LS}, {LP, CP, LS, CS}, {LP, CP, LS}, {LP, CS, LS}, {LP, LS},
        {CP, LP, LS, CS}, {CP, LP, CS, LS}, {CP, LP, CS}, {CP, LS, CS}, {CP, CS}};
    std::vector<KindPattern> v;
    int32_t kind = 1;
    for (const auto *rows : {&up, &down})
      for (const std::vector<int32_t> &codes : *rows) {
        v.push_back({kind++, codes});
        if (codes.size() == 4)
          v.push_back({kind++, codes});
      }
    return v;
  }();
  return all;
}

class NortonTest : public testing::DialogueFixture {
protected:
  // RS 50, the codes with values 1.3, 0.8, 2.1, 1.7 (nH or pF), one more series inductor, RL.
  void Saved(const std::vector<int32_t> &codes, double rl = 75.0) {
    SavedNetwork &s = synNet().saved;
    s = SavedNetwork{};
    static constexpr float kValues[] = {1.3f, 0.8f, 2.1f, 1.7f};
    s.at(1) = {kCodeRS, 50.0f, 0.0f};
    int32_t k = 2;
    for (size_t i = 0; i < codes.size(); ++i)
      s.at(k++) = {codes[i], kValues[i], 0.0f};
    s.at(k++) = {kCodeLS, 0.9f, 0.0f};
    s.at(k) = {kCodeRL, static_cast<float>(rl), 0.0f};
    synNet().spec.RL = rl;
    synNet().spec.F1 = 1.0;
    synNet().spec.F2 = 2.0;
  }
  static Ladder Working() {
    TransformNetwork &w = nortonNetwork();
    Ladder l;
    l.rs = w.Value[0];
    for (size_t k = 1; k < w.Code.size(); ++k) {
      if (w.Code[k] == kCodeRL) {
        l.rl = w.Value[k];
        break;
      }
      l.elements.push_back({w.Code[k], w.Value[k]});
    }
    return l;
  }
  // Zin of both ladders, each into its own load, agree at five frequencies.
  static void ExpectSameZin(const Ladder &a, const Ladder &b, const std::string &what) {
    for (double f : {0.3, 0.9, 1.4, 2.2, 3.1}) {
      const std::complex<double> za = LadderAt(a, f).zin, zb = LadderAt(b, f).zin;
      EXPECT_LT(std::abs(za - zb), 1e-9 * std::abs(za)) << what << " f = " << f;
    }
  }
};

TEST_F(NortonTest, EveryKindKeepsTheInputImpedanceWholeAndPartial) {
  int32_t partials = 0;
  for (const KindPattern &p : Patterns()) {
    Saved(p.codes);
    ASSERT_TRUE(BuildNortonNetwork(0, 0, 1.0));
    const Ladder before = Working();
    const int32_t last = 1 + static_cast<int32_t>(p.codes.size());
    const double r = ApplyNorton(2, last, p.kind, 0, 0.0);
    ASSERT_GT(r, 0.0) << p.kind;
    const Ladder after = Working();
    ExpectSameZin(before, after, "kind " + std::to_string(p.kind));
    EXPECT_NEAR(after.rl / before.rl, r, 1e-12 * r) << p.kind;
    EXPECT_TRUE(p.kind <= 14 ? r > 1.0 : r < 1.0) << p.kind;
    // Partially: a ratio between 1 and the whole one, in both variants where the values allow.
    for (const int32_t variant : {1, -1}) {
      for (const double share : {0.2, 0.5, 0.8}) {
        ASSERT_TRUE(BuildNortonNetwork(0, 0, 1.0));
        const double want = 1.0 + share * (r - 1.0);
        const double applied = ApplyNorton(2, last, p.kind, variant, want);
        if (applied == 0.0)
          continue;
        ++partials;
        const Ladder part = Working();
        EXPECT_EQ(part.elements.size(), before.elements.size() + 1) << p.kind;
        ExpectSameZin(before, part, "kind " + std::to_string(p.kind) + " partial " + std::to_string(variant));
        EXPECT_NEAR(part.rl / before.rl, want, 1e-12) << p.kind;
        break;
      }
    }
  }
  EXPECT_GE(partials, 28); // at least one variant of every kind on average
}

TEST_F(NortonTest, StepUpBelowTheWholeRatioListsBothPartialNetworks) {
  // RS, CS 1.3, CP 0.8, RL: the whole ratio (1 + 0.8/1.3)² = 2.61; 100 ohms from 50 wants 2.
  SavedNetwork &s = synNet().saved;
  s = SavedNetwork{};
  s.at(1) = {kCodeRS, 50.0f, 0.0f};
  s.at(2) = {kCodeCS, 1.3f, 0.0f};
  s.at(3) = {kCodeCP, 0.8f, 0.0f};
  s.at(4) = {kCodeRL, 50.0f, 0.0f};
  synNet().spec.RL = 50.0;
  synNet().spec.F2 = 2.0;
  const Ladder before = *LadderFromSaved(s);
  Answer({"100", "", "1"});
  int32_t code = 40;
  NortonLevel(code);
  EXPECT_EQ(code, 8);
  EXPECT_EQ(Shown("There are   2 different networks."), 1);
  EXPECT_EQ(Shown(" Network   2"), 1);
  EXPECT_EQ(Shown("r2=  100.00000 Ohms"), 2);
  const std::optional<Ladder> after = LadderFromSaved(synNet().saved);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->elements.size(), 3u);
  EXPECT_NEAR(after->rl, 100.0, 1e-4);
  for (double f : {0.5, 1.0, 2.0}) {
    const std::complex<double> za = LadderAt(before, f).zin, zb = LadderAt(*after, f).zin;
    EXPECT_LT(std::abs(za - zb), 1e-5 * std::abs(za)) << f;
  }
  EXPECT_EQ(synNet().WorkCode[3], after->elements[2].code);
}

TEST_F(NortonTest, EdgeCasesOfTheLevel) {
  struct Case {
    std::vector<std::string_view> answers;
    const char *shown; // a line the level must show (empty: none)
    int32_t key;       // a message it must report (0: none)
    bool replaced;     // the saved network changed
  };
  const std::vector<Case> cases = {
      {{""}, "", 0, false}, // the present termination
      {{"75.3", "n"}, "Transformation may result in extreme element values", 0, false},
      {{"2000", "1"}, " Network   1", mk::kSynNortonOutOfReach, true},
      {{"60", "", "99"}, "There are   2 different networks.", 0, false}, // a number outside the list
  };
  for (const Case &c : cases) {
    SetUp();
    Saved({kCodeLS, kCodeCS, kCodeCP, kCodeLP});
    const SavedNetwork original = synNet().saved;
    for (std::string_view a : c.answers)
      Answer({a});
    int32_t code = 40;
    NortonLevel(code);
    EXPECT_EQ(code, 8) << c.answers[0];
    if (*c.shown) {
      EXPECT_GE(Shown(c.shown), 1) << c.answers[0] << "\n" << Screen();
    } else {
      EXPECT_EQ(Shown(" Network "), 0) << c.answers[0];
    }
    if (c.key != 0) {
      EXPECT_TRUE(Reported(c.key)) << c.answers[0];
    }
    bool same = true;
    for (int32_t k = 1; k <= kSavedEntries; ++k)
      same = same && synNet().saved.at(k).Code == original.at(k).Code &&
             synNet().saved.at(k).Value == original.at(k).Value;
    EXPECT_EQ(!same, c.replaced) << c.answers[0];
    answers_.clear();
    screen_.clear();
  }
  // No like pair at all: 238; nothing saved: 229; "cmd" leaves the synthesis.
  SetUp();
  Saved({kCodeLS});
  Answer({"100"});
  int32_t code = 40;
  NortonLevel(code);
  EXPECT_TRUE(Reported(mk::kSynNortonNoCandidate));
  synNet().saved = SavedNetwork{};
  NortonLevel(code);
  EXPECT_TRUE(Reported(mk::kSynNothingSaved));
  Saved({kCodeCS, kCodeCP});
  Answer({"cmd"});
  NortonLevel(code);
  EXPECT_EQ(code, kLevelLeave);
}

} // namespace
} // namespace qjeng
