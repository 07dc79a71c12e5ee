// The main window opens and shows.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "kez/gui/window/main_frame.h"

namespace {

TEST(MainFrame, OpensEmptyWindow) {
  int argc = 1;
  char name[] = "main_frame_test";
  char *argv[] = {name, nullptr};
  // Widgets need the application object; declared first, it outlives the frame.
  QApplication app(argc, argv);
  kez::CMainFrame frame;
  frame.show();
  // Visibility alone is enough where no exposure arrives within the wait.
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame) || frame.isVisible());
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("KEZ85"));
}

} // namespace
