// The linear analysis's entries on the walk of the run (runWalk): the run sequence and the run, as
// the frame calls them and the circuit-file input's tuning re-runs them.
#pragma once

namespace qjeng {

// Entry code 'M' when started by LinearAnalysis, 'N' for a re-analysis during tuning.
void AnaSeq(char entry);
void LinRun();

} // namespace qjeng
