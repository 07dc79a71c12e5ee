// The loaded nonlinear results until the results side lands: none are loaded, so every source
// reads as DC of each tone and there is nothing to forget.
#include <algorithm>

#include "engine/core/hb_blocks.h"
#include "engine/core/seams/results.h"

namespace qjeng {

void GetSourceHarmNo(std::span<int32_t> harmonics, int32_t) {
  const auto tones = static_cast<size_t>(std::clamp(hbCtl().tones, 1, 3));
  std::fill_n(harmonics.begin(), std::min(tones, harmonics.size()), 0);
}

void clearResultsLoaded() {}

} // namespace qjeng
