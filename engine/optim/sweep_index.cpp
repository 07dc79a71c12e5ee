// The index digits of the source-sweep grid, one per sweep dimension, through which the grid step
// reads and writes them. Kept apart so that a library with sweep indices of its own links without
// them.
#include <algorithm>
#include <cstdint>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/optim/goal_scale.h"

namespace qjeng {

namespace {

int32_t Entries() { return std::clamp(swpTab().count, 0, kMaxSweepEntries); }

} // namespace

// The dimension's entries share one index digit; the count is the largest of their point counts.
void GetSweepIdx(int32_t dimension, int32_t &index, int32_t &count) {
  index = 0;
  count = 0;
  const SwpTab &sw = swpTab();
  for (int32_t j = 0; j < Entries(); ++j) {
    const SwpEntry &e = sw.entries[static_cast<size_t>(j)];
    if (e.dimension != dimension)
      continue;
    if (count == 0)
      index = e.step;
    count = std::max(count, e.points);
  }
}

void SetSweepIdx(int32_t dimension, int32_t index) {
  SwpTab &sw = swpTab();
  for (int32_t j = 0; j < Entries(); ++j)
    if (sw.entries[static_cast<size_t>(j)].dimension == dimension)
      sw.entries[static_cast<size_t>(j)].step = index;
}

} // namespace qjeng
