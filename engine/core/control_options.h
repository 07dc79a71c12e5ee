// The control options of a run: the value of each option by its id, the values the run set over
// the defaults of the whole option table, so every reader gets the default it would get from the
// real table.
#pragma once

#include <cstdint>

namespace qjeng {

// Option ids of the control-option table used by the engine frame.
inline constexpr int32_t kOptDcInit = 3031;
inline constexpr int32_t kOptPrevSol = 3030;
inline constexpr int32_t kOptHReset = 3024;
inline constexpr int32_t kOptHbTol = 3001;
inline constexpr int32_t kOptMaxIter = 3005;
inline constexpr int32_t kOptCfNewt = 3004;
inline constexpr int32_t kOptVerbose = 3025;
inline constexpr int32_t kOptItQMin = 3002;
inline constexpr int32_t kOptQnMax = 3003;
inline constexpr int32_t kOptOscFStep = 3039;
inline constexpr int32_t kOptFSwpNum = 3047;
inline constexpr int32_t kOptQuickDc = 3059;
inline constexpr int32_t kOptMaxNStep = 3066;
inline constexpr int32_t kOptAnaDer = 3018;
inline constexpr int32_t kOptCpuTime = 3065;

// The option's value for this run: the value stored for it, else its default (0 for an id the
// table does not hold).
double ctrlGetValue(int32_t id);
void ctrlStoreValue(int32_t id, double value);
// Forgets every stored value.
void ctrlClearValues();

} // namespace qjeng
