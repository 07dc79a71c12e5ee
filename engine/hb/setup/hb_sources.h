// The large-signal sources of a harmonic-balance run by port and harmonic (SetHbSources): every
// source entry of the circuit is checked and placed either as a DC value at its port (the DC-line
// sources, biasSourceTable()) or as an RF source whose spectral entries the source levels fill
// (source_values.h); each source port's termination becomes an impedance at a voltage source and an
// admittance at a current source (hbPorts()).
#pragma once

#include <complex>
#include <cstdint>
#include <string>

namespace qjeng {

// A termination magnitude below this is raised to it before it is inverted.
inline constexpr double kSourceTermFloor = 1e-15;

// The termination z of a current-source port as an admittance: 1/z (z raised to kSourceTermFloor when
// smaller) where Re z > 0, else -z (already an admittance).
std::complex<double> CurrentSourceTerm(std::complex<double> z);
// A termination given as an admittance (Re z <= 0) as an impedance: -1/z, z raised to -kSourceTermFloor
// when smaller.
std::complex<double> ImpedanceOfAdmittance(std::complex<double> z);

// The harmonic indices of spectral line `line` as the coincident-source warning writes them: two
// columns for one tone, three per tone for more.
std::string LineIndicesText(int32_t line);

void SetHbSources(int32_t &status);

} // namespace qjeng
