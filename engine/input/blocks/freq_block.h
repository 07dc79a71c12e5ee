// The FREQ block reader's services besides RdFreq: the list insertion, the analysis-type code and
// a replaceable spectrum plan for the tools and tests that load harmonic-balance files.
#pragma once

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

// The spectrum plan of a harmonic-balance load, as the FREQ block gives it: the tone frequency
// lists one after the other (tone 1 first, `counts` values each), the analysis-type code, the
// harmonic orders, the number of tones, and per tone its deviation flag, direction (1 ascending,
// 2 descending), count and sign. `lines` receives the spectral-line frequencies (at most its size)
// and `count` their number; `error` is non-zero after the spectrum set-up has reported a failure.
struct SpectrumRequest {
  std::span<const double> toneLists;
  int32_t typeCode = 0;
  int32_t harmonics1 = 0;
  int32_t tones = 0;
  int32_t harmonics2 = 0;
  std::array<int32_t, 3> deviation{};
  std::array<int32_t, 3> direction{};
  std::array<int32_t, 3> counts{};
  std::array<double, 3> signs{1.0, 1.0, 1.0};
  int32_t swept = 0;
};

// The spectrum plan of a harmonic-balance FREQ block: the harmonic-balance control's SetSpectrum,
// which the engine's initialisation binds, or the one a tool or test sets in its place (null for
// the bound one).
using SpectrumHook = void (*)(const SpectrumRequest &request, int32_t &count, std::span<double> lines,
                              int32_t &error);
void BindSpectrumPlan(SpectrumHook plan);
// The plan bound (null before the engine's initialisation).
SpectrumHook boundSpectrumPlan();
void SetSpectrumHook(SpectrumHook hook);

// The frequency plan of the last load cleared.
void ResetFreqBlockState();

} // namespace qjeng
