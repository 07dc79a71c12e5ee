// The flicker-noise form of one device before its noise evaluation (kept apart from the fold so
// that a test's recording hook can stand in for it alone).
#include <span>

#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/dev_families.h"
#include "engine/hb/noise/dev_noise.h"
#include "engine/network/mat23.h"

namespace qjeng {

namespace {

// The tabulated noise data: word 1 the table kind; for kind 3, word 160 the flicker mode and 161
// the exponent (1-based words of the device's scratch column).
constexpr int32_t kTableKindWord = 1;
constexpr int32_t kTableFlickerMode = 160;
constexpr int32_t kTableFlickerExp = 161;
constexpr int32_t kFlickerTable = 3;
constexpr int32_t kFlickerFromModel = 2;

double ColumnWord(std::span<const double> column, int32_t n) {
  return n >= 1 && static_cast<size_t>(n) <= column.size() ? column[static_cast<size_t>(n - 1)] : 0.0;
}

// The record word holding a family's flicker exponent; 0 for a family without one.
int32_t FlickerExponentWord(int32_t family) {
  const DevFamilySpec *row = DeviceFamily(family);
  return row != nullptr ? row->noise.flickerExponentWord : 0;
}

} // namespace

void DevNoisePar(int32_t device, std::span<double> scratchColumn, DevParamRec &rec) {
  DevFlicker &fl = devFlicker();
  const auto mode = static_cast<int32_t>(NoiseKindOf(device));
  if (mode >= static_cast<int32_t>(NoiseKind::kTable)) {
    if (truncWord(ColumnWord(scratchColumn, kTableKindWord)) == kFlickerTable) {
      fl.mode = truncWord(ColumnWord(scratchColumn, kTableFlickerMode));
      fl.exponent = ColumnWord(scratchColumn, kTableFlickerExp);
    } else {
      fl.mode = 0;
    }
    return;
  }
  if (mode >= 1) {
    fl.mode = kFlickerFromModel;
    if (const int32_t w = FlickerExponentWord(FamilyOfDevice(device)); w > 0)
      fl.exponent = word(rec, w);
  }
}

} // namespace qjeng
