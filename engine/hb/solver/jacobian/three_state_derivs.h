// The analytic Jacobian columns of a device with three controlling states (the MOSFETs, the
// bipolar transistor with its substrate port): per spectral line k six columns (the real parts of
// states 1..3, then their imaginary parts) and the three DC columns. Per device, in order: for
// k = 1..H Dev3LineDeriv then Dev3LineStamp; for k = 1..H Dev3DcRowDeriv then Dev3DcRowStamp;
// then Dev3DcColDeriv1..3, each followed by its Dev3DcColStamp. tau is the delay of state 1.
#pragma once

#include <cstdint>
#include <span>

#include "engine/hb/solver/jacobian/state_columns.h"

namespace qjeng {

void Dev3LineDeriv(int32_t k, double tau, StateLineArrays &a);
void Dev3LineStamp(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                   const JacColumnOffsets &offsets, int32_t d, int32_t k, int32_t &counter, int32_t p1,
                   int32_t p2, int32_t p3, const StateLineArrays &a);
void Dev3DcRowDeriv(int32_t k, double tau, StateDcRowValues &v);
void Dev3DcRowStamp(const PortMatrices &L0, std::span<const int32_t> EntryPositionMap,
                    const JacColumnOffsets &offsets, int32_t d, int32_t &counter, int32_t p1, int32_t p2,
                    int32_t p3, const StateDcRowValues &v);
void Dev3DcColDeriv1(int32_t s1, StateDcColValues &v);
void Dev3DcColDeriv2(int32_t s2, StateDcColValues &v);
void Dev3DcColDeriv3(int32_t s3, StateDcColValues &v);
void Dev3DcColStamp1(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                     const JacColumnOffsets &offsets, int32_t &counter, int32_t d, int32_t p1, int32_t p2,
                     int32_t p3, const StateDcColValues &v);
void Dev3DcColStamp2(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                     const JacColumnOffsets &offsets, int32_t &counter, int32_t d, int32_t p1, int32_t p2,
                     int32_t p3, const StateDcColValues &v);
void Dev3DcColStamp3(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                     const JacColumnOffsets &offsets, int32_t &counter, int32_t d, int32_t p1, int32_t p2,
                     int32_t p3, const StateDcColValues &v);

} // namespace qjeng
