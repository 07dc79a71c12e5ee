// The transistor library reader (direct-access records of 80 bytes, little-endian words) and the
// table-row writer.
#include "engine/input/data/transistor_library.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/services/file_services.h"

namespace qjeng {

namespace {

namespace mk = common::msgkey;

constexpr int32_t kRecordBytes = 80;
constexpr int32_t kFirstEntryRecord = 2;
constexpr int32_t kTailRecords = 20; // records at the end of the file that hold no entry
constexpr int32_t kProgressEvery = 75;
constexpr size_t kRowLimit = 20000;

TransistorTable gTable;

using Record = std::array<std::byte, kRecordBytes>;

uint32_t WordAt(const Record &r, size_t offset) {
  const auto b = [&](size_t i) { return static_cast<uint32_t>(r[offset + i]); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}
int32_t IntAt(const Record &r, size_t offset) { return static_cast<int32_t>(WordAt(r, offset)); }
float RealAt(const Record &r, size_t offset) { return std::bit_cast<float>(WordAt(r, offset)); }

void Progress(int32_t count) {
  char line[64];
  std::snprintf(line, sizeof line, " Reading transistors ... %5d processed.", count);
  common::WriteMessage(common::kDestBoth, line);
}

bool Broken() {
  common::MsgRptI(mk::kTrnLibBroken, common::kSevError, common::kModeDeliver);
  return false;
}

} // namespace

TransistorTable &transistorTable() { return gTable; }

void OpnTrnLib(int32_t &status) {
  status = 0;
  const DataItem &item = dataItem();
  const std::string name(common::trimmedRight(std::string_view(item.fileName.data(), item.fileName.size())));
  int32_t result = -1;
  if (!name.empty() && common::UnitFileExists(name))
    OpnBinDat(name, result);
  if (result == 0) {
    status = -1;
    return;
  }
  common::MsgRptI(mk::kTrnLibMissing, common::kSevError, common::kModeDeliver, name);
}

bool RdTrnLib() {
  const int32_t unit = common::CnstBlk::kBinaryDataUnit;
  gTable.count = 0;
  Record rec{};
  if (common::UnitReadDirect(unit, 1, rec) != 0)
    return Broken();
  const int32_t total = IntAt(rec, 0);
  int32_t next = kFirstEntryRecord;
  // An entry must lie inside the file and inside 1..R; L < 0 would walk backwards.
  while (next <= total - kTailRecords) {
    if (gTable.count >= kTransistorEntries) {
      Progress(gTable.count);
      return Broken();
    }
    if (next < 1 || common::UnitReadDirect(unit, next, rec) != 0)
      return Broken();
    TransistorEntry e;
    std::memcpy(e.name.data(), rec.data(), 8);
    std::memcpy(e.secondName.data(), rec.data() + 8, 8);
    e.code = IntAt(rec, 16);
    for (size_t k = 0; k < e.reals.size(); ++k)
      e.reals[k] = RealAt(rec, 20 + 4 * k);
    e.dataRecords = IntAt(rec, 44);
    e.last = RealAt(rec, 48);
    e.record = next;
    const int64_t following = static_cast<int64_t>(next) + e.dataRecords + 2;
    if (e.dataRecords < 0 || following - 1 > total)
      return Broken();
    gTable.entries[static_cast<size_t>(gTable.count++)] = e;
    if (gTable.count % kProgressEvery == 0)
      Progress(gTable.count);
    next = static_cast<int32_t>(following);
  }
  return true;
}

void WrtTabRows(std::span<const float> table, int32_t rows, int32_t unit, int32_t &counter, bool numbered) {
  rows = std::clamp(rows, 0, kTabRows);
  for (int32_t i = 0; i < rows; ++i) {
    std::string line;
    for (int32_t j = 0; j < kTabColumns; ++j) {
      const size_t at = static_cast<size_t>(j) * kTabRows + static_cast<size_t>(i);
      if (at >= table.size())
        break;
      if (j > 0)
        line += ' ';
      line += common::trimmedRight(common::Real2Txt(table[at], 7));
    }
    if (line.size() > kRowLimit) {
      common::MsgRptI(mk::kTabRowTooLong, common::kSevError, common::kModeDeliver);
      return;
    }
    if (numbered) {
      ++counter;
      std::string head = common::Real2Txt(static_cast<float>(counter), 7);
      head.resize(4, ' ');
      line.insert(0, head);
    }
    common::UnitWriteText(unit, line);
  }
}

} // namespace qjeng
