#include "engine/datamgr/results/run_labels.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/results/results_format.h"
#include "engine/datamgr/results/results_access.h"

namespace qjeng::dm {

namespace {
// Quantities of a swept source named by their own letter; any other is a power.
constexpr int32_t kVoltageSource = 1, kCurrentSource = 4;
} // namespace

std::string harmonicLabel(std::span<const int32_t> indices) {
  std::string label;
  bool first = true;
  for (int32_t h : indices) {
    if (h == kHarmonicEnd)
      break;
    if (h < 0)
      label += "-H" + std::to_string(std::abs(static_cast<int64_t>(h)));
    else
      label += (first ? "H" : "+H") + std::to_string(h);
    first = false;
  }
  return label;
}

std::string runVarLabel(int32_t i) {
  const int32_t swept = resSweepVarWord(kSweepWordSwept, i);
  const int32_t target = resSweepVarWord(kSweepWordTarget, i);
  if (swept == kToneEntry)
    return "Tone" + std::to_string(target);
  if (swept != kSourceEntry)
    return {};
  const int32_t kind = resSweepVarWord(kSweepWordQuantity, i);
  const char *prefix = kind == kVoltageSource ? "E" : kind == kCurrentSource ? "J" : "P";
  std::array<int32_t, 3> harmonics{};
  const auto tones = static_cast<size_t>(std::max(resToneCount(), 1));
  GetLineHarmNo(std::span<int32_t>(harmonics).first(tones), resPairWord(2, target));
  return prefix + std::to_string(resPairWord(1, target)) + "<" +
         harmonicLabel(std::span<const int32_t>(harmonics).first(tones)) + ">";
}

} // namespace qjeng::dm
