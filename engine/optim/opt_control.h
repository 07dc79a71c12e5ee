// The optimisation control (command code 6 of the command loop): one optimisation run of a linear
// or nonlinear circuit. It checks the goals and variables, lets the phase-shifter set-up run
// first, chooses the optimiser (the host's request or the dialogue), converts the variables into
// its coordinates, runs it, and afterwards reports the pass, writes the variables into the circuit
// text and decides whether the run goes on: another method, a re-analysis scheduled on the command
// stack, or another centring pass of a yield optimisation. OptControl itself is declared with the
// optimisation seams.
#pragma once

#include <cstdint>

namespace qjeng {

// The first argument of the command level with which the control is entered again: the
// phase-shifter analysis has run, or a re-analysis has run.
inline constexpr int32_t kPhaseAnalysisRan = 11;
inline constexpr int32_t kReanalysisRan = 133;
// The engine status of a run the control refuses, with its sub-codes.
inline constexpr int32_t kOptRunFailed = 501;
inline constexpr int32_t kOptBadPortKind = 1;
inline constexpr int32_t kOptScaleFailed = 4;
inline constexpr int32_t kOptAlreadySaid = 5; // its own message said why: no further message

// The run state kept between the control's entries.
struct OptRunState {
  int32_t N = 0;             // yield sample count read at entry (0: plain optimisation)
  int32_t passState = 1;     // 1 before the first yield estimate, 2 afterwards
  int32_t yieldPasses = 0;   // yield passes of the run
  float previousBest = 0.0f; // best yield of the previous centring pass
  bool reanalysis = false;   // the dialogue asked for a re-analysis after the pass
};
OptRunState &optRunState();

void OptControl();

} // namespace qjeng
