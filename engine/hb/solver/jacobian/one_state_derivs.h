// The analytic Jacobian columns of a device with one controlling state (diodes, the PIN diode,
// the probes, the oscillator probe): per spectral line k the columns of the real and imaginary
// part of its state's unknown, and the column of its DC unknown, stamped after the device's
// evaluation in derivative mode. Per device, in order: for k = 1..H OneStateLineDerivs then
// OneStateLineStamp; for k = 1..H OneStateDcRowDerivs then OneStateDcRowStamp; then
// OneStateDcColDerivs and OneStateDcColStamp (the stamps only when a Jacobian is wanted). d is
// the device, p its port and s its state.
#pragma once

#include <cstdint>
#include <span>

#include "engine/hb/solver/jacobian/state_columns.h"

namespace qjeng {

void OneStateLineDerivs(int32_t k, StateLineArrays &a);
void OneStateLineStamp(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                       const JacColumnOffsets &offsets, int32_t d, int32_t k, int32_t &counter, int32_t p,
                       const StateLineArrays &a);
void OneStateDcRowDerivs(int32_t k, StateDcRowValues &v);
void OneStateDcRowStamp(const PortMatrices &L0, std::span<const int32_t> EntryPositionMap,
                        const JacColumnOffsets &offsets, int32_t d, int32_t &counter, int32_t p,
                        const StateDcRowValues &v);
void OneStateDcColDerivs(int32_t s, StateDcColValues &v);
void OneStateDcColStamp(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                        const JacColumnOffsets &offsets, int32_t d, int32_t &counter, int32_t p,
                        const StateDcColValues &v);

} // namespace qjeng
