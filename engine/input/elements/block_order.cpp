// The solve order of the circuit blocks, from the blocks' own records: a block's n-port
// definitions say which stored blocks it fills, its instances which stored blocks it stamps.
#include "engine/input/elements/block_order.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {

// After the type word and the 4n node words come two words (trailer and kind, or orientation and
// type); the word after them is the stored block's start.
constexpr int32_t kTailWords = 2;

// The starts of the circuit blocks in the directory's order.
std::vector<int32_t> CircuitBlockStarts() {
  std::vector<int32_t> starts;
  int32_t base = 0;
  constexpr int32_t kMaxSegments = kCompiledCircuitWords / kDirSegmentWords + 1;
  for (int32_t segment = 0; segment < kMaxSegments; ++segment) {
    for (int32_t w = 1; w < kDirPairWords; w += 2) {
      const int32_t code = CircuitIntWord(base + w);
      if (code == 0)
        return starts;
      if (code == kBlkCircuit)
        starts.push_back(CircuitIntWord(base + w + 1));
    }
    const int32_t link = CircuitIntWord(base + kDirSegmentWords);
    if (CircuitIntWord(base + kDirPairWords + 1) != 0 || link < 1 ||
        link + kDirSegmentWords - 1 > kCompiledCircuitWords)
      return starts;
    base = link - 1;
  }
  return starts;
}

// What one block fills and stamps: the stored blocks of its n-port definitions in the order of
// its records, and for each instance the stored block it stamps with the number of the block's
// definitions that come before it.
struct BlockUse {
  std::vector<int32_t> fills;
  std::vector<std::pair<int32_t, int32_t>> stamps;
};

BlockUse ReadBlock(int32_t start) {
  BlockUse use;
  for (int32_t p = start - 2; p >= 1 && start - p < kCompiledCircuitWords; --p) {
    const int32_t rec = CircuitIntWord(p);
    if (rec == 0)
      break;
    int32_t code = CircuitIntWord(rec);
    if (code > kMarkedRecord)
      code -= kMarkedRecord;
    if (code > kBlockRecordBase && code <= kBlockRecordBase + kMaxPorts) {
      use.fills.push_back(rec + 1 + 4 * (code - kBlockRecordBase) + kTailWords);
    } else if (code > kBlockRefBase && code <= kBlockRefBase + kMaxPorts) {
      const int32_t at = rec + 1 + 4 * (code - kBlockRefBase) + kTailWords;
      use.stamps.emplace_back(CircuitIntWord(at), static_cast<int32_t>(use.fills.size()));
    }
  }
  return use;
}

// The circuit whose stored block starts at s, 0 when no circuit of the table has it.
int32_t CircuitAt(int32_t s) {
  const CircuitTable &t = circuitTable();
  for (int32_t i = 0; i < std::min(t.count, kMaxCircuits); ++i) {
    const auto kind = static_cast<int32_t>(t.kinds[static_cast<size_t>(i)]);
    if (kind >= kCktPortsFirst && kind <= kCktPortsLast &&
        static_cast<int32_t>(t.results[static_cast<size_t>(i)]) == s)
      return i + 1;
  }
  return 0;
}

// Depth-first over the blocks: a block is placed once every block it stamps is placed. A stamp of
// a block still being placed closes a loop: its circuit uses itself.
class BlockSort {
public:
  explicit BlockSort(std::vector<BlockUse> uses) : uses_(std::move(uses)), state_(uses_.size(), kNew) {
    for (size_t b = 0; b < uses_.size(); ++b)
      for (size_t k = 0; k < uses_[b].fills.size(); ++k)
        filledBy_.emplace(uses_[b].fills[k], std::make_pair(b, static_cast<int32_t>(k)));
  }

  void Place(size_t b) {
    state_[b] = kOpen;
    for (const auto &[s, before] : uses_[b].stamps) {
      const auto it = filledBy_.find(s);
      if (it == filledBy_.end())
        continue; // not a block of this walk; the solve reports what it cannot read
      const auto [owner, ordinal] = it->second;
      if (owner == b) {
        if (ordinal >= before)
          Loop(s); // stamped before its own definition has filled it
      } else if (state_[owner] == kOpen) {
        Loop(s);
      } else if (state_[owner] == kNew) {
        Place(owner);
      }
    }
    state_[b] = kPlaced;
    order_.push_back(b);
  }

  void PlaceAll() {
    for (size_t b = 0; b < uses_.size(); ++b)
      if (state_[b] == kNew)
        Place(b);
  }

  const std::vector<size_t> &order() const { return order_; }
  const std::vector<int32_t> &loops() const { return loops_; }

private:
  enum State { kNew, kOpen, kPlaced };

  void Loop(int32_t s) {
    const int32_t circuitNo = CircuitAt(s);
    if (std::find(loops_.begin(), loops_.end(), circuitNo) == loops_.end())
      loops_.push_back(circuitNo);
  }

  std::vector<BlockUse> uses_;
  std::vector<State> state_;
  std::map<int32_t, std::pair<size_t, int32_t>> filledBy_;
  std::vector<size_t> order_;
  std::vector<int32_t> loops_;
};

} // namespace

std::vector<int32_t> OrderCircuitBlocks() {
  circuit().BlockRemap.clear();
  const std::vector<int32_t> starts = CircuitBlockStarts();
  std::vector<BlockUse> uses;
  uses.reserve(starts.size());
  for (int32_t s : starts)
    uses.push_back(ReadBlock(s));
  BlockSort sort(std::move(uses));
  sort.PlaceAll();
  if (!sort.loops().empty())
    return sort.loops();
  for (size_t k = 0; k < starts.size(); ++k) {
    const int32_t placed = starts[sort.order()[k]];
    if (placed != starts[k])
      circuit().BlockRemap.emplace_back(starts[k], placed);
  }
  return {};
}

int32_t OrderedBlockStart(int32_t start) {
  for (const auto &[from, to] : circuit().BlockRemap)
    if (from == start)
      return to;
  return start;
}

} // namespace qjeng
