// The command loop that runs the optimisation and yield sequences (declared with the seams, since
// the harmonic-balance control runs it too).
#pragma once

#include "engine/core/seams/frame.h"

namespace qjeng {

// The command loop with the matching-network synthesis: read the circuit (when not read yet),
// optimisation control, then synthesis. It has no limit on the variables, no elaboration or DC
// pre-analysis before the optimisers and no minimax optimiser; an unknown command ends it. No
// entry point of the engine calls it: it is reached through this interface only (its tests).
void SimCmdLoop();

} // namespace qjeng
