// The command loop that runs the optimisation and yield sequences (the harmonic-balance control runs
// it too, through the binding of its run steps).
#pragma once

namespace qjeng {

// Runs the command levels from the current command code until the level stack is empty; an error
// leaves the engine status word non-zero or the circuit reader's error flag set.
void CmdLoop();

// The command loop with the matching-network synthesis: read the circuit (when not read yet),
// optimisation control, then synthesis. It has no limit on the variables, no elaboration or DC
// pre-analysis before the optimisers and no minimax optimiser; an unknown command ends it. No
// entry point of the engine calls it: it is reached through this interface only (its tests).
void SimCmdLoop();

} // namespace qjeng
