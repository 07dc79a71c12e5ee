// Shared by the stand-ins of the operations that no area fills yet: report that the subsystem is
// not available, as an error of the run.
#pragma once

#include <cstdint>
#include <string_view>

namespace qjeng {

// Message kNotAvailable naming the subsystem, with the error flag raised.
void ReportNotAvailable(std::string_view subsystem);
// The same, and the operation's status word set to the message's key.
void ReportNotAvailable(std::string_view subsystem, int32_t &status);

inline constexpr std::string_view kInputName = "Circuit-file input";
inline constexpr std::string_view kLinearName = "Linear network analysis";
inline constexpr std::string_view kHbName = "Harmonic-balance set-up and control";
inline constexpr std::string_view kHbSourcesName = "Harmonic-balance sources";
inline constexpr std::string_view kOptimName = "Optimisation, yield and statistics";
inline constexpr std::string_view kDevicesName = "Nonlinear device evaluation";
inline constexpr std::string_view kNoiseAnalysisName = "Nonlinear noise analysis";
inline constexpr std::string_view kSolverName = "Harmonic-balance solver";
inline constexpr std::string_view kProbesName = "Node-voltage probes";

} // namespace qjeng
