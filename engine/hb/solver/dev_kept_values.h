// What each device's last evaluation kept, read by the Jacobian's linear blocks and the linearised
// small-signal analysis: slot k (1..60) of device d's linear block and its period-averaged base
// resistance (the last evaluation with derivatives), the flicker mode the last noise evaluation
// chose, and word n (1..150) of device d's parameter record. Each answers 0 outside its table.
#pragma once

#include <cstdint>

namespace qjeng {

double DevLinValue(int32_t d, int32_t k);
double DevBaseRes(int32_t d);
int32_t DevFlickerMode();
double DevParamWord(int32_t d, int32_t n);

} // namespace qjeng
