// The DATA block reader: the line loop, item resolution through the chains of the records that
// name an item, the device-library lines, circuit tables and the close-out.
#include "engine/input/data/data_block.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "common/text/text.h"
#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/keyed_stores.h"
#include "engine/core/services/circuit_queries.h"
#include "engine/input/block_readers.h"
#include "engine/input/data/interp_binding.h"
#include "engine/input/elements/device_library.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/reader.h"
#include "engine/input/waiting_refs.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kCircuitTableCode = 14;
constexpr int32_t kMaxChainLinks = 50000; // a chain longer than the array is broken
constexpr int32_t kSpecialImpNoise = 712; // 12 with "imp" as second field, else 7

DataBlockState gState;

bool Inside(int32_t pos) { return pos >= 1 && pos <= kCompiledCircuitWords; }
int32_t Word(int32_t pos) { return static_cast<int32_t>(std::lround(circuit().at(pos))); }

// The code T of a referencing record. Two codes stand for others: -32 reads as 32, and the
// noise code 712 resolves, once, to 12 (impedance noise, "imp" in field 2) or 7, written back.
int32_t CodeAt(int32_t codeWord) {
  int32_t t = Word(codeWord);
  if (t == -32)
    return 32;
  if (t == kSpecialImpNoise) {
    t = FieldWord(2, "imp") ? 12 : 7;
    circuit().at(codeWord) = static_cast<float>(t);
  }
  return t;
}

// The link words of the chain from `first`; false, reported and stopping, on an index outside the
// array or a chain that does not end.
bool ChainLinks(int32_t first, std::vector<int32_t> &links) {
  for (int32_t link = first, n = 0; link != 0; link = Word(link), ++n) {
    if (!Inside(link) || !Inside(link - 3) || n >= kMaxChainLinks) {
      ReportLookupOutside("position", link);
      cktState().errCount = -1;
      return false;
    }
    links.push_back(link);
  }
  return true;
}

void Stop(int32_t code, int32_t field) { ReadErr(code, field, ErrAction::kStop); }

// A "noi" line continues the noise section of the N-port item read last, over its terminating word.
bool NoiseLine() {
  if (!gState.lastNPort) {
    Stop(118, 1);
    return false;
  }
  gState.lastNPort = false;
  --circuit().upFill;
  return ReadNoiseTable(2);
}

// A circuit table's item line: every referencing record gets code 1 and the record's index.
bool ResolveCircuitTable(int32_t entry, int32_t count, const std::vector<int32_t> &links) {
  CircuitTable &t = circuitTable();
  if (count > 1) {
    Stop(198, 2);
    return false;
  }
  int32_t ports = -1;
  for (int32_t link : links) {
    const int32_t p = Word(link - kStatePortWordBack) - kStateRecordBase;
    if (ports >= 0 && p != ports) {
      const std::string name(
          common::trimmedRight(std::string_view(t.names[static_cast<size_t>(entry)].data(), 64)));
      const common::MessageArg arg = common::MessageArg::Text(name);
      ReportAtField(1, mk::kDataPortsDiffer, std::span(&arg, 1));
      return false;
    }
    ports = p;
  }
  const int32_t start = circuit().upFill;
  t.kinds[static_cast<size_t>(entry)] = 10.0f;
  t.results[static_cast<size_t>(entry)] = static_cast<float>(start);
  for (int32_t link : links) {
    circuit().at(link - 1) = 1.0f;
    circuit().at(link) = static_cast<float>(start);
  }
  return ReadCircuitTable(ports);
}

// Item resolution of circuit-table entry `entry` (0-based); false when the block ends.
bool ResolveItem(int32_t entry, int32_t count) {
  CircuitTable &t = circuitTable();
  const auto i = static_cast<size_t>(entry);
  dataItem().itemFlag = t.usage[i] >= 1.0f ? 1 : 0;
  if (t.kinds[i] != 0.0f) {
    Stop(10, 1);
    return false;
  }
  const auto first = static_cast<int32_t>(std::lround(t.results[i]));
  if (first == 0)
    return true; // nothing names the item: its line and data lines are passed over
  std::vector<int32_t> links;
  if (!ChainLinks(first, links))
    return false;
  const int32_t code = CodeAt(first - 1);
  gState.entry = entry;
  gState.code = code;
  gState.firstLink = first;
  if (code == kCircuitTableCode)
    return ResolveCircuitTable(entry, count, links);
  const common::FieldTable &ft = common::fieldTable();
  const int32_t second = ft.kind(2);
  if (count >= 2 && (second == common::kKindNumber || second == common::kKindOptNumber) &&
      !FieldWord(3, "file")) {
    cktState().cursor = 2;
    RdCktItem(entry + 1);
    return cktState().errCount != -1;
  }
  for (int32_t link : links) {
    const int32_t other = CodeAt(link - 1);
    if (other != code && other - 31 != code && other - 31 != code - 272) {
      Stop(23, 1);
      return false;
    }
  }
  const int32_t form = DataForm(code);
  if (form <= 0) {
    Stop(60, 1);
    return false;
  }
  const int32_t start = circuit().upFill;
  gState.start = start;
  t.kinds[i] = static_cast<float>(DataKindCode(code));
  t.results[i] = static_cast<float>(start);
  for (int32_t link : links)
    circuit().at(link) = static_cast<float>(start);
  cktState().cursor = 1;
  switch (form) {
  case kFormSubstrate:
    return ReadKeywordItem();
  case kFormProcess:
    return ReadProcessData();
  case kFormDevice:
    gState.afterDevice = true;
    return ReadDeviceTable();
  case kFormImpedance:
    return ReadImpedanceTable();
  case kFormNoise:
    return ReadNoiseTable(2);
  case kFormGoal:
    return ReadGoalItem();
  default:
    gState.lastNPort = true;
    return ReadNPortTable(form);
  }
}

// A failed library line ends the block with its error counted.
bool LibraryFailed() {
  gState.libraryError = true;
  if (cktState().errCount >= 0)
    ++cktState().errCount;
  return false;
}

// The device-library lines; false when the block ends.
bool LibraryLine(int32_t count, bool afterDevice) {
  const std::string_view word = common::fieldTable().text(1);
  const auto is = [&](std::string_view k) { return common::KeyEq(word, k) == common::kTrue; };
  if (is(".model")) {
    if (ParseModelCard("EX10.DAT", count) != 0)
      return LibraryFailed();
    return true;
  }
  if (is(".lib")) {
    if (LoadDevLibs(1) != 0)
      return LibraryFailed();
    return true;
  }
  if (is(".noise"))
    return true;
  if (afterDevice) {
    Stop(58, 1);
    return false;
  }
  return true;
}

void CloseOut() {
  dataItem().itemFlag = 0;
  if (gState.libraryError)
    common::MsgRelease();
}

} // namespace

// An item written as a circuit line ("gain 75", "gain ?75?", "gain (2*g0)") is a named value: the
// uses waiting in its chain are filled as for a named value of a circuit block.
void RdCktItem(int32_t entry) { DefValue(entry, cktState().cursor, common::fieldTable().count); }

DataBlockState &dataBlockState() { return gState; }

int32_t DataForm(int32_t t) {
  if (t >= 38 && t <= 41)
    return t - 37;
  if (t >= 42 && t <= 46)
    return t - 37 + 272;
  if (t == 32 || t == 33)
    return kFormGoal;
  if (t >= 101 && t <= 200)
    return kFormProcess;
  if (t == 55)
    return kFormDevice;
  if (t == kCircuitTableCode)
    return kFormCircuits;
  return t - 6;
}

int32_t DataKindCode(int32_t t) {
  if (t >= 38 && t <= 46)
    return t - 35;
  if (t == 32 || t == 33)
    return t - 18;
  if (t == kCircuitTableCode)
    return 10;
  return t - 4;
}

void ReportText(int32_t field, int32_t key, std::string_view text, bool stop) {
  const int32_t before = cktState().errCount;
  const common::MessageArg arg = common::MessageArg::Text(text);
  ReportAtField(field, key, std::span(&arg, 1));
  if (!stop)
    cktState().errCount = before >= 0 ? before + 1 : before;
}

bool FieldWord(int32_t k, std::string_view word) {
  return k >= 1 && k <= common::fieldTable().count && FieldIs(k, word);
}

bool IsPlainField(int32_t k) {
  const common::FieldTable &ft = common::fieldTable();
  return k >= 1 && k <= ft.count && ft.kind(k) == common::kKindNumber;
}

void SaveLineForRedispatch() {
  gState.saved = std::string(common::inputLine().text());
  gState.redispatch = true;
}

void RdDatBlk() {
  gState = DataBlockState{};
  BindInterpTarget();
  dataItem().fileName.fill(' ');
  dtab_free_all();
  dlist_free_all();
  dataItem().itemFlag = 0;
  for (;;) {
    int32_t count = 0;
    if (gState.redispatch) {
      // The line that ended an item's data, split again without reading.
      gState.redispatch = false;
      common::inputLine().setText(gState.saved);
      count = common::kRdResplit;
      common::RdLine(common::kLineBufferUnit, count);
    } else {
      NxtCktLn(common::kLineBufferUnit, count);
      if (count < 0)
        break;
    }
    if (count == 0)
      continue;
    cktState().cursor = 1;
    if (FieldIs(1, "noi")) {
      if (!NoiseLine() || cktState().errCount == -1)
        break;
      continue;
    }
    if (FieldIs(1, "end"))
      break;
    const bool afterDevice = gState.afterDevice;
    gState.afterDevice = false;
    gState.lastNPort = false;
    const int32_t found = common::fieldTable().kind(1) > 0 ? FndCkt(1, 1) : 0;
    const bool goOn = found > 0 ? ResolveItem(found - 1, count) : LibraryLine(count, afterDevice);
    if (!goOn || cktState().errCount == -1)
      break;
  }
  CloseOut();
}

} // namespace qjeng
