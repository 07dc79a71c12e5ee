// The circuit elaboration of a new nonlinear run forgets the loaded results: the next request
// reads the results file again.
#include "engine/datamgr/results/extraction_state.h"
#include "engine/datamgr/results/results_load.h"

namespace qjeng {

void clearResultsLoaded() { dm::extractionState().loaded = false; }

} // namespace qjeng
