// The one report a long computation makes when it has seen the host's stop request and is about to
// return with status 1501. Under a host (library mode) it writes nothing; on the console it writes
// one screen line and the run protocol's status line.
#pragma once

#include <string_view>

namespace qjeng {

inline constexpr std::string_view kStopScreenText = " PROGRAM ENDED BY KEYSTROKE ";
inline constexpr std::string_view kStopProtocolText = "outs41";

void StopMessage();
// Installs StopMessage in the numerical library's stop-message hook (the engine's initialisation).
void ConnectStopMessage();

} // namespace qjeng
