// The evaluation of one plug-in model device on the harmonic-balance side: its ports' voltages
// from the states that carry them, its currents into the port currents.
#pragma once

#include <cstdint>

namespace qjeng {

// Plug-in model device d on the present plan: the voltage of each of its ports is the state that
// carries it, its currents go to the port currents, and with derivatives wanted its spectra record
// covers the Jacobian's grid. status 0 or the model's; a device that is not a plug-in model device
// is refused with the system's "not available" message (status -1).
void UdmEvalHB(int32_t d, int32_t &status);
// The plug-in models' spectra list made empty and freed around a device loop (a list that cannot
// be made shows as a missing record there).
void UdmNewSpecList();
void UdmFreeSpecList();

} // namespace qjeng
