// The linear analysis's entries on the walk of the run.
#include "engine/linear/run/run_entries.h"

#include "engine/linear/run/ana_seq.h"
#include "engine/linear/run/lin_run.h"
#include "engine/linear/solve/solve.h"

namespace qjeng {

void AnaSeq(char entry) { AnaSeq(entry, runWalk()); }
void LinRun() { LinRun(runWalk()); }

} // namespace qjeng
