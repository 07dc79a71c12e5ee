// The command loop that runs the optimisation and yield sequences.
#pragma once

namespace qjeng {

void CmdLoop();

} // namespace qjeng
