// The CTRL block: one control option a line, its name and a value (a number or a word), handed to
// the control-option table. A refused line is reported with its reason and its circuit line; it
// marks the read as failed and the reading goes on, so every bad line of the block is reported,
// and the option keeps the value it had. A line with more than the name and the value is refused
// (which value was meant is not clear); a second line for an option the block has set is taken,
// with a warning that the earlier one no longer holds.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/input/block_readers.h"
#include "engine/input/field_quantities.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

std::string_view Cut(std::string_view text) { return text.substr(0, std::min(text.size(), kOptionTextMax)); }

// One integer per character, trailing blanks dropped.
std::vector<int32_t> Chars(std::string_view text) {
  std::vector<int32_t> chars;
  for (char c : common::trimmedRight(text))
    chars.push_back(static_cast<unsigned char>(c));
  return chars;
}

// The field a refusal of the pair is about: the name when no option has it, else the value.
int32_t FieldAtFault(std::string_view name, int32_t count) {
  return name.size() > kOptionTextMax || ctrlOptionNamed(name) == 0 || count < 2 ? 1 : 2;
}

// The options the block has set, with the line of each (by table position).
using SetLines = std::map<int32_t, int32_t>;

// The option's table position, 0 when no option has the name.
int32_t PositionOf(std::string_view name) { return name.size() > kOptionTextMax ? 0 : ctrlOptionNamed(name); }

// The name in field 1 and the value in field 2 (none when the line has only the name).
void ReadPair(int32_t count, SetLines &set) {
  const common::FieldTable &ft = common::fieldTable();
  const std::string_view name = ft.text(1);
  const int32_t position = PositionOf(name);
  // A field after the value: which of them was meant is not clear.
  if (count > 2 && position != 0) {
    const common::MessageArg args[] = {common::MessageArg::Text(ft.text(3)), common::MessageArg::Text(name)};
    ReportAtField(3, mk::kCtrlExtraFields, args);
    return;
  }
  bool wordValue = false;
  std::string_view word;
  double value = NotSetMarker;
  if (count >= 2) {
    // A value of another quantity than the option measures is refused at its field.
    if (ft.isNumber(2) && position != 0 && !CheckCtrlField(2, name))
      return;
    if (ft.isNumber(2)) {
      // The reader's single precision, but a fraction it lost is kept: 2.00000001 is no whole
      // number of iterations.
      value = static_cast<double>(ft.value(2));
      if (std::isfinite(value) && std::trunc(value) == value && !IsWholeField(2))
        value = WrittenValue(2);
    } else {
      wordValue = true;
      word = ft.text(2);
    }
  }
  // The refusal's reason completes the position line; the echo and its marker follow it.
  const int32_t column = common::fieldTable().begin(FieldAtFault(name, count));
  ErrLinePos(column);
  bool refused = false;
  if (name.size() > kOptionTextMax || word.size() > kOptionTextMax) {
    common::msg_report_key_plain(common::kSevError, mk::kCardParam, Cut(name));
    refused = true;
  }
  const std::vector<int32_t> nameChars = Chars(Cut(name));
  const std::vector<int32_t> wordChars = wordValue ? Chars(Cut(word)) : std::vector<int32_t>{};
  if (ctrlParseOption(nameChars, wordChars, value) != 0)
    refused = true;
  if (refused) {
    ErrLineEcho(column);
    cktState().errCount = -1;
    return;
  }
  // Accepted: the waiting position line goes unsaid.
  common::DropHeldMsgs();
  common::SetMsgHold(0);
  if (position == 0)
    return;
  // A second line for an option the block has set: its value holds, and the user is told that the
  // earlier one no longer does.
  const auto [at, first] = set.emplace(position, PhysLineNumber(1));
  if (first)
    return;
  const common::MessageArg args[] = {common::MessageArg::Text(name), common::MessageArg::Int(at->second)};
  WarnAtField(1, mk::kCtrlSetAgain, args);
  at->second = PhysLineNumber(1);
}

} // namespace

void ReadCtrl() {
  SetLines set;
  for (;;) {
    int32_t count = 0;
    NxtCktLn(common::kLineBufferUnit, count);
    if (count == 0)
      continue;
    if (count < 0) {
      ReadErr(kRdErrNoEnd, 0, ErrAction::kStop);
      return;
    }
    if (common::KeyEq(Cut(common::fieldTable().text(1)), "END") == common::kTrue) {
      if (count > 1)
        ReportAtField(2, mk::kRdEndFields, {}, ErrAction::kStop);
      return;
    }
    ReadPair(count, set);
  }
}

} // namespace qjeng
