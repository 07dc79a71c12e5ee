// What the report writer reads of the harmonic-balance solver, the oscillator search and the
// stability analysis. Those subsystems fill these in; until they land the stand-ins hold zeros.
#pragma once

#include <cstdint>

namespace qjeng {

// The solver's error (objective) value and its iteration count.
struct HbResid {
  double error = 0.0;
  int32_t iterations = 0;
  int32_t evaluations = 0;
};
HbResid &hbResid();

// The oscillator search: trial oscillation frequency (hertz), probe voltage amplitude, probe
// current and the search step counter.
struct OscSearchState {
  double trialFreq = 0.0;
  double probeVoltage = 0.0;
  double probeCurrentRe = 0.0;
  double probeCurrentIm = 0.0;
  int32_t step = 0;
};
OscSearchState &oscSearchState();

// The stability analysis: its accumulated measure and the count of points it marked.
struct StabilityMeasure {
  double measure = 0.0;
  int32_t count = 0;
};
StabilityMeasure &stabilityMeasure();

} // namespace qjeng
