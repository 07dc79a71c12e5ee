// The validation of the analysis options at the start of a harmonic-balance run: the per-run words
// of the control block are reset, the analysis flags are checked against the spectrum type of the
// circuit file, the output and stopping options are read, the orders and tones are loaded from the
// records and checked, the device work arrays are allocated, and the transform lengths and the
// spectrum are built (SetAnaFlags); then the solvers' iteration options are copied into their words
// (GetIterOpts). Every refusal is reported and leaves status -1; the words written before it stay.
#pragma once

#include <cstdint>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

inline constexpr int32_t kMaxVerbosity = 7;   // option "verbose" 0..7
inline constexpr int32_t kFlagsVerbosity = 7; // the "Control Flags:" listing
inline constexpr int32_t kPlanVerbosity = 6;  // the "IMD   =" .. "MAXOR =" listing
// Doubles per device of the two device work arrays: the first, and the second with the
// linearised analysis (one without).
inline constexpr int32_t kDevWorkFixed = 60;
inline constexpr int32_t kDevWorkLinearised = 15;

// Real unknowns of the harmonic-balance states: per state 2H + 1 when H > 0, else 1.
int32_t UnknownCount(int32_t states, int32_t H);

// The set-up steps of a harmonic-balance run, in the order the elaboration calls them: each status
// 0 on success, 1501 when the host stopped it, any other value on failure.
void SetAnaFlags(int32_t &status);
void GetIterOpts(int32_t &status);

} // namespace qjeng
