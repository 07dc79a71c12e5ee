// The harmonic-balance solution and sources as a test sets them; SetSourceValue records its calls.
#include <cstdio>

#include "engine/core/testing/switches.h"
#include "engine/hb/setup/source_values.h"
#include "engine/hb/solver/unknown_vector.h"

namespace qjeng {

namespace {
// The one state behind all functions here: a test fills it through HbSources and reads the
// recorded calls from it. It lasts for the whole process, so values stay until a test changes
// them.
doubles::HbSourcesDouble gSources;
} // namespace

doubles::HbSourcesDouble &doubles::HbSources() { return gSources; }

HbSolVarView HbSolVar() {
  return {.values = gSources.variables,
          .count = static_cast<int32_t>(gSources.variables.size()),
          .paramCount = gSources.paramCount,
          .varDevices = gSources.varDevices,
          .sourceR = gSources.sourceR,
          .sourceUnit = gSources.sourceUnit,
          .sourceValues = gSources.sourceValues};
}

void GetNumSrc(int32_t &count) { count = gSources.numSrc; }

void GetElemSrc(int32_t k, int32_t &port, int32_t &valueKind, int32_t &unitKind, double &value, double &lower,
                double &upper) {
  port = k;
  valueKind = 1;
  unitKind = 1;
  // Sources count from 1; a k outside the list yields 0 for the value and both limits instead of
  // an out-of-range read.
  const bool known = k >= 1 && static_cast<size_t>(k) <= gSources.elemValues.size();
  value = lower = upper = known ? gSources.elemValues[static_cast<size_t>(k - 1)] : 0.0;
}

void SetSourceValue(double value, int32_t form, double phase, int32_t phaseUnit, int32_t source) {
  char text[128];
  // Tests compare text, and %g keeps six significant digits: value 0.5, form 1, phase 90, unit 0
  // for source 2 reads "source 2: 0.5 form 1 phase 90 unit 0".
  std::snprintf(text, sizeof text, "source %d: %g form %d phase %g unit %d", source, value, form, phase,
                phaseUnit);
  gSources.calls.emplace_back(text);
}

} // namespace qjeng
