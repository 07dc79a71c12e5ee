// The accepted points of a run's solution path that its readers take.
#include "engine/hb/setup/stored_points.h"

#include <algorithm>

#include "engine/core/nonlinear/hb_blocks.h"

namespace qjeng {

void KeepStoredPoints() { hbState().storedPoints = std::clamp(hbState().sweepStep, 0, kMaxPathPoints); }

void RecordDesignStep(int32_t step, double f) {
  if (step < 1 || step > kMaxPathPoints || swpTab().count < 1)
    return;
  pathStore().row(step)[0] = f;
  hbState().sweepStep = step;
  KeepStoredPoints();
}

} // namespace qjeng
