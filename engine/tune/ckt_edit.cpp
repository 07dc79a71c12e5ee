// The line editor's command loop: command recognition, the line pointer, printing and the window,
// whole-line commands and the delimited string commands.
#include "engine/tune/ckt_edit.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/clr_nxt.h"
#include "engine/core/services/runfiles.h"
#include "engine/tune/ckt_edit_detail.h"
#include "engine/tune/tuning.h"

namespace qjeng {

namespace msgkey = common::msgkey;
using common::kSevError;
using common::kSevInformation;
using common::kSevWarning;

namespace {

// Null selects the tuning tools' own check.
EditLineCheck gLineCheck = nullptr;

// The line check of tuning mode: the installed double, else the tuning tools' own.
void CheckLine(int32_t mode, int32_t &refused) {
  if (gLineCheck != nullptr)
    gLineCheck(mode, refused);
  else
    TuneLineCheck(mode, refused);
}

// One row of the command table: the word of two or three characters, the one-letter and the
// four-letter forms (empty when the command has none).
struct EdCmdRow {
  int32_t index;
  std::string_view word;
  std::string_view letter;
  std::string_view four;
};

// An empty form means the command cannot be given at that length: "del" has no letter of its own,
// because "d" belongs to dow.
constexpr std::array<EdCmdRow, 25> EdCmdTable{{
    {kEdAdd, "add", "a", ""},     {kEdBot, "bot", "b", ""},     {kEdCha, "cha", "c", ""},
    {kEdDow, "dow", "d", "down"}, {kEdEnd, "end", "e", ""},     {kEdFin, "fin", "f", ""},
    {kEdGet, "get", "g", ""},     {kEdHel, "hel", "h", "help"}, {kEdIns, "ins", "i", ""},
    {kEdKil, "kil", "k", ""},     {kEdLis, "lis", "l", "list"}, {kEdNex, "nex", "n", ""},
    {kEdPri, "pri", "p", ""},     {kEdRet, "ret", "r", ""},     {kEdSki, "ski", "s", ""},
    {kEdTop, "top", "t", ""},     {kEdUp, "up", "u", ""},       {kEdWin, "win", "w", ""},
    {kEdPur, "pur", "", ""},      {kEdPut, "put", "", ""},      {kEdSav, "sav", "", "save"},
    {kEdCmd, "cmd", "", ""},      {kEdDel, "del", "", ""},      {kEdUnd, "und", "", "undo"},
    {kEdDir, "dir", "", ""},
}};

constexpr std::string_view kWindowRule = " ***********";
// First letters of the commands that take a delimited string: add, change, delete, find and
// insert. EdCmdFind looks for a delimiter just in lines that begin with one of them.
constexpr std::string_view kStringFormLetters = "acdfi";

bool isDelimiter(char c) {
  const auto &d = editState().delimiters;
  return std::find(d.begin(), d.end(), c) != d.end();
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The count of dow, nex, ski, up, pri and del: 1 without a second field, its rounded value, the
// lines from the current one to the last for "*", 1 for anything else.
int32_t countArg() {
  if (edit::FieldCount() < 2)
    return 1;
  if (edit::FieldIsNumber(2)) {
    const double v = std::round(static_cast<double>(common::fieldTable().value(2)));
    // The clamp keeps the cast within the integer's range. Negative counts pass through, so
    // callers that need at least one line must see to it themselves.
    return static_cast<int32_t>(std::clamp(v, -1.0e9, 1.0e9));
  }
  if (edit::FieldText(2) == "*")
    return std::max(edit::LineCount() - edit::CurrentLine() + 1, 1);
  return 1;
}

// Prints n lines from the current one; the pointer rests on the last printed.
void printLines(int32_t n) {
  std::array<char, common::kBufLineMax> text{};
  for (int32_t i = 0; i < n; ++i) {
    int32_t length = 0;
    common::BufGet(text, length);
    // A negative length marks the end of the text, whereas 0 is an empty line, which is passed
    // over without printing.
    if (length < 0)
      break;
    if (length > 0)
      edit::Show(" " + std::string(text.data(), static_cast<size_t>(std::min(length, common::kBufLineMax))));
  }
  // Each read moves the pointer on by one line, so a step back returns it to the line last read.
  common::BufSkip(-1);
}

void printAll() {
  // The listing starts from the top and also ends there, so the former current line is lost.
  common::BufGo(1);
  printLines(edit::LineCount());
  common::BufGo(1);
}

void window() {
  const int32_t count = edit::LineCount();
  const int32_t current = edit::CurrentLine();
  edit::Show(kWindowRule);
  int32_t last = std::min(count, current + 10);
  int32_t first = last - 19;
  if (first < 1) {
    first = 1;
    last = std::min(count, 20);
  }
  for (int32_t n = first; n <= last; ++n)
    edit::Show((n == current ? " >" : "  ") + edit::LineAt(n));
  edit::Show(kWindowRule);
  // The pointer is put back on the line that was current on entry.
  common::BufGo(current);
}

void showDeleted(int32_t n) {
  edit::Show(" ");
  if (n == 1) {
    edit::Show(" DELETED  1 LINE");
  } else {
    // The clamp holds the number to the four columns of the format, which also fits the buffer.
    std::array<char, 8> digits{};
    std::snprintf(digits.data(), digits.size(), "%4d", std::clamp(n, -999, 9999));
    edit::Show(std::string(" DELETED") + digits.data() + " LINES");
  }
  edit::Show("");
}

// Lines from the console go in after the current line (add) or before it (insert) until a line
// beginning with "/"; the pointer rests on the last line added, or on the line inserted before.
void enterLines(bool after, edit::EditQ question) {
  for (;;) {
    // A failed read ends the entry just as a "/" line does, and the lines entered so far stay.
    if (!edit::ReadConsole(question))
      return;
    const std::string_view text = edit::LineText();
    // The position counts from 1 and is 0 for a blank line, so a blank line is stored as text and
    // does not end the entry.
    const int32_t first = common::FstNB(text);
    if (first > 0 && text[static_cast<size_t>(first - 1)] == '/')
      return;
    if (after) {
      // The pointer can rest behind the last line, so it is limited first; one further is then the
      // place directly after the current line.
      common::BufGo(std::min(edit::CurrentLine(), edit::LineCount()) + 1);
      common::BufIns(text);
      // Inserting leaves the pointer behind the new line. Stepping back makes the new line
      // current, so the next one typed follows it and the order is kept.
      common::BufSkip(-1);
      if (edit::CurrentLine() > edit::LineCount())
        common::BufGo(edit::LineCount());
    } else {
      // The pointer stays on the old current line, so further lines go in before it in the order
      // they are typed.
      common::BufIns(text);
    }
  }
}

void addLine(std::string_view text) {
  common::BufGo(std::min(edit::CurrentLine(), edit::LineCount()) + 1);
  common::BufIns(text);
  common::BufGo(edit::CurrentLine() - 1);
}

void cmdAdd() {
  if (edit::TuningMode()) {
    edit::Msg(kSevError, msgkey::kEdTuneNoAdd);
    return;
  }
  // Text behind the command word is itself the new line, and nothing is asked.
  if (edit::FieldCount() >= 2) {
    addLine(edit::RestFrom(2));
    return;
  }
  edit::Msg(kSevInformation, msgkey::kEdAddMode);
  enterLines(true, edit::EditQ::kAddLines);
}

void cmdIns() {
  if (edit::TuningMode()) {
    edit::Msg(kSevError, msgkey::kEdTuneNoAdd);
    return;
  }
  // An empty text has no line to insert before, so both forms of the command then work like add.
  const bool empty = edit::LineCount() == 0;
  if (edit::FieldCount() >= 2) {
    if (empty)
      addLine(edit::RestFrom(2));
    else
      common::BufIns(edit::RestFrom(2)); // the current line stays current
    return;
  }
  edit::Msg(kSevInformation, msgkey::kEdInsertMode);
  enterLines(empty, edit::EditQ::kInsertLines);
}

void cmdRet() {
  if (edit::TuningMode()) {
    edit::Msg(kSevWarning, msgkey::kEdTuneNoGetRet);
    return;
  }
  if (edit::LineCount() == 0) {
    edit::Msg(kSevError, msgkey::kEdEmptyBuffer);
    return;
  }
  const int32_t line = std::min(edit::CurrentLine(), edit::LineCount());
  std::string text;
  if (edit::FieldCount() >= 2) {
    text = edit::RestFrom(2);
  } else {
    edit::Msg(kSevInformation, msgkey::kEdRetypeMode);
    // When the read fails, the line keeps its old text.
    if (!edit::ReadConsole(edit::EditQ::kRetypeLine))
      return;
    text = edit::LineText();
  }
  common::BufGo(line);
  common::BufRepl(text);
  common::BufGo(line);
}

void cmdDeleteLines() {
  if (edit::LineCount() == 0) {
    edit::Msg(kSevError, msgkey::kEdEmptyBuffer);
    return;
  }
  int32_t n = countArg();
  // Zero and negative counts still delete the current line.
  if (n < 1)
    n = 1;
  common::BufGo(std::min(edit::CurrentLine(), edit::LineCount()));
  common::BufDel(n);
  showDeleted(n);
  // After a deletion at the end of the text the pointer moves up to the new last line without
  // printing; otherwise the line that took the deleted one's place is shown.
  if (edit::CurrentLine() > edit::LineCount())
    common::BufGo(edit::LineCount());
  else
    edit::PrintCurrent();
}

// Applies the string command to one line's text: the occurrences it handled, and whether the
// count ran out on this line.
struct LineChange {
  std::string text;
  int32_t occurrences = 0;
  bool countDone = false;
};

// The count in remaining is shared by all lines of one command, so this call lowers the caller's
// value.
LineChange changeLine(std::string text, const StringCmd &sc, StringOp op, int32_t &remaining) {
  LineChange out;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(sc.search, from);
    if (at == std::string::npos)
      break;
    ++out.occurrences;
    switch (op) {
    case StringOp::Find:
      from = at + sc.search.size();
      break;
    case StringOp::Change:
    case StringOp::Delete:
      text.replace(at, sc.search.size(), sc.replacement);
      // The search goes on behind the new text, so a replacement that contains the search string
      // is not changed again: "a" to "aa" turns "aba" into "aabaa" and stops.
      from = at + sc.replacement.size();
      break;
    case StringOp::Insert:
      text.insert(at, sc.replacement);
      // Both the inserted text and the match are passed over, or the same match would be found
      // again without end. Inserting "x" before "b" turns "abab" into "axbaxb".
      from = at + sc.replacement.size() + sc.search.size();
      break;
    case StringOp::Add:
      text.insert(at + sc.search.size(), sc.replacement);
      from = at + sc.search.size() + sc.replacement.size();
      break;
    }
    // The marker for all occurrences must not be counted down, so it is tested before the
    // decrement.
    if (remaining != kAllOccurrences && --remaining == 0) {
      out.countDone = true;
      break;
    }
  }
  out.text = std::move(text);
  return out;
}

// Puts a changed line in place; false when the command must end there (the change refused, or
// an empty line in tuning mode). deleted is set when an emptied line was removed.
bool storeChangedLine(int32_t line, const std::string &before, const std::string &after, bool &deleted) {
  deleted = false;
  const auto length = static_cast<int32_t>(after.size());
  // Nothing is stored for a line that is too long; the message names the line and the number of
  // characters in excess.
  if (length > common::kBufLineMax) {
    edit::Msg(kSevError, msgkey::kEdLineTooLong, line, length - common::kBufLineMax);
    common::BufGo(line);
    return false;
  }
  // A line left with nothing but blanks is removed from the text, except in tuning mode, where the
  // change is refused and the old line stays.
  if (common::LenTrm(after) == 0) {
    if (edit::TuningMode()) {
      edit::Msg(kSevError, msgkey::kEdTuneEmptyLine);
      common::BufGo(line);
      return false;
    }
    common::BufGo(line);
    int32_t one = 1;
    common::BufDel(one);
    showDeleted(1);
    deleted = true;
    return true;
  }
  // In tuning mode the check runs twice: mode 1 while the old text is still in place, mode 2 once
  // the new text is there. A refusal after the second call puts the old text back and ends the
  // command.
  int32_t refused = 0;
  if (edit::TuningMode()) {
    common::BufGo(line);
    CheckLine(1, refused);
  }
  // The pointer is set again before and after the replacement, so neither the check nor the
  // replacement decides which line is current.
  common::BufGo(line);
  common::BufRepl(after);
  common::BufGo(line);
  if (edit::TuningMode()) {
    CheckLine(2, refused);
    if (refused != 0) {
      common::BufGo(line);
      common::BufRepl(before);
      common::BufGo(line);
      return false;
    }
  }
  return true;
}

void runStringCommand(StringOp op, int32_t delimiterPos) {
  if (edit::LineCount() == 0) {
    edit::Msg(kSevError, msgkey::kEdEmptyBuffer);
    return;
  }
  // The whole command is parsed before any line is touched, so a faulty one changes nothing.
  const StringCmd sc = ParseStringCmd(edit::LineText(), delimiterPos, op);
  if (sc.error != 0) {
    edit::Msg(kSevError, sc.error);
    return;
  }
  int32_t remaining = sc.count;
  bool found = false;
  int32_t line = edit::CurrentLine();
  // The search runs from the current line to the end, not from the top. The line count is read
  // anew each time because emptied lines are deleted on the way.
  while (line <= edit::LineCount()) {
    const std::string before = edit::LineAt(line);
    LineChange change = changeLine(before, sc, op, remaining);
    bool deleted = false;
    if (change.occurrences > 0) {
      found = true;
      // A refused change ends the command at that line; lines changed before it keep their new
      // text.
      if (op != StringOp::Find && !storeChangedLine(line, before, change.text, deleted))
        return;
      if (!deleted) {
        common::BufGo(line);
        edit::PrintCurrent();
      }
    }
    if (change.countDone) {
      // The line may just have been deleted as the last of the text, hence the limit.
      common::BufGo(std::min(line, edit::LineCount()));
      return;
    }
    // After a deletion the next line has moved up to this number, so moving on would skip it.
    if (!deleted)
      ++line;
  }
  common::BufGo(edit::LineCount());
  // The message also appears when fewer were found than asked for: a count of 3 with two
  // occurrences leaves 1 remaining.
  if (!found || (sc.count != kAllOccurrences && remaining > 0))
    edit::Msg(kSevInformation, msgkey::kEdNotFound);
}

// The end question; then the editor's state is put back for the next entry.
void endEditor(int32_t flag) {
  // Bit 0 of the flag leaves out the question, and then nothing is saved here.
  if ((flag & 1) == 0) {
    edit::Show("");
    edit::Ask(edit::EditQ::kSaveChanges);
    // An answer without any field saves the circuit, the same as "y".
    if (edit::FieldCount() == 0 || common::KeyEq(edit::FieldText(1), "y") != 0)
      SavCkt(false);
    else
      edit::Msg(kSevInformation, msgkey::kEdNotSaved);
  }
  common::BufGo(1);
  edit::ScratchRewind();
  editState().scratchCount = 0;
  tuneState().editTuning = 0;
  ClrNxt();
}

enum class Start { Prompt, Leave };

// Step 2 of the editor: the pending tuning dialogue, the remembered line of tuning mode, or the
// add command on an empty text.
Start startOrRestart() {
  common::BufGo(1);
  if (edit::LineCount() >= 1) {
    if (tuneState().tunePending == 1) {
      TunDialog(4);
      // A dialogue that is still pending after its call takes the user out of the editor; the next
      // entry comes back to this point.
      if (tuneState().tunePending == 1)
        return Start::Leave;
    }
    if (edit::TuningMode()) {
      // The remembered line is limited to the text as it is now, which may be shorter than the
      // number suggests.
      common::BufGo(std::clamp(tuneState().item, 1, edit::LineCount()));
      edit::PrintCurrent();
    }
    return Start::Prompt;
  }
  if (edit::TuningMode()) {
    edit::Msg(kSevError, msgkey::kEdTuneNoAdd);
    return Start::Prompt;
  }
  edit::Msg(kSevInformation, msgkey::kEdAddMode);
  enterLines(true, edit::EditQ::kAddLines);
  return Start::Prompt;
}

void requireDelimiterOr(int32_t key, StringOp op, int32_t delimiterPos) {
  if (delimiterPos == 0)
    edit::Msg(kSevError, key);
  else
    runStringCommand(op, delimiterPos);
}

// Runs one recognised command; false when the editor ends.
bool runCommand(const EdCmdMatch &cmd, int32_t flag) {
  const bool tuning = edit::TuningMode();
  switch (cmd.index) {
  case kEdAdd:
    // In tuning mode even the delimited form goes to cmdAdd, which refuses it with the tuning
    // message.
    if (cmd.delimiterPos != 0 && !tuning)
      runStringCommand(StringOp::Add, cmd.delimiterPos);
    else
      cmdAdd();
    break;
  case kEdBot:
    common::BufGo(edit::LineCount());
    edit::PrintCurrent();
    break;
  case kEdCha:
    requireDelimiterOr(msgkey::kEdChangeNoDelim, StringOp::Change, cmd.delimiterPos);
    break;
  case kEdDow:
  case kEdNex:
  case kEdSki:
    common::BufSkip(countArg());
    edit::PrintCurrent();
    break;
  case kEdUp:
    // For "*" the count would be the distance to the last line, the wrong direction for going up,
    // so this case goes straight to the top.
    if (edit::FieldCount() >= 2 && edit::FieldText(2) == "*")
      common::BufGo(1);
    else
      common::BufSkip(-countArg());
    edit::PrintCurrent();
    break;
  case kEdEnd:
  case kEdCmd:
    endEditor(flag);
    return false;
  case kEdFin:
    requireDelimiterOr(msgkey::kEdFindNoDelim, StringOp::Find, cmd.delimiterPos);
    break;
  case kEdGet:
    if (tuning)
      edit::Msg(kSevWarning, msgkey::kEdTuneNoGetRet);
    else
      edit::CmdGet();
    break;
  case kEdHel:
    edit::CmdHelp(edit::FieldCount() >= 2 ? edit::FieldText(2) : std::string_view());
    break;
  case kEdIns:
    if (cmd.delimiterPos != 0)
      runStringCommand(StringOp::Insert, cmd.delimiterPos);
    else
      cmdIns();
    break;
  case kEdLis:
    printAll();
    break;
  case kEdPri:
    // A pointer behind the last line would print nothing, so it is moved onto the last line first.
    if (edit::CurrentLine() > edit::LineCount())
      common::BufGo(edit::LineCount());
    printLines(std::max(countArg(), 1));
    break;
  case kEdRet:
    cmdRet();
    break;
  case kEdTop:
    common::BufGo(1);
    edit::PrintCurrent();
    break;
  case kEdWin:
    window();
    break;
  case kEdPur:
    edit::CmdPur();
    break;
  case kEdPut:
    edit::CmdPut();
    break;
  case kEdSav:
    if (tuning)
      edit::CmdVersionSav();
    else
      edit::CmdSav();
    break;
  case kEdDel:
    // The command has three meanings: with a delimiter it deletes strings, in tuning mode without
    // one it deletes a version, and otherwise it deletes whole lines.
    if (cmd.delimiterPos != 0)
      runStringCommand(StringOp::Delete, cmd.delimiterPos);
    else if (tuning)
      edit::CmdVersionDel();
    else
      cmdDeleteLines();
    break;
  case kEdUnd:
    if (tuning)
      edit::CmdVersionUnd();
    else
      edit::Msg(kSevWarning, msgkey::kEdUndEditMode);
    break;
  case kEdDir:
    if (tuning)
      edit::CmdVersionDir();
    else
      edit::Msg(kSevWarning, msgkey::kEdDirEditMode);
    break;
  // Words that match no command arrive here; kil does not, since the command loop handles it
  // before calling.
  default:
    edit::Msg(kSevWarning, msgkey::kEdUnknownCommand);
    break;
  }
  return true;
}

} // namespace

EditState &editState() {
  static EditState state;
  return state;
}

void SetEditLineCheck(EditLineCheck check) { gLineCheck = check; }

int32_t edit::CommandOfWord(std::string_view word) {
  // A word of blanks gives npos from the search, and substr would throw on it; the limit makes it
  // an empty word.
  const std::string_view w =
      common::trimmedRight(word.substr(std::min(word.size(), word.find_first_not_of(' '))));
  const size_t n = w.size();
  for (const EdCmdRow &row : EdCmdTable) {
    // The length of the word decides which form it is compared with: "d" and "down" both give dow,
    // "del" is compared with the three-letter words, and five letters or more match nothing.
    const std::string_view form = n == 1               ? row.letter
                                  : n == 4             ? row.four
                                  : (n == 2 || n == 3) ? row.word
                                                       : "";
    if (!form.empty() && common::KeyEq(w, form) != 0)
      return row.index;
  }
  return kEdNone;
}

EdCmdMatch EdCmdFind(std::string_view line) {
  EdCmdMatch match;
  const int32_t first = common::FstNB(line);
  if (first == 0)
    return match;
  const char c = lower(line[static_cast<size_t>(first - 1)]);
  if (kStringFormLetters.find(c) != std::string_view::npos) {
    // The position from FstNB counts from 1, so used as an index it is already the character after
    // the first letter. In "c/ab/cd/" the delimiter is found at index 1, giving position 2 and the
    // word "c".
    for (size_t p = static_cast<size_t>(first); p < line.size(); ++p) {
      if (!isDelimiter(line[p]))
        continue;
      match.delimiterPos = static_cast<int32_t>(p) + 1;
      match.index = edit::CommandOfWord(
          line.substr(static_cast<size_t>(first - 1), p - static_cast<size_t>(first - 1)));
      // Returned even when the word before the delimiter is no command; the line is not tried
      // again by its fields.
      return match;
    }
  }
  // Without a delimited form the first field must be a word; a number there gives no command.
  if (edit::FieldCount() < 1 || edit::FieldIsNumber(1))
    return match;
  match.index = edit::CommandOfWord(edit::FieldText(1));
  return match;
}

StringCmd ParseStringCmd(std::string_view line, int32_t delimiterPos, StringOp op) {
  StringCmd sc;
  if (delimiterPos < 1 || static_cast<size_t>(delimiterPos) > line.size()) {
    sc.error = msgkey::kEdBadString;
    return sc;
  }
  const char d = line[static_cast<size_t>(delimiterPos - 1)];
  // The position counts from 1, so as an index it points at the first character behind the
  // delimiter.
  size_t from = static_cast<size_t>(delimiterPos);
  const size_t close = line.find(d, from);
  if (close == std::string_view::npos) {
    // A find command may leave the closing delimiter out: "f/abc" searches for "abc". The other
    // commands need it, and a find with nothing behind the delimiter is refused too.
    if (op != StringOp::Find || from >= line.size()) {
      sc.error = msgkey::kEdBadString;
      return sc;
    }
    sc.search = line.substr(from);
    return sc; // the search string ends the line: the count is 1
  }
  sc.search = line.substr(from, close - from);
  // An empty search string would match at every position without moving a find forward.
  if (sc.search.empty()) {
    sc.error = msgkey::kEdBadString;
    return sc;
  }
  from = close + 1;
  // In "c/ab/cd/3" this part reads "cd" and leaves "3" as the count. Delete has no second string,
  // so its replacement stays empty and what follows the search string is the count.
  if (op == StringOp::Change || op == StringOp::Insert || op == StringOp::Add) {
    const size_t end = line.find(d, from);
    // Without a last delimiter the rest of the line is the replacement, and the count keeps its
    // default.
    if (end == std::string_view::npos) {
      sc.replacement = line.substr(std::min(from, line.size()));
      return sc;
    }
    sc.replacement = line.substr(from, end - from);
    from = end + 1;
  }
  std::string_view rest = from < line.size() ? line.substr(from) : std::string_view();
  const int32_t restFirst = common::FstNB(rest);
  if (restFirst == 0)
    return sc;
  rest = rest.substr(static_cast<size_t>(restFirst - 1),
                     static_cast<size_t>(common::LenTrm(rest) - restFirst + 1));
  if (rest == "*") {
    sc.count = kAllOccurrences;
    return sc;
  }
  int64_t value = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') {
      sc.error = msgkey::kEdBadCount;
      return sc;
    }
    // Limited after each digit, so a long row of digits ends at the largest 32-bit count and the
    // 64-bit product cannot overflow.
    value = std::min<int64_t>(value * 10 + (c - '0'), INT32_MAX);
  }
  // A count of 0 is taken as 1.
  sc.count = std::max<int32_t>(static_cast<int32_t>(value), 1);
  return sc;
}

int32_t CktEdit(int32_t flag) {
  EditState &st = editState();
  // Set on each entry, so changes made to the delimiters in an earlier session do not carry over.
  st.delimiters = {'/', '?', '"', '\''};
  st.delimiterPos = 0;
  st.scratchCount = 0;
  // Each turn of the outer loop begins with the start step; the inner loop takes commands until
  // one ends the editor or asks for a new start.
  for (;;) {
    if (startOrRestart() == Start::Leave)
      return 0;
    bool restart = false;
    while (!restart) {
      // At the end of the input the prompt takes "end", which asks whether to save: no.
      edit::Ask(edit::TuningMode() ? edit::EditQ::kTuneCommand : edit::EditQ::kEditCommand);
      // A blank reply is no command and the prompt is simply given again.
      if (edit::FieldCount() == 0 && common::LenTrm(edit::LineText()) == 0)
        continue;
      const EdCmdMatch cmd = EdCmdFind(edit::LineText());
      st.delimiterPos = cmd.delimiterPos;
      st.opAdd = cmd.index == kEdAdd;
      // Deleting strings is a change with an empty replacement, so both commands set the same
      // flag. All flags are set before the command runs, so its code can read them.
      st.opChange = cmd.index == kEdCha || cmd.index == kEdDel;
      st.opFind = cmd.index == kEdFin;
      st.opInsert = cmd.index == kEdIns;
      // Handled here and not in runCommand because it leads back to the start step, which goes
      // into add mode when the text is empty.
      if (cmd.index == kEdKil) {
        edit::CmdKil();
        restart = true;
        continue;
      }
      if (!runCommand(cmd, flag))
        return 0;
    }
  }
}

} // namespace qjeng
