// The DIST block: the tabulated sample distribution and the correlation matrix of the normally
// distributed parameters, factored as L D L^T when the block is read so that the statistical
// draw can correlate its deviates.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qjeng {

inline constexpr int32_t kDistSamples = 2000;    // sample values of one block
inline constexpr int32_t kDistMatrixWords = 200; // packed upper-triangle entries

struct DistTable {
  std::array<float, kDistSamples> samples{};
  int32_t DistSize = 0; // declared ("isz") or counted samples; 0 also means no block was read
  int32_t DistNk = 0;   // the number given after "nk"
  int32_t correlated = 0;
  int32_t dimension = 0;
  // Upper triangle row by row; after the block D on the diagonal and L^T above it.
  std::array<float, kDistMatrixWords> matrix{};
  int32_t matrixCount = 0;      // entries given
  bool positiveDefinite = true; // false when a pivot was negative (warning 307)
};
DistTable &distTable();
// The table as before any load.
void ResetDistTable();

// Position (0-based) of entry (i, j), 1 <= i <= j <= n, in the packed upper triangle.
constexpr int32_t PackedIndex(int32_t n, int32_t i, int32_t j) {
  return (i - 1) * n - (i - 1) * (i - 2) / 2 + (j - i);
}

// Square-root-free Cholesky in place on the packed triangle. Pivots in [0, 1e-8] become 1e-8; a
// negative pivot is kept, reported with warning 307 and makes the answer false.
bool FactorLdl(int32_t n, std::span<float> packed);

} // namespace qjeng
