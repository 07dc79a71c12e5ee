// The powers and waves of the ports of a large-signal point: the termination of a port, the power
// it delivers on a line, the available power of a source, the DC power the sources deliver, and
// the incident and exiting waves of a voltage and current.
#pragma once

#include <complex>
#include <cstdint>

namespace qjeng::dm {

// The termination impedance of port p (from 1): its stored value, the inverse of a stored
// admittance for a port of kind -1 (an admittance below 1e-25 taken as 1e-25).
std::complex<double> portTermination(int32_t p);
// The power delivered at port p on line k of the current point (k 0 the DC power).
double portPower(int32_t p, int32_t k);
// The available power of the source at port p on line k; 0 without one.
double sourceAvailable(int32_t p, int32_t k);
// The DC power the DC sources deliver.
double dcPower();
// The incident (a) or exiting (b) wave of a voltage and current at a termination Z: (V ± Z I) /
// (2 sqrt(Re Z)); V itself for Z = 0, and 4e36 (no value) for Re Z <= 0 otherwise.
std::complex<double> waveOf(std::complex<double> v, std::complex<double> i, std::complex<double> z,
                            bool incident);

} // namespace qjeng::dm
