// The analytic Jacobian columns of a device with one, two or three controlling states, shared by
// the three family groups: each group is one table of quantities (which port's network-side
// voltage or device-side current, by which state, and where it enters) and every routine below
// reads that table. The columns are formed from the derivative spectra the device's evaluation
// left in DevWave (quantity_derivs.h) and the linear subnetwork's port matrices, and stamped
// through the block stamps' column walk.
//
// Where a quantity enters:
//   kEveryRow  N(1, j): every row, through L(., p1, .) and L0(., p1)
//   kAllLines  N(3, 1), N(3, 2): the spectral rows of a spectral column at every line, and the DC
//              rows of the DC column
//   kOwnLine   N(2, 2), N(3, 3): the spectral rows of a spectral column at its own line only, and
//              the DC rows of the DC column
//   kOwnRows   D(i, j): the device's own rows of port i, everywhere
// The device-side derivatives are those of the current into the device: the residual is the
// linear current minus the current stored out of the device, so they add with a plus sign.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/hb/solver/jacobian/jacobian_store.h"
#include "engine/hb/solver/jacobian/quantity_derivs.h"

namespace qjeng {

inline constexpr int32_t kMaxStateQuantities = 16;
inline constexpr int32_t kMaxDeviceStates = 3;

enum class QuantityUse : int32_t { kEveryRow, kAllLines, kOwnLine, kOwnRows };

// One quantity: the network side (the port voltage the subnetwork sees) or the device side of
// port `port`, differentiated by state `state`; its spectra and where it enters.
struct StateQuantity {
  bool network = true;
  int32_t port = 1;
  int32_t state = 1;
  QuantityUse use = QuantityUse::kEveryRow;
  QuantitySlots slots;
};

// A family group: its state count and its quantities.
struct StateFamily {
  int32_t states = 1;
  std::span<const StateQuantity> quantities;
};
const StateFamily &OneStateFamily();
const StateFamily &TwoStateFamily();
const StateFamily &ThreeStateFamily();
// The group of a device whose family has `states` controlling states (1..3); nullptr otherwise.
const StateFamily *StateFamilyOf(int32_t states);

// The linear subnetwork's matrices over its n ports: L0 real (n x n), L per line (n x n x H),
// column-major from 1. Elements outside the arrays read as zero.
struct PortMatrices {
  std::span<const double> L0;
  std::span<const std::complex<double>> L;
  int32_t n = 0;
  double dc(int32_t t, int32_t p) const;
  std::complex<double> line(int32_t t, int32_t p, int32_t Y) const;
};

// The scratch of the set-up routines, indexed like the family's quantity table.
struct StateLineArrays {
  std::array<std::array<LineDeriv, kMaxSpectralLines>, kMaxStateQuantities> q{};
  const LineDeriv &at(int32_t quantity, int32_t Y) const {
    return q[static_cast<size_t>(quantity)][static_cast<size_t>(Y - 1)];
  }
};
struct StateDcRowValues {
  std::array<std::array<double, 2>, kMaxStateQuantities> q{}; // by the real, by the imaginary part
};
struct StateDcColValues {
  std::array<std::array<std::complex<double>, kMaxSpectralLines>, kMaxStateQuantities> lines{};
  std::array<double, kMaxStateQuantities> mean{};
};

// Zeroes the part of the scratch the family's routines read at the layout's lines (the rest of
// the arrays is never read for this family): what a full zero-initialisation gave it, at a
// fraction of the 24 kB.
void FamilyClearScratch(const StateFamily &f, StateLineArrays &a, StateDcColValues &v);

// Spectral column of line k, spectral rows (block kind 1): the set-up for row lines 1..H, then the
// stamp of the family's 2P columns from the spectral counter (advanced by 2P). ports: p1..pP.
void FamilyLineDerivs(const StateFamily &f, int32_t k, double tau, StateLineArrays &a);
void FamilyLineStamp(const StateFamily &f, const PortMatrices &m, std::span<const int32_t> EntryPositionMap,
                     const JacColumnOffsets &offsets, int32_t d, int32_t k, int32_t &counter,
                     std::span<const int32_t> ports, const StateLineArrays &a);
// Spectral column of line k, DC rows (block kind 3), from the DC-row counter (advanced by 2P).
void FamilyDcRowDerivs(const StateFamily &f, int32_t k, double tau, StateDcRowValues &v);
void FamilyDcRowStamp(const StateFamily &f, const PortMatrices &m, std::span<const int32_t> EntryPositionMap,
                      const JacColumnOffsets &offsets, int32_t d, int32_t &counter,
                      std::span<const int32_t> ports, const StateDcRowValues &v);
// The DC column of the device's state j (state number s), block kinds 2 and 4, from the DC-column
// counter (advanced by 1). The values carry the width of the state's DC range.
void FamilyDcColDerivs(const StateFamily &f, int32_t j, int32_t s, StateDcColValues &v);
void FamilyDcColStamp(const StateFamily &f, int32_t j, const PortMatrices &m,
                      std::span<const int32_t> EntryPositionMap, const JacColumnOffsets &offsets,
                      int32_t &counter, int32_t d, std::span<const int32_t> ports, const StateDcColValues &v);

} // namespace qjeng
