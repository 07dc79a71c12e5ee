// Conversion of a DATA block given as time samples into frequency records: the samples on the
// DATA scratch unit (unit 21) are put on a uniform time grid, each value column is transformed
// to a spectrum, and the spectrum is written back to the same unit as frequency records that the
// DATA block reader reads like any frequency data.
#pragma once

#include <cstdint>

namespace qjeng {

// Error codes of RdNumBlk; the DATA block reader reports them under its own keys.
enum SampledBlockError : int32_t {
  kSampOk = 0,
  kSampStepNegative = 2013,
  kSampTooMany = 2014,  // more than 512 samples
  kSampTooEarly = 2016, // more samples before time 0 than N
  kSampTooFew = 2017,   // fewer than 32 samples
  kSampNotPowerOfTwo = 2018,
  kSampColumns = 2019, // first line's column count not 2, 3 or 5
  kSampColumnsChanged = 2020,
  kSampNotNumeric = 2021,
  kSampFirstTimeLate = 2022, // first time above 0
  kSampBeyondPoints = 2023,
  kSampNotIncreasing = 2024,
  kSampStepZero = 2025,
  kSampNoFormat = 2026,
  kSampFewLines = 2027,
  kSampLineCount = 2028,
  kSampPointCount = 2029, // sample count differs from the given point count
};

inline constexpr int32_t kSampMaxSamples = 512;
inline constexpr int32_t kSampMinSamples = 32;

// count: in, the expected data lines (given step); out, the frequencies written (N / 2).
// differentiate: differentiate each column first. stepFromData: the step is the difference of
// the first two times (then N must be a power of two); otherwise step and pointCount are given.
// offset: leading fields before the time (0 or 1). error: 0 or one of the codes above; on an
// error the unit is rewound and nothing is written.
void RdNumBlk(int32_t &count, int32_t differentiate, int32_t stepFromData, float &step, int32_t offset,
              int32_t pointCount, int32_t &error);

} // namespace qjeng
