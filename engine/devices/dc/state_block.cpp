// The device state block of the DC characteristics as the display file holds it: its header
// (rows, entries and the counts of the swept ports) and one record per row.
#include <algorithm>
#include <array>

#include "engine/core/seams/hb_devices.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {

void WriteStateBlockHeader(int32_t unit, int32_t points, int32_t axes, std::span<const int32_t> counts,
                           int32_t &status) {
  hbDeviceSeam().writeIntegerRecord(
      unit, points, axes, counts.first(static_cast<size_t>(std::clamp(axes, 0, kMaxSweepAxes))), status);
}

void WriteDeviceStateBlock(int32_t unit, int32_t &status) {
  int32_t rows = 0, entries = 0;
  std::array<int32_t, kMaxSweepAxes> levels{}, counts{};
  nlckt_state_layout(rows, entries, levels, counts);
  if (rows <= 0 || entries < 1 || entries > kMaxSweepAxes) {
    WriteStateBlockHeader(unit, kEmptyStateBlock, 0, counts, status);
    return;
  }
  WriteStateBlockHeader(unit, rows, entries, counts, status);
  std::array<double, kMaxSweepAxes> a{}, b{};
  for (int32_t k = 0; k < rows && status == 0; ++k) {
    nlckt_state_get(k * entries, a, b);
    hbDeviceSeam().writeRealRecord(unit, a, entries, b, entries, status);
  }
}

} // namespace qjeng
