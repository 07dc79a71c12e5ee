// The scratch record store. Byte counts of every file transfer are checked: a short read is a
// failure, never stale data.
#include "engine/core/services/scratch_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "common/numeric/round_word.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/precise_blocks.h"
#include "platform/memory_pages.h"

namespace qjeng {

namespace {

ScratchStore gStore;

constexpr int32_t kStoreStatus = 730;
constexpr int32_t kFirstPortKind = 200;
constexpr int32_t kLastPortKind = 223;

int32_t PortsOf(float kind) {
  const int32_t k = common::RoundWord(kind);
  return k > kFirstPortKind && k <= kLastPortKind ? k - kFirstPortKind : 0;
}

// Position and word count of circuit i's block in the compiled circuit; false when out of range.
bool BlockOf(int32_t i, int32_t &pos, int32_t &words) {
  const int32_t n = PortsOf(circuitTable().kinds[static_cast<size_t>(i)]);
  if (n == 0)
    return false;
  words = 3 * n * n + 1;
  pos = common::RoundWord(circuitTable().results[static_cast<size_t>(i)]);
  return true;
}

bool InArray(int32_t pos, int32_t words) {
  return pos >= 1 && words >= 0 && pos + words - 1 <= kCompiledCircuitWords;
}

void StoreFailure(int32_t detail, int32_t key) {
  common::errorWords().status = kStoreStatus;
  common::errorWords().detail = detail;
  common::SetErrFlag(1);
  common::msg_report_key_plain(common::kSevError, key);
}

// A read failure is reported with the status and detail words, as every status failure is.
void ReadFailure() {
  common::errorWords().status = kStoreStatus;
  common::errorWords().detail = 1;
  common::SetErrFlag(1);
  common::RptErr(common::kSevError, common::msgkey::kScratchReadFailed, nullptr);
}

std::span<float> CircuitWords(int32_t pos, int32_t words) {
  return std::span<float>(circuit().words).subspan(static_cast<size_t>(pos - 1), static_cast<size_t>(words));
}

// Where the `count` words of a record of `w` words lie: the first `inBlock` bytes in the memory block
// from byte `offset`, the `rest` in the overflow file from byte `fileAt`.
struct RecordPlace {
  int64_t offset = 0;
  int64_t inBlock = 0;
  int64_t rest = 0;
  int64_t fileAt = 0;
};

RecordPlace placeOf(int32_t w, int32_t record, int32_t count) {
  RecordPlace p;
  p.offset = static_cast<int64_t>(record - 1) * w * 4;
  const int64_t bytes = static_cast<int64_t>(count) * 4;
  p.inBlock = std::clamp<int64_t>(kScratchBlockBytes - p.offset, 0, bytes);
  p.rest = bytes - p.inBlock;
  p.fileAt = std::max<int64_t>(p.offset - kScratchBlockBytes, 0);
  return p;
}

// A stored point's block, read back for every response request: straight from the memory block
// when it lies there whole (record, count and destination are checked by the caller), else as
// ScrGet reads it.
bool GetBlock(int32_t w, int32_t record, int32_t count, std::span<float> destination) {
  const RecordPlace p = placeOf(w, record, count);
  if (record >= 1 && !gStore.block.empty() && p.rest == 0 && p.offset <= kScratchBlockBytes) {
    std::memcpy(destination.data(), reinterpret_cast<const char *>(gStore.block.data()) + p.offset,
                static_cast<size_t>(p.inBlock));
    return true;
  }
  return ScrGet(w, record, count, destination) == 0;
}

} // namespace

ScratchStore &scratchStore() { return gStore; }

void ScrInit() {
  // A failed allocation throws; the export's boundary reports it and ends the run.
  if (gStore.block.empty())
    gStore.block.resize(kScratchBlockBytes / 4);
  gStore.overflow.reset();
  gStore.nextRecord = 1;
  gStore.recsPerPoint = 0;
  gStore.points = 0;
  ClearPreciseRecords();
}

int32_t ScrPut(int32_t w, int32_t record, int32_t count, std::span<const float> source) {
  if (w < 1 || record < 1 || count < 0 || static_cast<size_t>(count) > source.size())
    return 2;
  if (gStore.block.empty())
    ScrInit();
  const RecordPlace p = placeOf(w, record, count);
  if (p.inBlock > 0)
    std::memcpy(reinterpret_cast<char *>(gStore.block.data()) + p.offset, source.data(),
                static_cast<size_t>(p.inBlock));
  if (p.rest == 0)
    return 0;
  if (!gStore.overflow) {
    gStore.overflow.reset(std::tmpfile());
    if (!gStore.overflow)
      return 1;
  }
  if (std::fseek(gStore.overflow.get(), static_cast<long>(p.fileAt), SEEK_SET) != 0)
    return 2;
  const size_t written = std::fwrite(reinterpret_cast<const char *>(source.data()) + p.inBlock, 1,
                                     static_cast<size_t>(p.rest), gStore.overflow.get());
  if (written != static_cast<size_t>(p.rest))
    return 3;
  std::fflush(gStore.overflow.get());
  return 0;
}

int32_t ScrGet(int32_t w, int32_t record, int32_t count, std::span<float> destination) {
  if (w < 1 || record < 1 || count < 0 || static_cast<size_t>(count) > destination.size())
    return 1;
  if (gStore.block.empty())
    ScrInit();
  const RecordPlace p = placeOf(w, record, count);
  if (p.inBlock > 0)
    std::memcpy(destination.data(), reinterpret_cast<const char *>(gStore.block.data()) + p.offset,
                static_cast<size_t>(p.inBlock));
  if (p.rest == 0)
    return 0;
  if (!gStore.overflow)
    return 1;
  if (std::fseek(gStore.overflow.get(), static_cast<long>(p.fileAt), SEEK_SET) != 0)
    return 1;
  const size_t got = std::fread(reinterpret_cast<char *>(destination.data()) + p.inBlock, 1,
                                static_cast<size_t>(p.rest), gStore.overflow.get());
  return got == static_cast<size_t>(p.rest) ? 0 : 1;
}

int32_t ScrRecsPerBlk(int32_t n, int32_t recordLength, int32_t &words) {
  words = 3 * n * n + 1;
  if (recordLength <= 0)
    return 0;
  return (4 * words + recordLength - 1) / recordLength;
}

void ScrPutPt(int32_t sweepPoints) {
  common::errorWords().status = 0;
  common::errorWords().detail = 0;
  const int32_t start = gStore.nextRecord;
  const int32_t w = gStore.recordLength / 4;
  if (w < 1) {
    StoreFailure(2, common::msgkey::kScratchSeekFailed);
    return;
  }
  const int32_t circuits = std::clamp(circuitTable().count, 0, kMaxCircuits);
  for (int32_t i = 0; i < circuits; ++i) {
    int32_t pos = 0;
    int32_t words = 0;
    if (!BlockOf(i, pos, words))
      continue;
    if (!InArray(pos, words)) {
      StoreFailure(3, common::msgkey::kScratchWriteFailed);
      return;
    }
    const int32_t rc = ScrPut(w, gStore.nextRecord, words, CircuitWords(pos, words));
    if (rc != 0) {
      static constexpr int32_t kKeys[] = {0, common::msgkey::kScratchCreateFailed,
                                          common::msgkey::kScratchSeekFailed,
                                          common::msgkey::kScratchWriteFailed};
      StoreFailure(rc, kKeys[rc]);
      return;
    }
    SavePreciseRecord(gStore.nextRecord, pos, words);
    gStore.nextRecord += (4 * words + gStore.recordLength - 1) / gStore.recordLength;
  }
  gStore.recsPerPoint = gStore.nextRecord - start;
  if (++gStore.points == 1) {
    ReservePreciseRecords(sweepPoints, gStore.recsPerPoint);
    // The records of the points to come, as far as the memory block holds them.
    const int64_t from = static_cast<int64_t>(gStore.nextRecord - 1) * gStore.recordLength;
    const int64_t to =
        std::min<int64_t>(kScratchBlockBytes, from + static_cast<int64_t>(sweepPoints - 1) *
                                                         gStore.recsPerPoint * gStore.recordLength);
    if (to > from && !gStore.block.empty())
      platform::PrefaultForWriting(reinterpret_cast<char *>(gStore.block.data()) + from,
                                   static_cast<size_t>(to - from));
  }
}

void ScrGetPt(int32_t k) {
  gStore.nextRecord = (k - 1) * gStore.recsPerPoint + 1;
  const int32_t w = gStore.recordLength / 4;
  if (w < 1) {
    ReadFailure();
    return;
  }
  const int32_t circuits = std::clamp(circuitTable().count, 0, kMaxCircuits);
  for (int32_t i = 0; i < circuits; ++i) {
    int32_t pos = 0;
    int32_t words = 0;
    if (!BlockOf(i, pos, words))
      continue;
    if (k < 1 || !InArray(pos, words) || !GetBlock(w, gStore.nextRecord, words, CircuitWords(pos, words))) {
      ReadFailure();
      return;
    }
    LoadPreciseRecord(gStore.nextRecord, pos, words);
    gStore.nextRecord += (4 * words + gStore.recordLength - 1) / gStore.recordLength;
  }
}

} // namespace qjeng
