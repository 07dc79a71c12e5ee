// Test doubles of the operations that no area fills yet, with the switches a test sets: the
// source-sweep grid, the instrument link and the harmonic vector of the loaded results. A test
// that uses a switch links the double's source (engine/core/testing/<name>_double.cpp) in place
// of the stand-in.
#pragma once

#include <cstdint>
#include <vector>

namespace qjeng::doubles {

// The number SweepPoints answers (1 until set). sweep_points_double.cpp
void SetSweepPoints(int32_t points);
// With on, LoadVNAFunctions finds the link and reports the given port count.
// instrument_link_double.cpp
void SetInstrumentLink(bool on, int32_t ports);
// The harmonic vector every source reports; empty: DC of each tone. results_double.cpp
void SetHarmonicVector(std::vector<int32_t> harmonics);

} // namespace qjeng::doubles
