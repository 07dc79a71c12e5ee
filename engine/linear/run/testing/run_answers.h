// Answers of the run's dialogues for the tests: the lines of a queue, then the end of input.
#pragma once

#include <deque>
#include <string>

#include "common/reader/line_reader.h"

namespace qjeng::test {

inline void AnswerFrom(std::deque<std::string> &answers) {
  common::SetConsoleReader([&answers](std::string &line) {
    if (answers.empty())
      return false;
    line = answers.front();
    answers.pop_front();
    return true;
  });
}

} // namespace qjeng::test
