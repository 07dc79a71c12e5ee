// Warnings about device values that read as written in SPICE's conventions rather than this
// engine's: a nominal temperature that looks like Celsius, a device that is not at its parameters'
// temperature because none was given, a PMOS threshold written negative, a level-2 or -3 MOSFET
// without its oxide thickness, a breakdown voltage without its current, a transit-time bias term
// without its current. Each stands at the device's circuit-file line, at the value's field.
#pragma once

#include <cstdint>

namespace qjeng {

// The warnings of device d, whose check has just passed (its element is loaded afresh). Severity 4:
// the run goes on.
void WarnDeviceHabits(int32_t device);

} // namespace qjeng
