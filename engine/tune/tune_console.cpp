// The console tuning tools' dialogue: the menu, the numbered backups before the line editor, the
// " TUNE > " commands with their results and messages, the pause between sweep steps and the
// tuning dialogue the line editor runs first.
#include "engine/tune/tune_console.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/input/feature_scan.h"
#include "engine/tune/ckt_edit.h"
#include "engine/tune/ckt_edit_detail.h"
#include "engine/tune/tune_files.h"
#include "engine/tune/tune_params.h"
#include "engine/tune/tuning.h"

namespace qjeng {

namespace msgkey = common::msgkey;
using common::kSevError;
using common::kSevInformation;
using common::kSevWarning;

namespace {

constexpr size_t kMaxCommand = 100;
constexpr size_t kMaxParamName = 8;
// The largest number that still fits the three digits of a backup's extension.
constexpr int32_t kMaxBackupNumber = 999;
// The last decimal digit of a line's word in the line mark map; 9 marks a line that holds a named
// value.
constexpr int32_t kNamedValueDigit = 9;

// Messages of TuneCmd's results at the prompt; named values have two of their own.
struct ResultKey {
  int32_t result;
  int32_t key;
  int32_t namedKey;
};
// Results 0 and -1 have no row, so after them the prompt simply returns. Only 4 and 7 have a
// different message for a named value.
constexpr std::array<ResultKey, 12> kResultKeys{{
    {1, msgkey::kTuneTextTooLong, msgkey::kTuneTextTooLong},
    {2, msgkey::kTuneNoElement, msgkey::kTuneNoElement},
    {3, msgkey::kTuneParamName, msgkey::kTuneParamName},
    {4, msgkey::kTuneValueNumber, msgkey::kTuneNamedNumber},
    {5, msgkey::kTuneValueNumber, msgkey::kTuneValueNumber},
    {6, msgkey::kTuneValueNumber, msgkey::kTuneValueNumber},
    {7, msgkey::kTunePercent, msgkey::kTuneNamedPercent},
    {8, msgkey::kTuneStepOrder, msgkey::kTuneStepOrder},
    {9, msgkey::kTuneNoValue, msgkey::kTuneNoValue},
    {10, msgkey::kTuneNoParam, msgkey::kTuneNoParam},
    {11, msgkey::kTuneUnknownCommand, msgkey::kTuneUnknownCommand},
    {12, msgkey::kTuneFieldCount, msgkey::kTuneFieldCount},
}};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Overwrites the shared input line and its fields, so anything still needed from the previous line
// has to be copied first.
void Split(std::string_view text) {
  common::inputLine().setText(text);
  int32_t n = common::kRdResplit;
  common::RdLine(common::kConsoleUnit, n);
}

bool IsCmd(std::string_view word, std::string_view command) {
  return common::KeyEq(word, command) == common::kTrue;
}

// A value outside the range words around it (an optimisation range) gives -1.
bool OutsideRange(int32_t line, std::string_view parameter) {
  // The word packs two numbers: the last digit is the kind, and the rest is what FindParWord
  // takes. A word of 1234, for example, splits into 123 and 4.
  const int32_t entry = lineMarkMap().words[static_cast<size_t>(line - 1)];
  if (entry % 10 == kNamedValueDigit)
    return false;
  int32_t word = 0;
  int32_t range = 0;
  float value = 0.0f;
  // The range limits lie in the words just before and after the value, so the value may be neither
  // the first word nor the last.
  if (FindParWord(entry / 10, parameter, word, range, value) != 0 || range != 1 || word < 2 ||
      word >= kCompiledCircuitWords)
    return false;
  const float low = circuit().at(word - 1);
  const float high = circuit().at(word + 1);
  // Limits in the wrong order are not taken as a range. With 40 and 60 around it, a value of 75 is
  // outside, and 60 itself is still inside.
  return low <= high && (value < low || value > high);
}

// One command; the result of the table above, 0 done.
int32_t RunCommand(std::string_view text, bool &named, bool &leave) {
  named = false;
  leave = false;
  if (text.size() > kMaxCommand)
    return 1;
  // The length is checked first, so a command that is too long leaves the fields of the previous
  // line alone.
  Split(text);
  const int32_t n = edit::FieldCount();
  if (n < 1)
    return 12;
  const std::string_view first = edit::FieldText(1);
  TuneState &ts = tuneState();
  int32_t line = std::max(ts.lineModeLine, 1);
  if (IsCmd(first, "ana")) {
    leave = true;
    ts.PauseFlag = 0;
    TuneDef(line, "ana", "0");
    return 0;
  }
  if (IsCmd(first, "end")) {
    leave = true;
    ClrNxt();
    return 0;
  }
  if (edit::FieldIsNumber(1))
    return 11;
  line = ElemCodeByName(first);
  if (line == 0)
    return 2;
  named = lineMarkMap().words[static_cast<size_t>(line - 1)] % 10 == kNamedValueDigit;
  // A named value has no parameter word, so its value is the second field; for an element, the
  // parameter is second and the value third.
  const int32_t valueField = named ? 2 : 3;
  // An element with a parameter but no value gets its own result, 9. A name standing alone gives
  // 12.
  if (n < valueField)
    return named ? 12 : (n == 2 ? 9 : 12);
  const std::string parameter(named ? first : edit::FieldText(2));
  if (!named && (parameter.empty() || parameter.size() > kMaxParamName || edit::FieldIsNumber(2)))
    return 3;
  const std::string valueText(edit::RestFrom(valueField));
  const int32_t values = n - valueField + 1;
  // One value is a new setting; three or four are passed on together as one text. With the fields
  // R1 r 10 20 2 the count is 5 - 3 + 1 = 3, while two values are refused.
  if (values != 1 && values != 3 && values != 4)
    return 12;
  const int32_t r =
      TuneDef(line, common::padded(parameter, kTuneTextLength), common::padded(valueText, kTuneTextLength));
  // The line is remembered even when TuneDef refuses the value, and a later ana or sweep step uses
  // it.
  ts.lineModeLine = line;
  // TuneDef's 1 has to be translated, because 1 already stands for a command that is too long in
  // this function's results.
  if (r == 1)
    return 12;
  if (r != 0)
    return r;
  return OutsideRange(line, parameter) ? -1 : 0;
}

std::string BackupStamp() {
  std::array<char, 9> date{};
  std::array<char, 8> time{};
  common::GetDatTim(date, time);
  return std::string(date.data(), date.size()) + "  " + std::string(time.data(), time.size());
}

} // namespace

// Looks through the element names first and through the labels of named values only when that
// fails; 0 means not found. Elements are searched from the last line back, so the later of two
// equal names wins, whereas the first matching label wins.
int32_t ElemCodeByName(std::string_view name) {
  const LineMarkMap &map = lineMarkMap();
  for (int32_t line = kSubCktWords; line >= 1; --line) {
    const auto &n = map.names[static_cast<size_t>(line - 1)];
    const std::string_view text(n.data(), n.size());
    if (common::LenTrm(text) > 0 && common::KeyEq(text, name) == common::kTrue &&
        map.words[static_cast<size_t>(line - 1)] != 0)
      return line;
  }
  // A named value is found by its own name, the label of its line.
  const int32_t current = edit::CurrentLine();
  int32_t found = 0;
  for (int32_t line = 1; line <= std::min(edit::LineCount(), kSubCktWords) && found == 0; ++line) {
    if (map.words[static_cast<size_t>(line - 1)] % 10 != kNamedValueDigit)
      continue;
    const std::string text = edit::LineAt(line);
    // Without a colon, find gives npos and the whole line is taken. The part must be a single
    // token to count as a label, so in rx: 50 the label is rx.
    const std::vector<std::string> tokens = ModelTokens(text.substr(0, text.find(':')));
    if (tokens.size() == 1 && common::KeyEq(tokens[0], name) == common::kTrue)
      found = line;
  }
  common::BufGo(std::max(current, 1));
  return found;
}

// With a text, runs that one command and returns its result without a message. With an empty text,
// prompts and prints messages until ana or end leaves the loop.
int32_t TuneCmd(std::string_view command) {
  TuneState &ts = tuneState();
  // During a sweep the call carries out the next step and asks nothing. If TuneDef ends the sweep,
  // control goes on to the command or the prompt below.
  if (ts.SweepActive == 1 && ts.SweepCount >= 0) {
    int32_t line = std::max(ts.lineModeLine, 1);
    TuneDef(line, "ana", "0");
    if (ts.SweepActive == 1)
      return 0;
  }
  bool named = false;
  bool leave = false;
  if (common::LenTrm(command) > 0)
    return RunCommand(command, named, leave);
  for (;;) {
    edit::Ask(edit::EditQ::kTuneTools); // at the end of the input: "end"
    const std::string text(edit::LineText());
    if (common::LenTrm(text) == 0)
      continue;
    const int32_t r = RunCommand(text, named, leave);
    if (leave)
      return r;
    for (const ResultKey &k : kResultKeys)
      if (k.result == r)
        edit::Msg(kSevWarning, named ? k.namedKey : k.key);
  }
}

// The word line saves a numbered backup and starts the editor; anything else goes to TuneCmd. The
// editor starts even when the list is full or the backup could not be written, and the return
// value is 0 in both cases.
int32_t TuneEdCmd(std::string_view command) {
  if (!StartsWithKey(command, "line"))
    return TuneCmd(command);
  TuneState &ts = tuneState();
  const int32_t limit = std::min(ts.backupLimit, static_cast<int32_t>(ts.backupNumbers.size()));
  if (ts.backupCount + 1 > limit) {
    edit::Msg(kSevWarning, msgkey::kTuneBackupsFull);
  } else {
    if (ts.backupCount + 1 == limit)
      edit::Msg(kSevWarning, msgkey::kEdVerLast);
    // Numbering goes on from the last backup of this session: after 4, the next file tried is 005.
    // If files 005 and 006 already exist, 007 is taken and recorded.
    int32_t number = ts.backupCount > 0 ? ts.backupNumbers[static_cast<size_t>(ts.backupCount - 1)] + 1 : 1;
    const int32_t current = edit::CurrentLine();
    // Starts as a failure so that a number already above 999, for which the loop does not run at
    // all, is reported as an error.
    int32_t result = 1;
    // Backups are new files: a number in use is skipped.
    for (; number <= kMaxBackupNumber; ++number) {
      std::array<char, 12> digits{};
      std::snprintf(digits.data(), digits.size(), "%03d", number);
      result = SaveBufNew(edit::VersionPath(digits.data()));
      // Only result 1, a file that exists, is worth another number. Success and a failed write
      // both end the search.
      if (result != 1)
        break;
    }
    common::BufGo(std::max(current, 1));
    if (result != 0) {
      edit::Msg(kSevWarning, msgkey::kEdVerWrite);
    } else {
      ts.backupNumbers[static_cast<size_t>(ts.backupCount)] = number;
      common::putPadded(BackupStamp(), ts.backupStamps[static_cast<size_t>(ts.backupCount)]);
      ++ts.backupCount;
    }
  }
  // Has to be set before the call, since it is what makes the editor start in tuning mode.
  ts.editTuning = 1;
  CktEdit(0);
  return 0;
}

void TuneEditor() {
  if (!edit::Ask(edit::EditQ::kTuneMenu))
    return;
  const std::string answer = Lower(edit::FieldText(1));
  TuneState &ts = tuneState();
  if (answer == "i") {
    ts.TuneMode = 1;
    const int32_t r = TuneEdCmd("line");
    if (r != 0)
      edit::Msg(kSevInformation, msgkey::kTuneEditorResult, r);
    return;
  }
  if (answer == "t") {
    TuneTestLine();
    return;
  }
  if (answer == "b") {
    // This loop is left only by returning, so the batch answer never reaches the name-or-line test
    // below, where all remaining answers go.
    for (;;) {
      if (!edit::Ask(edit::EditQ::kBatchCommand) || common::LenTrm(edit::LineText()) == 0)
        return;
      TuneEdCmd(std::string(edit::LineText()));
    }
  }
  if (!edit::Ask(edit::EditQ::kNameOrLine))
    return;
  const bool byLine = Lower(edit::FieldText(1)) == "l";
  for (;;) {
    if (!edit::Ask(edit::EditQ::kTestData) || edit::FieldCount() < 2)
      return;
    const std::string first(edit::FieldText(1));
    const bool named =
        !byLine && ElemCodeByName(first) != 0 &&
        lineMarkMap().words[static_cast<size_t>(ElemCodeByName(first) - 1)] % 10 == kNamedValueDigit;
    // By line, the number is taken as typed; by name, it is looked up, and 0 is passed on for an
    // unknown name.
    int32_t line = byLine ? static_cast<int32_t>(common::fieldTable().value(1)) : ElemCodeByName(first);
    const std::string parameter(named ? first : edit::FieldText(2));
    const std::string valueText(edit::RestFrom(named ? 2 : 3));
    const int32_t r = TuneTestName(byLine ? "" : first, line, parameter, valueText);
    edit::Show(" EDTUNE RETURN CODE = " + std::to_string(r));
  }
}

// Returns true to go on with the sweep and false to stop it. An empty line or c changes nothing,
// one number replaces the next sweep value, and three or four fields set up a new sweep; other
// answers give an error and the question again.
bool TunePause() {
  TuneState &ts = tuneState();
  for (;;) {
    edit::Ask(edit::EditQ::kTunePause); // at the end of the input: "end"
    const int32_t n = edit::FieldCount();
    auto number = [](int32_t k) { return common::fieldTable().kind(k) == common::kKindNumber; };
    if (n == 0 || (n == 1 && IsCmd(edit::FieldText(1), "c")))
      return true;
    if (n == 1 && IsCmd(edit::FieldText(1), "end")) {
      ts.SweepActive = 0;
      return false;
    }
    const common::FieldTable &ft = common::fieldTable();
    if (n == 1 && number(1)) {
      ts.sweepValue = ft.value(1);
      return true;
    }
    if ((n == 3 || n == 4) && number(1) && number(2) && number(3)) {
      const float start = ft.value(1);
      const float stop = ft.value(2);
      float step = ft.value(3);
      bool ok = step > 0.0f;
      if (n == 4) {
        ok = ft.text(4) == "%" && step > 0.0f && step < 100.0f;
        // The percentage refers to the whole range: 10 20 25 % gives (20 - 10) * 25 * 0.01 = 2.5
        // as the step.
        step = (stop - start) * step * 0.01f;
      }
      // A positive step no larger than the range also guarantees that stop lies above start.
      // Nothing is stored until all the tests have passed, so a bad answer leaves the running
      // sweep as it was.
      if (ok && step > 0.0f && step <= stop - start &&
          (stop - start) / step < static_cast<float>(kTuneSweepMaxSteps)) {
        ts.sweepStart = start;
        ts.sweepStop = stop;
        ts.sweepStep = step;
        // The count starts again with the new range; a count left from the old sweep would not
        // match the new start.
        ts.SweepCount = 0;
        ts.sweepValue = start;
        return true;
      }
    }
    edit::Msg(kSevError, msgkey::kTunePauseAnswer);
  }
}

// The empty command makes TuneCmd prompt until the user leaves it. The pending mark is cleared
// only afterwards, so that the dialogue does not come up again the next time the editor starts.
void TunDialog(int32_t /*mode*/) {
  TuneCmd("");
  tuneState().tunePending = 0;
}

} // namespace qjeng
