// The door of every nonlinear run (RunNonlinear, declared with the seams): the analysis flags from
// the analysis kind and its switches, then the chain of the run (circuit elaboration, DC
// pre-analysis, DC operating point, the harmonic-balance run, the write-back of an optimisation)
// with its phases reported to the host; the wrapper of the harmonic-balance run (HbRun), the
// convergence verdict (CheckConverged) and the optimisation entry of the command loop (RunLinOpt).
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/seams/hb_arrays.h"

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
void ResetNlRunSteps();

// The run controller's sweep warning: fetched and cleared, or only cleared.
bool TakeSweepWarning();
void ClrSweepWarning();

} // namespace qjeng
