// The words of the solver state as the harmonic-balance solver reads them, and its report lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/msg/text_output.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/run_options.h"
#include "engine/network/mat23.h"

namespace qjeng {

// SpecReduce (HbState) of the full multi-tone line set.
inline constexpr int32_t kFullSpectrum = 100;

// The level from which the solver's traces are printed.
inline constexpr int32_t kSolverTraceLevel = 7;

// The circuit's only nonlinear elements are voltage and current probes.
inline bool ProbeOnlyMode() { return IsOn(circuit().ProbeMode); }

// Option "verbose", 0..7.
inline int32_t Verbosity() { return truncWord(runOptions().verbose); }

// Traces print for the first two solved points only.
inline bool TracePoint() { return Verbosity() >= kSolverTraceLevel && hbState().NLGCOUNT <= 2; }

// One line on the report unit.
inline void ReportLine(std::string_view text) { common::WriteMessage(common::kDestLog, text); }

} // namespace qjeng
