// The double-precision companions of the stored port blocks, for the current words and for every
// stored point of the sweep.
#include "engine/core/services/precise_blocks.h"

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <vector>

#include "engine/core/blocks/circuit_blocks.h"

namespace qjeng {

namespace {

// The doubles a sweep keeps for its stored points: 64 MB. A sweep of more (a 23-port circuit over
// a thousand points) keeps them for its first points and reads the others from the words alone.
constexpr size_t kMaxRecordValues = size_t{8} << 20;

struct Store {
  std::unordered_map<int32_t, std::vector<double>> blocks;  // by the block's first word
  std::unordered_map<int32_t, std::vector<double>> records; // by the stored point's record
  size_t recordValues = 0;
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

bool PreciseBlock(int32_t pos, std::span<double> out) {
  const auto &blocks = store().blocks;
  const auto it = blocks.find(pos);
  if (it == blocks.end() || it->second.size() < out.size())
    return false;
  const std::span<const double> values(it->second.data(), out.size());
  if (!WordsHold(pos, values))
    return false;
  std::copy(values.begin(), values.end(), out.begin());
  return true;
}

void SavePreciseRecord(int32_t record, int32_t pos, int32_t words) {
  Store &s = store();
  const auto kept = s.records.find(record);
  if (kept != s.records.end()) {
    s.recordValues -= kept->second.size();
    s.records.erase(kept);
  }
  const auto it = s.blocks.find(pos);
  if (words < 1 || it == s.blocks.end() || it->second.size() < static_cast<size_t>(words))
    return;
  const std::span<const double> values(it->second.data(), static_cast<size_t>(words));
  if (s.recordValues + values.size() > kMaxRecordValues || !WordsHold(pos, values))
    return;
  s.records[record].assign(values.begin(), values.end());
  s.recordValues += values.size();
}

void LoadPreciseRecord(int32_t record, int32_t pos, int32_t words) {
  Store &s = store();
  const auto it = s.records.find(record);
  if (it == s.records.end() || it->second.size() != static_cast<size_t>(words)) {
    s.blocks.erase(pos); // the words read back have no companion
    return;
  }
  s.blocks[pos] = it->second;
}

void ClearPreciseRecords() {
  store().records.clear();
  store().recordValues = 0;
}

void ClearPreciseBlocks() {
  store().blocks.clear();
  ClearPreciseRecords();
}

} // namespace qjeng
