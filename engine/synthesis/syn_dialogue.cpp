// The synthesis dialogue: questions through the output buffer, answers from the console unit,
// the echo to the log and the answer cap.
#include "engine/synthesis/syn_dialogue.h"

#include <algorithm>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/dialogue_answer.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/synthesis/syn_store.h"

namespace qjeng {

namespace {

constexpr size_t kKeywordWidth = 4; // the dialogues compare the first four characters
constexpr float kIntegerLimit = 1e9f;
constexpr std::string_view kLeaveAnswer = "cmd";

// Sends the text (with the marker when the line stays open) through the output buffer.
void sendThroughOutBuf(std::string_view text, bool keepOnLine, int32_t destination = common::kDestBoth) {
  std::array<char, common::kOutBufSize> &buf = common::OutBuf().text;
  // One place stays free for the keep-on-line character, so an overlong prompt loses its tail and
  // not its marker.
  const size_t room = buf.size() - 1;
  const size_t n = std::min(text.size(), room);
  std::fill(buf.begin(), buf.end(), ' ');
  std::copy_n(text.begin(), n, buf.begin());
  size_t length = n;
  if (keepOnLine)
    buf[length++] = common::KeepOnLineChar;
  common::WriteMessage(destination, std::string_view(buf.data(), length));
}

// Puts the answer "cmd" into the input line and the field table.
void answerLeave() {
  // The text must be in place before the call below, which splits it into the fields that synIs
  // and the returned counts read.
  common::inputLine().setText(kLeaveAnswer);
  int32_t count = common::kRdResplit;
  common::RdLine(common::kLineBufferUnit, count);
}

void stop(std::string_view reason) {
  SynAnswerCount &a = synNet().answers;
  a.exhausted = true;
  common::MsgRptI(common::msgkey::kSynNoAnswer, common::kSevError, common::kModeDeliver, reason, a.total);
}

} // namespace

std::string synLayout(std::string_view format, std::initializer_list<common::FmtArg> values) {
  return common::formatRecord(common::FmtRules::kReport, format, values);
}

void synShow(std::string_view text) { sendThroughOutBuf(text, false); }

int32_t synAsk(SynQ question, std::string_view shown, int32_t destination) {
  SynAnswerCount &a = synNet().answers;
  // Once stopped, a question is neither shown nor counted; the quit answer is put in again on each
  // call, so that a level testing for "cmd" finds it.
  if (a.exhausted) {
    answerLeave();
    return common::fieldTable().count;
  }
  const common::Question &q = kSynQuestions[question];
  const std::string_view prompt = shown.empty() ? q.text : shown;
  sendThroughOutBuf(prompt, true, destination);
  const int32_t count = common::RdAnswer(q, prompt);
  if (count == 0) {
    const char lineFeed[] = {common::LineFeedChar};
    common::WriteMessage(common::kDestLog, std::string_view(lineFeed, 1));
  } else {
    common::WriteMessage(common::kDestLog, common::inputLine().text());
  }
  ++a.total;
  // An answer with a field restarts the run but not the total: 99 empty answers and then a "y"
  // give 0, while the 100th empty one in a row stops the dialogue.
  a.emptyRun = count == 0 ? a.emptyRun + 1 : 0;
  if (a.emptyRun >= kMaxEmptyRun) {
    stop("in a row without a field");
  } else if (a.total >= kMaxAnswers) {
    stop("in one synthesis");
  } else {
    return count;
  }
  // The answer that reaches a cap is itself dropped and replaced by the quit answer.
  answerLeave();
  return common::fieldTable().count;
}

bool synIs(std::string_view keyword) {
  const common::FieldTable &ft = common::fieldTable();
  if (ft.count < 1)
    return false;
  // Just the field is cut, so keywords passed in should have at most four characters.
  const std::string_view first = ft.text(1).substr(0, kKeywordWidth);
  return common::KeyEq(first, keyword) == common::kTrue;
}

// Fields count from 1, and value is written on success alone.
bool synNumber(int32_t k, float &value) {
  const common::FieldTable &ft = common::fieldTable();
  if (k < 1 || k > ft.count || !ft.isNumber(k) || !std::isfinite(ft.value(k)))
    return false;
  value = ft.value(k);
  return true;
}

bool synInteger(int32_t k, int32_t &value) {
  float v = 0.0f;
  // The limit is tested before the cast because converting a float beyond the int32_t range is
  // undefined; -2.7 becomes -2.
  if (!synNumber(k, v) || std::fabs(v) >= kIntegerLimit)
    return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool synLeaves(int32_t &levelCode) {
  if (synIs("cmd")) {
    levelCode = kLevelLeave;
    return true;
  }
  if (synIs("syn")) {
    // Adding keeps the level's own code recoverable: 40 becomes 90, and 0 becomes 50, which
    // SynLevels sends to the network level.
    levelCode += kLevelSyn;
    return true;
  }
  return false;
}

bool synDialogueStopped() { return synNet().answers.exhausted; }

// Clears the stop along with both counters; otherwise the next driver call would begin with its
// questions already answered "cmd".
void synResetAnswers() { synNet().answers = SynAnswerCount{}; }

void synStopDialogue() {
  // A dialogue already stopped is not reported a second time.
  if (!synNet().answers.exhausted)
    stop("in one synthesis");
}

} // namespace qjeng
