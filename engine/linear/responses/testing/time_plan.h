// A time-domain plan for the tests: 64 frequencies 0, 10 MHz, ... in the circuit's frequency
// list, with the time points of a plain transform (twice the frequencies) or of a pulse.
#pragma once

#include <cstdint>

#include "engine/core/blocks/circuit_blocks.h"

namespace qjeng::test {

inline constexpr int kTimePlanFreqs = 64;
inline constexpr double kTimePlanStep = 1e7;

struct TimePlan {
  explicit TimePlan(bool pulse = false, int32_t pulsePoints = 32) {
    auto &cc = circuit();
    cc.GroupDelayPairs = 0;
    cc.nFreq = kTimePlanFreqs;
    cc.freqListPos = 1000;
    for (int j = 1; j <= kTimePlanFreqs; ++j)
      cc.at(1000 + j - 1) = static_cast<float>((j - 1) * kTimePlanStep);
    auto &plan = freqDef();
    plan = FreqDef{};
    plan.timeFlag = pulse ? 0 : 1;
    plan.pulseFlag = pulse ? 1 : 0;
    plan.expectedPoints = kTimePlanFreqs;
    plan.dt = static_cast<float>(1.0 / (2.0 * kTimePlanFreqs * kTimePlanStep));
    plan.timePoints = pulse ? pulsePoints : 2 * kTimePlanFreqs;
    plan.dfp = static_cast<float>(kTimePlanStep);
    plan.f0 = static_cast<float>(32 * kTimePlanStep);
    plan.tau = 1e-8f;
  }
  TimePlan(const TimePlan &) = delete;
  TimePlan &operator=(const TimePlan &) = delete;
  ~TimePlan() {
    freqDef() = FreqDef{};
    circuit().nFreq = 0;
  }
};

} // namespace qjeng::test
