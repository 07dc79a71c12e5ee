// The temperatures the tests give ngspice: its physical constants differ from the device models'
// in their last digits, so a comparison sets ngspice where its thermal voltage equals ours.
#pragma once

#include "common/numeric/constants.h"

namespace common::reftest {

// ngspice's Boltzmann constant and elementary charge, and its zero of the Celsius scale.
inline constexpr double kNgBoltzmann = 1.38064852e-23, kNgCharge = 1.6021766208e-19, kNgZeroC = 273.15;

// The device models' thermal voltage at `kelvin`.
inline double OurThermalVoltage(double kelvin) {
  return common::kBoltzmannDevice * kelvin / common::kChargeDevice;
}

// The Celsius temperature at which ngspice's thermal voltage is ours at `kelvin`.
inline double NgspiceCelsius(double kelvin) {
  return OurThermalVoltage(kelvin) / (kNgBoltzmann / kNgCharge) - kNgZeroC;
}

} // namespace common::reftest
