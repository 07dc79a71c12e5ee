// Circuit-file loading: the two entry points, the pre-scan that collects the circuit names and
// the facts the reader needs in advance, and the reader's three passes with their end checks.
#include "engine/input/loader/circuit_loader.h"
#include "engine/core/seams/results.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/results.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/circuit_queries.h"
#include "engine/input/block_readers.h"
#include "engine/input/data/data_prescan.h"
#include "engine/input/elements/block_order.h"
#include "engine/input/elements/circuit_block.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/elements/nl_circuit_store.h"
#include "engine/input/reader.h"
#include "engine/input/spice_lines.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;
using common::MessageArg;

constexpr int32_t kModelKindFirst = 13001;
constexpr int32_t kModelKindLast = 13999;
constexpr std::string_view kSeparators = ",:=\t ";

// --- pre-scan

// One word of a quick line: its text and where it ends.
struct Word {
  std::string_view text;
  size_t end = 0;
};

Word NextWord(std::string_view line, size_t from) {
  size_t b = line.find_first_not_of(kSeparators, from);
  if (b == std::string_view::npos)
    return {{}, line.size()};
  size_t e = line.find_first_of(kSeparators, b);
  if (e == std::string_view::npos)
    e = line.size();
  return {line.substr(b, e - b), e};
}

// Whether a ":" follows position `from`, after blanks, commas, "=" and tabs; its position.
size_t ColonFrom(std::string_view line, size_t from) {
  for (size_t p = from; p < line.size(); ++p) {
    const char c = line[p];
    if (c == ':')
      return p;
    if (c != ' ' && c != ',' && c != '=' && c != '\t')
      return std::string_view::npos;
  }
  return std::string_view::npos;
}

bool EndsWith(std::string_view word, std::string_view tail) {
  if (word.size() < tail.size())
    return false;
  return common::KeyEq(word.substr(word.size() - tail.size()), tail) == common::kTrue;
}

bool IsGroupDelayWord(std::string_view w) {
  if (w.size() != 2 && w.size() != 4)
    return false;
  if (std::tolower(static_cast<unsigned char>(w[0])) != 'g' ||
      std::tolower(static_cast<unsigned char>(w[1])) != 'd')
    return false;
  return w.size() == 2 || (w[2] >= '1' && w[2] <= '9' && w[3] >= '1' && w[3] <= '9');
}

bool ParseNumber(std::string_view w, float &value) {
  const std::string s(w);
  char *end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0' || !std::isfinite(v))
    return false;
  value = v;
  return true;
}

// Sets the quick line up as the line in hand, so that a message can show and point at it.
void ShowQuickLine(std::string_view line) {
  common::InputLine &in = common::inputLine();
  in.setText(line);
  in.physCount = 1;
  in.physLength[0] = in.length;
  in.physSkipped[0] = 0;
  in.pending = 0;
  int32_t count = common::kRdResplit;
  common::RdLine(common::kLineBufferUnit, count);
}

// Reports a pre-scan failure at the first field of the line in hand and fails the pre-scan.
void FailPreScan(int32_t key, const MessageArg &arg) { ReportAtField(1, key, std::span(&arg, 1)); }

// Enters a label into the circuit table; false when the pre-scan fails.
bool EnterLabel(std::string_view label, std::string_view line) {
  CircuitTable &t = circuitTable();
  if (static_cast<int32_t>(label.size()) > kCircuitNameMax) {
    ShowQuickLine(line);
    ReadErr(121, 1, ErrAction::kStop);
    return false;
  }
  bool taken = common::KeyEq(label, "pi") == common::kTrue || common::KeyEq(label, "f") == common::kTrue;
  for (int32_t i = 0; i < t.count && !taken; ++i)
    taken =
        common::KeyEq(std::string_view(t.names[static_cast<size_t>(i)].data(), 64), label) == common::kTrue;
  if (taken) {
    ShowQuickLine(line);
    FailPreScan(mk::kCircuitNameRefused, MessageArg::Text(label));
    return false;
  }
  if (t.count >= kMaxCircuits) {
    ShowQuickLine(line);
    FailPreScan(mk::kTooManyCircuits, MessageArg::Int(kMaxCircuits));
    return false;
  }
  common::putPadded(label, t.names[static_cast<size_t>(t.count)]);
  ++t.count;
  return true;
}

// Enters a data item's name unless the table holds it already; false when the pre-scan fails.
bool EnterDataName(std::string_view name, std::string_view line) {
  CircuitTable &t = circuitTable();
  if (common::KeyEq(name, "pi") == common::kTrue || common::KeyEq(name, "f") == common::kTrue)
    return true;
  for (int32_t i = 0; i < t.count; ++i)
    if (common::KeyEq(std::string_view(t.names[static_cast<size_t>(i)].data(), 64), name) == common::kTrue)
      return true;
  if (t.count >= kMaxCircuits) {
    ShowQuickLine(line);
    FailPreScan(mk::kTooManyCircuits, MessageArg::Int(kMaxCircuits));
    return false;
  }
  common::putPadded(name, t.names[static_cast<size_t>(t.count)]);
  ++t.count;
  return true;
}

// The group-delay words and "pert" of an output line.
void ScanOutputLine(std::string_view line) {
  CompiledCircuit &c = circuit();
  Word w = NextWord(line, 0);
  while (!w.text.empty() && c.GroupDelayPairs != -1) {
    if (IsGroupDelayWord(w.text)) {
      c.GroupDelayPairs = 1;
    } else if (common::KeyEq(w.text, "pert") == common::kTrue) {
      const Word v = NextWord(line, w.end);
      float value = 0.0f;
      if (ParseNumber(v.text, value)) {
        c.GroupDelayPert = value;
        if (value < 0.0f) {
          c.GroupDelayPairs = -1;
          return;
        }
      }
    }
    w = NextWord(line, w.end);
  }
}

} // namespace

void PreScan() {
  CompiledCircuit &c = circuit();
  c.ProbeElementsSeen = 0;
  c.GroupDelayPert = 0.001f;
  c.GroupDelayPairs = 0;
  c.CircuitBlockCount = 0;
  c.NPortDefCount = 0;
  CircuitTable &t = circuitTable();
  t = CircuitTable{};
  for (auto &n : t.names)
    n.fill(' ');
  for (auto &u : t.unitWord)
    u.fill(' ');

  bool outputMode = false;
  bool nvarMode = false;
  bool circuitMode = false;
  bool dataMode = false;
  DataNameScan data;
  std::array<char, common::kBufLineMax> text{};
  common::BufGo(1);
  int32_t reset = 0;
  common::RdLine(common::kRdResetUnit, reset);
  for (;;) {
    int32_t length = 0;
    common::BufGet(text, length);
    if (length < 0)
      break;
    std::string_view line(text.data(), static_cast<size_t>(std::min<int32_t>(length, common::kBufLineMax)));
    if (const size_t semi = line.find(';'); semi != std::string_view::npos)
      line = line.substr(0, semi);
    const size_t first = line.find_first_not_of(kSeparators);
    if (first == std::string_view::npos || line[first] == '*' || line[first] == '+')
      continue;
    const Word w = NextWord(line, first);
    const size_t colon = ColonFrom(line, w.end);
    const bool labelled = colon != std::string_view::npos;
    if (!labelled && common::KeyEq(w.text, "end") == common::kTrue) {
      circuitMode = false;
      nvarMode = false;
      outputMode = false;
      dataMode = false;
      continue;
    }
    if (dataMode && !labelled) {
      data.Line(line);
      continue;
    }
    if (outputMode) {
      ScanOutputLine(line);
    } else if (!labelled) {
      const int32_t kind = BlockKindOf(w.text);
      if (kind == kBlkCircuit || kind == kBlkLad || kind == kBlkNblk || kind == kBlkNoi) {
        ++c.CircuitBlockCount;
        c.NPortDefCount = 0;
        circuitMode = kind != kBlkNoi;
      } else if (kind == kBlkOut || kind == kBlkOpt || kind == kBlkSpec || kind == kBlkStat) {
        outputMode = true;
      } else if (kind == kBlkNvar) {
        nvarMode = true;
      } else if (kind == kBlkData) {
        dataMode = true;
      } else if (circuitMode && (common::KeyEq(w.text, "vprb") == common::kTrue ||
                                 common::KeyEq(w.text, "iprb") == common::kTrue)) {
        c.ProbeElementsSeen = -1;
      }
      continue;
    }
    if (!labelled || nvarMode)
      continue;
    const Word after = NextWord(line, colon + 1);
    if (EndsWith(after.text, "port") || EndsWith(after.text, "por"))
      ++c.NPortDefCount;
    if (!EnterLabel(w.text, line))
      return;
  }
  // Data items after the labels, so that a label is never refused for an item's name; a name the
  // table holds already is the DATA reader's to refuse.
  for (const DataNameScan::Name &n : data.Names()) {
    if (!EnterDataName(n.name, n.line))
      return;
  }
}

namespace {

// The readers of the second pass by block kind.
void CallSecondPassReader(int32_t kind) {
  switch (kind) {
  case kBlkOpt:
  case kBlkStat:
  case kBlkSpec:
    RdGoals(kind);
    break;
  case kBlkOut:
    RdOut();
    break;
  case kBlkExct:
    RdExct();
    break;
  case kBlkDist:
    RdDistBlk();
    break;
  case kBlkNexc:
    RdNexc();
    break;
  case kBlkNout:
    RdNout();
    break;
  case kBlkNvar:
    RdNvar();
    break;
  case kBlkNopt:
    RdNopt();
    break;
  case kBlkCtrl:
    ReadCtrl();
    break;
  default:
    break;
  }
}

bool IsSecondPass(int32_t kind) { return kind != kBlkCircuit && kind != kBlkFreq && kind != kBlkData; }

// Passes a block over up to its "end" line; false at the end of the file.
bool SkipBlock() {
  for (;;) {
    int32_t count = 0;
    NxtCktLn(common::kLineBufferUnit, count);
    if (count < 0)
      return false;
    if (count > 0 && FieldIs(1, "end"))
      return true;
  }
}

// Reports a pending over-length signal of the line reader; true when there was one.
bool ReportOverLength() {
  common::InputLine &in = common::inputLine();
  if (in.overflow == 0)
    return false;
  in.overflow = 0;
  ReadErr(205, 1, ErrAction::kStop);
  return true;
}

std::string NameOf(int32_t i) {
  const auto &n = circuitTable().names[static_cast<size_t>(i)];
  return std::string(common::trimmedRight(std::string_view(n.data(), n.size())));
}

// Where an element named entry i before it was defined; no place when none did.
ReaderPlace NamedAt(int32_t i) {
  const auto &places = cktReader().namedAt;
  for (auto it = places.rbegin(); it != places.rend(); ++it)
    if (it->first == i)
      return it->second;
  return {};
}

// An error of the circuit table's entry i, at the name on the line of the element that named it.
void TableError(int32_t key, int32_t i) {
  const MessageArg arg = MessageArg::Text(NameOf(i));
  ReportAtPlace(NamedAt(i), key, std::span(&arg, 1));
}

void CountTableErrors(int32_t errors) {
  if (errors > 0) {
    int32_t &flag = cktState().errCount;
    if (flag >= 0)
      flag += errors;
    common::MsgRelease();
  }
}

// The circuit table at the end of the file: owed noise data, undefined models and circuits
// whose instances still wait.
void CheckCircuitTable() {
  const CircuitTable &t = circuitTable();
  const CompiledCircuit &c = circuit();
  int32_t errors = 0;
  for (int32_t i = 0; i < std::min(t.count, kMaxCircuits); ++i) {
    const auto kind = static_cast<int32_t>(t.kinds[static_cast<size_t>(i)]);
    const auto start = static_cast<int32_t>(t.results[static_cast<size_t>(i)]);
    int32_t key = 0;
    if (kind == kCktNoiseData) {
      key = mk::kNoiseDataMissing;
    } else if (kind >= kModelKindFirst && kind <= kModelKindLast) {
      if (start < 1 || start > kCompiledCircuitWords ||
          static_cast<int32_t>(c.at(start)) != kind - kCktModelBase)
        key = mk::kModelNotFound;
    } else if (kind == kCktPending && start != 0) {
      key = mk::kInstancesPending;
    }
    if (key != 0) {
      TableError(key, i);
      ++errors;
    }
  }
  CountTableErrors(errors);
}

// The blocks in the order the solve must take them; a circuit that uses itself cannot be solved.
void CheckBlockOrder() {
  const std::vector<int32_t> loops = OrderCircuitBlocks();
  for (int32_t circuitNo : loops) {
    const MessageArg arg = MessageArg::Text(circuitNo > 0 ? NameOf(circuitNo - 1) : std::string("?"));
    // At the instance that used the circuit before its port line defined it.
    ReportAtPlace(circuitNo > 0 ? NamedAt(circuitNo - 1) : ReaderPlace{}, mk::kCircuitUsesItself,
                  std::span(&arg, 1));
  }
  CountTableErrors(static_cast<int32_t>(loops.size()));
}

// Step 11: the references resolved and the names of the store checked.
void FinishReading() {
  CktFinish();
  CompiledCircuit &c = circuit();
  int32_t kind = 0;
  int32_t limit = 0;
  const int32_t length = nlckt_check_names(kind, limit);
  if (length > 0) {
    const std::string_view what = kind == 1   ? "Subcircuit Name"
                                  : kind == 2 ? "Device Name"
                                  : kind == 4 ? "Bias Element Name"
                                              : "Symbol Name";
    common::msg_report_key_plain(common::kSevError, mk::kNameTooLong, length, what, limit);
    cktReader().lastKey = mk::kNameTooLong;
    cktReader().keys.push_back(mk::kNameTooLong);
    cktState().errCount = -1;
    return;
  }
  c.ElabRequest = -1;
  if (cktState().errCount == 0)
    c.ReadIncomplete = 0;
}

// The first pass: circuit and FREQ blocks read, the others noted; false when reading stops.
void FirstPass(SpectrumPlan plan) {
  CktReader &r = cktReader();
  CktState &s = cktState();
  for (;;) {
    int32_t count = 0;
    NxtCktLn(common::kLineBufferUnit, count);
    if (count < 0)
      return;
    if (count == 0)
      continue;
    const int32_t kind = IsWordField(1) ? BlockKindOf(common::fieldTable().text(1)) : 0;
    if (kind != 0) {
      if (r.blockCount >= kMaxBlocks) {
        const MessageArg arg = MessageArg::Int(kMaxBlocks);
        ReportAtField(1, mk::kTooManyBlocks, std::span(&arg, 1));
        return;
      }
      const int32_t stored = kind == kBlkLad || kind == kBlkNoi ? kBlkCircuit : kind;
      r.blocks[static_cast<size_t>(r.blockCount++)] = {stored, PhysLineNumber(1)};
      r.openBlock = {kind, PhysLineNumber(1)};
      if (ChainDirIfFull() != 0)
        return;
      if (count != 1) {
        ReadErr(2, 2, ErrAction::kStop);
        return;
      }
      if (stored == kBlkCircuit) {
        circuit().CircuitLevel = 1;
        RdCktBlk(kind);
      } else if (stored == kBlkFreq) {
        r.calls.emplace_back("freq");
        RdFreq(plan);
        r.freqSeen = true;
      } else if (!SkipBlock()) {
        return;
      }
      if (s.errCount < 0)
        return;
      r.openBlock = {};
      continue;
    }
    const int32_t found = FndCkt(1, 1);
    if (found < 0) {
      ReadErr(121, 1, ErrAction::kStop);
      return;
    }
    if (found == 0 && ReportSpiceLine(1))
      continue;
    if (found == 0) {
      // A misspelt block keyword is the likely mistake: offer the nearest one, or a circuit name.
      std::vector<std::string> words = CircuitNames();
      words.insert(words.end(), kBlockKeywords.begin(), kBlockKeywords.end());
      const std::vector<std::string_view> known(words.begin(), words.end());
      ReadErrNear(1, 1, known, mk::kRdStrayLineNear, ErrAction::kCount);
      continue;
    }
    NamedValueLine(found, count);
    if (s.errCount < 0)
      return;
  }
}

// Second and third passes over the noted blocks.
void BlockPass(bool dataPass) {
  CktReader &r = cktReader();
  for (int32_t b = 0; b < r.blockCount; ++b) {
    const BlockEntry e = r.blocks[static_cast<size_t>(b)];
    if (dataPass ? e.kind != kBlkData : !IsSecondPass(e.kind))
      continue;
    common::BufGo(e.line);
    int32_t reset = 0;
    common::RdLine(common::kRdResetUnit, reset);
    int32_t count = 0;
    r.openBlock = {};                         // the keyword line is no line inside a block
    NxtCktLn(common::kLineBufferUnit, count); // the keyword line is the line in hand
    r.openBlock = e;
    r.calls.emplace_back(kBlockKeywords[static_cast<size_t>(e.kind - 1)]);
    if (dataPass)
      RdDatBlk();
    else
      CallSecondPassReader(e.kind);
    if (dataPass && ReportOverLength())
      return;
    if (cktState().errCount != 0) {
      cktState().errCount = -1;
      return;
    }
    r.openBlock = {};
  }
}

// A file without a FREQ block: said at its last line of text, where a block may be added.
void RefuseNoFreqBlock() {
  ReportAtPlace(PlaceOfLastLine(), mk::kRdNoFreqBlock, {});
  if (cktState().errCount >= 0)
    ++cktState().errCount;
}

} // namespace

void RdCktFile(SpectrumPlan plan) {
  CompiledCircuit &c = circuit();
  CktState &s = cktState();
  resultsSeam().clearProbeTables(); // the probe data of the previous circuit go, with its probe file
  c.ReadIncomplete = -1;
  c.ElabRequest = 0;
  ResetCompiledCircuitWords();
  c.ProbeMode = c.ProbeElementsSeen != 0 && c.AnalysisKind == kAnalysisLinear ? -1 : 0;
  s.errCount = 0;
  s.cursor = 0;
  s.currentField = 0;
  s.deviceCount = 0;
  s.probeCount = 0;
  s.elementLines = 0;
  ResetLineMarkMap();
  ResetCktReader();
  ResetBlockReaderState();
  ResetValueReaders();
  ctrlClearValues(); // the options of this file's CTRL block, over the defaults

  int32_t status = 0;
  nlckt_reset(c.AnalysisKind == kAnalysisNonlinear || c.ProbeMode != 0 ? 1 : 0, status);
  if (status != 0) {
    ReadErr(status, 0, ErrAction::kStop);
  } else {
    cktReader().markLines = true;
    int32_t reset = 0;
    common::RdLine(common::kRdResetUnit, reset);
    FirstPass(plan);
    cktReader().markLines = false;
    if (s.errCount > 0)
      s.errCount = -1; // counted errors end the reading after the first pass
    if (s.errCount == 0)
      BlockPass(false);
    if (s.errCount == 0) {
      ApplyReferenceResistance(); // the named values are read: the data files' noise rows refer to it
      BlockPass(true);
    }
    if (s.errCount >= 0) {
      if (s.errCount == 0)
        CheckCircuitTable();
      if (s.errCount == 0)
        CheckBlockOrder();
      if (s.errCount == 0)
        CountTableErrors(CheckNamedUses());
      common::BufGo(1);
      if (!cktReader().freqSeen)
        RefuseNoFreqBlock();
      else
        FinishReading();
    }
  }
  ReportOverLength();
  common::FlushHeldMsgs();
  // The port reduction's pivot settings follow the options of every read.
  pivotSettings().pivmul = runOptions().pivmul;
  pivotSettings().pivlim = runOptions().pivlim;
}

namespace {
bool Load(AnalysisKind kind, SpectrumPlan plan) {
  const common::MessageRepeatScope repeats; // a file of many bad lines says so once at the end
  common::ErrorWords &ew = common::errorWords();
  ew.status = 0;
  ew.detail = 0;
  cktState().errCount = 0;
  ResetCktReader();
  circuit().circuitState = 1;
  common::BufGo(1);
  PreScan();
  if (cktState().errCount != 0) {
    common::FlushHeldMsgs();
    return false;
  }
  circuit().AnalysisKind = kind;
  common::BufGo(1);
  RdCktFile(plan);
  common::BufGo(1);
  int32_t reset = 0;
  common::RdLine(common::kRdResetUnit, reset);
  const bool ok = ew.status == 0 && ew.detail == 0 && cktState().errCount == 0 && apiState().stopFlag != 1;
  if (ok)
    circuit().circuitState = 2;
  return ok;
}
} // namespace

bool LoadLinCkt() { return Load(kAnalysisLinear, nullptr); }
bool LoadNlCkt(SpectrumPlan plan) { return Load(kAnalysisNonlinear, plan); }

} // namespace qjeng
