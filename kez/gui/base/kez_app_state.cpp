// The application's shared state.
#include "kez/gui/base/kez_app_state.h"

namespace kez {

namespace {
constexpr uint32_t kLargestKnownIndex = 19;
} // namespace

KezAppState &kezAppState() {
  static KezAppState state;
  return state;
}

int32_t ClampStructureIndex(int32_t index) {
  const auto u = static_cast<uint32_t>(index);
  if (u == 0 || u > kLargestKnownIndex)
    return 1;
  return index > kStructureCount ? kStructureCount : index;
}

} // namespace kez
