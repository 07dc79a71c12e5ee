// The linear block of one device, gathered from what its last evaluation with derivatives left
// (kept apart so that a bench can put its own in place without the rest of the analysis).
#include <cstdint>
#include <span>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/devwave_slots.h"
#include "engine/hb/solver/dev_kept_values.h"
#include "engine/hb/solver/jacobian/dev_blocks.h"
#include "engine/hb/solver/jacobian/plugin_jacobian.h"

namespace qjeng {

// The slots of the device's family group from the device layer's kept values; the other slots keep
// their contents. A user-defined model's bridge fills its own layout.
void DevLinBlock(int32_t device, std::span<double> column) {
  const int32_t f = FamilyOfDevice(device);
  if (!HasFamilyRow(f))
    return;
  const DevFamilyRow &row = devFamilyTable().row(f);
  if (row.group == DevPortGroup::kUser) {
    int32_t status = 0;
    UdmLinBlock(device, row.unknowns, column, status);
    return;
  }
  for (const int32_t slot : LinBlockSlots(row.group))
    if (static_cast<size_t>(slot) <= column.size())
      column[static_cast<size_t>(slot - 1)] = DevLinValue(device, slot);
}

} // namespace qjeng
