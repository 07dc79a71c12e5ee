// The blocks of optimisation, yield and statistics, with the resets the run set-up uses.
#include "engine/core/blocks/optim_blocks.h"

#include <algorithm>

#include "engine/core/blocks/circuit_blocks.h"

namespace qjeng {

namespace {
OptCtl gOptCtl;
OptSpec gOptSpec;
OptWork gOptWork;
StartPoint gStartPoint;
StatOpt gStatOpt;
RandState gRandState;
HistTab gHistTab;
VarTab gVarTab;
TuneEval gTuneEval;
AnalysedFlag gAnalysedFlag;
OptimiserKind gOptimiserKind;
GoalValueBlock gGoalValues;
GoalEvalKind gGoalEvalKind;
GoalDevTab gGoalDevTab;
LmState gLmState;
} // namespace

OptCtl &optCtl() { return gOptCtl; }
OptSpec &optSpec() { return gOptSpec; }
OptWork &optWork() { return gOptWork; }
LmState &lmState() { return gLmState; }

// A negative count is taken as 0. The counter restarts as well, so the next Store fills row 1.
void LmState::Size(int32_t count) {
  K = std::max(count, 0);
  counter = 0;
  r.assign(static_cast<size_t>(K), 0.0);
  J.assign(static_cast<size_t>(K) * kLmColumns, 0.0);
}

void LmState::Store(double residual, std::span<const double> derivatives) {
  ++counter;
  const auto k = static_cast<size_t>(counter);
  if (r.size() < k) {
    // Doubling keeps repeated growth cheap, and the max covers an empty store, where twice the
    // size is still 0. With 3 rows full, the fourth residual gives max(4, 6) = 6 rows and 600
    // Jacobian cells. K keeps the announced count.
    r.resize(std::max(k, 2 * r.size()), 0.0);
    J.resize(r.size() * kLmColumns, 0.0);
  }
  r[k - 1] = residual;
  // The Jacobian row is left as it was, so in this mode it may still hold derivatives from an
  // earlier evaluation.
  if (residualOnly != 0)
    return;
  const size_t n = std::min(derivatives.size(), static_cast<size_t>(kLmColumns));
  // Residual 3 starts at cell 200. If fewer than 100 derivatives are passed, the rest of the row
  // keeps its old contents.
  std::copy_n(derivatives.begin(), n, J.begin() + static_cast<std::ptrdiff_t>((k - 1) * kLmColumns));
}
StartPoint &startPoint() { return gStartPoint; }
StatOpt &statOpt() { return gStatOpt; }
RandState &randState() { return gRandState; }
HistTab &histTab() { return gHistTab; }
VarTab &varTab() { return gVarTab; }
TuneEval &tuneEval() { return gTuneEval; }
AnalysedFlag &analysedFlag() { return gAnalysedFlag; }
OptimiserKind &optimiserKind() { return gOptimiserKind; }
// Returns a copy gathered from several blocks at the time of the call; it does not follow later
// changes, so a report must ask again.
OptProgress optProgress() {
  const OptSpec &s = gOptSpec;
  OptProgress p;
  // The pass count is held as a real in L(0) and has to be truncated back to an integer.
  p.pass = TruncWord(s.L[0]);
  p.evaluations = s.evaluations;
  p.iterations = s.iterations;
  p.randomIterations = gOptWork.trials;
  p.minimaxIterations = gOptWork.runIterations;
  p.error = s.currentError;
  p.errorScale = s.normaliser;
  p.reanalysis = circuit().FullAnalysis;
  return p;
}
GoalValueBlock &goalValueBlock() { return gGoalValues; }
GoalEvalKind &goalEvalKind() { return gGoalEvalKind; }
GoalDevTab &goalDevTab() { return gGoalDevTab; }

void ResetStatForInit() {
  // The whole block is replaced first; the three assignments must follow, or this line would wipe
  // them to 0.
  gStatOpt = StatOpt{};
  gStatOpt.stepMultiplier() = 1.0f;
  gStatOpt.weightFloor() = 0.01f;
  gStatOpt.yieldEstimate() = -1.0f;
}
// The row count and the variables' values, limits and positions are not touched here.
void ResetVarTabForInit() {
  for (auto &n : gVarTab.names)
    n.fill(' ');
  gVarTab.ints1.fill(0);
  gVarTab.ints2.fill(0);
}
void ResetVarTabForRun() { gVarTab.runWords.fill(0); }
void ResetOptSpecPhase() { gOptSpec.phaseMode = 0; }
void ResetOptSpecStatus() { gOptSpec.status = 0; }
void ResetOptSpecScale() {
  gOptSpec.goalScale = 1.0f;
  gOptSpec.normaliser = 1.0f;
}
// Only m2 is cleared; the search seed keeps its value.
void ResetRandState() { gRandState.m2 = 0; }

} // namespace qjeng
