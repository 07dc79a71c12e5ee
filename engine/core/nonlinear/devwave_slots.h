// The numbering of the derivative spectra (DevWave) and the slots of a device's linear block. A
// derivative is that of one device output -- an auxiliary value R1..R3 (the port voltage that the
// network sees) or an output current I1..I3 -- with respect to one input: a controlling voltage
// Vk, its first or second time derivative, or V1 delayed by the device's tau. The evaluators write
// each derivative into its spectrum number; the solver and the linearised analysis read them back
// by the same numbers.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

enum class DerivOutput : int32_t { kR1, kR2, kR3, kI1, kI2, kI3 };
inline constexpr int32_t kDerivOutputs = 6;
// Vk, dVk/dt, d2Vk/dt2 (k = 1..3), and V1(t - tau).
enum class DerivInput : int32_t {
  kV1,
  kV2,
  kV3,
  kV1Dot,
  kV2Dot,
  kV3Dot,
  kV1Dot2,
  kV2Dot2,
  kV3Dot2,
  kV1Delayed
};
inline constexpr int32_t kDerivInputs = 10;
inline constexpr int32_t kNoDevWave = -1;

// Rows R1, R2, R3, I1, I2, I3; columns V1, V2, V3, V1', V2', V3', V1'', V2'', V3'', V1(t - tau).
inline constexpr std::array<std::array<int32_t, kDerivInputs>, kDerivOutputs> kDevWaveNumbers = {{
    {34, 17, 14, 35, 23, 16, 26, 27, kNoDevWave, kNoDevWave},
    {18, 19, 20, 24, 25, kNoDevWave, 28, 29, kNoDevWave, kNoDevWave},
    {15, 21, 22, kNoDevWave, kNoDevWave, kNoDevWave, kNoDevWave, kNoDevWave, kNoDevWave, kNoDevWave},
    {36, 37, 0, 40, 41, 5, 43, 31, 12, kNoDevWave},
    {38, 39, 1, 42, 30, 6, 32, 33, 13, 44},
    {2, 3, 4, 7, 8, 9, 10, 11, kNoDevWave, kNoDevWave},
}};

// The DevWave number (0..44) of d output / d input; kNoDevWave where no spectrum holds it.
constexpr int32_t DevWaveNumber(DerivOutput output, DerivInput input) {
  return kDevWaveNumbers[static_cast<size_t>(output)][static_cast<size_t>(input)];
}

// The slot (1..60) of d output / d input in a linear block: ten slots per output, R1..R3 first
// (the network side, 1..30), then I1..I3 (the device side, 31..60), in the order of DerivInput.
constexpr int32_t LinBlockSlot(DerivOutput output, DerivInput input) {
  return kDerivInputs * static_cast<int32_t>(output) + static_cast<int32_t>(input) + 1;
}

// The slots of the linear block that a device of the layout group fills (the others keep their
// contents); none for user-defined models, whose bridge fills its own layout.
std::span<const int32_t> LinBlockSlots(DevPortGroup group);

} // namespace qjeng
