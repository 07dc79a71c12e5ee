// The pivot searches of the solvers: the first position of the largest rating.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace common {

// Ratings are formed a chunk at a time before the chunk is searched.
inline constexpr int32_t kPivotChunk = 400;

// 1-based index of the largest rate(i) over i = 0 .. n - 1, the first one on ties; 0 for n < 1.
template <class Rate> int32_t FirstMaxIndex(int32_t n, Rate rate) {
  if (n < 1)
    return 0;
  std::array<double, kPivotChunk> rated{};
  int32_t best = 1;
  double bestValue = -1.0;
  for (int32_t start = 0; start < n; start += kPivotChunk) {
    const int32_t len = std::min(kPivotChunk, n - start);
    for (int32_t i = 0; i < len; ++i)
      rated[i] = rate(start + i);
    for (int32_t i = 0; i < len; ++i)
      if (rated[i] > bestValue) {
        bestValue = rated[i];
        best = start + i + 1;
      }
  }
  return best;
}

} // namespace common
