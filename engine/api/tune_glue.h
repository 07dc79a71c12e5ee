// The tuning run behind LinearTuneAnalysis, and what the tuning tools and the line editor are given
// of the runs above them.
#pragma once

#include <cstdint>

namespace qjeng {

// Re-runs the analysis of the loaded circuit from the line buffer (loading it first unless it is
// compiled already): 0 when the analysis ran, -1 when it did not run or ended in an error state.
int32_t TuneRun();

// Gives the tuning tools their analysis (the run sequence's re-analysis) and the line editor the
// set-up's spectrum plan; the engine's initialisation calls it.
void BindTuneRuns();

} // namespace qjeng
