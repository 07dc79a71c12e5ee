// The minimiser's work sizes of a harmonic-balance run (HbDims: devStates ... krylovWork): worked
// out from the device list, the line count, N and the sample count and Krylov dimension the caller
// stored in HbDims, when the Newton-Krylov path takes over.
#pragma once

#include <cstdint>

namespace qjeng {

// The minimiser's work sizes (HbDims: devStates ... krylovWork) from the device list, the line
// count, N and the sample count and Krylov dimension the caller stored in HbDims.
void CntStVar();

// The derivative entries of a device with v controlling voltages: 4, 19 or 35 for a built-in family
// with one to three; 4 v^2 for a user-defined family (and any other count).
int32_t DerivEntries(int32_t voltages, bool userFamily);

} // namespace qjeng
