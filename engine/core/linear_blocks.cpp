// The control words of the linear analysis, which the run set-up resets and the readers fill.
#include "engine/api/seams/linear.h"

namespace qjeng {

namespace {
LinCtl gLinCtl;
} // namespace

LinCtl &linCtl() { return gLinCtl; }

void ResetLinCtlForInit() {
  gLinCtl.solveWord1 = 0;
  gLinCtl.solveWord2 = 0;
  gLinCtl.solverOption = 0;
}
void ResetLinCtlForRun() { gLinCtl.freqTolerance = 0.001; }

} // namespace qjeng
