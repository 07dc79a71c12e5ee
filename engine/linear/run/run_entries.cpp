// The linear analysis's entry on the walk of the run.
#include "engine/linear/run/run_entries.h"

#include "engine/linear/run/lin_run.h"
#include "engine/linear/solve/solve.h"

namespace qjeng {

void LinRun() { LinRun(runWalk()); }

} // namespace qjeng
