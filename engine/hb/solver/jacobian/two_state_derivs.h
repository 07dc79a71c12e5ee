// The analytic Jacobian columns of a device with two controlling states (the field-effect and
// bipolar transistors, the laser diode, the LED): per spectral line k four columns (the real
// parts of states 1 and 2, then their imaginary parts) and the two DC columns. Per device, in
// order: for k = 1..H TwoStateLineDerivs then TwoStateLineStamp; for k = 1..H
// TwoStateDcRowDerivs then TwoStateDcRowStamp; TwoStateDcColDerivs1 with TwoStateDcColStamp1,
// then TwoStateDcColDerivs2 with TwoStateDcColStamp2. tau is the delay of state 1, which port 2's
// device side sees delayed.
#pragma once

#include <cstdint>
#include <span>

#include "engine/hb/solver/jacobian/state_columns.h"

namespace qjeng {

void TwoStateLineDerivs(int32_t k, double tau, StateLineArrays &a);
void TwoStateLineStamp(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                       const JacColumnOffsets &offsets, int32_t d, int32_t k, int32_t &counter, int32_t p1,
                       int32_t p2, const StateLineArrays &a);
void TwoStateDcRowDerivs(int32_t k, double tau, StateDcRowValues &v);
void TwoStateDcRowStamp(const PortMatrices &L0, std::span<const int32_t> EntryPositionMap,
                        const JacColumnOffsets &offsets, int32_t d, int32_t &counter, int32_t p1, int32_t p2,
                        const StateDcRowValues &v);
void TwoStateDcColDerivs1(int32_t s1, StateDcColValues &v);
void TwoStateDcColDerivs2(int32_t s2, StateDcColValues &v);
void TwoStateDcColStamp1(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                         const JacColumnOffsets &offsets, int32_t &counter, int32_t d, int32_t p1, int32_t p2,
                         const StateDcColValues &v);
void TwoStateDcColStamp2(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                         const JacColumnOffsets &offsets, int32_t &counter, int32_t d, int32_t p1, int32_t p2,
                         const StateDcColValues &v);

} // namespace qjeng
