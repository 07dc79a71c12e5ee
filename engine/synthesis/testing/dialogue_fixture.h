// Test support of the synthesis dialogues: a console that answers from a script (then the end of
// the input), a screen that keeps every line it is sent, the messages delivered, and a fresh
// synthesis store and command level for each test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "common/current_element.h"
#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "common/reader/line_reader.h"
#include "common/testing/console_answers.h"
#include "engine/input/testing/message_fixture.h"
#include "engine/synthesis/syn_store.h"

namespace qjeng::testing {

class DialogueFixture : public ::testing::Test {
protected:
  void SetUp() override {
    synNet() = SynNet{};
    common::commandStack().current = common::CommandLevel{};
    common::errorWords() = common::ErrorWords{};
    common::cnstblk().circuitFileOpen = 0;
    common::reftest::AnswerFrom(answers_);
    previous_ = common::SetScreenSink([this](bool noNewLine, std::string_view text) {
      screen_.push_back({std::string(text), noNewLine});
    });
  }

  void TearDown() override {
    common::SetConsoleReader({});
    common::SetScreenSink(previous_);
  }

  // The lines answer the next questions, then the input ends (again).
  void Answer(std::initializer_list<std::string_view> lines) {
    for (std::string_view l : lines)
      answers_.emplace_back(l);
    common::reftest::AnswerFrom(answers_);
  }

  // Delivers what is held and tells whether the key's message was among the messages.
  bool Reported(int32_t key) {
    common::msg_flush();
    common::FlushHeldMsgs();
    return testing::Reported(messages_.texts(), key);
  }

  // How many screen lines hold the text.
  int32_t Shown(std::string_view part) const {
    int32_t n = 0;
    for (const ScreenLine &l : screen_)
      if (l.text.find(part) != std::string::npos)
        ++n;
    return n;
  }

  // The questions asked (screen lines left open), in order.
  std::vector<std::string> Questions() const {
    std::vector<std::string> q;
    for (const ScreenLine &l : screen_)
      if (l.open)
        q.push_back(l.text);
    return q;
  }

  // Every screen line, one per line.
  std::string Screen() const {
    std::string all;
    for (const ScreenLine &l : screen_)
      all += l.text + "\n";
    return all;
  }

  struct ScreenLine {
    std::string text;
    bool open = false;
  };
  std::vector<ScreenLine> screen_;
  std::deque<std::string> answers_;
  common::MessageCapture messages_;
  common::ScreenSink previous_;
};

} // namespace qjeng::testing
