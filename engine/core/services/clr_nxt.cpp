// ClrNxt, the reset before a run and after a failed one: every level of the command stack is
// cleared, a statistical sample or sensitivity step left in the circuit gives way to the nominal
// values, and the current level becomes the end command. The status words stay as they are, so
// that the command loop can still report why a run ended.
#include "common/msg/error_report.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/seams/optim.h"

namespace qjeng {

void ClrNxt() {
  common::CommandStack &stack = common::commandStack();
  stack.levels.fill(common::CommandLevel{});
  // The samplers report failures through their status only; a failed restore leaves what it
  // could not put back, as after any failed sample.
  int32_t status = 0;
  if (statOpt().lastSample() > 0.0f)
    optimSeam().putStatisticalSample(0, status);
  if (statOpt().lastStep() > 0.0f)
    optimSeam().putSensitivityStep(0, status);
  stack.current = common::CommandLevel{};
  stack.current.code = common::kCommandEnd;
  stack.depth = 0;
}

} // namespace qjeng
