// The shared blocks of the linear analysis: the control words (which the run set-up resets and the
// readers fill), the working port matrix, the noise switches and the pivot settings.
#include "engine/core/blocks/linear_blocks.h"

namespace qjeng {

namespace {
LinCtl gLinCtl;
common::TwoPortWork gTwoPortWork;
NoiseSwitches gNoiseSwitches;
PivotSettings gPivotSettings;
} // namespace

bool detail::gNoiseCarried = true;

LinCtl &linCtl() { return gLinCtl; }
common::TwoPortWork &twoPortWork() { return gTwoPortWork; }
NoiseSwitches &noiseSwitches() { return gNoiseSwitches; }
void CarryNoise(bool on) {
  detail::gNoiseCarried = on;
  if (!on)
    gNoiseSwitches = NoiseSwitches{};
}
PivotSettings &pivotSettings() { return gPivotSettings; }

void ResetLinCtlForInit() {
  gLinCtl.solveWord1 = 0;
  gLinCtl.solveWord2 = 0;
  gLinCtl.solverOption = 0;
}
void ResetLinCtlForRun() { gLinCtl.freqTolerance = 0.001; }

} // namespace qjeng
