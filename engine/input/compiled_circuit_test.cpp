// The block directory of the compiled circuit: chained segments, search, the room rule.
#include <gtest/gtest.h>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/reader.h"

namespace qjeng {
namespace {

class Directory : public ::testing::Test {
protected:
  void SetUp() override {
    ResetCompiledCircuitWords();
    cktState().errCount = 0;
  }
};

TEST_F(Directory, EmptyFindsNothing) {
  for (int32_t code : {2, 5, 7, 2001, 0})
    EXPECT_EQ(FindBlk(code), 0) << code;
}

TEST_F(Directory, TwentyFifthBlockChainsOneSegment) {
  for (int32_t i = 1; i <= 24; ++i)
    ASSERT_EQ(AddDirEntry(100 + i, i), 0);
  EXPECT_EQ(circuit().upFill, kFirstFreeWord);
  const int32_t low = circuit().upFill;
  ASSERT_EQ(AddDirEntry(500, 77), 0);
  // The link pair closes the first segment and names the new one at the old LowFill.
  EXPECT_EQ(circuit().at(49), 0.0f);
  EXPECT_EQ(circuit().at(50), static_cast<float>(low));
  EXPECT_EQ(circuit().upFill, low + kDirSegmentWords);
  EXPECT_EQ(FindBlk(500), low);
  EXPECT_EQ(circuit().at(FindBlk(500) + 1), 77.0f);
  EXPECT_EQ(FindBlk(101), 1);
  EXPECT_EQ(FindBlk(124), 47);
}

TEST_F(Directory, FirstOfTwoCircuitBlocksIsFound) {
  ASSERT_EQ(AddDirEntry(7, 51), 0);
  ASSERT_EQ(AddDirEntry(2, 49000), 0);
  ASSERT_EQ(AddDirEntry(2, 48000), 0);
  EXPECT_EQ(FindBlk(2), 3);
  EXPECT_EQ(circuit().at(4), 49000.0f);
}

TEST_F(Directory, RoomTestIsStrict) {
  common::MessageCapture capture;
  CompiledCircuit &c = circuit();
  c.upFill = 100;
  c.downFill = 110;
  EXPECT_EQ(ChkRoom(9), 0);
  EXPECT_EQ(ChkRoom(10), 1);
  EXPECT_EQ(cktState().errCount, -1);
}

TEST_F(Directory, FullArrayWhileChainingChangesNothing) {
  common::MessageCapture capture;
  for (int32_t i = 1; i <= 24; ++i)
    ASSERT_EQ(AddDirEntry(100 + i, i), 0);
  CompiledCircuit &c = circuit();
  c.downFill = c.upFill + 20;
  const auto before = c.words;
  const int32_t low = c.upFill;
  EXPECT_EQ(AddDirEntry(500, 77), -1);
  EXPECT_EQ(cktState().errCount, -1);
  EXPECT_TRUE(c.words == before);
  EXPECT_EQ(c.upFill, low);
  EXPECT_EQ(c.DirWordsUsed, kDirPairWords);
  EXPECT_EQ(FindBlk(500), 0);
  EXPECT_EQ(FindBlk(124), 47);
  EXPECT_FALSE(capture.records().empty());
}

TEST_F(Directory, BrokenLinkEndsTheSearch) {
  for (int32_t i = 1; i <= 25; ++i)
    ASSERT_EQ(AddDirEntry(100 + i, i), 0);
  circuit().at(50) = 60000.0f;
  EXPECT_EQ(FindBlk(125), 0);
}

} // namespace
} // namespace qjeng
