// The linear analysis's entries on the walk of the run.
#include "engine/linear/run_entries.h"

#include "engine/linear/ana_seq.h"
#include "engine/linear/lin_run.h"
#include "engine/linear/solve.h"

namespace qjeng {

void AnaSeq(char entry) { AnaSeq(entry, runWalk()); }
void LinRun() { LinRun(runWalk()); }

} // namespace qjeng
