// The display unit of a frequency: the factor by which a frequency is divided before it is shown
// and the unit text that goes with it. The report writer's linear tables take their frequency
// column from here.
#pragma once

#include <string>

namespace qjeng {

// Chooses by the decimal exponent of the frequency: 1 "Hz  " below 1 kHz (and for a frequency
// not above 0), then "KHz ", "MHz ", "GHz ", and "THz " from 1e12 on, also for frequencies of
// 1e15 and more, which would otherwise have no unit and a zero factor to divide by. The unit is
// four characters, blank-padded.
void FrqUnit(float frequency, float &factor, std::string &unit);

} // namespace qjeng
