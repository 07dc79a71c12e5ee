#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/blocks/freq_block.h"
#include "engine/input/reader.h"
#include "engine/input/testing/block_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::LoadLines;
using testing::Word;

class NexcBlock : public testing::NonlinearBlockTest {
protected:
  // A two-port, one tone (T = 10, N1 = 4) unless the FREQ lines are given.
  static testing::Loaded Load(const std::vector<std::string> &nexc,
                              const std::vector<std::string> &freq = {"HARM 4", "1GHZ"}, bool end = true) {
    return LoadBlock("NEXC", nexc, freq, end);
  }
  static int32_t First() { return testing::FirstKey(); }
  // Source entry k (1-based) of record 2100.
  static int32_t SourceAt(int32_t k) {
    const int32_t at = FindBlk(2100);
    if (at == 0)
      return 0;
    const int32_t s = Word(at + 1);
    return Word(s - 1 - k);
  }
  static std::vector<float> Words(int32_t from, int32_t n) {
    std::vector<float> out;
    for (int32_t i = 0; i < n; ++i)
      out.push_back(circuit().at(from + i));
    return out;
  }
  static std::vector<float> Values(int32_t e) { return Words(e + 12, Word(e + 11)); }
};

TEST_F(NexcBlock, DcSource) {
  const auto r = Load({"v1 <h0> 2"});
  ASSERT_EQ(First(), 0) << r.texts;
  const int32_t s = Word(FindBlk(2100) + 1);
  EXPECT_EQ(Word(s), 2100);
  EXPECT_EQ(Word(s - 1), 1);
  EXPECT_EQ(Word(s - 3), 0);
  const int32_t e = SourceAt(1);
  EXPECT_EQ(Words(e, 18), (std::vector<float>{0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 0, 0, 3, 0, -1}));
  Load({"v1 <h0> 2 watt"});
  EXPECT_EQ(First(), mk::kNlDcTrailing);
}

TEST_F(NexcBlock, Sweeps) {
  Load({"p1 <h1> step 0 10 3"});
  EXPECT_EQ(Values(SourceAt(1)), (std::vector<float>{0, 3, 6, 9, 10}));
  Load({"p1 <h1> step 10 0 2"});
  EXPECT_EQ(Values(SourceAt(1)), (std::vector<float>{10, 8, 6, 4, 2, 0}));
  Load({"v1 <h1> estp 1 100 3"});
  const auto v = Values(SourceAt(1));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NEAR(v[1], 10.0f, 1e-4);
  // Each refusal names its own cause.
  const std::pair<const char *, int32_t> refused[] = {
      {"v1 <h1> estp -1 1 3", mk::kNlExpSweepLimits}, {"v1 <h1> estp 0 1 3", mk::kNlExpSweepLimits},
      {"v1 <h1> estp 1 10 0", mk::kNlExpSweepLimits}, {"v1 <h1> step 0 1 0", mk::kNlSweepZeroStep},
      {"v1 <h1> step 0 1 1e-30", mk::kRdSweepPoints}, {"v1 <h1> step 0.1 3 1e-9", mk::kRdSweepPoints},
      {"v1 <h1> step 0 1001 1", mk::kRdSweepPoints},  {"v1 <h1> estp 1 100 1002", mk::kRdSweepPoints}};
  for (const auto &[line, key] : refused) {
    Load({line});
    EXPECT_EQ(First(), key) << line;
  }
  // A step below 0 towards a higher stop leads away from it, as FREQ refuses it; a falling sweep
  // takes the step's size whatever its sign.
  Load({"v1 <h1> step 0.2 1.0 -2"});
  EXPECT_EQ(First(), mk::kNlSweepStepAway);
  // The most points a run solves: 1001.
  Load({"v1 <h1> step 0 1000 1"});
  EXPECT_EQ(Values(SourceAt(1)).size(), 1001u);
  Load({"p1 <h1> step 10 0 -2"});
  EXPECT_EQ(Values(SourceAt(1)), (std::vector<float>{10, 8, 6, 4, 2, 0}));
  // The points of an exponential sweep are a count.
  Load({"v1 <h1> estp 1 100 3.5"});
  EXPECT_EQ(First(), mk::kRdNotWhole);
}

TEST_F(NexcBlock, OptimisableValuesAndBounds) {
  varTab().count = 0;
  Load({"p1 <h1> ?2?"});
  int32_t e = SourceAt(1);
  EXPECT_EQ(Word(e + 1), -1);
  EXPECT_EQ(Words(e + 8, 3), (std::vector<float>{0.5f, 2, 8}));
  EXPECT_EQ(varTab().location[static_cast<size_t>(varTab().count - 1)], static_cast<float>(e + 9));
  EXPECT_EQ(varTab().kindCode[static_cast<size_t>(varTab().count - 1)], 11.0f);
  Load({"v1 <h1> ?10? dbm"});
  e = SourceAt(1);
  EXPECT_EQ(Word(e + 6), 3);
  EXPECT_EQ(Words(e + 8, 3), (std::vector<float>{4, 10, 16}));
  Load({"v1 <h1> ?10? % ?2? ?10? %"});
  e = SourceAt(1);
  EXPECT_EQ(Word(e + 1), -2);
  EXPECT_NEAR(circuit().at(e + 8), 1.8f, 1e-6);
  EXPECT_NEAR(circuit().at(e + 10), 2.2f, 1e-6);
}

TEST_F(NexcBlock, Refusals) {
  struct Case {
    std::vector<std::string> body;
    std::vector<std::string> freq;
    int32_t key;
  };
  const Case cases[] = {
      {{"v1 <h1> 1"}, {"?1GHZ? ?2GHZ?"}, mk::kNlHarmRefused},
      {{"v3 <h1> 1"}, {"HARM 4", "1GHZ"}, mk::kNlPortBeyond},
      {{"v1 h1 1"}, {"HARM 4", "1GHZ"}, mk::kNlNoList},
      {{"v1 <h1,h2> 1"}, {"HARM 4", "1GHZ"}, mk::kNlListComma},
      {{"v1 <h5> 1"}, {"HARM 4", "1GHZ"}, mk::kNlLineOutsidePlan},
      {{"v1 <h1 +h2> 1"}, {"HARM 4", "1GHZ"}, mk::kNlHarmRefused},
      {{"v1 <> 1"}, {"HARM 4", "1GHZ"}, mk::kNlHarmNoH},
      {{"v1 <h1>"}, {"HARM 4", "1GHZ"}, mk::kNlValueMissing},
      {{"v1 <h1> 1 step"}, {"HARM 4", "1GHZ"}, mk::kNlSweepNotHere},
      {{"v1 <h1> 1 90 step"}, {"HARM 4", "1GHZ"}, mk::kUnknownBlockWord},
      {{"x1 <h1> 1"}, {"HARM 4", "1GHZ"}, mk::kUnknownBlockWord},
      {{"v <h1> 1"}, {"HARM 4", "1GHZ"}, mk::kNlNoPort},
      {{"v1 <h1> ?1? watt ?2? dbm ?3?"}, {"HARM 4", "1GHZ"}, mk::kNlMixedUnits},
      {{"v1 <h0> 1", "v2 <h0> 1"}, {"HARM 4", "1GHZ"}, 0},
  };
  for (const Case &c : cases) {
    const auto r = Load(c.body, c.freq);
    EXPECT_EQ(First(), c.key) << c.body.front() << r.texts;
  }
  for (const char *line : {"qam1 <h1> 1", "vsq1 <h1> 1", "n 1"}) {
    const auto r = Load({line});
    EXPECT_NE(r.texts.find("is not available"), std::string::npos) << line << r.texts;
  }
  Load({"v1 <h0> 1"}, {"HARM 4", "1GHZ"}, false);
  EXPECT_EQ(First(), mk::kNlNoEnd);
}

TEST_F(NexcBlock, HundredAndFirstVariableKeepsTheSource) {
  std::vector<std::string> body;
  for (int i = 0; i < 101; ++i)
    body.push_back("v1 <h1> ?1?");
  varTab().count = 0;
  const auto r = Load(body);
  EXPECT_EQ(Word(Word(FindBlk(2100) + 1) - 1), 101) << r.texts;
  EXPECT_NE(r.texts.find("100"), std::string::npos);
  EXPECT_EQ(varTab().count, 100);
}

} // namespace
} // namespace qjeng
