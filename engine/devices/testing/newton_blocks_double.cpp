// The recording device blocks of the Newton-Krylov path.
#include "engine/devices/testing/newton_blocks_double.h"

#include <algorithm>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/seams/hb_devices.h"

namespace qjeng {

namespace {
doubles::NewtonBlockCalls gCalls;
} // namespace

doubles::NewtonBlockCalls &doubles::newtonBlockCalls() { return gCalls; }

void DevLinBlock(int32_t device, std::span<double> column) {
  // The device is logged before the range and size checks, so a rejected call still shows in
  // linBlocks while column stays unchanged.
  gCalls.linBlocks.push_back(device);
  if (device < 1 || device > kMaxDevRecords || column.size() < static_cast<size_t>(kLinBlockWords))
    return;
  const auto &row = devLinValues().rows[static_cast<size_t>(device - 1)];
  std::copy(row.begin(), row.end(), column.begin());
}

void InitDevBlockStep(int32_t device, int32_t, int32_t, int64_t &position, int32_t nh,
                      std::span<double> waveforms, std::span<double>, int32_t &status) {
  gCalls.initBlocks.push_back(device);
  status = gCalls.initStatus;
  // A nonzero initStatus returns with position and waveforms untouched.
  if (status != 0)
    return;
  // Each slot takes nh words: 2 slots at nh = 17 need 34, so a start at 0 leaves position at 34.
  const int64_t words = static_cast<int64_t>(gCalls.userSlots) * nh;
  // Checked before the fill, which would otherwise write outside waveforms.
  if (position < 0 || position + words > static_cast<int64_t>(waveforms.size())) {
    status = -1;
    return;
  }
  std::fill_n(waveforms.begin() + position, words, static_cast<double>(device));
  position += words;
}

void BuildConvMatrixStep(int32_t device, std::span<const double>, const ConvGrid &grid, int64_t, int64_t,
                         int64_t &position, std::span<const double>, std::span<double>, std::span<double>,
                         int32_t &status) {
  gCalls.convMatrices.push_back(device);
  status = 0;
  // Advances by N + 1 words a slot, matching InitDevBlockStep when its nh is N + 1. Only position
  // moves; no matrix product is computed.
  position += static_cast<int64_t>(gCalls.userSlots) * (grid.N + 1);
}

} // namespace qjeng
