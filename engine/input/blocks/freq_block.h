// The FREQ block reader's services besides RdFreq: the list insertion, the analysis-type code and
// a replaceable spectrum plan for the tools and tests that load harmonic-balance files.
#pragma once

#include "engine/core/seams/hbctl.h"
#include <array>
#include <cstdint>
#include <span>

namespace qjeng {

inline constexpr int32_t kFreqListMax = 1001;  // values of one tone list
inline constexpr int32_t kFreqPairLimit = 500; // values when each frequency becomes a pair

// One tone's frequencies, ascending, no near-duplicates.
struct FreqList {
  std::array<double, kFreqListMax> values{};
  int32_t count = 0;
};

// Inserts f into the ascending list unless a value lies within the relative tolerance of it;
// 1, with nothing changed, when the list already holds `limit` values.
int32_t AddFreq(int32_t &count, double f, std::span<double> list, double tolerance, int32_t limit);

// Turns the analysis choice (0, 10 "harm", 21 "intm", 22 "harm" with two values) into the
// analysis-type code in place; error 2055 or 2056 when the tone structure does not fit.
void AnaTypeCd(int32_t &choice, int32_t swept, int32_t &toneLines, int32_t highest, int32_t &error);

// The spectrum plan that a harmonic-balance FREQ block calls in place of SetSpectrum; null for
// SetSpectrum itself.
using SpectrumHook = void (*)(const SpectrumRequest &request, int32_t &count, std::span<double> lines,
                              int32_t &error);
void SetSpectrumHook(SpectrumHook hook);

// The frequency plan of the last load cleared.
void ResetFreqBlockState();

} // namespace qjeng
