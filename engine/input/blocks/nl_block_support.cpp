// Shared services of the nonlinear block readers.
#include "engine/input/blocks/nl_block_support.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/blocks/harmonic_list.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

int32_t ColumnOf(int32_t k) {
  const common::FieldTable &ft = common::fieldTable();
  if (k < 1 || k > ft.count || ft.begin(k) < 1)
    return 1;
  return ft.begin(k);
}

bool Report(int32_t key, int32_t column, std::span<const common::MessageArg> args) {
  // The end of the block's input that a missing "end" made was named already.
  if (key == common::msgkey::kNlNoEnd && cktReader().endReported) {
    cktState().errCount = -1;
    return false;
  }
  ErrLinePos(column);
  common::msg_report_key_list({}, common::kSevError, key, args);
  ErrLineEcho(column);
  cktReader().lastKey = key;
  cktReader().keys.push_back(key);
  int32_t &n = cktState().errCount;
  if (n >= 0)
    ++n;
  return false;
}

} // namespace

bool FailKey(int32_t key, int32_t k) { return Report(key, ColumnOf(k), {}); }

bool FailKeyText(int32_t key, int32_t k, const std::string &text) {
  const common::MessageArg arg = common::MessageArg::Text(text);
  return Report(key, ColumnOf(k), std::span(&arg, 1));
}

bool FailKeyArgs(int32_t key, int32_t k, std::span<const common::MessageArg> args) {
  return Report(key, ColumnOf(k), args);
}

bool FailKeyAt(int32_t key, int32_t column) { return Report(key, std::max(column, 1), {}); }

bool FailKeyArgsAt(int32_t key, int32_t column, std::span<const common::MessageArg> args) {
  return Report(key, std::max(column, 1), args);
}

BlockOpening OpenNlBlock(int32_t code, bool probeToo) {
  const CompiledCircuit &c = circuit();
  if (c.AnalysisKind != kAnalysisNonlinear && !(probeToo && c.ProbeMode != 0))
    return BlockOpening::Skip;
  cktState().cursor = 1;
  return FindBlk(code) != 0 ? BlockOpening::Twice : BlockOpening::Read;
}

bool HasRoom(int32_t n) {
  const CompiledCircuit &c = circuit();
  return n >= 0 && static_cast<int64_t>(c.upFill) + n < static_cast<int64_t>(c.downFill);
}

void PutLow(float w) {
  CompiledCircuit &c = circuit();
  c.at(c.upFill++) = w;
}

bool EnterHigh(int32_t code, int32_t &start) {
  if (NewDirEnt() != 0)
    return false;
  CompiledCircuit &c = circuit();
  start = c.downFill;
  c.at(c.DirSegmentBase + c.DirWordsUsed) = static_cast<float>(code);
  ++c.DirWordsUsed;
  c.at(c.DirSegmentBase + c.DirWordsUsed) = static_cast<float>(start);
  c.at(start) = static_cast<float>(code);
  c.downFill = start - 2;
  return true;
}

bool HasAnalysisType() { return FindBlk(2001) != 0; }

AnalysisType ReadAnalysisType() {
  AnalysisType a;
  const int32_t at = FindBlk(2001);
  if (at == 0)
    return a;
  const CompiledCircuit &c = circuit();
  const auto start = static_cast<int32_t>(std::trunc(c.at(at + 1)));
  if (start < 1 || start + 3 > kCompiledCircuitWords)
    return a;
  a.t = static_cast<int32_t>(c.at(start));
  a.n1 = static_cast<int32_t>(c.at(start + 1));
  a.tones = static_cast<int32_t>(c.at(start + 2));
  a.n2 = static_cast<int32_t>(c.at(start + 3));
  return a;
}

int32_t FieldAtColumn(int32_t column) {
  const common::FieldTable &ft = common::fieldTable();
  for (int32_t k = 1; k <= ft.count; ++k)
    if (ft.begin(k) <= column && column <= ft.end(k))
      return k;
  return 0;
}

int32_t HarmStatusKey(int32_t status) {
  namespace mk = common::msgkey;
  switch (status) {
  case kHarmBadNumber:
    return mk::kNlHarmNumber;
  case kHarmNoH:
    return mk::kNlHarmNoH;
  case kHarmNoSign:
    return mk::kNlHarmNoSign;
  default:
    return mk::kNlHarmRefused;
  }
}

} // namespace qjeng
