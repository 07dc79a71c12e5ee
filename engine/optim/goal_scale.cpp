// The goal scale before a run: one residual per goal entry and frequency point (or per nonlinear
// goal and sweep point), the largest target magnitude as the goal scale (1 when tiny, and in a
// yield run), and the normaliser of the printed objectives. The walk over the goal records checks
// every position and is bounded.
#include "engine/optim/goal_scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/options/run_options.h"
#include "engine/core/seams/optim.h"
#include "engine/core/services/array_store.h"
#include "engine/hb/control/nl_goals.h"
#include "engine/hb/control/run_control.h"
#include "engine/hb/setup/source_values.h"
#include "engine/linear/goals/goal_records.h"
#include "engine/optim/goal_bands.h"
#include "engine/optim/goal_term.h"

namespace qjeng {

namespace {

constexpr float kScaleFloor = 1e-8f;
constexpr int32_t kMatrixFirst = 28, kMatrixLast = 46;
constexpr int32_t kTableType = 32, kComplexTableType = 33;         // a goal table of one response
constexpr int32_t kStoredTargetFirst = 11, kStoredTargetLast = 49; // a goal table's code words
constexpr int32_t kPolarPair = -12;

int32_t Entries() { return std::clamp(swpTab().count, 0, kMaxSweepEntries); }
float Word(int64_t pos) { return circuit().at(static_cast<int32_t>(pos)); }

// A response kind whose matrix goal carries no target values of its own.
bool NoStoredTarget(int32_t kind) { return kind == 14 || (kind >= 18 && kind <= 29); }

// The largest magnitude of the target values of a goal table at point k (one block of a code word
// and its |code| - 10 values per analysis frequency; a polar pair's magnitude is its first value),
// raising s; false after a bad position.
bool TableScale(int32_t tp, int32_t k, float &s) {
  GoalTableBlock b;
  switch (FindGoalTableBlock(tp, k, b)) {
  case GoalTableFault::kNoTable:
    s = std::max(s, 1.0f); // no table: the evaluation reports it
    return true;
  case GoalTableFault::kOutside:
    return false;
  case GoalTableFault::kNone:
    break;
  }
  if (b.count == 2) {
    const std::complex<float> pair(Word(b.block + 1), Word(b.block + 2));
    s = std::max(s, b.code == kPolarPair ? std::fabs(pair.real()) : std::abs(pair));
    return true;
  }
  for (int64_t j = 1; j <= b.count; ++j)
    s = std::max(s, std::fabs(Word(b.block + j)));
  return true;
}

// The largest target magnitude of an entry at point k, raising s; false after a bad position.
bool EntryScale(const GoalEntryView &e, int32_t ports, int32_t k, float &s) {
  const int32_t type = std::abs(e.type());
  const int32_t kind = e.kind() % kAnalysisKindStep;
  const int32_t tp = truncWord(e.target());
  const bool table = type == kTableType || type == kComplexTableType;
  if (table || (type >= kMatrixFirst && type <= kMatrixLast)) {
    if (!GoalWordsHeld(tp, tp))
      return false;
    const int32_t code = truncWord(Word(tp));
    if (table || (std::abs(code) >= kStoredTargetFirst && std::abs(code) <= kStoredTargetLast))
      return TableScale(tp, k, s);
    if (NoStoredTarget(kind))
      return true;
    const int64_t values = code < kStoredTargetFirst ? static_cast<int64_t>(ports) * ports : code - 10;
    if (values < 1) {
      s = std::max(s, 1.0f);
      return true;
    }
    // Real and imaginary parts follow the code word.
    if (!GoalWordsHeld(tp + 1, tp + 2 * values))
      return false;
    for (int64_t j = 0; j < values; ++j)
      s = std::max(s, std::abs(std::complex<float>(Word(tp + 1 + 2 * j), Word(tp + 2 + 2 * j))));
    return true;
  }
  s = std::max(s, std::fabs(e.target()));
  return true;
}

// K and s over the frequency points of the optimisation sweep; false after a bad position.
bool LinearScale(int32_t &K, float &s) {
  const CompiledCircuit &c = circuit();
  if (c.nFreq > 0 && !GoalWordsHeld(c.freqListPos, static_cast<int64_t>(c.freqListPos) + c.nFreq - 1))
    return false;
  bool auxiliary = c.GroupDelayPairs != 0 && c.GroupDelayPert > 0.0f;
  std::vector<int32_t> blocks;
  for (int32_t k = 1; k <= c.nFreq; ++k) {
    const int32_t pos = c.freqListPos + k - 1;
    GoalPoint p;
    p.f = Word(pos);
    p.fPrev = k > 1 ? Word(pos - 1) : p.f;
    p.fNext = k < c.nFreq ? Word(pos + 1) : p.f;
    p.pairs = c.GroupDelayPairs;
    p.auxiliary = auxiliary;
    if (c.GroupDelayPairs != 0)
      auxiliary = !auxiliary;
    int64_t where = 0;
    if (CollectGoalBlocks(linCtl().OptGoalStart, p, static_cast<size_t>(kCompiledCircuitWords), blocks,
                          where) != GoalListFault::kNone)
      return false;
    for (int32_t g : blocks) {
      const GoalBlockView b{g};
      for (int64_t gl = b.groupList(), n = 0;; ++gl, ++n) {
        if (!GoalWordsHeld(gl, gl) || n >= kCompiledCircuitWords)
          return false;
        const int32_t gp = truncWord(Word(gl));
        if (gp == 0)
          break;
        if (!GoalWordsHeld(gp, static_cast<int64_t>(gp) + kGoalGroupHead - 1))
          return false;
        const GoalGroupView grp{gp};
        if (!InGoalWindow(grp.lower(), grp.upper(), p))
          continue;
        K += std::max(grp.entries(), 0);
        int64_t e = grp.firstEntry();
        for (int32_t i = 0; i < grp.entries(); ++i) {
          if (!GoalWordsHeld(e, e + kGoalEntryHead - 1))
            return false;
          const GoalEntryView entry{static_cast<int32_t>(e)};
          if (!EntryScale(entry, b.ports(), k, s))
            return false;
          e = entry.next();
        }
      }
    }
  }
  return true;
}

} // namespace

void SweepSetPoint(int32_t p) {
  SwpTab &sw = swpTab();
  if (p <= 1)
    for (int32_t j = 0; j < Entries(); ++j)
      sw.entries[static_cast<size_t>(j)].step = 1;
  for (int32_t j = 0; j < Entries(); ++j) {
    SwpEntry &e = sw.entries[static_cast<size_t>(j)];
    const int32_t step = std::clamp(e.step, 1, std::max(e.points, 1));
    const int64_t at = static_cast<int64_t>(e.position) + step - 1;
    if (!GoalWordsHeld(at, at))
      continue;
    const double value = Word(at);
    if (e.kind == kToneEntry && e.index >= 1 && e.index <= kMaxToneSweeps)
      hbState().toneFreq[static_cast<size_t>(e.index - 1)] = value;
    else if (e.kind == kSourceEntry && e.rfSource == 0 && e.index >= 1 && e.index <= kMaxBiasSources)
      BiasSourceValue(e.index - 1) = value;
    else if (e.kind == kSourceEntry)
      SetSourceValue(value, e.form, 0.0, kPhaseOwn, e.index);
  }
  grid_index_next(std::clamp(sw.dimensions, 0, kMaxSweepEntries));
}

void GoalScale(int32_t &status) {
  status = 0;
  OptSpec &o = optSpec();
  LmState &lm = lmState();
  float s = 0.0f;
  int32_t K = 0;
  ResetGoalDbNotice();
  if (circuit().AnalysisKind == kAnalysisNonlinear) {
    o.scalePass = -1;
    o.goalScale = 0.0f;
    lm.K = 0;
    const int32_t points = SweepPoints();
    NlBandsSeen seen;
    for (int32_t p = 1; p <= points && status == 0; ++p) {
      SweepSetPoint(p);
      const std::vector<int8_t> held = NlGoalBandsHeld(status);
      if (status != 0)
        break;
      seen.Add(held, hbState().toneFreq);
      int32_t present = 0, range = 0;
      SetNlGoals(present, range, status);
    }
    o.scalePass = 0;
    if (status != 0)
      return;
    if (!NonlinearGoalBandsAnalysed(seen)) {
      status = kGoalBandsNotAnalysed;
      return;
    }
    K = lm.K;
    s = o.goalScale;
    if (runOptions().oscana != 0.0)
      s = 1.0f;
  } else if (!LinearGoalBandsAnalysed(linCtl().OptGoalStart)) {
    status = kGoalBandsNotAnalysed;
    return;
  } else if (!LinearScale(K, s)) {
    // A damaged goal record: the sweep itself reports it; the scale stays neutral.
    s = 1.0f;
  }
  if (!(s >= kScaleFloor))
    s = 1.0f;
  float normaliser = optimiserKind().kind == kOptimiserLevMar ? s * s : s;
  if (statOpt().at(11) > 0.0f) {
    s = 1.0f;
    normaliser = 1.0f;
  }
  o.goalScale = s;
  o.normaliser = normaliser;
  lm.Size(K);
}

void grid_index_next(int32_t d) { grid_index_next(d, SweepGrid{GetSweepIdx, SetSweepIdx}); }

} // namespace qjeng
