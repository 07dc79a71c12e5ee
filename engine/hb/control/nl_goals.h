// The goals of a nonlinear optimisation, rebuilt at every evaluation from the circuit file's
// goal block (NOPT): a goal applies where its conditions on a tone frequency or a source level
// hold at the present point, and its response items then enter the output and goal tables
// (SetNlGoals). And the harmonic-balance evaluation behind a nonlinear optimiser's
// objective (NlObjective): the goals, one harmonic-balance run, then the objective, its
// goal terms and its gradient for the optimiser.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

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

// Rebuilds the output and goal tables of a nonlinear optimisation for the present point from the
// goal block: goalsPresent -1 when a response entered them, rangeCondition 1 once a source
// condition with a proper range was tested (else left alone). While the optimiser's goal-rebuild
// request (the goal-scale pass) is set, the relative-to-f1 multiplier of tone conditions counts
// 0, and each goal entered raises the optimiser's largest goal weight (OptSpec::goalScale) to its
// weight and adds one to its residual count (LmState::K). Status 0, a record's status, or -1.
void SetNlGoals(int32_t &goalsPresent, int32_t &rangeCondition, int32_t &status);
// Per goal of the goal block (from goal 1): -1 when it has no band of a tone's frequency, else
// whether every such band holds the present point's tone (deviation conditions left out). Status
// 0, or a record's status.
std::vector<int8_t> NlGoalBandsHeld(int32_t &status);
// The harmonic-balance goal evaluation behind the objective evaluation of a nonlinear load: the
// goals and one harmonic-balance run at the present variables, then the objective B(0), the goal
// terms from R(0) on and the gradient B(1..); a failed or stopped run leaves them as they were and
// its status in the error word.
void NlObjective();

} // namespace qjeng
