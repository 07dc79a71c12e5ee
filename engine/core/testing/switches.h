// Test doubles of the operations that no area fills yet, with the switches a test sets: the
// source-sweep grid, the instrument link, the harmonic vector of the loaded results and the
// harmonic-balance sources. A test
// that uses a switch links the double's source (engine/core/testing/<name>_double.cpp) in place
// of the stand-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qjeng::doubles {

// The number SweepPoints answers (1 until set). sweep_points_double.cpp
void SetSweepPoints(int32_t points);
// With on, LoadVNAFunctions finds the link and reports the given port count.
// instrument_link_double.cpp
void SetInstrumentLink(bool on, int32_t ports);
// The harmonic vector every source reports; empty: DC of each tone. results_double.cpp
void SetHarmonicVector(std::vector<int32_t> harmonics);

// What HbSolVar, GetNumSrc and GetElemSrc answer (element source k has the value elemValues[k - 1])
// and the SetSourceValue calls received, one text each. hb_sources_double.cpp
struct HbSourcesDouble {
  std::vector<double> variables;
  int32_t paramCount = 0;
  std::vector<int32_t> varDevices;
  std::vector<double> sourceR;
  std::vector<int32_t> sourceUnit;
  std::vector<double> sourceValues;
  int32_t numSrc = 0;
  std::vector<double> elemValues;
  std::vector<std::string> calls;
};
HbSourcesDouble &HbSources();

} // namespace qjeng::doubles
