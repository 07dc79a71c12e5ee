// Frequency lists and copies of a measured sweep.
#include "vantor/sweep_record.h"

#include <algorithm>

namespace vantor {

void FillFrequencies(CSweepRecord &record) {
  const int points = std::clamp(record.points, 0, kMaxSweepPoints);
  const double step = points > 1 ? (record.stop - record.start) / (points - 1) : 0.0;
  for (int i = 0; i < points; ++i)
    record.frequency[static_cast<std::size_t>(i)] = record.start + i * step;
}

int CopySweep(const CSweepRecord &record, std::span<float> frequencies, std::span<float> real,
              std::span<float> imaginary) {
  if (record.points < 0 || record.points > kMaxSweepPoints)
    return -1;
  const auto n = static_cast<std::size_t>(record.points);
  const std::size_t blocks = record.ports == 2 ? 4 : record.ports == 1 ? 1 : 0;
  if (frequencies.size() < n || real.size() < blocks * n || imaginary.size() < blocks * n)
    return -1;
  for (std::size_t i = 0; i < n; ++i)
    frequencies[i] = static_cast<float>(record.frequency[i]);
  if (blocks == 0)
    return -1;
  for (std::size_t b = 0; b < blocks; ++b)
    for (std::size_t i = 0; i < n; ++i) {
      real[b * n + i] = static_cast<float>(record.first[b][i]);
      imaginary[b * n + i] = static_cast<float>(record.second[b][i]);
    }
  return 0;
}

} // namespace vantor
