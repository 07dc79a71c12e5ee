// The tuning run behind LinearTuneAnalysis.
#pragma once

#include <cstdint>

namespace qjeng {

// Re-runs the analysis of the loaded circuit from the line buffer (loading it first unless it is
// compiled already): 0 when the analysis ran, -1 when it did not run or ended in an error state.
int32_t TuneRun();

} // namespace qjeng
