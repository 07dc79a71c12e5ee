// The goal scale of a run: the residual count K, the goal scale s and the objective normaliser
// that every optimiser's objective uses, set before every optimisation run; and the points of the
// source-sweep grid of a nonlinear circuit, with the index digits of its dimensions.
#pragma once

#include <cstdint>

namespace qjeng {

// The status of a goal scale that named goal bands holding no analysed frequency (goal_bands.h).
inline constexpr int32_t kGoalBandsNotAnalysed = 2;

// K, s and the normaliser; status 0, kGoalBandsNotAnalysed after their messages, or the status of
// the nonlinear goal set-up.
void GoalScale(int32_t &status);

// Sets the swept tone frequencies and source values of grid point p (p <= 1 starts the grid
// again) and advances the index digits.
void SweepSetPoint(int32_t p);

void GetSweepIdx(int32_t dimension, int32_t &index, int32_t &count);
void SetSweepIdx(int32_t dimension, int32_t index);
// Advances the grid index at dimension d of the source-sweep grid; at its count it wraps to 1 and
// carries to d - 1.
void grid_index_next(int32_t d);

} // namespace qjeng
