// ClrNxt as the linear run and the output dialogue need it until the optimisation area takes it
// over: the pending commands of the command stack are dropped, and a statistical sample or
// sensitivity step left in the circuit gives way to the nominal values.
#include "common/msg/error_report.h"
#include "engine/core/optim_blocks.h"
#include "engine/core/seams/optim.h"

namespace qjeng {

void ClrNxt() {
  common::commandStack().depth = 0;
  // The samplers report failures through their status only; a failed restore leaves what it
  // could not put back, as after any failed sample.
  int32_t status = 0;
  if (statOpt().lastSample() > 0.0f)
    StatSample(0, status);
  if (statOpt().lastStep() > 0.0f)
    SensStep(0, status);
}

} // namespace qjeng
