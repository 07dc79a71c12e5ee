// Switches of the results-side stand-ins, for tests that need an instrument link.
#pragma once

#include <cstdint>
#include <vector>

namespace qjeng {

// With on, LoadVNAFunctions finds the link and reports the given port count.
void SetInstrumentLinkStandin(bool on, int32_t ports);
// The harmonic vector every source reports; empty: DC of each tone.
void SetHarmonicVectorStandin(std::vector<int32_t> harmonics);

} // namespace qjeng
