// The operating-point print of a device for diagnosing the linearised small-signal analysis: the
// device's small-signal equivalent circuit as continuation-style lines on the report unit. A
// marker line ("%%%LinSS", the device number, its element's full name), then for a diode (family 1)
// or a FET (families 2, 3, 5, 16, 17) the intrinsic values its evaluator left in DevOut and the
// parasitic elements of its record; each line one group, each label followed by its value.
#pragma once

#include <cstdint>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

void PrDevOP(int32_t d, int32_t family, const DevParamRec &rec);

} // namespace qjeng
