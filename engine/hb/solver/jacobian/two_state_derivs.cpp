// The two-state front-ends of the shared column passes.
#include "engine/hb/solver/jacobian/two_state_derivs.h"

#include <array>

namespace qjeng {

// Runs the shared column passes with the two-state quantity table, turning p1 and p2 into the port
// span they index. Each derivative call leaves its values in the caller's scratch for the stamp of
// the same line or state, which has to follow before that scratch is overwritten. The stamps share
// one running counter that selects their Jacobian columns.
void TwoStateLineDerivs(int32_t k, double tau, StateLineArrays &a) {
  FamilyLineDerivs(TwoStateFamily(), k, tau, a);
}

void TwoStateLineStamp(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                       const JacColumnOffsets &offsets, int32_t d, int32_t k, int32_t &counter, int32_t p1,
                       int32_t p2, const StateLineArrays &a) {
  const std::array<int32_t, 2> ports = {p1, p2};
  FamilyLineStamp(TwoStateFamily(), L, EntryPositionMap, offsets, d, k, counter, ports, a);
}

void TwoStateDcRowDerivs(int32_t k, double tau, StateDcRowValues &v) {
  FamilyDcRowDerivs(TwoStateFamily(), k, tau, v);
}

void TwoStateDcRowStamp(const PortMatrices &L0, std::span<const int32_t> EntryPositionMap,
                        const JacColumnOffsets &offsets, int32_t d, int32_t &counter, int32_t p1, int32_t p2,
                        const StateDcRowValues &v) {
  // The ports have to differ: a row is matched to the first equal entry, so with p1 == p2 the D(2,
  // j) terms would be dropped.
  const std::array<int32_t, 2> ports = {p1, p2};
  FamilyDcRowStamp(TwoStateFamily(), L0, EntryPositionMap, offsets, d, counter, ports, v);
}

void TwoStateDcColDerivs1(int32_t s1, StateDcColValues &v) { FamilyDcColDerivs(TwoStateFamily(), 1, s1, v); }
void TwoStateDcColDerivs2(int32_t s2, StateDcColValues &v) { FamilyDcColDerivs(TwoStateFamily(), 2, s2, v); }

void TwoStateDcColStamp1(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                         const JacColumnOffsets &offsets, int32_t &counter, int32_t d, int32_t p1, int32_t p2,
                         const StateDcColValues &v) {
  const std::array<int32_t, 2> ports = {p1, p2};
  FamilyDcColStamp(TwoStateFamily(), 1, L, EntryPositionMap, offsets, counter, d, ports, v);
}

void TwoStateDcColStamp2(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                         const JacColumnOffsets &offsets, int32_t &counter, int32_t d, int32_t p1, int32_t p2,
                         const StateDcColValues &v) {
  // N(2, 2) enters only the DC rows here; the spectral rows take N(1, 2) and the device side.
  const std::array<int32_t, 2> ports = {p1, p2};
  FamilyDcColStamp(TwoStateFamily(), 2, L, EntryPositionMap, offsets, counter, d, ports, v);
}

} // namespace qjeng
