// Answers of the run's dialogues for the tests: the lines of a queue, then the end of input.
#pragma once

#include <deque>
#include <string>

#include "engine/linear/run/lin_run.h"

namespace qjeng::test {

inline void AnswerFrom(std::deque<std::string> &answers) {
  SetTuneLineReader([&answers](std::string &line) {
    if (answers.empty())
      return false;
    line = answers.front();
    answers.pop_front();
    return true;
  });
}

} // namespace qjeng::test
