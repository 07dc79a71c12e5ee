// The line editor's console and pointer services: whole console lines split into fields, screen
// lines, the line buffer's pointer, and the names of the circuit file and of saved versions.
#include <algorithm>
#include <array>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/text_output.h"
#include "common/reader/dialogue_answer.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/run_names.h"
#include "engine/core/services/runfiles.h"
#include "engine/tune/ckt_edit.h"
#include "engine/tune/ckt_edit_detail.h"

namespace qjeng::edit {

namespace {

constexpr int32_t kScratchUnit = common::CnstBlk::kScratchTextUnit;

bool hasDirectory(std::string_view name) { return name.find('/') != std::string_view::npos; }

} // namespace

bool ReadConsole(EditQ question) {
  const common::Question &q = kEditQuestions[question];
  PrtSimInpt(q.tag);
  common::flush_std_streams();
  // The engine's reader keeps only the start of a console line; the editor takes lines as long
  // as a stored line, so it reads the line whole and splits it by the engine's rules afterwards.
  const common::ReaderProfile profile = common::readerProfile();
  common::SetReaderProfile(common::ReaderProfile::Kez);
  const bool answered = common::RdAnswer(q, {}, common::kRdWholeLine) >= 0;
  common::SetReaderProfile(profile);
  if (!answered)
    return false;
  common::InputLine &in = common::inputLine();
  const std::string whole(in.text());
  in.setText(whole); // blanks what earlier, longer lines left behind the text
  int32_t count = common::kRdResplit;
  common::RdLine(common::kConsoleUnit, count);
  return true;
}

bool Ask(EditQ question) {
  Prompt(kEditQuestions[question].text);
  return ReadConsole(question);
}

std::string_view LineText() { return common::inputLine().text(); }

int32_t FieldCount() { return std::max(common::fieldTable().count, 0); }

std::string_view FieldText(int32_t k) {
  if (k < 1 || k > FieldCount())
    return {};
  return common::fieldTable().text(k);
}

bool FieldIsNumber(int32_t k) { return k >= 1 && k <= FieldCount() && common::fieldTable().isNumber(k); }

std::string_view RestFrom(int32_t k) {
  if (k < 1 || k > FieldCount())
    return {};
  return common::inputLine().slice(common::fieldTable().begin(k), common::inputLine().length);
}

void Show(std::string_view text) { common::WriteMessage(common::kDestBoth, text); }

// A prompt keeps its trailing blank and the cursor on its line, as the screen writer would not.
void Prompt(std::string_view text) {
  common::flush_std_streams();
  common::UnitWriteText(common::kStdoutUnit, text, false);
  common::UnitFlush(common::kStdoutUnit);
}

bool TuningMode() { return tuneState().editTuning == 1; }

int32_t LineCount() {
  int32_t count = 0;
  int32_t current = 0;
  common::BufPos(count, current);
  return count;
}

int32_t CurrentLine() {
  int32_t count = 0;
  int32_t current = 0;
  common::BufPos(count, current);
  return current;
}

std::string LineAt(int32_t n) {
  if (n < 1 || n > LineCount())
    return {};
  common::BufGo(n);
  std::array<char, common::kBufLineMax> text{};
  int32_t length = 0;
  common::BufGet(text, length);
  common::BufGo(n);
  return std::string(text.data(), static_cast<size_t>(std::clamp(length, 0, common::kBufLineMax)));
}

void PrintCurrent() {
  const int32_t n = CurrentLine();
  if (n < 1 || n > LineCount())
    return;
  const std::string text = LineAt(n);
  if (!text.empty())
    Show(" " + text);
}

std::string WorkFilePath() {
  const common::FileBlk &fb = common::fileBlk();
  std::string name(common::trimmedRight(fb.workName));
  name.erase(0, std::min(name.size(), name.find_first_not_of(' ')));
  if (name.empty() || hasDirectory(name))
    return name;
  return BesideCircuit(name);
}

std::string VersionPath(std::string_view name) {
  std::string base = common::WrkBaseName(common::trimmedRight(common::fileBlk().workName));
  base.erase(0, std::min(base.size(), base.find_first_not_of(' ')));
  base = base.substr(0, base.find(' '));
  if (!hasDirectory(base))
    base = BesideCircuit(base);
  return base + "." + std::string(common::trimmedRight(name));
}

bool ScratchRewind() {
  if (!common::UnitIsOpen(kScratchUnit)) {
    const common::UnitOpenSpec scratch{common::UnitStatus::Scratch};
    return common::UnitOpen(kScratchUnit, "", scratch) == common::kIoStatOk;
  }
  return common::UnitRewind(kScratchUnit) == common::kIoStatOk;
}

} // namespace qjeng::edit
