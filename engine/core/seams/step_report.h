// The step report that the optimisers send to the host after an optimisation step. The report
// writer fills it in (engine/report/step_results.h).
#pragma once

#include <cstdint>

namespace qjeng {

// The mode the optimisers report with: the step number is not advanced.
inline constexpr int32_t kStepOptimiser = -101;

// Sends at most one block of the run's state framed by slots 18 and 19; returns 0.
int32_t PutStepRes(int32_t &mode);

} // namespace qjeng
