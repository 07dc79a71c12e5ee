// The door of every nonlinear run (RunNonlinear, declared with the seams): the analysis flags from
// the analysis kind and its switches, then the chain of the run (circuit elaboration, DC
// pre-analysis, DC operating point, the harmonic-balance run, the write-back of an optimisation)
// with its phases reported to the host; the wrapper of the harmonic-balance run (HbRun), the
// convergence verdict (CheckConverged) and the optimisation entry of the command loop (RunLinOpt).
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/nonlinear/hb_arrays.h"

namespace qjeng {

// Run phases as the host's run-phase slot receives them.
inline constexpr int32_t kPhaseDcPoint = 0;
inline constexpr int32_t kPhaseOptimisation = 1;
inline constexpr int32_t kPhaseHb = 2;
inline constexpr int32_t kPhaseOscillatorHb = 3;
inline constexpr int32_t kPhaseDcPre = 4;
inline constexpr int32_t kPhaseSetup = 5;

// The steps the entries run, replaceable as a whole (the engine's own by default). A step leaves
// its status word 0 on success, 1501 when the host stopped it, anything else on failure.
using RunStep = void (*)(int32_t &status);
struct NlRunSteps {
  RunStep cktSetup;      // circuit elaboration and the harmonic-balance set-up
  RunStep dcPreAnalysis; // the devices' DC characteristics
  RunStep dcAnnot;       // the DC operating point
  RunStep allocHbArrays; // sizes the run arrays and runs HbRun with them
  void (*updCkt)();      // the optimised values back into the circuit file
  void (*nlRunControl)(const HbArrays &arrays, std::span<double> work1, std::span<double> work2,
                       int32_t &status);
  RunStep writeVarFile; // the variables file of the final solution
  void (*cmdLoop)();    // the engine's command loop
};
NlRunSteps &nlRunSteps();
// The engine's command loop, which the frame binds at engine initialisation.
void BindNlCommandLoop(void (*cmdLoop)());
void ResetNlRunSteps();

// The run controller's sweep warning: fetched and cleared, or only cleared.
bool TakeSweepWarning();
void ClrSweepWarning();

// The run wrapper with the run arrays and the two elaboration work arrays: the host's phase
// report, the run controller, the variables file and the convergence check.
void HbRun(const HbArrays &arrays, std::span<double> work1, std::span<double> work2, int32_t &status);
// Harmonic-balance run arrays by sizes a1 ... a18 (a15 and a16 are not read): with first 1 the
// arrays are obtained, mode 1 runs HbRun and mode 2 the one-point solve with them, and with last 1
// they are released. status -2 when they cannot be obtained (nothing is held then), else the run's.
void hb_run_with_arrays(std::span<const int32_t, 18> sizes, int32_t first, int32_t last, int32_t mode,
                        int32_t &status);

// Results of RunNonlinear.
inline constexpr int32_t kNlOk = 0;
inline constexpr int32_t kNlFailed = 1;
inline constexpr int32_t kNlStopped = 1501;
inline constexpr int32_t kNlAboveTolerance = -1; // finished, its error above hbtol
// Convergence verdicts of CheckConverged.
inline constexpr int32_t kVerdictConverged = 0;
inline constexpr int32_t kVerdictAboveTolerance = 1; // one point, its error above hbtol
inline constexpr int32_t kVerdictNoOscillation = 2;  // the oscillator search failed
// The values RunLinOpt takes by address, in its argument order.
struct LinOptRequest {
  int32_t kindInput = 1; // 2 sets the oscillator flag
  int32_t optSelector = 0;
  int32_t optKind = 0;
  int32_t iterations = 0;
  int32_t optSwitch = 0;
  int32_t reseed = 0;
  int32_t phaseShifter = 0; // bit 0
  std::array<int32_t, 7> phase{};
  int32_t libMarker = 1;
  int32_t noiseInput = 0; // 1 sets the noise flag
  int32_t mixerInput = 0; // 1 sets the small-signal mixer flag
};
// Nonlinear run entry of an analysis kind 1..7 and its switches (each on only when 1): kNlOk,
// kNlStopped, kNlFailed (reported: a step that failed without a message is named), or
// kNlAboveTolerance; an oscillator design run that did not fail gives its convergence verdict.
int32_t RunNonlinear(int32_t kind, int32_t s1, int32_t s2, int32_t s3, int32_t s4, int32_t s5, int32_t s6,
                     int32_t s7);
// Optimisation entry through the command loop: 0, or -1 when the loop ended with a non-zero
// engine status or a failed circuit read.
int32_t RunLinOpt(LinOptRequest &request);
// The convergence verdict of a finished run (kVerdict...); with bit 0 of report set, a verdict
// kVerdictAboveTolerance is reported as a warning.
void CheckConverged(int32_t &verdict, int32_t report);
// Stores 0 in the run word of the harmonic-balance control, whatever the switch.
void ClrRunWord(int32_t on);

} // namespace qjeng
