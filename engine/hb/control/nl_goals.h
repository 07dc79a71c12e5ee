// The goals of a nonlinear optimisation, rebuilt at every evaluation from the circuit file's
// goal block (NOPT): a goal applies where its conditions on a tone frequency or a source level
// hold at the present point, and its response items then enter the output and goal tables
// (SetNlGoals, hbctl.h). And the harmonic-balance evaluation behind a nonlinear optimiser's
// objective (NlObjective, hbctl.h): the goals, one harmonic-balance run, then the objective, its
// goal terms and its gradient for the optimiser.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/seams/hbctl.h"

namespace qjeng {

// What NlObjective runs: the harmonic-balance run (the engine's: the run arrays of the array
// store with the run controller) and the gradient of the objective by the optimisation variables
// into g (the engine's: the gradient by the variables after the state that the run's last point
// solve kept, in their order; g as it was when that point had none). A test binds its own; an
// unbound one is the engine's.
struct NlObjectiveOps {
  void (*run)(int32_t &status) = nullptr;
  void (*gradient)(std::span<float> g, int32_t &status) = nullptr;
};
void BindNlObjectiveOps(const NlObjectiveOps &ops);

} // namespace qjeng
