// The DC start values a device family gives the harmonic-balance solution where the user gave none
// and no previous solution is taken: per controlling voltage 1..3 at the device temperature tj
// (kelvin); an entry left NaN gets none from the family.
#pragma once

#include <array>
#include <limits>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

// The temperature the start values are scaled from, and that a record without a usable device
// temperature starts at.
inline constexpr double kStartRefTemp = 300.0;

using StartVoltages = std::array<double, 3>;
inline constexpr StartVoltages kNoStart = {std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::quiet_NaN()};
using FamilyStart = void (*)(const DevParamRec &rec, double tj, StartVoltages &start);

} // namespace qjeng
