// Two device services around the noise and small-signal analyses: the choice of a device's
// flicker-noise form (DevNoisePar, declared in the device seam, called by the device dispatcher
// before a noise evaluation) and the folding of the bipolar devices' bias-dependent base
// resistance into their fixed extrinsic one (FoldBipPar) with its restore.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/nonlinear/device_blocks.h"
#include "engine/hb/solver/hb_point_sink.h"

namespace qjeng {

// The bipolar devices' base-resistance parameters (record words, 1-based).
inline constexpr int32_t kParRbm = 16;
inline constexpr int32_t kParRb = 17;
inline constexpr int32_t kParRb2 = 72;

// The save store: per device 9 doubles; a fold keeps RB2, RBM and RB in the first three.
inline constexpr int32_t kFoldSlotWords = 9;
using FoldSaveStore = std::array<std::array<double, kFoldSlotWords>, kMaxDevRecords>;
FoldSaveStore &foldSaveStore();

// Mode kFoldBip folds, kRestoreBip restores (hb_point_sink.h), another mode only marks the bipolar
// devices present. A fold while one is in force changes nothing, so one restore returns the values
// from before the first fold; a restore without a fold in force changes nothing either.
void FoldBipPar(int32_t mode);

} // namespace qjeng
