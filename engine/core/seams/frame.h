// The operations of the engine frame that the floors below it call: the command loop, which the
// optimisation entry of the harmonic-balance control runs. The frame fills them in.
#pragma once

namespace qjeng {

// Runs the command levels from the current command code until the level stack is empty; an error
// leaves the engine status word non-zero or the circuit reader's error flag set.
void CmdLoop();

} // namespace qjeng
