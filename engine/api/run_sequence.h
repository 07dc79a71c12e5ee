// The run sequence of one analysis: load the circuit unless it is loaded, work through the levels
// of the command stack (the linear run, or the set-up of a harmonic-balance run), and turn a
// failure status into its message. It stands above both analyses and calls each directly.
#pragma once

#include <cstdint>

namespace qjeng {

class CircuitWalk;

// 'V' opens a variable run; every other entry code acts as a plain one ('M' when started by the
// linear analysis, 'N' for a re-analysis during tuning).
void AnaSeq(char entry, CircuitWalk &walk);
// The same on the walk of the run (runWalk).
void AnaSeq(char entry);
// After a harmonic-balance set-up that succeeded, when an optimisation changed variables (both
// change flags set): their write-back into the circuit text and the offer to save it, saved on a
// yes or an empty answer.
void OfferVariableSave();
// The message of the engine status word (none after a stop); then the status is cleared, the
// circuit error count set to 1 and the run error marker set.
void RptStatus();
// The key of a status and sub-code in linear or nonlinear mode; 0 when the table has none.
int32_t StatusKey(int32_t status, int32_t sub, bool nonlinear);

} // namespace qjeng
