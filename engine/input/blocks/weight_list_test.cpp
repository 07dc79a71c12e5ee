#include "engine/input/blocks/weight_list.h"

#include <gtest/gtest.h>

#include <array>

#include "common/msg/message_capture.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/reader.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

// Puts the line in hand with the cursor on field `cursor`.
int32_t Line(const char *text, int32_t cursor) {
  testing::SetLines({text});
  ResetCktReader();
  int32_t count = 0;
  NxtCktLn(common::kLineBufferUnit, count);
  cktState().cursor = cursor;
  cktState().errCount = 0;
  return count;
}

TEST(RdWList, ReadsUpToTheLimitAndLeavesTheRest) {
  const int32_t n = Line("s21 5 w 1 2 3", 2);
  std::array<float, 4> v{};
  int32_t count = -1;
  RdWList(2, n, v, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(cktState().cursor, 5); // on the 2
  EXPECT_EQ(cktState().errCount, 0);
}

TEST(RdWList, StopsAtTheFirstFieldThatIsNoPlainNumber) {
  const int32_t n = Line("s21 w 1 db 3", 1);
  std::array<float, 4> v{};
  int32_t count = 0;
  RdWList(4, n, v, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(cktState().cursor, 3);
}

TEST(RdWList, WWithoutANumberStopsTheReading) {
  for (const char *text : {"s21 w", "s21 w ?1?"}) {
    const int32_t n = Line(text, 1);
    std::array<float, 4> v{};
    int32_t count = 0;
    common::MessageCapture capture;
    RdWList(4, n, v, count);
    EXPECT_EQ(count, 0) << text;
    EXPECT_EQ(cktState().errCount, -1) << text;
    EXPECT_EQ(cktReader().lastKey, ReaderErrorMessage(157).key) << text;
  }
}

TEST(RdWList, NoWIsNoListAndNoMessage) {
  for (const char *text : {"s21 5 1", "s21"}) {
    const int32_t n = Line(text, 1);
    std::array<float, 4> v{};
    int32_t count = 7;
    common::MessageCapture capture;
    RdWList(4, n, v, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cktState().cursor, 1);
    EXPECT_EQ(cktState().errCount, 0);
    EXPECT_TRUE(capture.records().empty());
  }
}

} // namespace
} // namespace qjeng
