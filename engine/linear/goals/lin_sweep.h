// The goal sweep behind the statistical and optimisation evaluations: per analysis frequency the
// goals whose window holds it, one solve, and the values of their measures appended to the goal
// value list (engine/core/seams/optim.h). It prints nothing; the outcome is in the engine status
// word (0, 601 with a sub-code on a goal definition error, or the status of the solve).
#pragma once

#include <array>
#include <complex>
#include <cstdint>

#include "engine/linear/solve/solve.h"

namespace qjeng {

inline constexpr int32_t kGoalStatus = 601;
inline constexpr int32_t kMaxActiveGoals = 20;
inline constexpr int32_t kGoalTermSlots = 9; // also the largest port count of a goal circuit
inline constexpr int32_t kMaxGoalPoints = 500;

// The sweep's own words: the pair-alternation word (1 or 0, toggled after every point in pair
// mode) and the termination table of the current goal (slot k for port k). The points it solved
// are counted in LinCtl.
struct LinSweepState {
  int32_t alternation = 1;
  std::array<std::complex<float>, kGoalTermSlots> terms{};
};
LinSweepState &linSweepState();

// The goal chain the sweep walks: the statistics goals when the circuit has them, else the
// optimisation goals; 0 when neither block was read.
int32_t SweepGoalStart();

void LinSweep();
void LinSweep(CircuitWalk &walk);

} // namespace qjeng
