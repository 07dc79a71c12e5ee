// The harmonic-balance words the transforms read: the spectrum and sampling plan (filled by the
// harmonic-balance set-up), the conversion order and signed bin table (filled by the Jacobian
// set-up) and the real length of the conversion transform (set by the minimiser). Tests fill
// them as fixtures. Arrays indexed by line number hold index 0 unused unless said otherwise.
#pragma once

#include <array>
#include <cstdint>

namespace common {

inline constexpr int32_t kHbMaxLines = 31;      // H
inline constexpr int32_t kHbMaxGrid = 240;      // G
inline constexpr int32_t kHbMaxSamples = 16000; // N
inline constexpr int32_t kHbMaxHalf1 = 7999;    // tone-1 half length
inline constexpr int32_t kHbMaxTone23 = 3999;   // tone-2 and tone-3 lengths

// Bit 0 of the run flag word: option "anader" is on.
inline constexpr int32_t kRunFlagAnaDer = 1;

struct SpectrumPlan {
  int32_t T = 1;  // tone count
  int32_t N = 1;  // total sample count
  int32_t N1 = 1; // samples per tone (N = N1 N2 N3 with several tones)
  int32_t N2 = 1;
  int32_t N3 = 1;
  int32_t H = 0;                                            // harmonic-balance lines
  std::array<int32_t, kHbMaxLines + 1> harmonic{};          // one tone: harmonic number of line j
  int32_t G = 0;                                            // grid lines; the first H are the HB lines
  std::array<std::array<int32_t, 3>, kHbMaxGrid + 1> mix{}; // (k1, k2, k3) of grid line j
  int32_t runFlags = 0;
};
SpectrumPlan &spectrumPlan();

struct ConversionPlan {
  int32_t K = 0;                              // conversion order
  std::array<int32_t, kHbMaxGrid + 1> bins{}; // b_0 .. b_G: half-spectrum bin, negative: conjugated
  int32_t Nc = 0;                             // real length of the conversion transform
};
ConversionPlan &conversionPlan();

} // namespace common
