// The line service of the circuit-file reader: logical lines for the block readers with the line
// mark map kept in step, small tests on the fields of the line in hand, and the place in the circuit
// text kept while another file is read.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/linebuf/line_buffer.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/reader/unit_suffixes.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {
CktReader gReader;

bool IsCommentField(const common::FieldTable &ft) {
  const std::string_view t = ft.text(1);
  return !t.empty() && (t.front() == '*' || t.front() == ';');
}

// Enters the physical lines of the logical line in hand into the line mark map.
void EnterLines() {
  if (!gReader.markLines)
    return;
  const common::InputLine &in = common::inputLine();
  const int32_t count = std::clamp(in.physCount, 1, common::kPhysLineTableMax);
  LineMarkMap &map = lineMarkMap();
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t line = PhysLineNumber(k);
    if (line >= 1 && line <= kSubCktWords) {
      map.words[static_cast<size_t>(line - 1)] = 0;
      map.count = std::max(map.count, line);
      map.NoteWritten(line);
    }
  }
  map.continuations = count - 1;
}
// A block keyword alone on its line while a block is being read: that block has no "end" line
// (DATA's own "noi" lines are no block keyword there).
bool BeginsAnotherBlock(int32_t count) {
  const BlockEntry &open = gReader.openBlock;
  if (open.kind == 0 || count != 1 || !IsWordField(1))
    return false;
  const int32_t kind = BlockKindOf(common::fieldTable().text(1));
  return kind != 0 && !(open.kind == kBlkData && kind == kBlkNoi);
}

// Names the open block and its line at the keyword that follows it; the reading stops there, and
// the block's reader, which takes this for the end of the input, says nothing more.
void ReportEndMissing() {
  const BlockEntry &open = gReader.openBlock;
  const common::MessageArg args[] = {
      common::MessageArg::Text(kBlockKeywords[static_cast<size_t>(open.kind - 1)]),
      common::MessageArg::Int(open.line)};
  ReportAtField(1, common::msgkey::kRdBlockNotEnded, args, ErrAction::kStop);
  gReader.endReported = true;
}
} // namespace

CktReader &cktReader() { return gReader; }

void ResetCktReader() {
  const bool marks = gReader.markLines;
  gReader = CktReader{};
  gReader.markLines = marks;
}

int32_t NameUsedInBlock(std::string_view name) {
  CktReader &r = gReader;
  if (r.namesOfBlock != r.openBlock.line) {
    r.namesOfBlock = r.openBlock.line;
    r.blockNames.clear();
  }
  const int32_t line = PhysLineNumber(1);
  for (const auto &[used, at] : r.blockNames)
    if (at != line && common::KeyEq(used, name) == common::kTrue)
      return at;
  const bool kept = std::any_of(r.blockNames.begin(), r.blockNames.end(), [&](const auto &u) {
    return u.second == line && common::KeyEq(u.first, name) == common::kTrue;
  });
  if (!kept)
    r.blockNames.emplace_back(std::string(name), line);
  return 0;
}

int32_t BlockKindOf(std::string_view word) {
  for (size_t i = 0; i < kBlockKeywords.size(); ++i)
    if (common::KeyEq(word, kBlockKeywords[i]) == common::kTrue)
      return static_cast<int32_t>(i + 1);
  return 0;
}

void NxtCktLn(int32_t unit, int32_t &count) {
  const common::FieldTable &ft = common::fieldTable();
  for (;;) {
    count = 0;
    common::RdLine(unit, count);
    if (count <= 0)
      return;
    EnterLines();
    if (IsCommentField(ft))
      continue;
    cktState().cursor = 1;
    cktState().currentField = 1;
    if (BeginsAnotherBlock(count)) {
      ReportEndMissing();
      count = -1;
    }
    return;
  }
}

int32_t NxtBlockLine() {
  for (;;) {
    int32_t count = 0;
    NxtCktLn(common::kLineBufferUnit, count);
    if (count > 0)
      return count;
    if (count < 0) {
      ReadErr(kRdErrNoEnd, 0, ErrAction::kStop);
      return 0;
    }
  }
}

void MarkLine(int32_t value) {
  const common::InputLine &in = common::inputLine();
  const int32_t count = std::clamp(in.physCount, 1, common::kPhysLineTableMax);
  LineMarkMap &map = lineMarkMap();
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t line = PhysLineNumber(k);
    if (line >= 1 && line <= kSubCktWords) {
      map.words[static_cast<size_t>(line - 1)] = value;
      map.NoteWritten(line);
    }
  }
}

bool ColonAfter(int32_t k) {
  const common::InputLine &in = common::inputLine();
  const common::FieldTable &ft = common::fieldTable();
  for (int32_t p = ft.end(k) + 1; p <= in.length; ++p) {
    const char c = in.at(p);
    if (c == ':')
      return true;
    if (c != ' ' && c != '\t')
      return false;
  }
  return false;
}

bool CommaAfter(int32_t k) {
  const common::InputLine &in = common::inputLine();
  const common::FieldTable &ft = common::fieldTable();
  const int32_t stop = k < ft.count ? ft.begin(k + 1) - 1 : in.length;
  for (int32_t p = ft.end(k) + 1; p <= stop; ++p)
    if (in.at(p) == ',')
      return true;
  return false;
}

bool FieldIs(int32_t k, std::string_view word) {
  return common::KeyEq(common::fieldTable().text(k), word) == common::kTrue;
}

std::optional<int32_t> WrittenSelector(int32_t from, int32_t to, std::string_view name) {
  const common::FieldTable &ft = common::fieldTable();
  for (int32_t k = from; k < to; ++k)
    if (ft.kind(k) != common::kKindNumber && FieldIs(k, name))
      return ft.kind(k + 1) == common::kKindNumber && IsWholeField(k + 1)
                 ? std::optional<int32_t>(static_cast<int32_t>(std::lround(WrittenValue(k + 1))))
                 : std::nullopt;
  return std::nullopt;
}

double WrittenValue(int32_t k) {
  const common::FieldTable &ft = common::fieldTable();
  const common::NumResult written = common::RdNum(common::inputLine().text(), ft.begin(k), ft.end(k));
  return written.status != common::kNumNone ? written.exact : static_cast<double>(ft.value(k));
}

bool IsWholeField(int32_t k) {
  const double v = WrittenValue(k);
  return std::isfinite(v) && v == std::trunc(v);
}

bool IsWordField(int32_t k) {
  const int32_t kind = common::fieldTable().kind(k);
  return kind > 0 && kind < common::kKindNumberToken;
}

void KeepCircuitPosition() {
  const common::InputLine &in = common::inputLine();
  if (in.pending == 1 && in.lastUnit == common::kLineBufferUnit) {
    int32_t count = 0, current = 0;
    common::BufPos(count, current);
    common::BufGo(current - 1);
  }
}

} // namespace qjeng
