// The evaluation of one device by the evaluator of its family, which EvDev enters through the
// devices' hooks (engine/devices/dev_hooks.h).
#pragma once

#include <cstdint>
#include <span>

#include "engine/devices/dev_eval.h"

namespace qjeng {

void EvDevOfFamily(int32_t d, std::span<double> x, std::span<double> y, int32_t &status);

} // namespace qjeng
