// The blocks of optimisation, yield and statistics, with the resets the run set-up uses.
#include "engine/core/optim_blocks.h"

namespace qjeng {

namespace {
// Keeps one program-wide instance of each block and hands out mutable references, so callers share
// state with no locking. Contents persist until a caller writes them or a reset runs, and each
// reset clears just the fields it names.
OptCtl gOptCtl;
OptSpec gOptSpec;
StatOpt gStatOpt;
StatSettings gStatSettings;
RandState gRandState;
HistTab gHistTab;
VarTab gVarTab;
TuneEval gTuneEval;
OptimiserKind gOptimiserKind;
OptProgress gOptProgress;
GoalValueBlock gGoalValues;
GoalEvalKind gGoalEvalKind;
} // namespace

OptCtl &optCtl() { return gOptCtl; }
OptSpec &optSpec() { return gOptSpec; }
StatOpt &statOpt() { return gStatOpt; }
StatSettings &statSettings() { return gStatSettings; }
RandState &randState() { return gRandState; }
HistTab &histTab() { return gHistTab; }
VarTab &varTab() { return gVarTab; }
TuneEval &tuneEval() { return gTuneEval; }
OptimiserKind &optimiserKind() { return gOptimiserKind; }
OptProgress &optProgress() { return gOptProgress; }
GoalValueBlock &goalValueBlock() { return gGoalValues; }
GoalEvalKind &goalEvalKind() { return gGoalEvalKind; }

void ResetStatForInit() {
  gStatOpt.distribution.fill(0.0f);
  // Repeats the member defaults of StatOpt, so a change must be made in both places or the first
  // run starts differently from later ones.
  gStatOpt.settings = {1.0f, 1.2f, 0.01f, 1.0f};
}
void ResetVarTabForInit() {
  for (auto &n : gVarTab.names)
    n.fill(' ');
  gVarTab.ints1.fill(0);
  gVarTab.ints2.fill(0);
}
void ResetVarTabForRun() { gVarTab.runWords.fill(0); }
void ResetOptSpecPhase() { gOptSpec.phaseMode = 0; }
void ResetOptSpecStatus() { gOptSpec.status = 0; }
// seed1 keeps its value.
void ResetRandState() { gRandState.seed2 = 0; }

} // namespace qjeng
