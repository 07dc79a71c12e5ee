// One measured analyser sweep and its copy into a caller's arrays.
#pragma once

#include <array>
#include <span>

namespace vantor {

// The most points one sweep holds.
inline constexpr int kMaxSweepPoints = 401;

// The four S-parameter blocks in the order the caller's arrays lay them out.
enum SParamBlock : int { kS11 = 0, kS12 = 1, kS21 = 2, kS22 = 3 };

using SweepValues = std::array<double, kMaxSweepPoints>;

// Zero-filled when made, so points that a transfer leaves unfilled read 0.
struct CSweepRecord {
  int ports = 0;
  int points = 0;
  double start = 0.0;
  double stop = 0.0;
  SweepValues frequency{};
  std::array<SweepValues, 4> first{};
  std::array<SweepValues, 4> second{};
};

// Fills frequency[i] = start + i * step for the record's points; one point lies at start.
void FillFrequencies(CSweepRecord &record);

// Writes the record's frequencies, then for ports 1 the S11 values and for ports 2 the blocks
// S11, S12, S21, S22 of record.points values each (first values into real, second into
// imaginary, narrowed to float). -1 when the arrays are too small for that (nothing written),
// or, after the frequencies, when ports is neither 1 nor 2; else 0.
int CopySweep(const CSweepRecord &record, std::span<float> frequencies, std::span<float> real,
              std::span<float> imaginary);

} // namespace vantor
