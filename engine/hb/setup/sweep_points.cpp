// The points of the sweep: the product over the sweep dimensions of the largest point count of
// the entries in each (at least 1), 0 when a dimension has no entry, 1 without dimensions; a
// product past the integer range stays at its largest value.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/setup/source_values.h"

namespace qjeng {

int32_t SweepPoints() {
  const SwpTab &sw = swpTab();
  const int32_t entries = std::clamp(sw.count, 0, kMaxSweepEntries);
  int64_t total = 1;
  for (int32_t d = 1; d <= std::clamp(sw.dimensions, 0, kMaxSweepEntries); ++d) {
    int32_t count = 0;
    for (int32_t j = 0; j < entries; ++j) {
      const SwpEntry &e = sw.entries[static_cast<size_t>(j)];
      if (e.dimension == d)
        count = std::max({count, e.points, 1});
    }
    total = std::min<int64_t>(total * count, std::numeric_limits<int32_t>::max());
  }
  return static_cast<int32_t>(total);
}

} // namespace qjeng
