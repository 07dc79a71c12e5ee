// The steps of a nonlinear analysis level as the engine's initialisation binds them, apart from the
// run sequence so that binding them does not bring the run sequence along.
#include "engine/linear/run/ana_seq.h"

namespace qjeng {

namespace {
NonlinearLevelSteps gBoundSteps{};
NonlinearLevelSteps gSteps{};
} // namespace

NonlinearLevelSteps &nonlinearLevelSteps() { return gSteps; }
void BindNonlinearLevelSteps(const NonlinearLevelSteps &steps) {
  gBoundSteps = steps;
  gSteps = steps;
}
void ResetNonlinearLevelSteps() { gSteps = gBoundSteps; }

} // namespace qjeng
