// The linear analysis's entries as the frame and the tuning of the circuit-file input call them:
// the run sequence, the run and the status report. The linear analysis fills them in.
#pragma once

namespace qjeng {

// Entry code 'M' when started by LinearAnalysis, 'N' for a re-analysis during tuning.
void AnaSeq(char entry);
void LinRun();
void RptStatus();

} // namespace qjeng
