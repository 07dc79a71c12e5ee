// What the linearised small-signal analysis shares with the device noise sources (DevNoiseSrc,
// engine/hb/noise/dev_noise.h): the length of a device's noise column nq1..nq15, which the sources
// write and the analysis reads, and the constants 4k and 2q of the noise densities.
#pragma once

#include <cstdint>

#include "common/numeric/constants.h"

namespace qjeng {

// The constants of the noise sources: 4k and 2q.
inline constexpr double kFourK = 4.0 * common::kBoltzmannDevice;
inline constexpr double kTwoQ = 2.0 * common::kChargeDevice;

// The noise column entries (1-based, nq1..nq15).
inline constexpr int32_t kNoiseColumnLength = 15;
// The entries of a bipolar transistor's column beside the head (nq1 4kT, nq2 the flicker exponent,
// nq3 the flicker value): its base and collector currents, its base resistance and the outer part
// of its base-collector capacitance, between the outer base and the collector.
inline constexpr int32_t kNqBipBase = 4;
inline constexpr int32_t kNqBipCollector = 5;
inline constexpr int32_t kNqBipBaseRes = 6;
inline constexpr int32_t kNqBipOuterCap = 7;

} // namespace qjeng
