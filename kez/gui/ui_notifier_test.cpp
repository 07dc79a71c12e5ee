// The program's own message texts come from the message layer: the same search path with its list
// form, the same checked expansion of numbers and texts.
#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <string>

#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "kez/gui/ui_notifier.h"

namespace kez {
namespace {

class GuiMessages : public ::testing::Test {
protected:
  void SetUp() override {
    const char *dir = std::getenv("WXERRMSGDIR");
    ASSERT_NE(dir, nullptr);
    saved_ = dir;
    common::errmsg_reset();
  }
  void TearDown() override {
    ::setenv("WXERRMSGDIR", saved_.c_str(), 1);
    common::errmsg_reset();
  }
  std::string saved_;
};

TEST_F(GuiMessages, ListFormOfTheDirectoryFindsTheTexts) {
  // A first entry that holds no message files: the second one still serves.
  ::setenv("WXERRMSGDIR", ("/nonexistent/messages:" + saved_).c_str(), 1);
  EXPECT_EQ(guiMessage(common::msgkey::kGuiBadDocument, {QStringLiteral("a.tl1")}),
            QStringLiteral("a.tl1 is not a valid KEZ document."));
}

TEST_F(GuiMessages, NumbersFillTheirConversions) {
  EXPECT_EQ(
      guiMessage(common::msgkey::kGuiLineTooLong, {QStringLiteral("200"), QStringLiteral("179")}),
      QStringLiteral("A command line of the input deck is 200 characters long; at most 179 fit. Nothing "
                     "of the deck was sent."));
  // A text where a number belongs is never read as one.
  const QString odd =
      guiMessage(common::msgkey::kGuiLineTooLong, {QStringLiteral("many"), QStringLiteral("9")});
  EXPECT_TRUE(odd.contains(QStringLiteral("9 fit"))) << odd.toStdString();
  EXPECT_FALSE(odd.contains(QStringLiteral("many"))) << odd.toStdString();
}

TEST_F(GuiMessages, UnknownKeySaysSo) {
  const QString text = guiMessage(2019999);
  EXPECT_TRUE(text.contains(QStringLiteral("2019999"))) << text.toStdString();
}

} // namespace
} // namespace kez
