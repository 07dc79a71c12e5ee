// The slot sets of the linear blocks.
#include "engine/core/nonlinear/devwave_slots.h"

#include <array>

namespace qjeng {

namespace {

// Slot s breaks down as ten times the output row plus the input column plus 1: slot 34 is row 3
// (I1), column 3 (V1').
constexpr auto kOnePortSlots = std::to_array<int32_t>({1, 4, 31, 34});
constexpr auto kTwoPortSlots =
    std::to_array<int32_t>({1, 2, 4, 5, 12, 15, 31, 32, 34, 35, 37, 38, 41, 42, 44, 45, 47, 48, 50});
// R2 depends here only on V2 and V2' (slots 12 and 15).
constexpr auto kThreePortSlots =
    std::to_array<int32_t>({1,  2,  3,  4,  5,  6,  12, 15, 21, 22, 23, 31, 32, 33, 34, 35, 36, 37,
                            38, 39, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56});
// Five outputs (R3 has none) share the same seven inputs, so V3' and V3'' are left out and 35
// slots remain.
constexpr auto kHbtSlots =
    std::to_array<int32_t>({1,  2,  3,  4,  5,  7,  8,  11, 12, 13, 14, 15, 17, 18, 31, 32, 33, 34,
                            35, 37, 38, 41, 42, 43, 44, 45, 47, 48, 51, 52, 53, 54, 55, 57, 58});

} // namespace

// The spans view constants of static storage, so callers may keep them.
std::span<const int32_t> LinBlockSlots(DevPortGroup group) {
  switch (group) {
  case DevPortGroup::kOnePort:
    return kOnePortSlots;
  case DevPortGroup::kTwoPort:
    return kTwoPortSlots;
  case DevPortGroup::kThreePort:
    return kThreePortSlots;
  case DevPortGroup::kHbtThermal:
    return kHbtSlots;
  case DevPortGroup::kUser:
    break;
  }
  return {};
}

} // namespace qjeng
