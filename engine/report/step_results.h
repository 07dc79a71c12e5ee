// Step results to the host: after every solver iteration, optimiser iteration, sweep point,
// oscillator-search step and linearised or noise analysis point, one framed block of the run's
// state goes through the step-result slots of the host's callback table.
#pragma once

#include <cstdint>

namespace qjeng {

// The modes a caller reports with besides the optimisers' (kStepOptimiser): solver stages
// 0, linearised and noise analyses -1 and their own codes, oscillator search steps 10 and 11, and
// 12 when the probe current changed sign (its trial frequency becomes the reference).
inline constexpr int32_t kStepNewReference = 12;

// The optimisation's pass counter, iteration and current error by optimiser kind; the value is 0.0
// while the pass counter is at most 1. Other kinds leave iteration and value as they were.
int32_t GetOptProgress(int32_t &passCount, int32_t &iteration, double &value);

// Sends at most one block of the run's state framed by slots 18 and 19; returns 0.
int32_t PutStepRes(int32_t &mode);

} // namespace qjeng
