// The goal evaluation of a linear circuit at the current variable values: per frequency point the
// goal blocks whose range holds it, one solve, each entry's term; then what the optimiser needs:
// the least-squares objective with its forward-difference gradient, the goal deviations with their
// derivatives and the least-pth objective, or the Levenberg-Marquardt residuals and Jacobian.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/linear/solve/solve.h"

namespace qjeng {

// 1: the objective is the sum over goal groups of the mean weighted squared error; 0: the goal
// deviations go one by one into GoalDevTab. The objective evaluation sets it before each sweep.
struct LsqMode {
  int32_t on = 0;
};
LsqMode &lsqMode();

inline constexpr double kGoalStep = 0.001; // relative perturbation of a variable

// One evaluation (the loaded circuit's walk, or a given one); the outcome is in the error words.
void GoalSweep();
void GoalSweep(CircuitWalk &walk);

// The values of the goal entries of the goal list at `goalStart` at the present circuit, as the
// optimisers evaluate them, one nominal sweep: per point and entry its response (in decibels where
// the goal asks for them; a complex response as its real and imaginary part; none for a matrix or
// matching-network goal). False after the error word is set.
bool GoalValues(CircuitWalk &walk, int32_t goalStart, std::vector<double> &values);

// Stores a deviation (and a second one when the entry is a range or complex goal) with the goal
// weight w: scaled by |w| (minimax) or sqrt|w|, inverted for w < 0. Past 500 deviations key 276
// and error word 1.
void PutGoalDev(float first, float second, float w);

// The least-pth objective of the nominal deviations into the objective B(0); with `gradient` the
// gradient B(1..n) from the derivative columns.
void LeastPth(int32_t gradient);

// Sum over the goal groups of (error accumulator / point counter); error word 503 when a counter
// is negative or no group counted a point.
void GoalMeanSum(float &objective);

} // namespace qjeng
