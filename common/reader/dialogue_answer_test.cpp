// Tests of the dialogues' answers: what is typed passes as it is; the end of the input is a state
// that every later question meets, each taking its own quit answer; one message names the question
// the input ran out at; a question without a quit answer is left; a dialogue that asks on and on
// after the end is cut short.
#include "common/reader/dialogue_answer.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"

namespace common {
namespace {

constexpr Question kGoOn{"t001", " Go on? (y/n/<q>): ", "q"};
constexpr Question kLevel{"", " Level? (x/cmd): ", "cmd"};
constexpr Question kName{"t002", " Name? ", ""};

// The text of a message key up to its first argument.
std::string Head(int32_t key) {
  const std::string text = errmsg_text(key);
  return text.substr(0, text.find('%'));
}

class Answers : public ::testing::Test {
protected:
  void SetUp() override {
    msg_reset();
    install();
  }
  void TearDown() override {
    SetConsoleReader({});
    msg_reset();
  }
  void install() {
    SetConsoleReader([this](std::string &line) {
      ++reads_;
      if (lines_.empty())
        return false;
      line = lines_.front();
      lines_.pop_front();
      return true;
    });
  }
  std::string field(int32_t k) const { return std::string(fieldTable().text(k)); }

  std::deque<std::string> lines_;
  int reads_ = 0;
};

TEST_F(Answers, TheEndIsAStateInWhichEveryQuestionTakesItsQuitAnswer) {
  lines_ = {"7 x", ""};
  MessageCapture capture;
  EXPECT_EQ(RdAnswer(kLevel), 2);
  EXPECT_EQ(field(2), "x");
  EXPECT_EQ(RdAnswer(kGoOn), 0); // an empty line typed is an empty answer
  EXPECT_TRUE(capture.records().empty());

  EXPECT_EQ(RdAnswer(kGoOn), 1); // the end: "q", as if typed
  EXPECT_EQ(field(1), "q");
  EXPECT_EQ(RdAnswer(kLevel, " Level 3? (x/cmd): "), 1);
  EXPECT_EQ(field(1), "cmd");
  EXPECT_EQ(RdAnswer(kName), -1); // no quit answer: left unanswered
  EXPECT_EQ(fieldTable().count, 0);
  EXPECT_EQ(RdAnswer(kLevel, {}, kRdWholeLine), 1);
  EXPECT_EQ(inputLine().text(), "cmd");
  EXPECT_TRUE(ConsoleInputEnded());
  EXPECT_EQ(reads_, 3); // the ended input is never asked again

  // One message, at the question the input ran out at, naming it and the answer it took.
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].severity, kSevInformation);
  EXPECT_EQ(capture.records()[0].text,
            Head(msgkey::kNoAnswerQuits) + "Go on? (y/n/<q>):\": it takes the answer \"q\", which quits it");

  // A reader set anew starts its input afresh.
  lines_ = {"again"};
  install();
  EXPECT_FALSE(ConsoleInputEnded());
  EXPECT_EQ(RdAnswer(kName, {}, kRdWholeLine), 1);
  EXPECT_EQ(inputLine().text(), "again");
}

TEST_F(Answers, AQuestionWithoutQuitAnswerIsLeftAndNamedByItsLastLine) {
  MessageCapture capture;
  EXPECT_EQ(RdAnswer(kName, " STRIPS:\n Name? "), -1);
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_NE(capture.records()[0].text.find(Head(msgkey::kNoAnswerLeaves) + "Name?\""), std::string::npos)
      << capture.records()[0].text;
}

TEST_F(Answers, ADialogueThatAsksOnPastTheEndIsCutShort) {
  msg_set_abort_mode(AbortMode::kThrow);
  MessageCapture capture;
  int32_t asked = 0;
  EXPECT_THROW(
      for (;;) {
        RdAnswer(kGoOn);
        ++asked;
      },
      EngineAbort);
  EXPECT_EQ(asked, kMaxAnswersAfterEnd);
  EXPECT_TRUE(capture.contains(Head(msgkey::kAskedPastEnd), kSevSystem)) << capture.texts();
}

} // namespace
} // namespace common
