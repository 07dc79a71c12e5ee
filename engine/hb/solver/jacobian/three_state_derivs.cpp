// The three-state front-ends of the shared column passes.
#include "engine/hb/solver/jacobian/three_state_derivs.h"

#include <array>

namespace qjeng {

// Binds the shared column passes to the three-state quantity table and packs the separate port
// numbers into the ordered span those passes expect. A derivative call fills scratch owned by the
// caller, and the matching stamp reads it together with the port matrices, so the scratch has to
// be filled for the same line or state first. Stamps take their column positions from the running
// counter and advance it, so their order decides which map entries they use.
void Dev3LineDeriv(int32_t k, double tau, StateLineArrays &a) {
  FamilyLineDerivs(ThreeStateFamily(), k, tau, a);
}

void Dev3LineStamp(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                   const JacColumnOffsets &offsets, int32_t d, int32_t k, int32_t &counter, int32_t p1,
                   int32_t p2, int32_t p3, const StateLineArrays &a) {
  const std::array<int32_t, 3> ports = {p1, p2, p3};
  FamilyLineStamp(ThreeStateFamily(), L, EntryPositionMap, offsets, d, k, counter, ports, a);
}

// Of the network side only N(1, j) is evaluated; the other network entries are zeroed. An
// out-of-range k leaves v unchanged.
void Dev3DcRowDeriv(int32_t k, double tau, StateDcRowValues &v) {
  FamilyDcRowDerivs(ThreeStateFamily(), k, tau, v);
}

void Dev3DcRowStamp(const PortMatrices &L0, std::span<const int32_t> EntryPositionMap,
                    const JacColumnOffsets &offsets, int32_t d, int32_t &counter, int32_t p1, int32_t p2,
                    int32_t p3, const StateDcRowValues &v) {
  const std::array<int32_t, 3> ports = {p1, p2, p3};
  FamilyDcRowStamp(ThreeStateFamily(), L0, EntryPositionMap, offsets, d, counter, ports, v);
}

// Writes only the quantities of its own state and leaves the other states' entries in v as they
// were.
void Dev3DcColDeriv1(int32_t s1, StateDcColValues &v) { FamilyDcColDerivs(ThreeStateFamily(), 1, s1, v); }
void Dev3DcColDeriv2(int32_t s2, StateDcColValues &v) { FamilyDcColDerivs(ThreeStateFamily(), 2, s2, v); }
void Dev3DcColDeriv3(int32_t s3, StateDcColValues &v) { FamilyDcColDerivs(ThreeStateFamily(), 3, s3, v); }

namespace {
void DcColStamp(int32_t j, const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                const JacColumnOffsets &offsets, int32_t &counter, int32_t d, int32_t p1, int32_t p2,
                int32_t p3, const StateDcColValues &v) {
  // j selects the quantities while the counter alone selects the column, so the two have to
  // advance together.
  const std::array<int32_t, 3> ports = {p1, p2, p3};
  FamilyDcColStamp(ThreeStateFamily(), j, L, EntryPositionMap, offsets, counter, d, ports, v);
}
} // namespace

void Dev3DcColStamp1(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                     const JacColumnOffsets &offsets, int32_t &counter, int32_t d, int32_t p1, int32_t p2,
                     int32_t p3, const StateDcColValues &v) {
  DcColStamp(1, L, EntryPositionMap, offsets, counter, d, p1, p2, p3, v);
}
void Dev3DcColStamp2(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                     const JacColumnOffsets &offsets, int32_t &counter, int32_t d, int32_t p1, int32_t p2,
                     int32_t p3, const StateDcColValues &v) {
  DcColStamp(2, L, EntryPositionMap, offsets, counter, d, p1, p2, p3, v);
}
void Dev3DcColStamp3(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                     const JacColumnOffsets &offsets, int32_t &counter, int32_t d, int32_t p1, int32_t p2,
                     int32_t p3, const StateDcColValues &v) {
  DcColStamp(3, L, EntryPositionMap, offsets, counter, d, p1, p2, p3, v);
}

} // namespace qjeng
