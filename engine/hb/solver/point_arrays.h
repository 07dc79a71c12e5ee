// What the minimisers hand the harmonic-balance solver for one analysis point: the caller's state
// arrays, passed through unchanged to the evaluations, and the difference modes of the gradient
// driver. Kept apart from the minimisers' stage operations (engine/hb/minimise/stage_ops.h) so that
// the solver, below the minimisers, names them without including what stands above it.
#pragma once

#include <cstdint>
#include <span>

#include "engine/hb/solver/error_eval.h"

namespace qjeng {

// The caller's state arrays that the minimisers pass through unchanged to the evaluations: the
// linear subnetwork (Y0, YK, YKn) and its saved slots, the integer work with its entry map, and the
// two device work arrays; with them the run's options the point's solve was handed, which every
// evaluation of the point follows (the point's solve always sets them; a stage that never
// evaluates, as the algebraic stands-in do, may leave them unset).
struct HbPointArrays {
  std::span<double> Y0;
  std::span<HbCplx> YK, YKn;
  std::span<double> Y0Slots;
  std::span<HbCplx> YKSlots;
  HbEvalWork IW;
  std::span<double> DW2, DW1;
  const RunOptions *options = nullptr;
};

// Difference modes of the gradient driver and of the Jacobian build.
inline constexpr int32_t kForwardDifferences = 1;
inline constexpr int32_t kCentralDifferences = 2;

} // namespace qjeng
