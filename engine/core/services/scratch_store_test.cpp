// The scratch record store: record counts, the memory/file boundary, point round trips and a
// truncated overflow file.
#include "engine/core/services/scratch_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <numeric>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/precise_blocks.h"

namespace qjeng {
namespace {

std::vector<int32_t> gKeysSeen;

class ScratchTest : public ::testing::Test {
protected:
  void SetUp() override {
    ScrInit();
    scratchStore().recordLength = kScratchRecordBytes;
    common::errorWords() = common::ErrorWords{};
    gKeysSeen.clear();
    messages_.clear();
    common::msg_add_client(Capture);
  }
  void TearDown() override { common::msg_remove_client(Capture); }

  static void Capture(const MessageList *list) {
    for (int32_t i = 0; i < list->count; ++i)
      messages_.push_back(list->records[i]->text);
  }
  static inline std::vector<std::string> messages_;
};

TEST_F(ScratchTest, RecordsPerBlock) {
  int32_t words = 0;
  EXPECT_EQ(ScrRecsPerBlk(2, 112, words), 1);
  EXPECT_EQ(words, 13);
  EXPECT_EQ(ScrRecsPerBlk(5, 112, words), 3);
  EXPECT_EQ(words, 76);
  EXPECT_EQ(ScrRecsPerBlk(23, 112, words), (4 * (3 * 23 * 23 + 1) + 111) / 112);
}

TEST_F(ScratchTest, TransferAtTheBlockBoundary) {
  // Records of one word: record r starts at byte 4(r - 1).
  const int32_t lastInBlock = static_cast<int32_t>(kScratchBlockBytes / 4);
  std::vector<float> data(8);
  std::iota(data.begin(), data.end(), 1.0f);
  ASSERT_EQ(ScrPut(1, lastInBlock - 7, 8, data), 0);
  EXPECT_FALSE(scratchStore().overflow) << "a transfer ending at byte 262,144 stays in memory";

  ASSERT_EQ(ScrPut(1, lastInBlock - 3, 8, data), 0);
  ASSERT_TRUE(scratchStore().overflow);
  EXPECT_EQ(std::ftell(scratchStore().overflow.get()), 16) << "four words went to the file";
  std::vector<float> back(8);
  ASSERT_EQ(ScrGet(1, lastInBlock - 3, 8, back), 0);
  EXPECT_EQ(back, data);
}

TEST_F(ScratchTest, ReadPastEverythingFails) {
  std::vector<float> back(4);
  EXPECT_EQ(ScrGet(28, 100000, 4, back), 1) << "no overflow file yet";
  EXPECT_EQ(ScrGet(28, 0, 4, back), 1);
  EXPECT_EQ(ScrPut(28, -1, 4, back), 2);
}

class ScratchPointTest : public ScratchTest {
protected:
  void SetUp() override {
    ScratchTest::SetUp();
    CircuitTable &t = circuitTable();
    t = CircuitTable{};
    // Port circuits of 2 and 5 ports, plus kinds that are not stored.
    const float kinds[] = {202.0f, 200.0f, 205.0f, 224.0f, 8.0f};
    const float results[] = {100.0f, 200.0f, 300.0f, 400.0f, 500.0f};
    t.count = 5;
    for (int i = 0; i < 5; ++i) {
      t.kinds[static_cast<size_t>(i)] = kinds[i];
      t.results[static_cast<size_t>(i)] = results[i];
    }
  }
  // Fills every block location with values that name the point.
  static void FillPoint(int32_t k) {
    for (int32_t pos : {100, 300})
      for (int32_t w = 0; w < 76; ++w)
        circuit().at(pos + w) = static_cast<float>(1000 * k + pos + w);
    circuit().at(200) = -1.0f;
    circuit().at(400) = -1.0f;
  }
};

TEST_F(ScratchPointTest, PointsRoundTripAcrossTheBoundary) {
  // 4 records per point; with 112-byte records about 585 points fit in memory, so 700 points
  // make the later ones live in the overflow file.
  const int32_t points = 700;
  for (int32_t k = 1; k <= points; ++k) {
    FillPoint(k);
    ScrPutPt();
    ASSERT_EQ(common::errorWords().status, 0) << k;
  }
  EXPECT_EQ(scratchStore().recsPerPoint, 1 + 3);
  EXPECT_TRUE(scratchStore().overflow);
  for (int32_t k : {1, 300, 585, 586, 700}) {
    FillPoint(0);
    ScrGetPt(k);
    ASSERT_EQ(common::errorWords().status, 0);
    EXPECT_EQ(circuit().at(100), static_cast<float>(1000 * k + 100));
    EXPECT_EQ(circuit().at(100 + 12), static_cast<float>(1000 * k + 112));
    EXPECT_EQ(circuit().at(100 + 13), static_cast<float>(113)) << "only 13 words of a 2-port";
    EXPECT_EQ(circuit().at(300 + 75), static_cast<float>(1000 * k + 375));
  }
}

TEST_F(ScratchPointTest, TruncatedOverflowReportsReadFailure) {
  for (int32_t k = 1; k <= 700; ++k) {
    FillPoint(k);
    ScrPutPt();
  }
  ASSERT_TRUE(scratchStore().overflow);
  std::fflush(scratchStore().overflow.get());
  ASSERT_EQ(ftruncate(fileno(scratchStore().overflow.get()), 8), 0);
  common::fileBlk().errorReported = 0;
  messages_.clear();
  ScrGetPt(700);
  EXPECT_EQ(common::errorWords().status, 730);
  EXPECT_EQ(common::errorWords().detail, 1);
  // Key 10072, then the status and detail words as one further message (key 10001).
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_NE(messages_[0].find("scratch store"), std::string::npos) << messages_[0];
  EXPECT_EQ(messages_[1], "Failure status 730, detail 1");
  EXPECT_EQ(common::fileBlk().errorReported, 1);

  // A point in memory still reads.
  common::errorWords().status = 0;
  ScrGetPt(1);
  EXPECT_EQ(common::errorWords().status, 0);
}

// The doubles of the 2-port block at word 100 for point k, none of them a float, and its words.
std::vector<double> PointDoubles(int32_t k) {
  std::vector<double> v(13);
  for (size_t w = 0; w < v.size(); ++w)
    v[w] = 1000.0 * k + static_cast<double>(w) + 1.0 / 3.0;
  return v;
}
void StorePointBlock(int32_t k) {
  const std::vector<double> v = PointDoubles(k);
  for (size_t w = 0; w < v.size(); ++w)
    circuit().at(100 + static_cast<int32_t>(w)) = static_cast<float>(v[w]);
  KeepPreciseBlock(100, v);
}

TEST_F(ScratchPointTest, EveryStoredPointKeepsItsOwnDoubles) {
  ClearPreciseBlocks();
  // Point 4's words no longer hold its doubles when it is stored: it keeps none. Two sweeps, the
  // second over the room the first left.
  for (int sweep = 0; sweep < 2; ++sweep) {
    ScrInit();
    for (int32_t k = 1; k <= 6; ++k) {
      FillPoint(k);
      StorePointBlock(k + sweep);
      if (k == 4)
        circuit().at(105) += 1.0f;
      ScrPutPt();
      ASSERT_EQ(common::errorWords().status, 0) << k;
    }
    std::vector<double> out(13);
    for (int32_t k : {6, 1, 3}) {
      ScrGetPt(k);
      ASSERT_TRUE(PreciseBlock(100, out)) << k;
      EXPECT_EQ(out, PointDoubles(k + sweep)) << k;
    }
    // Read again and again, then a point without doubles: the block has none after it.
    ASSERT_TRUE(PreciseBlock(100, out));
    ScrGetPt(4);
    EXPECT_FALSE(PreciseBlock(100, out));
    ScrGetPt(5);
    ASSERT_TRUE(PreciseBlock(100, out));
    EXPECT_EQ(out, PointDoubles(5 + sweep));
    // A word written since by anything else is read as it stands.
    circuit().at(112) = 0.0f;
    EXPECT_FALSE(PreciseBlock(100, out));
  }
  // A point stored again in place takes the new doubles.
  ScrInit();
  StorePointBlock(1);
  ScrPutPt();
  scratchStore().nextRecord = 1;
  StorePointBlock(9);
  ScrPutPt();
  std::vector<double> out(13);
  ScrGetPt(1);
  ASSERT_TRUE(PreciseBlock(100, out));
  EXPECT_EQ(out, PointDoubles(9));
  ClearPreciseBlocks();
}

// Sweeps run one after another in one process (an optimisation, a tuning session) start over at
// record 1 without clearing the store: each takes the room it needs once, whatever ran before.
TEST_F(ScratchPointTest, SweepsAgainTakeNoMoreRoom) {
  ClearPreciseBlocks();
  const auto sweep = [](int32_t points, int32_t offset) {
    scratchStore().nextRecord = 1;
    scratchStore().points = 0;
    for (int32_t k = 1; k <= points; ++k) {
      FillPoint(k);
      StorePointBlock(k + offset);
      ScrPutPt(points);
    }
  };
  ScrInit();
  sweep(500, 0);
  const size_t room = PreciseRecordRoom();
  EXPECT_GE(room, 500u * 13u);
  EXPECT_LE(room, 2u * 500u * 13u);
  for (int32_t offset : {1, 2}) {
    sweep(500, offset);
    EXPECT_EQ(PreciseRecordRoom(), room) << "sweep " << offset + 1;
  }
  // Fewer points, then more: the points beyond the earlier sweeps' take room of their own.
  sweep(100, 3);
  EXPECT_EQ(PreciseRecordRoom(), room);
  sweep(800, 4);
  EXPECT_GE(PreciseRecordRoom(), 800u * 13u);
  EXPECT_LE(PreciseRecordRoom(), 2u * 800u * 13u);
  std::vector<double> out(13);
  for (int32_t k : {1, 500, 501, 800}) {
    ScrGetPt(k);
    ASSERT_TRUE(PreciseBlock(100, out)) << k;
    EXPECT_EQ(out, PointDoubles(k + 4)) << k;
  }
  ClearPreciseBlocks();
}

TEST_F(ScratchPointTest, InitDropsTheOverflow) {
  for (int32_t k = 1; k <= 700; ++k)
    ScrPutPt();
  ASSERT_TRUE(scratchStore().overflow);
  ScrInit();
  EXPECT_FALSE(scratchStore().overflow);
  EXPECT_EQ(scratchStore().nextRecord, 1);
}

} // namespace
} // namespace qjeng
