// What the noise and small-signal mixer pass leaves for the reports: the result words of the row
// worked last (set to their defaults before the rows of each point) and the same words per analysed
// row of the output table.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

// The level of a gain or noise figure that was not computed, dB.
inline constexpr double kNoResultDb = -250.0;

struct NoiseResultWords {
  double outFreq = 0.0; // hertz
  double inFreq = 0.0;  // hertz
  double gainDb = kNoResultDb;
  double nfDb = kNoResultDb;
  double rfDb = kNoResultDb; // dBc/Hz
  double phDb = kNoResultDb;
  double amDb = kNoResultDb;
  double offset = 0.0; // fn, hertz
  // One-tone noise rows: the mean squares of the output current at the upper and the lower
  // sideband of the carrier, A^2/Hz.
  double upper = 0.0;
  double lower = 0.0;
};

// Why an analysed row has no value: nothing of its input line reaches its output line (a noise
// figure), or the carrier its noise is relative to is 0 (a one-tone row).
enum class NoiseRowNoValue { kNone, kNoTransmission, kNoCarrier };

struct NoiseRowResult {
  bool analysed = false;
  int32_t kind = 0;
  NoiseResultWords words;
  NoiseRowNoValue noValue = NoiseRowNoValue::kNone;
};

struct NoiseResults {
  NoiseResultWords words;
  std::array<NoiseRowResult, kMaxOutputs> rows{};
  // The determinant mode's value (raw, or compressed against the zero-offset reference).
  std::complex<double> determinant{};
};
NoiseResults &noiseResults();

} // namespace qjeng
