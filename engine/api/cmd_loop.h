// The command loop that runs the optimisation and yield sequences. Filled in with the engine's
// command loops; until then a stand-in reports that it is not available.
#pragma once

namespace qjeng {

void CmdLoop();

} // namespace qjeng
