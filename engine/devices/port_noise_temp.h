// The noise temperature of a port of the nonlinear circuit: the ambient temperature, or in the
// nonlinear noise analysis the LO, IF or RF temperature of the roles the port plays in the noise and
// mixer outputs.
#pragma once

#include <cstdint>

namespace qjeng {

// The standard noise temperature, kelvin: the reference of noise figures and the temperature of a
// port whose role gives none.
inline constexpr double kStandardNoiseTemp = 290.0;

// The temperature in kelvin of port k. Two given temperatures that differ on the port report 1212
// with the port number and set the engine error flag; T is then left as it was.
void PortNoiseTemp(int32_t k, float &T);

} // namespace qjeng
