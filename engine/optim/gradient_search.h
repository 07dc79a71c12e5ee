// The gradient search (optimiser kind 0): a variable-metric minimiser of the objective over the
// optimisation variables in their logarithmic coordinates y = ln(value - lower limit). It keeps
// the Hessian approximation as L D L^T, takes the quasi-Newton direction, searches along it with
// cubic interpolation and extrapolation, honours the variables' limits and updates the factors by
// BFGS or DFP after each line search. It ends on one of eight stop reasons, whose message key it
// leaves in OptSpec's last-stop-key cell; SEARCH itself is declared with the optimisation seams.
#pragma once

#include <cstdint>

namespace qjeng {

// Stop reasons and their keys.
inline constexpr int32_t kStopAllAtBoundary = 1;
inline constexpr int32_t kStopGradientSmall = 2;
inline constexpr int32_t kStopInsignificant = 3;
inline constexpr int32_t kStopMinimumAtLimit = 4;
inline constexpr int32_t kStopLocalMinimum = 5;
inline constexpr int32_t kStopGoalsReached = 6;
inline constexpr int32_t kStopByUser = 7;
// A host-driven run that stops at its iteration limit (told to, or granted no more): no stop
// message, as the other optimisers at their limits.
inline constexpr int32_t kStopIterationLimit = 8;
// The engine status with which the search ends a yield optimisation whose estimate fell below
// the best one (response-model option 1): no failure, the optimisation control writes the best
// point back.
inline constexpr int32_t kYieldFellStatus = -77;

// The message key of a stop reason (0 for none).
int32_t SearchStopKey(int32_t reason);

// Stop codes of SearchIterCtl.
inline constexpr int32_t kIterGoOn = 0;
inline constexpr int32_t kIterStopProtocol = 1; // protocol mode met the limit again
inline constexpr int32_t kIterStopDeclined = 2; // the user declined or gave 0 iterations

// The iteration-limit control: on the first call after a start it lists the initial variables
// and gradients; when the iteration count has reached the limit it takes a new limit from the
// command text, the host's request or the dialogue. N the yield sample count; readStatus the
// status of reading the limit from the command text; limitSeen is set once the limit has been
// handled; firstFieldKind the kind of the first field of the last answer (0 a number); iterIndex
// counts the calls since the last start; echo: lines also go to the screen.
void SearchIterCtl(int32_t &N, int32_t &readStatus, int32_t &nvar, int32_t &stopCode, bool &limitSeen,
                   int32_t &firstFieldKind, int32_t &iterIndex, bool &echo);

void SEARCH();

} // namespace qjeng
