// Loading circuit files: the pre-scan, the passes, the end checks and the verdict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msgkeys.h"
#include "engine/input/reader.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::LoadLines;
using Lines = std::vector<std::string>;

const Lines kFreq = {"freq", "step 1ghz 2ghz 1ghz", "end"};

Lines With(Lines a, const Lines &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Lines kAmp = {"blk", "ind 1 2 l=1nh", "res 2 3 r=10", "amp: 2por 1 3", "end"};

TEST(CircuitReader, AmplifierLoads) {
  const auto r = LoadLines(With(kAmp, kFreq));
  EXPECT_TRUE(r.ok) << r.texts;
  EXPECT_EQ(circuit().circuitState, 2);
  EXPECT_EQ(circuit().AnalysisKind, kAnalysisLinear);
  const int32_t amp = testing::Entry("amp");
  ASSERT_GE(amp, 0);
  EXPECT_EQ(circuitTable().kinds[static_cast<size_t>(amp)], 202.0f);
  EXPECT_EQ(circuit().ReadIncomplete, 0);
  EXPECT_EQ(circuit().ElabRequest, -1);
}

TEST(CircuitReader, TopLevelCases) {
  struct Case {
    Lines lines;
    int32_t key;
    bool ok;
  };
  const Case cases[] = {
      {kAmp, mk::kRdNoFreqBlock, false},
      {With(With(kAmp, kFreq), {"blk x"}), mk::kRdKeywordNotAlone, false},
      {With(With(kAmp, {"zz 5"}), kFreq), mk::kRdStrayLine, false},
      {With(With({"pi: 3"}, kAmp), kFreq), mk::kCircuitNameRefused, false},
      {With(With({"F: 3"}, kAmp), kFreq), mk::kCircuitNameRefused, false},
      {With(With({"amp: 3"}, kAmp), kFreq), mk::kCircuitNameRefused, false},
      {With({"blk", "ind 1 2 l=1nh", "filt: 2por 1 2", "res 1 2 r=1", "end"}, kFreq), mk::kRdPortLineNotLast,
       false},
      {With({"blk", "ind 1 2 l=1nh", "end"}, kFreq), mk::kRdNoPortLine, false},
      {With({"blk", "ind 1 2 l=1nh", "filt: 2por 1 2"}, {}), mk::kRdUnterminated, false},
      {With({"blk", "ind 1 2 l=1nh", "filt: 24por 1 2", "end"}, kFreq), mk::kRdUnknownName, false},
      {With({"blk", "ind 1 2 l=1nh", "x: 23por 1 2", "end"}, kFreq), mk::kRdTooFewPortNodes, false},
  };
  for (const Case &c : cases) {
    const auto r = LoadLines(c.lines);
    EXPECT_EQ(r.ok, c.ok) << c.lines.front() << "\n" << r.texts;
    if (c.key != 0) {
      EXPECT_TRUE(r.has(c.key)) << c.lines.front() << "\n" << r.texts;
    }
  }
}

// A block keyword inside a block: the block left without "end" is named once, at that keyword, and
// the end of its input that follows says nothing more; the same in a block the first pass skips.
TEST(CircuitReader, BlockWithoutEndIsNamedAtTheNextKeyword) {
  const struct {
    Lines lines;
    std::string named;
  } cases[] = {
      {With({"blk", "ind 1 2 l=1nh", "filt: 2por 1 2"}, kFreq), "The blk block of line 1"},
      {With(With(With(kAmp, kFreq), {"out", "pri amp s"}), {"ctrl", "hbtol 1e-6", "end"}),
       "The out block of line 9"},
  };
  for (const auto &c : cases) {
    const auto r = LoadLines(c.lines);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(cktReader().keys, std::vector<int32_t>{mk::kRdBlockNotEnded}) << r.texts;
    EXPECT_NE(r.texts.find(c.named), std::string::npos) << r.texts;
  }
}

TEST(CircuitReader, TwentyOneLabelsFailWithTheLimit) {
  Lines lines;
  for (int i = 1; i <= 21; ++i)
    lines.push_back("v" + std::to_string(i) + ": 1");
  const auto r = LoadLines(With(With(lines, kAmp), kFreq));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(mk::kTooManyCircuits));
  EXPECT_NE(r.texts.find("20"), std::string::npos) << r.texts;
}

TEST(CircuitReader, LabelOfSixtyFiveCharacters) {
  const auto r = LoadLines(With(With({std::string(65, 'a') + ": 1"}, kAmp), kFreq));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(mk::kRdNameTooLong));
}

TEST(CircuitReader, StrayLineReadsOnThenFails) {
  const auto r = LoadLines(With(With({"zz 5", "yy 6"}, kAmp), kFreq));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(std::count(r.keys.begin(), r.keys.end(), mk::kRdStrayLine), 2);
  EXPECT_GE(testing::Entry("amp"), 0);
  EXPECT_EQ(circuitTable().kinds[static_cast<size_t>(testing::Entry("amp"))], 202.0f) << "the block was read";
}

TEST(CircuitReader, ProbesAndGroupDelay) {
  auto r = LoadLines(With({"blk", "vprb 1 2", "ind 1 2 l=1nh", "amp: 2por 1 2", "end"}, kFreq));
  EXPECT_EQ(circuit().ProbeElementsSeen, -1);
  EXPECT_EQ(circuit().ProbeMode, -1);
  r = LoadLines(With({"noi", "vprb 1 2", "ind 1 2 l=1nh", "amp: 2por 1 2", "end"}, kFreq));
  EXPECT_EQ(circuit().ProbeElementsSeen, 0);
  EXPECT_EQ(circuit().ProbeMode, 0);
  r = LoadLines(With(With(kAmp, kFreq), {"out", "pri amp gd21", "end"}));
  EXPECT_EQ(circuit().GroupDelayPairs, 1);
  r = LoadLines(With(With(kAmp, kFreq), {"out", "pert -0.1", "pri amp gd21", "end"}));
  EXPECT_EQ(circuit().GroupDelayPairs, -1);
  EXPECT_FLOAT_EQ(circuit().GroupDelayPert, -0.1f);
}

TEST(CircuitReader, BlocksAreReadInPassOrder) {
  const Lines lines = {"data", "end", "out", "pri amp s", "end", "stat", "end"};
  const auto r = LoadLines(With(With(lines, kAmp), kFreq));
  EXPECT_TRUE(r.ok) << r.texts;
  // The main loop's own record of the blocks it handed over, in pass order.
  std::vector<std::string> order;
  for (const std::string &c : cktReader().calls)
    if (BlockKindOf(c) != 0)
      order.push_back(c);
  EXPECT_EQ(order, (std::vector<std::string>{"freq", "out", "stat", "data"}));
}

TEST(CircuitReader, HundredAndFirstBlockStopsReading) {
  Lines lines;
  for (int i = 0; i < 101; ++i) {
    lines.push_back("out");
    lines.push_back("end");
  }
  const auto r = LoadLines(With(With(kAmp, kFreq), lines));
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.has(mk::kTooManyBlocks));
  EXPECT_EQ(cktReader().blockCount, kMaxBlocks);
}

TEST(CircuitReader, NextLoadStartsClean) {
  auto r = LoadLines({"zz 5"});
  EXPECT_FALSE(r.ok);
  r = LoadLines(With(kAmp, kFreq));
  EXPECT_TRUE(r.ok) << r.texts;
  EXPECT_TRUE(r.keys.empty());
}

} // namespace
} // namespace qjeng
