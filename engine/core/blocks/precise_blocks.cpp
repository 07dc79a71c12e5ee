// The double-precision companions of the stored port blocks, for the current words and for every
// stored point of the sweep.
#include "engine/core/blocks/precise_blocks.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/core/blocks/circuit_blocks.h"
#include "platform/memory_pages.h"

namespace qjeng {

namespace {

// The doubles a sweep keeps for its stored points: 64 MB. A sweep of more (a 23-port circuit over
// a thousand points) keeps them for its first points and reads the others from the words alone.
constexpr size_t kMaxRecordValues = size_t{8} << 20;

// Where a stored point's doubles stand in the sweep's arena; count 0: none kept.
struct RecordSpan {
  uint32_t start = 0, count = 0;
};

struct Store {
  std::unordered_map<int32_t, std::vector<double>> blocks; // by the block's first word
  // The companion found last (a walk reads one block for each of its instances in turn); the
  // map's values stay where they are until erased.
  int32_t lastPos = 0;
  const std::vector<double> *last = nullptr;
  // The stored points' doubles one after another, and where each record's stand (by its number):
  // a sweep fills them point by point without an allocation per point, and the next sweep reuses
  // their room.
  std::vector<double> arena;
  std::vector<RecordSpan> records;
};

Store &store() {
  static Store s;
  return s;
}

bool InWords(int32_t pos, size_t count) {
  return pos >= 1 && static_cast<int64_t>(pos) - 1 + static_cast<int64_t>(count) <= kCompiledCircuitWords;
}

// Whether the words from pos are the single-precision rounding of `values`, bit for bit.
bool WordsHold(int32_t pos, std::span<const double> values) {
  if (!InWords(pos, values.size()))
    return false;
  const auto &cc = circuit();
  for (size_t k = 0; k < values.size(); ++k)
    if (std::bit_cast<uint32_t>(static_cast<float>(values[k])) !=
        std::bit_cast<uint32_t>(cc.at(pos + static_cast<int32_t>(k))))
      return false;
  return true;
}

} // namespace

void KeepPreciseBlock(int32_t pos, std::span<const double> values) {
  store().blocks[pos].assign(values.begin(), values.end());
}

const double *PreciseBlockAt(int32_t pos, size_t count) {
  Store &s = store();
  if (s.last == nullptr || s.lastPos != pos) {
    const auto it = s.blocks.find(pos);
    if (it == s.blocks.end())
      return nullptr;
    s.lastPos = pos;
    s.last = &it->second;
  }
  if (s.last->size() < count || !WordsHold(pos, std::span<const double>(s.last->data(), count)))
    return nullptr;
  return s.last->data();
}

bool PreciseBlock(int32_t pos, std::span<double> out) {
  const double *values = PreciseBlockAt(pos, out.size());
  if (values != nullptr)
    std::copy_n(values, out.size(), out.begin());
  return values != nullptr;
}

void SavePreciseRecord(int32_t record, int32_t pos, int32_t words) {
  Store &s = store();
  const bool indexed = record >= 1 && static_cast<size_t>(record) < s.records.size();
  RecordSpan was = indexed ? s.records[static_cast<size_t>(record)] : RecordSpan{};
  if (indexed)
    s.records[static_cast<size_t>(record)].count = 0;
  const auto it = s.blocks.find(pos);
  if (record < 1 || words < 1 || it == s.blocks.end() || it->second.size() < static_cast<size_t>(words))
    return;
  const std::span<const double> values(it->second.data(), static_cast<size_t>(words));
  // A record written again with as many values takes its room again; any other goes to the end.
  const bool again = was.count == values.size();
  if ((!again && s.arena.size() + values.size() > kMaxRecordValues) ||
      static_cast<size_t>(record) >= kMaxRecordValues || !WordsHold(pos, values))
    return;
  if (!indexed)
    s.records.resize(static_cast<size_t>(record) + 1);
  if (again) {
    std::copy(values.begin(), values.end(), s.arena.begin() + was.start);
  } else {
    was.start = static_cast<uint32_t>(s.arena.size());
    was.count = static_cast<uint32_t>(values.size());
    s.arena.insert(s.arena.end(), values.begin(), values.end());
  }
  s.records[static_cast<size_t>(record)] = was;
}

void LoadPreciseRecord(int32_t record, int32_t pos, int32_t words) {
  Store &s = store();
  const RecordSpan r = record >= 1 && static_cast<size_t>(record) < s.records.size()
                           ? s.records[static_cast<size_t>(record)]
                           : RecordSpan{};
  if (r.count == 0 || r.count != static_cast<uint32_t>(words)) {
    s.blocks.erase(pos); // the words read back have no companion
    if (s.lastPos == pos)
      s.last = nullptr;
    return;
  }
  const auto from = s.arena.begin() + r.start;
  s.blocks[pos].assign(from, from + r.count);
}

void ClearPreciseRecords() {
  store().arena.clear();
  store().records.clear();
}

void ReservePreciseRecords(int32_t points, int32_t recordsPerPoint) {
  Store &s = store();
  const auto perPointRecords = static_cast<size_t>(std::max(recordsPerPoint, 0));
  if (points <= 1 || perPointRecords == 0 || s.records.size() <= perPointRecords)
    return;
  size_t perPoint = 0; // the doubles of the first point
  for (size_t r = 1; r <= perPointRecords; ++r)
    perPoint += s.records[r].count;
  const auto n = static_cast<size_t>(points);
  const size_t pointsKept = (s.records.size() - 1) / perPointRecords; // by this or an earlier sweep
  const size_t values = std::min(kMaxRecordValues, s.arena.size() + perPoint * (n - std::min(n, pointsKept)));
  const size_t records = std::min(kMaxRecordValues, std::max(s.records.size(), n * perPointRecords + 1));
  const size_t filled = s.arena.size(), indexed = s.records.size();
  s.arena.reserve(values);
  s.records.reserve(records);
  // The rest of the sweep fills them in order: their pages are backed now, in one call each.
  platform::PrefaultForWriting(s.arena.data() + filled, (values - std::min(values, filled)) * sizeof(double));
  platform::PrefaultForWriting(s.records.data() + indexed,
                               (records - std::min(records, indexed)) * sizeof(RecordSpan));
}

size_t PreciseRecordRoom() { return store().arena.capacity(); }

void ClearPreciseBlocks() {
  store().blocks.clear();
  store().last = nullptr;
  ClearPreciseRecords();
}

} // namespace qjeng
