// The application's shared state: the current structure index and the count of open documents.
#pragma once

#include <cstdint>

namespace kez {

inline constexpr int32_t kStructureCount = 5;

struct KezAppState {
  int32_t structureIndex = 1; // 1 microstrip ... 5 coaxial cable
  int32_t documentCount = 0;  // open line documents
};

KezAppState &kezAppState();

// A structure index as a stored setting or file may hold it, made valid: 0 or anything above 19
// (taken unsigned) is the first structure; anything beyond the last is the last.
int32_t ClampStructureIndex(int32_t index);

} // namespace kez
