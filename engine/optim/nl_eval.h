// The objective evaluation of a nonlinear load for the optimisers of the command loop, built as the
// linear road's: the variables go into the compiled circuit (PutOptVars), the circuit is elaborated
// again so that the harmonic-balance set-up takes the new values, and one harmonic-balance run with
// the goals of the NOPT block gives the objective (NlObjective). The gradient search also gets the
// gradient by its coordinates, by central differences of two runs per variable.
#pragma once

namespace qjeng {

// One evaluation at the optimiser's coordinates (placed first when `place`): B(0), the goal terms,
// and for the gradient search B(1..n). A failed elaboration or run leaves the error word set, a
// state that did not converge the analysis status word -1 (the optimisers' failure paths).
void NlEvaluate(bool place);

} // namespace qjeng
