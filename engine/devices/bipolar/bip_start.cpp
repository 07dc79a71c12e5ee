// The bipolar transistor's DC start values: the base-emitter voltage rising with the device
// temperature, the collector-emitter voltage falling with it.
#include "engine/devices/bipolar/bip_model.h"

namespace qjeng {

namespace {

constexpr double kBipBaseStart = 0.5;        // volts at the reference temperature
constexpr double kBipCollectorStart = 150.0; // volt kelvin, divided by tj

} // namespace

void BipStart(const DevParamRec &, double tj, StartVoltages &start) {
  start[0] = kBipBaseStart * tj / kStartRefTemp;
  start[1] = kBipCollectorStart / tj;
}

} // namespace qjeng
