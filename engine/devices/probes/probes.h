// The probe evaluators: the voltage probe (family 18), the current probe (19) and the oscillator
// probe (24). Each takes the number of its output port (1..10) and writes constant outputs: a zero
// spectrum for the port and the one-port derivative spectra (34, 35, 36, 40) with line 0 set to the
// probe's constants. The voltage and oscillator probes draw no current and present their state as
// the port voltage; the current probe's state is its current, its auxiliary value zero with the
// derivative 1e-18 (not 0) so that the port's equation stays regular.
#pragma once

#include <cstdint>

namespace qjeng {

void EvVprb(int32_t c);
void EvIprb(int32_t c);
void EvOscPtr(int32_t c);

} // namespace qjeng
