// The run state that the step reports read, until the harmonic-balance control, solver and
// oscillator search own it: zeroed blocks and a sweep grid of one point.
#include "engine/api/standins/step_state.h"
#include "engine/api/seams/hbctl.h"
#include "engine/api/seams/hbsolve.h"
#include "engine/api/seams/optim.h"

namespace qjeng {

namespace {
SwpTab gSwpTab;
PathStore gPathStore;
BiasSourceTable gBiasSources;
RfSourceTable gRfSources;
AnalysisFlags gAnalysisFlags;
HbResid gHbResid;
OscSearchState gOscSearch;
StabilityMeasure gStability;
int32_t gSweepPoints = 1;
OptimiserKind gOptimiserKind;
OptProgress gOptProgress;
} // namespace

SwpTab &swpTab() { return gSwpTab; }
PathStore &pathStore() { return gPathStore; }
BiasSourceTable &biasSourceTable() { return gBiasSources; }
RfSourceTable &rfSourceTable() { return gRfSources; }
AnalysisFlags &analysisFlags() { return gAnalysisFlags; }
HbResid &hbResid() { return gHbResid; }
OscSearchState &oscSearchState() { return gOscSearch; }
StabilityMeasure &stabilityMeasure() { return gStability; }
OptimiserKind &optimiserKind() { return gOptimiserKind; }
OptProgress &optProgress() { return gOptProgress; }

int32_t SweepPoints() { return gSweepPoints; }
void SetSweepPointsStandin(int32_t points) { gSweepPoints = points; }

} // namespace qjeng
