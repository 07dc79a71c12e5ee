// The linear analysis's entry on the walk of the run (runWalk): the run, as the frame and the
// optimisation's evaluation call it.
#pragma once

namespace qjeng {

void LinRun();

} // namespace qjeng
