// The program's own message texts come from the message layer: the same search path with its list
// form, the same checked expansion of numbers and texts.
#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <string>

#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "kez/gui/base/ui_notifier.h"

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

// The forms' warnings come from the message files with their tabs, line feeds and per cent sign.
TEST_F(GuiMessages, FormWarningsKeepTheirLayout) {
  struct Case {
    int32_t key;
    const char *text;
  };
  const Case cases[] = {
      {61452, "Sweep is NOT allowed in synthesis!"},
      {61455, "Error less than 0.5% for W/B < 10.\nContinue anyway?"},
      {61465,
       "To maintain accuracy, the following limitation should be followed:\n\tT/B < 0.1 where T is the "
       "metal thickness\nContinue anyway?"},
      {61530, "To maintain accuracy, the following limitations should be followed:\n\t\t0.01<= W/H <= "
              "100\n\t\t1 <= er <= 128\n\t\tF(GHz) * H(mm)<=39 \nContinue anyway?"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(guiMessage(c.key).toStdString(), c.text) << c.key;
}

TEST_F(GuiMessages, UnknownKeySaysSo) {
  const QString text = guiMessage(2019999);
  EXPECT_TRUE(text.contains(QStringLiteral("2019999"))) << text.toStdString();
}

} // namespace
} // namespace kez
