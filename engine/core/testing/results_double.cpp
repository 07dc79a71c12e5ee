// The loaded results as a test sets them: the harmonic vector every source reports.
#include <algorithm>
#include <utility>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/testing/switches.h"

namespace qjeng {

namespace {
std::vector<int32_t> gHarmonics;
} // namespace

void doubles::SetHarmonicVector(std::vector<int32_t> harmonics) { gHarmonics = std::move(harmonics); }

void GetSourceHarmNo(std::span<int32_t> harmonics, int32_t) {
  const auto tones = static_cast<size_t>(std::clamp(hbCtl().tones, 1, 3));
  const std::vector<int32_t> v = gHarmonics.empty() ? std::vector<int32_t>(tones, 0) : gHarmonics;
  std::copy_n(v.begin(), std::min(v.size(), harmonics.size()), harmonics.begin());
}

void clearResultsLoaded() {}

} // namespace qjeng
