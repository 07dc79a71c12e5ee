// The question-and-answer conventions of the coupler dialogues: prompt, one answer line from the
// console input (the answer store or a command file while a run replays it), its echo in the log,
// and the message forms of the dialogue.
#include <cmath>

#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "kez/lineprog/lange/lange_internal.h"

namespace kez::lange {

namespace {

using namespace detail;

Outcome gOutcome = Outcome::kEnded;

// One answer line; false when none is left. At the console the end of the input answers the
// question's quit answer.
bool readAnswer(const common::Question &question, std::string_view shown, std::string &line) {
  if (sessionCommon().conIn != kAnswerUnit)
    return ReadConsoleLine(question, shown, line);
  line.clear();
  return common::UnitReadLine(kAnswerUnit, line) == common::kIoStatOk;
}

} // namespace

int Ask(LangeQ question, std::string_view shown, int destination) {
  const SessionCommon &ses = sessionCommon();
  const std::string_view prompt = shown.empty() ? kLangeQuestions[question].text : shown;
  std::string text(prompt);
  text += ses.promptMarker;
  WriteMessage(destination != 0 ? destination : (IsLibMode() ? 2 : 3), text);
  std::string line;
  if (!readAnswer(kLangeQuestions[question], prompt, line)) {
    // A run replayed from its stored answers or a command file that ends before this question:
    // the run gives nothing, and says which answer it lacked.
    if (ses.conIn == kAnswerUnit) {
      std::string_view question = prompt;
      while (!question.empty() && question.front() == ' ')
        question.remove_prefix(1);
      while (!question.empty() && question.back() == ' ')
        question.remove_suffix(1);
      Report(common::msgkey::kLngAnswerMissing, common::kSevError, common::kModeDeliver, question);
    }
    splitLine().fields.clear();
    return -1;
  }
  if (LineTooLong(line)) {
    splitLine().fields.clear();
    return -1;
  }
  if (line.find_first_not_of(" \t") == std::string::npos) {
    WriteMessage(2, std::string(1, ses.lineFeed));
  } else {
    WriteMessage(2, line);
  }
  return RdLine(line);
}

bool IsNumber(int i) { return i >= 1 && i <= splitLine().count() && splitLine().at(i).kind == 0; }

float Value(int i) { return IsNumber(i) ? splitLine().at(i).value : 0.0f; }

std::string Word4Of(int i) {
  if (i < 1 || i > splitLine().count() || splitLine().at(i).kind <= 0)
    return {};
  return Key4(splitLine().at(i).text);
}

bool FirstIsCmd() {
  return splitLine().count() >= 1 && splitLine().at(1).kind > 0 && KeyEq(Word4Of(1), "cmd");
}

bool FirstIsAb() {
  return splitLine().count() >= 1 && splitLine().at(1).kind > 0 && KeyEq(Word4Of(1).substr(0, 2), "ab");
}

bool Opening(int n, Reply &r, bool back) {
  if (n < 0) {
    r = Reply::kMissing;
  } else if (FirstIsCmd()) {
    r = Reply::kCmd;
  } else if (back && FirstIsAb()) {
    r = Reply::kBack;
  } else {
    return true;
  }
  return false;
}

void Note(int32_t key, int32_t severity) { Report(key, severity, common::kModeDeliver); }

void Complain(std::string_view text) { WriteMessage(1, text); }

void Say(std::string_view text) { WriteMessage(3, text); }

bool AskAgain() { return !IsLibMode(); }

Next After(Reply reply) {
  switch (reply) {
  case Reply::kAccepted:
    return Next::kGoOn;
  case Reply::kRejected:
    return AskAgain() ? Next::kAgain : Next::kEnd;
  case Reply::kBack:
    return AskAgain() ? Next::kRestart : Next::kEnd;
  case Reply::kCmd:
  case Reply::kMissing:
    break;
  }
  return Next::kEnd;
}

void SetOutcome(Outcome outcome) { gOutcome = outcome; }
Outcome RunOutcome() { return gOutcome; }

void EndRun(Reply reply) {
  if (reply == Reply::kCmd) {
    LngCmdHook();
    gOutcome = Outcome::kEnded;
  } else {
    gOutcome = Outcome::kFailed;
  }
}

std::string_view DesignUnitText() {
  const Word4 &w = lngDesign().unit;
  return {w.data(), w.size()};
}

} // namespace kez::lange
