// Why the minimisation of one analysis point ended (SolveStopReason: 1..4 the quasi-Newton stage,
// 11..14 the Newton stages; the report writer prints one sentence per value), and the status of a
// point solve that did not converge.
#pragma once

#include <cstdint>

namespace qjeng {

inline constexpr int32_t kReasonRounding = 1;
inline constexpr int32_t kReasonQnLimit = 2;
inline constexpr int32_t kReasonQnMet = 3;
inline constexpr int32_t kReasonQnMinimum = 4;
inline constexpr int32_t kReasonConverged = 11;
inline constexpr int32_t kReasonIterationLimit = 12;
inline constexpr int32_t kReasonStopped = 13;
inline constexpr int32_t kReasonNotReduced = 14;

// Status of a point solve that did not converge: a failed calculation, not an error.
inline constexpr int32_t kNotConverged = -101;

} // namespace qjeng
