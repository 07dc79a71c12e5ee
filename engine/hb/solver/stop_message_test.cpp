// The user stop report: silent under a host, one screen line and the protocol's status line on
// the console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/msg/text_output.h"
#include "common/numeric/numeric_hooks.h"
#include "engine/hb/solver/stop_message.h"

namespace qjeng {
namespace {

// The console sinks below capture nothing and reach the running test's local vector through this
// pointer, so each test sets it before installing its sink.
std::vector<std::string> *gConsole = nullptr;

class StopMessageTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The sink captures this fixture, so TearDown must put the previous one back before the
    // fixture is destroyed.
    previous_ = common::SetScreenSink([this](bool, std::string_view text) { screen_.emplace_back(text); });
  }
  void TearDown() override {
    common::SetScreenSink(previous_);
    common::SetLibMode(1);
    common::cnstblk().protocolFlag = 0;
  }
  common::ScreenSink previous_;
  std::vector<std::string> screen_;
};

TEST_F(StopMessageTest, UnderAHostNothingIsWritten) {
  common::SetLibMode(1);
  // The same flag as in the console test, so the silence is owed to library mode alone.
  common::cnstblk().protocolFlag = 1;
  std::vector<std::string> console;
  gConsole = &console;
  common::SetStdoutUnitSink([](std::string_view t, bool) { gConsole->emplace_back(t); });
  StopMessage();
  // Removed while the vector it writes to still exists.
  common::SetStdoutUnitSink({});
  EXPECT_TRUE(console.empty());
  EXPECT_TRUE(screen_.empty());
}

TEST_F(StopMessageTest, OnTheConsoleEachCallWritesTheLineAndTheStatus) {
  std::vector<std::string> console;
  gConsole = &console;
  common::SetStdoutUnitSink([](std::string_view t, bool) { gConsole->emplace_back(t); });
  common::SetLibMode(0);
  common::cnstblk().protocolFlag = 1;
  StopMessage();
  StopMessage();
  common::SetStdoutUnitSink({});
  std::vector<std::string> lines;
  // Empty pieces are dropped, so that two calls leave exactly two lines to compare.
  for (const std::string &s : screen_)
    if (!s.empty())
      lines.push_back(s);
  ASSERT_EQ(lines.size(), 2U);
  // A prefix test, which ignores the padding after the text. The first blank comes from the
  // buffer, the second from the text itself.
  EXPECT_EQ(lines[0].rfind("  PROGRAM ENDED BY KEYSTROKE", 0), 0U) << lines[0];
  EXPECT_EQ(console, std::vector<std::string>(2, " SIMSTATouts41"));
}

TEST_F(StopMessageTest, ConnectedToTheLibrarysHook) {
  common::SetLibMode(0);
  ConnectStopMessage();
  common::StopMessage();
  // The hook is cleared before the assertion, which would otherwise return early and leave it
  // installed.
  common::SetStopMessage(nullptr);
  ASSERT_FALSE(screen_.empty());
}

} // namespace
} // namespace qjeng
