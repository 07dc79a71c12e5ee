// Test support: the console's answers from a queue of lines, then the end of the input.
#pragma once

#include <deque>
#include <string>

#include "common/reader/line_reader.h"

namespace common::reftest {

// The lines answer the next console reads in order, and the input ends after the last; the queue
// must outlive the reads. Setting it starts the console's input afresh.
inline void AnswerFrom(std::deque<std::string> &answers) {
  SetConsoleReader([&answers](std::string &line) {
    if (answers.empty())
      return false;
    line = answers.front();
    answers.pop_front();
    return true;
  });
}

} // namespace common::reftest
