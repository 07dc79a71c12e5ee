// The diode's DC start value: its junction voltage, rising with the device temperature.
#include "engine/devices/diode/diode.h"

namespace qjeng {

namespace {

constexpr double kDiodeStart = 0.4; // volts at the reference temperature

} // namespace

void DiodeStart(const DevParamRec &, double tj, StartVoltages &start) {
  start[0] = kDiodeStart * tj / kStartRefTemp;
}

} // namespace qjeng
