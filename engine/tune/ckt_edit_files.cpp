// The line editor's file commands: get and put between the text, the scratch text and files, sav
// of the whole text, pur of a file, and kil, which reads the circuit file again.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/services/runfiles.h"
#include "engine/input/feature_scan.h"
#include "engine/tune/ckt_edit.h"
#include "engine/tune/ckt_edit_detail.h"
#include "platform/safe_file.h"

namespace qjeng::edit {

namespace msgkey = common::msgkey;
using common::kSevError;

namespace {

constexpr int32_t kScratchUnit = common::CnstBlk::kScratchTextUnit;
constexpr int32_t kFileUnit = common::CnstBlk::kCircuitUnit;
// The limit applies only to a name typed after sav: 50 characters pass, 51 are refused. The
// circuit file's own path is not measured.
constexpr size_t kMaxSaveName = 50;

// The lines of a regular file; false when it cannot be read whole.
bool readFileLines(const std::string &path, std::vector<std::string> &lines) {
  // The status is dropped, so callers learn only that the read failed. An empty path counts as a
  // failure without reaching the reader.
  int32_t status = 0;
  return !path.empty() && ReadWholeLines(path, lines, status);
}

// Joins the lines into one string and hands it over in a single write. Each line gets the lead in
// front and a newline behind, so with the lead " " the line "R1" is stored as " R1". An empty path
// gives false.
bool writeFileLines(const std::string &path, const std::vector<std::string> &lines, std::string_view lead) {
  std::string contents;
  for (const std::string &l : lines) {
    contents += lead;
    contents += l;
    contents += '\n';
  }
  return !path.empty() && platform::WriteFileAtomically(path, contents);
}

// n lines from the current one (all lines from line 1 when n is negative); the pointer stays.
std::vector<std::string> bufferLines(int32_t n) {
  // LineAt moves the pointer to each line it reads, so the position is kept here and put back
  // after the loop.
  const int32_t current = CurrentLine();
  const int32_t first = n < 0 ? 1 : current;
  const int32_t last = n < 0 ? LineCount() : std::min(LineCount(), current + n - 1);
  std::vector<std::string> lines;
  for (int32_t k = first; k <= last; ++k)
    lines.push_back(LineAt(k));
  common::BufGo(current);
  return lines;
}

// Reads back no more lines than writeScratch counted, and stops early if a read fails. A scratch
// unit that is not open gives an empty list.
std::vector<std::string> scratchLines() {
  std::vector<std::string> lines;
  if (!common::UnitIsOpen(kScratchUnit) || common::UnitRewind(kScratchUnit) != common::kIoStatOk)
    return lines;
  std::string line;
  for (int32_t k = 0; k < editState().scratchCount; ++k) {
    if (common::UnitReadLine(kScratchUnit, line) != common::kIoStatOk)
      break;
    lines.push_back(line);
  }
  return lines;
}

void writeScratch(const std::vector<std::string> &lines) {
  // The count is cleared before the rewind, so when that fails get and put treat the scratch text
  // as empty. Afterwards it holds just the lines that were really written.
  editState().scratchCount = 0;
  if (!ScratchRewind())
    return;
  int32_t written = 0;
  for (const std::string &l : lines) {
    if (common::UnitWriteText(kScratchUnit, l) != common::kIoStatOk)
      break;
    ++written;
  }
  common::UnitFlush(kScratchUnit);
  editState().scratchCount = written;
}

// The lines go in after the current line, as with add; the pointer rests on the last one.
void insertAfterCurrent(const std::vector<std::string> &lines, std::string_view protocolKey) {
  for (const std::string &l : lines) {
    PrtSimInpt(protocolKey);
    // The min keeps the target at most one past the last line, even when the pointer already
    // stands beyond the end. Stepping back after the insertion makes the new line current, so the
    // next one lands below it and the order is kept.
    common::BufGo(std::min(CurrentLine(), LineCount()) + 1);
    common::BufIns(l);
    common::BufSkip(-1);
  }
}

void showCopied(const char *format, size_t n) {
  std::array<char, 40> text{};
  // The format must take exactly one int. The cap keeps the cast in range and the number at six
  // digits, which fits the 40 characters.
  std::snprintf(text.data(), text.size(), format, static_cast<int>(std::min<size_t>(n, 999999)));
  Show(text.data());
}

} // namespace

void CmdGet() {
  const int32_t nf = FieldCount();
  // Without a file name, or with "scr" alone, the source is the scratch text; a file has to be
  // named in field 2 for the other forms.
  if (nf == 1 || (nf == 2 && common::KeyEq(FieldText(2), "scr") != 0)) {
    if (editState().scratchCount == 0) {
      Msg(kSevError, msgkey::kEdScratchEmpty);
      return;
    }
    const std::vector<std::string> lines = scratchLines();
    insertAfterCurrent(lines, "ced003");
    showCopied(" %3d LINES COPIED.", lines.size());
    return;
  }
  const bool toScratch = nf >= 3 && common::KeyEq(FieldText(3), "scr") != 0;
  if (nf >= 3 && !toScratch) {
    Msg(kSevError, msgkey::kEdNotScr);
    return;
  }
  std::vector<std::string> lines;
  // The file is read completely before the text or the scratch text is touched, so a failed read
  // changes neither.
  if (!readFileLines(std::string(FieldText(2)), lines)) {
    Msg(kSevError, msgkey::kEdGetOpen);
    return;
  }
  if (toScratch)
    writeScratch(lines);
  else
    insertAfterCurrent(lines, "ced003");
  showCopied(" %3d LINES COPIED.", lines.size());
}

void CmdPut() {
  const int32_t nf = FieldCount();
  int32_t n = -1; // all lines
  bool fromScratch = false;
  std::string file;
  if (nf >= 2) {
    if (FieldIsNumber(2)) {
      // Clamping first keeps the float within int32 range for the cast and leaves room for the
      // pointer to be added in bufferLines. The cast truncates: 2.7 gives 2, while 0.5 gives 0 and
      // is refused. A typed -1 is refused too, so "all lines" comes only from the default.
      n = static_cast<int32_t>(std::clamp(common::fieldTable().value(2), -1.0e9f, 1.0e9f));
      if (n < 1) {
        Msg(kSevError, msgkey::kEdPutNothing);
        return;
      }
    } else if (common::KeyEq(FieldText(2), "scr") != 0) {
      // "scr" changes meaning with the field count: "put scr" copies the whole text into the
      // scratch text, "put scr name" copies the scratch text into the file.
      fromScratch = nf >= 3;
    } else if (nf == 2) {
      file = FieldText(2);
    } else {
      Msg(kSevError, msgkey::kEdNotScr);
      return;
    }
  }
  if (nf >= 3)
    file = FieldText(3);
  if (fromScratch && editState().scratchCount == 0) {
    Msg(kSevError, msgkey::kEdPutNothing);
    return;
  }
  const std::vector<std::string> lines = fromScratch ? scratchLines() : bufferLines(n);
  if (lines.empty()) {
    Msg(kSevError, msgkey::kEdPutNothing);
    return;
  }
  // No file name means the scratch text is the target. Files written here get one leading blank
  // per line, unlike those of sav.
  if (file.empty()) {
    writeScratch(lines);
  } else if (!writeFileLines(file, lines, " ")) {
    Msg(kSevError, msgkey::kEdPutOpen, file);
    return;
  }
  showCopied(" %4d LINES COPIED.", lines.size());
}

void CmdSav() {
  if (LineCount() == 0) {
    Msg(kSevError, msgkey::kEdEmptyBuffer);
    return;
  }
  std::string name;
  if (FieldCount() >= 2) {
    if (FieldIsNumber(2) || FieldText(2).size() > kMaxSaveName) {
      Msg(kSevError, msgkey::kEdSaveName, FieldText(2));
      return;
    }
    name = FieldText(2);
  } else {
    name = WorkFilePath();
    std::error_code ec;
    // Without a name, sav only replaces a circuit file that already exists; a typed name skips
    // this test. The error code form reports a failed lookup as false instead of throwing.
    if (!std::filesystem::is_regular_file(name, ec)) {
      Msg(kSevError, msgkey::kEdSaveOpen, name);
      return;
    }
  }
  if (!writeFileLines(name, bufferLines(-1), "")) {
    Msg(kSevError, msgkey::kEdSaveOpen, name);
    return;
  }
  Show(" FILE SAVED - " + name);
}

void CmdPur() {
  std::string name;
  if (FieldCount() >= 2) {
    name = FieldText(2);
  } else {
    if (!Ask(EditQ::kPurgeName))
      return;
    // Help requests repeat until another answer comes: "help" alone shows the file name and pur
    // pages, "help" with a word shows that word's help. An empty answer then leaves without
    // deleting.
    while (FieldCount() >= 1 && common::KeyEq(FieldText(1), "help") != 0) {
      if (FieldCount() == 1) {
        ShowFileNameHelp();
        ShowHelpPage(kEdPur);
      } else {
        CmdHelp(FieldText(2));
      }
      if (!Ask(EditQ::kPurgeNameAgain))
        return;
    }
    if (FieldCount() == 0)
      return;
    name = FieldText(1);
  }
  // Refuses the deletion whether the word was typed after pur or given as the answer.
  if (common::KeyEq(name, "*no*") != 0)
    return;
  std::error_code ec;
  const common::UnitOpenSpec old{common::UnitStatus::Old, common::UnitForm::Formatted,
                                 common::UnitAccess::Sequential, 0, false};
  // The order matters: the regular-file test keeps directories out, the open requires an existing
  // file, and the close with Delete is what removes it. The first step that fails skips the rest.
  if (!std::filesystem::is_regular_file(name, ec) ||
      common::UnitOpen(kFileUnit, name, old) != common::kIoStatOk ||
      common::UnitClose(kFileUnit, common::UnitDisposition::Delete) != common::kIoStatOk) {
    Msg(kSevError, msgkey::kEdPurgeFailed);
    return;
  }
  Show(" FILE PURGED - " + name);
  Show("");
}

bool CmdKil() {
  // The file is read first: a circuit file that cannot be read leaves the text as it was.
  std::vector<std::string> lines;
  if (!readFileLines(WorkFilePath(), lines)) {
    Msg(kSevError, msgkey::kEdKillOpen);
    return false;
  }
  common::BufClr();
  for (const std::string &l : lines)
    common::BufPut(l);
  common::BufGo(1);
  Msg(kSevError, msgkey::kEdReread);
  return true;
}

} // namespace qjeng::edit
