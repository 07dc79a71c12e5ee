// The optimisers' dialogue and report lines.
#include "engine/optim/opt_text.h"

#include <algorithm>
#include <cmath>

#include "common/fmt/edit_format.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/runfiles.h"

namespace qjeng {

namespace {

constexpr std::string_view kLeaveAnswer = "cmd";
constexpr size_t kKeywordWidth = 4; // answers are compared on their first four characters
constexpr size_t kLimitDigits = 2;  // a limit in the command text is read from two characters
constexpr int32_t kMinLimitRead = 1;
constexpr int32_t kMaxLimitRead = 31999;

// Only the leading characters of the field take part in the comparison; AskOpt calls this for a
// first field that is text, so a number can't leave the dialogue.
bool IsLeave(std::string_view first) {
  return common::KeyEq(first.substr(0, kKeywordWidth), kLeaveAnswer) == common::kTrue;
}

} // namespace

OptAnswer AskOpt(OptQ question, std::string_view shown) {
  const common::Question &q = kOptQuestions[question];
  // Callers pass `shown` when the prompt contains current values, as the weights question does;
  // otherwise the table's text is used.
  const std::string_view prompt = shown.empty() ? q.text : shown;
  common::WriteMessage(common::kDestBoth, std::string(prompt) + common::KeepOnLineChar);
  PrtSimInpt(q.tag);
  OptAnswer answer;
  const int32_t count = common::RdAnswer(q, prompt);
  // With no field on the line the answer stays at its defaults, no fields and `leave` false, and
  // callers take that as the default choice. The line feed ends the log line on which the prompt
  // was kept.
  if (count <= 0) {
    const char lineFeed[] = {common::LineFeedChar};
    common::WriteMessage(common::kDestLog, std::string_view(lineFeed, 1));
    return answer;
  }
  common::WriteMessage(common::kDestLog, common::inputLine().text());
  const common::FieldTable &ft = common::fieldTable();
  const int32_t fields = std::min(ft.count, common::kFieldMax);
  // The reader counts its fields from 1, the answer's vector from 0.
  for (int32_t k = 1; k <= fields; ++k) {
    OptField f;
    // A number that is infinite or NaN is passed on as text with value 0, so callers may clamp and
    // convert `value` without meeting a non-finite one.
    f.number = ft.isNumber(k) && std::isfinite(ft.value(k));
    f.value = f.number ? ft.value(k) : 0.0f;
    f.text = std::string(ft.text(k));
    answer.fields.push_back(std::move(f));
  }
  answer.leave =
      !answer.fields.empty() && !answer.fields.front().number && IsLeave(answer.fields.front().text);
  return answer;
}

std::string ObjText(double value) { return "  Obj. F.=" + common::fmtE(value, 13, 6); }

std::string YieldText(double estimate) { return "  Yield Est.=" + common::fmtF(estimate, 7, 2) + "%"; }

std::string IterObjLine(int32_t iteration, int32_t limit, double value) {
  return " (" + common::fmtI(iteration, 6) + "/" + common::fmtI(limit, 6) + ")" + ObjText(value);
}

std::string IterYieldLine(int32_t iteration, double value) {
  return " (" + common::fmtI(iteration, 6) + ")" + ObjText(value);
}

void OptLine(std::string_view text, bool screen) {
  common::WriteMessage(screen ? common::kDestBoth : common::kDestLog, text);
}

bool CommandTextLimit(int32_t &limit, int32_t &readStatus) {
  auto &text = common::commandStack().current.text2;
  limit = 0;
  readStatus = 0;
  // A blank text is no request at all: the result is false and the caller turns to its dialogue.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; }))
    return false;
  int32_t value = 0;
  for (size_t k = 0; k < kLimitDigits && k < text.size(); ++k) {
    const char c = text[k];
    // Blanks before the first non-zero digit are skipped, so " 7" gives 7. A blank after it ends
    // the number without an error, so "5 " gives 5.
    if (c == ' ' && value == 0)
      continue;
    if (c < '0' || c > '9') {
      readStatus = c == ' ' ? 0 : 1;
      break;
    }
    value = value * 10 + (c - '0');
  }
  limit = readStatus == 0 && value >= kMinLimitRead && value <= kMaxLimitRead ? value : 0;
  // Blanking the text uses the limit up: a second call finds nothing and returns false.
  text.fill(' ');
  return true;
}

bool PeriodicDue(int32_t count) {
  const int32_t period = circuit().iterLimit;
  // The period is tested first because a zero would divide. The count is tested because 0 is a
  // multiple of every period and would be due before the first step.
  return period > 0 && count > 0 && count % period == 0;
}

} // namespace qjeng
