// Saved versions of the circuit text in the line editor's tuning mode: sav, und, del and dir over
// the list of up to 100 names with their date and time stamps, each version a file beside the
// circuit file.
#include <algorithm>
#include <array>
#include <string>

#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/loader/circuit_loader.h"
#include "engine/tune/ckt_edit.h"
#include "engine/tune/ckt_edit_detail.h"
#include "engine/tune/tune_files.h"

namespace qjeng::edit {

namespace msgkey = common::msgkey;
using common::kSevWarning;

namespace {

// Stays null until SetEditSpectrumPlan is called, and is handed to RdCktFile in that state too. It
// is kept from one und to the next.
SpectrumPlan gVersionPlan = nullptr;

// The three-letter extensions of the engine's work files, which no version may take.
constexpr std::string_view kReservedNames = "datdsphrmoutportabtp2var";
// Also the column width of the names in the dir listing, so both change together.
constexpr size_t kVersionNameMax = 3;

// The list is read in steps of three from its start, so only whole entries match: dat and dsp are
// refused, but atd, which merely spans two of them, is not.
bool reservedName(std::string_view name) {
  for (size_t i = 0; i + 3 <= kReservedNames.size(); i += 3)
    if (common::KeyEq(name, kReservedNames.substr(i, 3)) != 0)
      return true;
  // A version file lies beside the circuit file: a name may not lead anywhere else.
  return name.find_first_of("/\\") != std::string_view::npos;
}

// Names are stored padded with blanks to a fixed width. An empty result marks a free entry, and
// the other functions rely on that.
std::string markOf(int32_t i) {
  const auto &m = tuneState().marks[static_cast<size_t>(i)];
  return std::string(common::trimmedRight(std::string_view(m.data(), m.size())));
}

std::string stampOf(int32_t i) {
  const auto &t = tuneState().texts[static_cast<size_t>(i)];
  return std::string(std::string_view(t.data(), t.size()));
}

void setEntry(int32_t i, std::string_view name, std::string_view stamp) {
  TuneState &ts = tuneState();
  common::putPadded(name, ts.marks[static_cast<size_t>(i)]);
  common::putPadded(stamp, ts.texts[static_cast<size_t>(i)]);
}

// The result is 9 characters of date, two blanks and 8 of time, 19 in all; the dir listing prints
// it as stored.
std::string currentStamp() {
  std::array<char, 9> date{};
  std::array<char, 8> time{};
  common::GetDatTim(date, time);
  return std::string(date.data(), date.size()) + "  " + std::string(time.data(), time.size());
}

// Returns the index of the first used entry with this name, or -1. Free entries are passed over,
// so a name removed earlier in the same del command is not found again.
int32_t findEntry(std::string_view name) {
  const TuneState &ts = tuneState();
  for (int32_t i = 0; i < std::min(ts.count, static_cast<int32_t>(ts.marks.size())); ++i)
    if (!markOf(i).empty() && common::KeyEq(markOf(i), name) != 0)
      return i;
  return -1;
}

// Reads a one-field answer after the prompt; false (after 3010006 when the count is wrong) when
// there is none.
bool askOneField(EditQ question) {
  if (!Ask(question))
    return false;
  if (FieldCount() != 1) {
    Msg(kSevWarning, msgkey::kEdVerFieldCount);
    return false;
  }
  return true;
}

// Leaves a gap and does not lower the count, so indices stay valid while CmdVersionDel loops;
// compactEntries closes the gaps afterwards. If the file cannot be deleted, a warning is given but
// the entry is gone all the same.
void removeEntry(int32_t i) {
  // The name has to be copied before the entry is blanked, as the file path is built from it.
  const std::string name = markOf(i);
  setEntry(i, "", "");
  const int32_t current = CurrentLine();
  if (DeleteFile(VersionPath(name)) != 0)
    Msg(kSevWarning, msgkey::kEdDelRemove, name);
  common::BufGo(current);
}

// Moves used entries down in their old order: v1, a gap and v3 become v1 and v3, the third entry
// is blanked and the count drops from 3 to 2. The target index never passes the source, so no
// entry is overwritten before it is read.
void compactEntries() {
  TuneState &ts = tuneState();
  int32_t kept = 0;
  for (int32_t i = 0; i < ts.count; ++i) {
    if (markOf(i).empty())
      continue;
    ts.marks[static_cast<size_t>(kept)] = ts.marks[static_cast<size_t>(i)];
    ts.texts[static_cast<size_t>(kept)] = ts.texts[static_cast<size_t>(i)];
    ++kept;
  }
  for (int32_t i = kept; i < ts.count; ++i)
    setEntry(i, "", "");
  ts.count = kept;
}

} // namespace

// Goes round until a version is written, an answer is missing or a name is refused outright. A
// name that is too long or already has a file leads to a new question; a number, a reserved name
// or a full list ends the command.
void CmdVersionSav() {
  TuneState &ts = tuneState();
  const int32_t capacity = std::min(ts.capacity, static_cast<int32_t>(ts.marks.size()));
  // On the command line the name is the second field, after the command word. An answer to a
  // question replaces the fields and holds the name alone, so k becomes 1 after each question.
  int32_t k = 2;
  if (FieldCount() > 2) {
    Msg(kSevWarning, msgkey::kEdVerFieldCount);
    return;
  }
  if (FieldCount() < 2) {
    if (!askOneField(EditQ::kVersionName))
      return;
    k = 1;
  }
  for (;;) {
    if (FieldIsNumber(k)) {
      Msg(kSevWarning, msgkey::kEdVerNumber);
      return;
    }
    const std::string name(FieldText(k));
    if (name.size() > kVersionNameMax) {
      if (!askOneField(EditQ::kVersionNameShort))
        return;
      k = 1;
      continue;
    }
    if (reservedName(name)) {
      Msg(kSevWarning, msgkey::kEdVerReserved, name);
      return;
    }
    if (ts.count + 1 > capacity) {
      Msg(kSevWarning, msgkey::kEdVerFull, capacity);
      return;
    }
    // The entry is made before the file is written and taken back below if the writing fails, so
    // the list never keeps a version whose file was not saved.
    ++ts.count;
    if (ts.count == capacity)
      Msg(kSevWarning, msgkey::kEdVerLast);
    setEntry(ts.count - 1, name, currentStamp());
    const int32_t current = CurrentLine();
    const int32_t result = SaveBufNew(VersionPath(name));
    common::BufGo(current);
    if (result == 0)
      return;
    Msg(kSevWarning, result == 1 ? msgkey::kEdVerExists : msgkey::kEdVerWrite);
    setEntry(ts.count - 1, "", "");
    --ts.count;
    if (!askOneField(EditQ::kVersionName))
      return;
    k = 1;
  }
}

// Loads the version into the buffer and then reads it as a circuit. If the name is unknown or the
// file cannot be opened, the command ends before the tuning state is touched.
void CmdVersionUnd() {
  if (FieldCount() > 2) {
    Msg(kSevWarning, msgkey::kEdUndFieldCount);
    return;
  }
  int32_t k = 2;
  if (FieldCount() < 2) {
    if (!Ask(EditQ::kRestoreName) || FieldCount() == 0)
      return;
    if (FieldCount() > 1) {
      Msg(kSevWarning, msgkey::kEdUndFieldCount);
      return;
    }
    k = 1;
  }
  const std::string name(FieldText(k));
  const int32_t entry = findEntry(name);
  if (entry < 0) {
    Msg(kSevWarning, msgkey::kEdUndUnknown, name);
    return;
  }
  // The path is built from the name as stored, not as typed, because the file was created under
  // the stored spelling.
  const int32_t result = LoadBufFile(VersionPath(markOf(entry)));
  if (result == 1) {
    Msg(kSevWarning, msgkey::kEdUndOpen);
    return;
  }
  // Here the text has been loaded and only the closing failed, so a warning is enough and the
  // restore goes on.
  if (result == 2)
    Msg(kSevWarning, msgkey::kEdUndClose);
  TuneState &ts = tuneState();
  ts.tunePending = 0;
  // Tuning mode is off while the text is scanned and read, and is switched on again as the last
  // step. A new early return in between would leave it off.
  ts.editTuning = 0;
  PreScan();
  common::BufGo(1);
  // A version of a harmonic-balance circuit is read as the run reads it: with the run's spectrum plan.
  RdCktFile(gVersionPlan);
  common::BufGo(1);
  ScratchRewind();
  editState().scratchCount = 0;
  ts.editTuning = 1;
}

// Takes any number of names after the command word, and an unknown one gives a warning without
// stopping the rest. In del v1 v1 the second v1 is already unknown.
void CmdVersionDel() {
  if (FieldCount() < 2) {
    Msg(kSevWarning, msgkey::kEdDelNoNames);
    return;
  }
  for (int32_t k = 2; k <= FieldCount(); ++k) {
    const std::string word(FieldText(k));
    if (common::KeyEq(word, "all") != 0) {
      for (int32_t i = 0; i < tuneState().count; ++i)
        if (!markOf(i).empty())
          removeEntry(i);
      continue;
    }
    const int32_t entry = findEntry(word);
    if (entry < 0)
      Msg(kSevWarning, msgkey::kEdDelUnknown, word);
    else
      removeEntry(entry);
  }
  // This has to wait until all words are done, since moving entries inside the loops would shift
  // the indices they run over.
  compactEntries();
}

void CmdVersionDir() {
  if (FieldCount() > 1) {
    Msg(kSevWarning, msgkey::kEdDirFields);
    return;
  }
  Show(" NAME" + std::string(11, ' ') + "STAMP");
  for (int32_t i = 0; i < tuneState().count; ++i)
    Show("  " + std::string(common::padded(markOf(i), kVersionNameMax)) + "  " + stampOf(i));
}

} // namespace qjeng::edit

namespace qjeng {

void SetEditSpectrumPlan(SpectrumPlan plan) { edit::gVersionPlan = plan; }
SpectrumPlan editSpectrumPlan() { return edit::gVersionPlan; }

} // namespace qjeng
