// The random search (optimiser kind 1): a derivative-free search in unit-box coordinates (each
// variable's range between its limits mapped to [0, 1], wrapping at the edges). Each trial draws
// a Gaussian step v = M z, evaluates the objective at u + v and u - v, keeps the better one when
// it beats the best objective, and stretches the step matrix M along the step after a success or
// shrinks it after a failure. RandomSearch itself is declared with the optimisation seams.
#pragma once

#include <span>

namespace qjeng {

// u(i) := (X(i) - lower_i) / (upper_i - lower_i) for every variable.
void ToUnitBox(std::span<double> u);
// X(i) := lower_i + (upper_i - lower_i) WrapUnit(u(i)).
void FromUnitBox(std::span<const double> u);
// u folded into [0, 1]: the fractional part for u > 0, one minus it for u < 0 (a negative whole
// number gives 1), 0 for 0 (and for no number).
double WrapUnit(double u);

void RandomSearch();

} // namespace qjeng
