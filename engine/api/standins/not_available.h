// Shared by the stand-ins of subsystems that have not landed: report that the subsystem is not
// available, as an error of the run.
#pragma once

#include <string_view>

namespace qjeng {

void ReportNotAvailable(std::string_view subsystem);

inline constexpr std::string_view kInputName = "Circuit-file input";
inline constexpr std::string_view kLinearName = "Linear network analysis";
inline constexpr std::string_view kHbName = "Harmonic-balance set-up and control";
inline constexpr std::string_view kOptimName = "Optimisation, yield and statistics";
inline constexpr std::string_view kCmdLoopName = "Command loop";

} // namespace qjeng
