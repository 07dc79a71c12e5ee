// The harmonic-balance residual vector R that the Newton stages drive to zero: the current
// mismatch CK - CNLK at every device port and line (through EntryPositionMap, in the entry order of
// the Jacobian), the residuals of the user-defined device elements, then the DC mismatches stored
// directly after them. Its sum of squares is the error norm's sum before caps and normaliser.
#pragma once

#include <cstdint>
#include <span>

namespace qjeng {

// The smallest magnitude of the oscillator scale: a collapsed amplitude caps the terms instead of
// dividing by zero.
inline constexpr double kOscScaleFloor = 1e-30;

// Whether the oscillator amplitude scale applies: an oscillator analysis without its probe at the
// first two points.
bool OscScaleApplies();
// sigma: the product over the flagged states of |PortSpectrum(OscRefLine, s)| over the reference
// amplitude, at least kOscScaleFloor in magnitude.
double OscAmplitudeScale();

// Writes R (entries outside R are not written) and returns the entries counted in m; status 0.
void HbResVec(std::span<double> R, std::span<const int32_t> EntryPositionMap, int32_t &m, int32_t &status);

} // namespace qjeng
