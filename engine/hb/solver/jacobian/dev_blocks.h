// The device blocks of the Newton-Krylov path that the solver builds for the device derivative
// step: the linearised block of a built-in device, and the Jacobian waveforms, block column and
// Jacobian-vector product of a user-model device.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/seams/hb_devices.h"

namespace qjeng {

// The linearised 60-word block of built-in device `device` (from 1) gathered into its column of
// the caller's block array (network side in words 1..30, device side in 31..60).
void DevLinBlock(int32_t device, std::span<double> column);
// The device derivative step's form of the solver's InitDevBlock for user-model device `device`
// (nc ports, M the grid size of the spectrum plan, nh words per slot): its Jacobian waveforms placed
// at word `position` of the waveform vector, which advances past them (2 nc^2 nh + 1 words), and
// its block column (identity, then the time-averaged dI/dV and dQ/dV). status 0; -1 (reported)
// for a grid size other than the plan's, a port count outside 1..4, a position past the 32-bit
// range, or what the solver's form refuses.
void InitDevBlockStep(int32_t device, int32_t nc, int32_t M, int64_t &position, int32_t nh,
                      std::span<double> waveforms, std::span<double> column, int32_t &status);
// The derivative step's form of the solver's BuildConvMatrix: the user-model device's contribution
// to the Jacobian-vector product. Its perturbation is read from x (per line Re V1..Vn, Im V1..Vn
// from acOffset, DC V1..Vn from dcOffset, n its family's controlling voltages); the filtered
// voltage is added to aux and the response current to y at the same places; its waveforms are
// read from `position`, which advances past them (2 n^2 (N + 1) + 1 words). status 0, the
// transform's, or -1 (reported) for sizes outside the vectors or the helpers' limits.
void BuildConvMatrixStep(int32_t device, std::span<const double> x, const ConvGrid &grid, int64_t acOffset,
                         int64_t dcOffset, int64_t &position, std::span<const double> waveforms,
                         std::span<double> aux, std::span<double> y, int32_t &status);

} // namespace qjeng
