// The goal scale of a run: the residual count K, the goal scale s and the objective normaliser
// that every optimiser's objective uses, set before every optimisation run; and the points of the
// source-sweep grid of a nonlinear circuit, with the index digits of its dimensions.
#pragma once

#include <cstdint>

namespace qjeng {

// K, s and the normaliser; status 0, or the status of the nonlinear goal set-up.
void GoalScale(int32_t &status);

// Sets the swept tone frequencies and source values of grid point p (p <= 1 starts the grid
// again) and advances the index digits.
void SweepSetPoint(int32_t p);

// GetSweepIdx, SetSweepIdx and PhsShftKind are declared with the optimisation seams.

} // namespace qjeng
