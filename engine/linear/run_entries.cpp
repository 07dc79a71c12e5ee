// The linear analysis's entries as the engine frame calls them: the run sequence and the run on
// the walk of the loaded circuit (runWalk, which the frame binds).
#include "engine/core/seams/linear.h"
#include "engine/linear/ana_seq.h"
#include "engine/linear/lin_run.h"
#include "engine/linear/solve.h"

namespace qjeng {

void AnaSeq(char entry) { AnaSeq(entry, runWalk()); }
void LinRun() { LinRun(runWalk()); }

} // namespace qjeng
