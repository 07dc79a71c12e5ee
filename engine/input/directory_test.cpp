// The directory search the block readers rely on: entries past the first segment, and links that
// leave the chain.
#include <gtest/gtest.h>

#include "common/msg/message_capture.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/reader.h"

namespace qjeng {
namespace {

// Fills the directory through AddDirEntry and checks FindBlk and NewDirEnt at the edge of the
// first segment, whose 24 pairs take words 1 to 48 and whose link takes words 49 and 50. The words
// and the error count are reset before each test, because both are shared program state.
class BlockDirectory : public ::testing::Test {
protected:
  void SetUp() override {
    ResetCompiledCircuitWords();
    cktState().errCount = 0;
  }
};

TEST_F(BlockDirectory, TwentyFifthAndThirtiethEntriesAreFoundThroughTheLink) {
  for (int32_t i = 1; i <= 30; ++i)
    ASSERT_EQ(AddDirEntry(2000 + i, 100 + i), 0);
  for (int32_t i : {25, 30}) {
    const int32_t at = FindBlk(2000 + i);
    ASSERT_GT(at, kDirSegmentWords) << i;
    EXPECT_EQ(circuit().at(at + 1), static_cast<float>(100 + i)) << i;
  }
}

TEST_F(BlockDirectory, LinksOutsideTheChainEndTheSearch) {
  for (int32_t i = 1; i <= 25; ++i)
    ASSERT_EQ(AddDirEntry(2000 + i, i), 0);
  for (float link : {0.0f, 50000.0f, -3.0f}) {
    // Word 50 holds the link target; entry 2025 lies behind it, while 2001 sits at word 1 and
    // needs no link.
    circuit().at(50) = link;
    EXPECT_EQ(FindBlk(2025), 0) << link;
    EXPECT_EQ(FindBlk(2001), 1) << link;
  }
}

TEST_F(BlockDirectory, NewEntryFailsWhenANewSegmentDoesNotFit) {
  common::MessageCapture capture;
  for (int32_t i = 1; i <= 24; ++i)
    ASSERT_EQ(AddDirEntry(2000 + i, i), 0);
  // Leaves about 10 free words, fewer than the 50 a new segment takes.
  circuit().downFill = circuit().upFill + 10;
  EXPECT_EQ(NewDirEnt(), -1);
  EXPECT_EQ(cktState().errCount, -1);
}

} // namespace
} // namespace qjeng
