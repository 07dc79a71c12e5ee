// The block directory of the compiled circuit: pairs (code, start) in chained 50-word segments, the
// first at words 1 to 50, later ones taken from the low end when the current one is full.
#include <algorithm>
#include <cmath>

#include "engine/core/blocks/check_room.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/reader.h"

namespace qjeng {

namespace {
constexpr int32_t kLastLinkTarget = kCompiledCircuitWords - 1;
// Bound on the segments a search follows: more than the array can hold.
constexpr int32_t kMaxSegments = kCompiledCircuitWords / kDirSegmentWords + 1;
} // namespace

int32_t ChainDirIfFull() {
  CompiledCircuit &c = circuit();
  if (c.DirWordsUsed + 1 > kDirPairWords) {
    // Room first: a link written before the check would point at a segment that never exists.
    if (ChkRoom(kDirSegmentWords) != 0)
      return -1;
    c.at(c.DirSegmentBase + kDirPairWords + 1) = 0.0f;
    c.at(c.DirSegmentBase + kDirPairWords + 2) = static_cast<float>(c.upFill);
    c.DirSegmentBase = c.upFill - 1;
    c.DirWordsUsed = 0;
    std::fill_n(c.words.begin() + c.upFill - 1, kDirSegmentWords, 0.0f);
    c.upFill += kDirSegmentWords;
  }
  return 0;
}

int32_t NewDirEnt() {
  if (ChainDirIfFull() != 0)
    return -1;
  ++circuit().DirWordsUsed;
  return 0;
}

int32_t AddDirEntry(int32_t code, int32_t start) {
  if (NewDirEnt() != 0)
    return -1;
  CompiledCircuit &c = circuit();
  c.at(c.DirSegmentBase + c.DirWordsUsed) = static_cast<float>(code);
  ++c.DirWordsUsed;
  c.at(c.DirSegmentBase + c.DirWordsUsed) = static_cast<float>(start);
  return 0;
}

int32_t FindBlk(int32_t code) {
  const CompiledCircuit &c = circuit();
  int32_t base = 0;
  for (int32_t segment = 0; segment < kMaxSegments; ++segment) {
    int32_t next = 0;
    for (int32_t w = 1; w < kDirSegmentWords && next == 0; w += 2) {
      const int32_t pos = base + w;
      if (pos + 1 > kCompiledCircuitWords)
        return 0;
      const auto word = static_cast<int32_t>(std::trunc(c.at(pos)));
      if (word == 0) {
        next = static_cast<int32_t>(std::trunc(c.at(pos + 1)));
        if (next < 1 || next > kLastLinkTarget)
          return 0;
      } else if (word == code) {
        return pos;
      }
    }
    if (next == 0)
      return 0; // a segment without its link pair ends the chain
    base = next - 1;
  }
  return 0;
}

} // namespace qjeng
