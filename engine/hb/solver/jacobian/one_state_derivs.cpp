// The one-state front-ends of the shared column passes.
#include "engine/hb/solver/jacobian/one_state_derivs.h"

#include <array>

namespace qjeng {

// The k-th line's derivatives go into the caller's array a, which OneStateLineStamp then reads, so
// a must stay unchanged between the two calls.
void OneStateLineDerivs(int32_t k, StateLineArrays &a) { FamilyLineDerivs(OneStateFamily(), k, 0.0, a); }

void OneStateLineStamp(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                       const JacColumnOffsets &offsets, int32_t d, int32_t k, int32_t &counter, int32_t p,
                       const StateLineArrays &a) {
  // The shared pass takes a list of ports, so p = 3 becomes {3}; the array lives only until this
  // call returns.
  const std::array<int32_t, 1> ports = {p};
  FamilyLineStamp(OneStateFamily(), L, EntryPositionMap, offsets, d, k, counter, ports, a);
}

void OneStateDcRowDerivs(int32_t k, StateDcRowValues &v) { FamilyDcRowDerivs(OneStateFamily(), k, 0.0, v); }

// No line number is passed here, so v must still hold the values OneStateDcRowDerivs wrote for the
// current k.
void OneStateDcRowStamp(const PortMatrices &L0, std::span<const int32_t> EntryPositionMap,
                        const JacColumnOffsets &offsets, int32_t d, int32_t &counter, int32_t p,
                        const StateDcRowValues &v) {
  const std::array<int32_t, 1> ports = {p};
  FamilyDcRowStamp(OneStateFamily(), L0, EntryPositionMap, offsets, d, counter, ports, v);
}

void OneStateDcColDerivs(int32_t s, StateDcColValues &v) { FamilyDcColDerivs(OneStateFamily(), 1, s, v); }

void OneStateDcColStamp(const PortMatrices &L, std::span<const int32_t> EntryPositionMap,
                        const JacColumnOffsets &offsets, int32_t d, int32_t &counter, int32_t p,
                        const StateDcColValues &v) {
  const std::array<int32_t, 1> ports = {p};
  // Here counter precedes d, the reverse of the other two stamps; both are int32_t variables, so a
  // swap would still compile.
  FamilyDcColStamp(OneStateFamily(), 1, L, EntryPositionMap, offsets, counter, d, ports, v);
}

} // namespace qjeng
