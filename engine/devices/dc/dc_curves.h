// The DC characteristics of the nonlinear devices as the display file holds them.
#pragma once

#include <cstdint>

namespace qjeng {

// The DC characteristic of device d written to the display file's unit: the points kept in the
// device's state block (a device sharing its element's block writes them again), an empty header
// for a device without one (keepEmpty 1 also empties its block). status 0, or 1501 when the host
// asked to stop; a point that cannot be solved leaves the characteristic empty with warning 1096.
void IV(int32_t unit, int32_t device, int32_t keepEmpty, int32_t &status);

} // namespace qjeng
