// The answer to a dialogue's question, and its quit answer at the end of the input.
#include "common/reader/dialogue_answer.h"

#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"

namespace common {

namespace {

// Answers given since the end of the input, for the current console source.
int32_t &answersAfterEnd() {
  static int32_t count = 0;
  return count;
}

} // namespace

std::string_view QuestionName(std::string_view prompt) {
  // A prompt of several lines is named by its last.
  std::string_view name = prompt.substr(prompt.find_last_of('\n') + 1);
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return {};
  name.remove_prefix(first);
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

int32_t RdAnswer(const Question &question, std::string_view shown, int32_t mode) {
  const bool endedBefore = ConsoleInputEnded();
  if (!endedBefore)
    answersAfterEnd() = 0;
  int32_t count = mode;
  RdLine(kConsoleUnit, count);
  if (!ConsoleInputEnded())
    return mode != kRdWholeLine ? count : (inputLine().length > 0 ? 1 : 0);
  int32_t &after = answersAfterEnd();
  if (++after > kMaxAnswersAfterEnd) {
    after = 0;
    msg_report_key_plain(kSevSystem, msgkey::kAskedPastEnd, kMaxAnswersAfterEnd);
    msg_flush();
  }
  if (!endedBefore) {
    const std::string_view name = QuestionName(shown.empty() ? question.text : shown);
    if (question.quit.empty())
      msg_report_key_plain(kSevInformation, msgkey::kNoAnswerLeaves, name);
    else
      msg_report_key_plain(kSevInformation, msgkey::kNoAnswerQuits, name, question.quit);
    msg_flush();
  }
  if (question.quit.empty()) {
    fieldTable().count = 0;
    return -1;
  }
  inputLine().setText(question.quit);
  count = kRdResplit;
  RdLine(kConsoleUnit, count);
  return count;
}

} // namespace common
