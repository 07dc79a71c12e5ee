// Tests of the room check of the compiled circuit array.
#include "engine/core/blocks/check_room.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"

namespace {

using namespace qjeng;

TEST(CheckRoom, FitsBelowTheDownwardPointer) {
  CompiledCircuit &c = circuit();
  c.upFill = kFirstFreeWord;
  c.downFill = kCompiledCircuitWords;
  cktState().errCount = 0;
  const int32_t room = c.downFill - c.upFill;
  EXPECT_EQ(ChkRoom(0), 0);
  EXPECT_EQ(ChkRoom(room - 1), 0);
  EXPECT_EQ(ChkRoom(-5), 0);
  EXPECT_EQ(cktState().errCount, 0);
}

TEST(CheckRoom, FullArrayStopsTheReader) {
  CompiledCircuit &c = circuit();
  c.upFill = 40000;
  c.downFill = 40010;
  cktState().errCount = 0;
  common::errorWords() = common::ErrorWords{};
  common::inputLine().setText("R1 1 2 " + std::string(120, 'x'));

  std::vector<std::string> screen;
  auto previous = common::SetScreenSink([&](bool, std::string_view text) { screen.emplace_back(text); });
  EXPECT_EQ(ChkRoom(10), 1);
  EXPECT_EQ(ChkRoom(2147483647), 1);
  common::SetScreenSink(previous);

  EXPECT_EQ(cktState().errCount, -1);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  ASSERT_FALSE(screen.empty());
  // The echo is the line's first 80 characters.
  EXPECT_EQ(screen.front().find_last_not_of(' ') + 1, 80u);
  EXPECT_EQ(screen.front().substr(0, 10), "R1 1 2 xxx");
}

} // namespace
