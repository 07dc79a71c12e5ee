/*
 * Exercises goal blocks at two levels: one test calls MatchGoalWord directly, while the others
 * load small text circuits through LoadGoals and inspect what the load left behind. Messages are
 * read from the shared reader and the stored layout from the shared circuit array, so a test must
 * look at a result before its next load. The layout is reached from linCtl().OptGoalStart:
 * Sections walks down from there to the headers, Groups follows a header to its groups, and Entry
 * steps through the entries of one group. CheckLayout combines these walks to test order and
 * bounds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/blocks/goal_keywords.h"
#include "engine/input/reader.h"
#include "engine/input/testing/block_fixture.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::LoadLines;
using testing::Word;

using testing::KeyOf;

// Circuits amp (2 ports), quad (4), tri (3), load (1); "ref" and "tbl" only named by a DATA block.
testing::Loaded LoadGoals(std::vector<std::string> body, std::string block = "OPT",
                          std::vector<std::string> more = {}) {
  std::vector<std::string> lines = testing::kFourCircuits;
  lines.push_back(block);
  for (auto &l : body)
    lines.push_back(l);
  lines.emplace_back("END");
  for (auto &l : more)
    lines.push_back(l);
  // DATA comes last, so "ref" and "tbl" are still undefined while the goal lines are read.
  lines.emplace_back("DATA");
  lines.emplace_back("ref: 1");
  lines.emplace_back("tbl: 1");
  lines.emplace_back("END");
  return LoadLines(lines);
}

// Key of the first message of the latest load, or 0 if there was none; later messages are ignored.
int32_t FirstKey() { return cktReader().keys.empty() ? 0 : cktReader().keys.front(); }

// Sections of the block whose goal start is `start`: header indices in list order.
std::vector<int32_t> Sections(int32_t start) {
  std::vector<int32_t> out;
  // The list grows downwards from start - 1 and ends at a zero word. The cap of 30 keeps a damaged
  // list from running on.
  for (int32_t p = start - 1; p > 0 && Word(p) != 0 && out.size() < 30; --p)
    out.push_back(Word(p));
  return out;
}

std::vector<int32_t> Groups(int32_t header) {
  // Word 3 of a header points to a separate list of group addresses that ends with a zero word.
  const int32_t s = Word(header + 3);
  std::vector<int32_t> out;
  for (int32_t e = s; Word(e) != 0 && out.size() < 30; ++e)
    out.push_back(Word(e));
  return out;
}

std::vector<float> Terms(int32_t header) {
  std::vector<float> out;
  // Word 4 of the header counts the ports, and each port has three values from word 5 on.
  for (int32_t i = 0; i < 3 * Word(header + 4); ++i)
    out.push_back(circuit().at(header + 5 + i));
  return out;
}

// Entry i (0-based) of a group.
int32_t Entry(int32_t group, int32_t i) {
  // Entries vary in length: 11 words plus the extra count in word 10. An entry can therefore be
  // found only by stepping over those before it.
  int32_t e = group + 6;
  for (int32_t k = 0; k < i; ++k)
    e += 11 + Word(e + 10);
  return e;
}

// The layout invariants of an accepted block.
void CheckLayout(int32_t start) {
  const int32_t trailer = Word(start);
  // A failed ASSERT leaves only this function; the calling test carries on.
  ASSERT_GT(trailer, 0);
  // Kept across sections, so group addresses must rise through the whole block and not just within
  // one header.
  int32_t prevGroup = 0;
  for (int32_t h : Sections(start)) {
    EXPECT_LT(h, trailer);
    const auto groups = Groups(h);
    // Groups stops at a zero word by itself, so this can fail only when it stopped at its cap of
    // 30.
    EXPECT_EQ(Word(Word(h + 3) + static_cast<int32_t>(groups.size())), 0);
    for (int32_t g : groups) {
      EXPECT_GT(g, prevGroup);
      prevGroup = g;
      const int32_t n = Word(g + 5);
      EXPECT_GE(n, 1);
      EXPECT_LE(n, 81);
      // Entry(g, n) is the word just past the last entry, as entries count from 0. It may equal
      // the trailer but not pass it.
      EXPECT_LE(Entry(g, n), trailer);
    }
  }
}

TEST(GoalKeywords, CodesAndIndices) {
  struct Case {
    const char *word;
    int32_t ports, code, index, form;
  };
  // A port pair gives the index 9 * (first - 1) + second, so "s21" gives 9 * 1 + 1 = 10 and "iz12"
  // gives 2. A single port is stored negated, as in "vswr2" with -2.
  const Case cases[] = {{"s21", 2, 1001, 10, 3},   {"iz12", 2, 3002, 2, 4},   {"yin", 2, 2026, 0, 3},
                        {"pyin", 2, 2026, 104, 4}, {"vswr2", 2, 1015, -2, 4}, {"pvg1", 2, 4004, 1, 4},
                        {"gd", 2, 1007, 10, 5},    {"gd", 1, 1007, 1, 5},     {"S", 2, 1001, 0, 1},
                        {"ms", 2, 1003, 0, 2},     {"rho3", 2, 1001, -3, 3},  {"mrho1", 2, 1003, -1, 4},
                        {"gmax", 2, 1009, 0, 8},   {"msg", 2, 1016, -93, 4},  {"rgopt", 2, 1014, 105, 4}};
  for (const Case &c : cases) {
    const GoalWord w = MatchGoalWord(c.word, c.ports);
    ASSERT_TRUE(w.found) << c.word;
    EXPECT_EQ(w.code(), c.code) << c.word;
    EXPECT_EQ(w.index, c.index) << c.word;
    EXPECT_EQ(w.form, c.form) << c.word;
  }
  for (const char *bad : {"s0", "s10", "sq", "vg4", "gd5x", "w", "vswr0", "xgopt"})
    EXPECT_FALSE(MatchGoalWord(bad, 2).found) << bad;
}

TEST(GoalBlocks, GoalsOnCircuits) {
  // The word itself is known, but port 2 does not exist on the one-port "load".
  auto r = LoadGoals({"load s21 tbl"});
  EXPECT_EQ(FirstKey(), KeyOf(107)) << r.texts;
  r = LoadGoals({"amp s21 tbl"});
  const int32_t start = linCtl().OptGoalStart;
  ASSERT_GT(start, 0);
  const auto secs = Sections(start);
  ASSERT_EQ(secs.size(), 1u);
  const int32_t g = Groups(secs[0])[0];
  EXPECT_EQ(Word(Entry(g, 0)), 1001);
  EXPECT_EQ(Word(Entry(g, 0) + 1), 10);
  LoadGoals({"amp s21"});
  EXPECT_EQ(FirstKey(), KeyOf(152));
  // Bare "gd" takes its index from the circuit: 1 on a one-port, 10 on the two-port "amp".
  LoadGoals({"load gd"});
  EXPECT_EQ(Word(Entry(Groups(Sections(linCtl().OptGoalStart)[0])[0], 0) + 1), 1);
  LoadGoals({"amp gd"});
  EXPECT_EQ(Word(Entry(Groups(Sections(linCtl().OptGoalStart)[0])[0], 0) + 1), 10);
}

TEST(GoalBlocks, GroupsAndRanges) {
  LoadGoals({"amp is21 1 ms11 2", "f 1ghz 2ghz", "is21 3"});
  const int32_t start = linCtl().OptGoalStart;
  CheckLayout(start);
  const int32_t h = Sections(start)[0];
  const auto groups = Groups(h);
  // The address expected below is h + 14: 5 header words, 2 * 3 termination values, 2 list entries
  // and the closing zero.
  ASSERT_EQ(groups.size(), 2u);
  // The first group spans the FREQ list; it was written right after the one-entry list and moved
  // one word when the second entry was inserted.
  EXPECT_EQ(groups[0], h + 3 * 2 + 7 + 1);
  EXPECT_FLOAT_EQ(circuit().at(groups[0] + 1), 1e9f);
  EXPECT_FLOAT_EQ(circuit().at(groups[0] + 2), 3e9f);
  EXPECT_EQ(Word(groups[0] + 5), 2);
  // The header holds the 1 to 2 GHz of the "f" line, while the first group keeps its own 1 to 3
  // GHz.
  EXPECT_FLOAT_EQ(circuit().at(h + 1), 1e9f);
  EXPECT_FLOAT_EQ(circuit().at(h + 2), 2e9f);
  for (const char *f : {"f 2ghz 1ghz", "f 0 1ghz"}) {
    LoadGoals({"amp", f});
    EXPECT_EQ(FirstKey(), KeyOf(133)) << f;
  }
  LoadGoals({"amp", "f tbl"});
  EXPECT_EQ(FirstKey(), KeyOf(132));
}

TEST(GoalBlocks, EightyOneGoals) {
  std::string line = "amp";
  for (int i = 0; i < 81; ++i)
    line += " is21 1";
  auto r = LoadGoals({line});
  // Other messages are tolerated here; only the one for too many goals, which the 82nd goal must
  // raise, is ruled out.
  EXPECT_TRUE(cktReader().keys.empty() || FirstKey() != KeyOf(136)) << r.texts;
  CheckLayout(linCtl().OptGoalStart);
  LoadGoals({line + " is21 1"});
  EXPECT_EQ(FirstKey(), KeyOf(136));
}

TEST(GoalBlocks, Terminations) {
  using V = std::vector<float>;
  LoadGoals({"tri is21 1"});
  EXPECT_EQ(Terms(Sections(linCtl().OptGoalStart)[0]), (V{1, 50, 0, 1, 50, 0, 1, 50, 0}));
  // A value given for port 1 alone is expected on the other two ports as well. A second number
  // changes the leading code from 1 to 2.
  LoadGoals({"tri z1 25 is21 1"});
  EXPECT_EQ(Terms(Sections(linCtl().OptGoalStart)[0]), (V{1, 25, 0, 1, 25, 0, 1, 25, 0}));
  LoadGoals({"tri z1 25 10 is21 1"});
  EXPECT_EQ(Terms(Sections(linCtl().OptGoalStart)[0]), (V{2, 25, 10, 2, 25, 10, 2, 25, 10}));
  LoadGoals({"amp z1 ref is21 1"});
  const int32_t h = Sections(linCtl().OptGoalStart)[0];
  // An undefined name leaves a linked chain in the value slots: h + 6 (port 1) holds the address h
  // + 9 (port 2), which holds 0 as the end.
  EXPECT_EQ(Terms(h), (V{12, static_cast<float>(h + 9), 0, 12, 0, 0}));
  // Define "ref": every word of its chain receives the position.
  int32_t link = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(testing::Entry("ref"))]);
  std::vector<int32_t> chain;
  while (link > 0 && chain.size() < 10) {
    chain.push_back(link);
    link = Word(link);
  }
  EXPECT_EQ(chain, (std::vector<int32_t>{h + 6, h + 9}));
}

TEST(GoalBlocks, ValueForms) {
  struct Case {
    std::vector<std::string> body;
    std::string block;
    int32_t key; // 0: accepted
  };
  // Only the first message counts, so a row should contain a single mistake. Some rows differ by
  // block alone: "s21" is refused in STAT, whereas "is21" carries no such check and passes.
  const Case cases[] = {
      {{"amp ps21 200"}, "OPT", KeyOf(156)},
      {{"amp ps21 10 db"}, "OPT", KeyOf(156)},
      {{"amp ps21 -180"}, "OPT", 0},
      {{"amp gbw 3"}, "OPT", mk::kUnknownBlockWord},
      {{"amp term"}, "STAT", KeyOf(149)},
      {{"amp s21 tbl"}, "STAT", KeyOf(204)},
      {{"amp is21 0.1"}, "STAT", 0},
      {{"amp is21 0.1 w 1"}, "STAT", KeyOf(203)},
      {{"amp is21 avg"}, "STAT", KeyOf(156)},
      {{"amp ps21 tbl db"}, "OPT", mk::kGoalNotInDecibels},
      {{"s21 1"}, "OPT", KeyOf(149)},
      {{"amp is21 1", "term", "term"}, "OPT", KeyOf(130)},
      {{"amp is21 1", "term -1"}, "OPT", KeyOf(129)},
      {{"amp"}, "OPT", KeyOf(128)},
      {{"amp", "quad is21 1"}, "OPT", KeyOf(128)},
      {{"amp k 3 db"}, "OPT", KeyOf(168)},
      {{"amp gmax avg"}, "OPT", KeyOf(170)},
      {{"amp gd 1 db"}, "OPT", KeyOf(146)},
      {{"amp is21 1 f"}, "OPT", KeyOf(133)},
      {{"amp r3 50"}, "OPT", KeyOf(139)},
      {{"amp r1 50 r1 40"}, "OPT", KeyOf(140)},
      {{"amp is21 1 r1 50"}, "OPT", KeyOf(137)},
      {{"amp z1 quad"}, "OPT", KeyOf(178)},
      {{"amp is21 1 2 db"}, "OPT", KeyOf(155)},
      {{"amp nosuchkey"}, "OPT", mk::kUnknownBlockWord},
      {{"amp frob"}, "OPT", KeyOf(203)},
  };
  for (const Case &c : cases) {
    const auto r = LoadGoals(c.body, c.block);
    const int32_t first = FirstKey();
    // A pending-instances message does not come from the goal line, so it still counts as
    // accepted.
    if (c.key == 0)
      EXPECT_TRUE(first == 0 || first == mk::kInstancesPending) << c.body.back() << r.texts;
    else
      EXPECT_EQ(first, c.key) << c.body.back() << r.texts;
  }
}

TEST(GoalBlocks, NamedTablesInDecibelsAndTheGoalStarts) {
  LoadGoals({"amp is21 tbl db"});
  const int32_t g = Groups(Sections(linCtl().OptGoalStart)[0])[0];
  EXPECT_EQ(Word(Entry(g, 0) + 2), -32);
  LoadGoals({"amp is21 1"}, "SPEC", {"OPT", "amp is21 1", "END"});
  EXPECT_EQ(FirstKey(), KeyOf(90));
  LoadGoals({"amp is21 1"}, "SPEC", {"STAT", "amp is21 1", "END"});
  EXPECT_EQ(FirstKey(), KeyOf(115));
  // The third word of the "gmax" entry depends on what follows: 5 with "s21 tbl", 1 with nothing.
  LoadGoals({"amp gmax s21 tbl"});
  int32_t grp = Groups(Sections(linCtl().OptGoalStart)[0])[0];
  EXPECT_EQ(Word(Entry(grp, 0) + 2), 5);
  LoadGoals({"amp gmax"});
  grp = Groups(Sections(linCtl().OptGoalStart)[0])[0];
  EXPECT_EQ(Word(Entry(grp, 0) + 2), 1);
  LoadGoals({"amp is21 1", "term"});
  // OptGoalStart holds the address of the trailer, so the value is reached through two lookups.
  EXPECT_EQ(circuit().at(Word(linCtl().OptGoalStart)), 0.0f);
  CheckLayout(linCtl().OptGoalStart);
}

} // namespace
} // namespace qjeng
