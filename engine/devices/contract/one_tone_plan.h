// A one-tone harmonic-balance plan for evaluating devices without a harmonic-balance run: H lines
// at the harmonics 1..H of freq, the grid of derivative spectra over 2H lines, n time samples.
#pragma once

#include <cstdint>

namespace qjeng {

// Sets the spectrum plan, its transform tables, the tone frequency and the line harmonics; false
// when the sizes cannot be planned (H outside 0..31, n below 1, or no transform of n samples).
bool PlanOneTone(double freq, int32_t H, int32_t n);
// The smallest power of two that holds the products of two signals of H lines: at least 4H + 2.
int32_t OneToneSamples(int32_t H);

} // namespace qjeng
