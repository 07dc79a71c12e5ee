// Test support of the optimisers: a host-driven run in the library mode with every screen line
// recorded, and the state the optimisers leave put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/reader/line_reader.h"
#include "common/testing/console_answers.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/services/api_state.h"
#include "engine/linear/solve/solve.h"

namespace qjeng::testing {

class ScreenHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    common::commandStack() = common::CommandStack{};
    optCtl() = OptCtl{};
    optCtl().libMarker = 1;
    apiState().callbacks = EngineCallbacks{};
    apiState().stopFlag = 0;
    common::SetLibMode(1);
    circuit().iterLimit = 0;
    previous_ = common::SetScreenSink([this](bool, std::string_view text) { screen_.emplace_back(text); });
  }
  void TearDown() override {
    common::SetScreenSink(previous_);
    common::SetLibMode(0);
    common::SetConsoleReader({});
    apiState().callbacks = EngineCallbacks{};
    apiState().stopFlag = 0;
    optCtl() = OptCtl{};
    common::errorWords() = common::ErrorWords{};
    linRunState().stopWord = 0;
    circuit().iterLimit = 0;
    lmState() = LmState{};
  }

  // The dialogue's answers, one line each, in order; the input ends after the last.
  void Answer(std::vector<std::string> lines) {
    answers_.assign(lines.begin(), lines.end());
    common::reftest::AnswerFrom(answers_);
  }

  // Whether a screen line holds the part; the screen drops trailing blanks, and so does the part.
  bool Shown(std::string_view part) const {
    while (!part.empty() && part.back() == ' ')
      part.remove_suffix(1);
    return std::any_of(screen_.begin(), screen_.end(),
                       [&](const std::string &l) { return l.find(part) != std::string::npos; });
  }
  int32_t Count(std::string_view part) const {
    return static_cast<int32_t>(std::count_if(screen_.begin(), screen_.end(), [&](const std::string &l) {
      return l.find(part) != std::string::npos;
    }));
  }
  std::string Screen() const {
    std::string all;
    for (const std::string &l : screen_)
      all += l + "\n";
    return all;
  }
  // The objective of every iteration or record line " (  k/  N)  Obj. F.=".
  std::vector<double> IterationObjectives() const {
    std::vector<double> f;
    for (const std::string &l : screen_) {
      const size_t at = l.find(")  Obj. F.=");
      if (l.rfind(" (", 0) == 0 && at != std::string::npos)
        f.push_back(std::strtod(l.c_str() + at + 11, nullptr));
    }
    return f;
  }

  std::vector<std::string> screen_;
  common::ScreenSink previous_;
  std::deque<std::string> answers_;
};

} // namespace qjeng::testing
