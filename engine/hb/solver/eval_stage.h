// The two stage words every caller sets before a harmonic-balance error evaluation: the
// linear-network code (below 0 the linear subnetwork is used as it stands, 0..19 it is computed
// afresh, 15 and 16 with a frequency unknown, 20 and above it is restored from a saved slot) and
// the device selector (0 or below every device, 1..10 the devices holding that state, above 10
// none).
#pragma once

#include <cstdint>

namespace qjeng {

inline constexpr int32_t kStageFrequencyMoved = 16; // the next evaluation rebuilds at the new frequency

struct EvalStageCode {
  int32_t linear = -1;
  int32_t device = -1;
};
EvalStageCode &evalStageCode();

// The words the error evaluation keeps between calls (error_eval.h) back to their start, as a run
// begins: no tolerance relaxation, no coupling width chosen or built, no probe.
void ClearEvalWords();

} // namespace qjeng
