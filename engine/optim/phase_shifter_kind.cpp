// The phase-shifter goal of the loaded goals: where it lies, and the kind the export asks for.
// Kept apart so that a library with an answer of its own links without it.
#include <cstdint>

#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/circuit_layout.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/linear/goals/goal_records.h"
#include "engine/optim/goal_term.h"
#include "engine/optim/phase_shifter.h"

namespace qjeng {

namespace {

constexpr int32_t kPhaseShifterType = 36;

float Word(int64_t pos) { return circuit().at(static_cast<int32_t>(pos)); }

PhaseShifterGoal Outside() {
  PhaseShifterGoal g;
  g.outside = true;
  return g;
}

} // namespace

PhaseShifterGoal FindPhaseShifterGoal() {
  const int32_t start = linCtl().OptGoalStart;
  if (start == 0)
    return {};
  for (int64_t pos = static_cast<int64_t>(start) - 1;; --pos) {
    if (!GoalWordsHeld(pos, pos))
      return Outside();
    const int32_t g = truncWord(Word(pos));
    if (g == 0)
      return {};
    if (!GoalWordsHeld(g, static_cast<int64_t>(g) + kGoalBlockHead - 1))
      return Outside();
    const GoalBlockView b{g};
    for (int64_t gl = b.groupList();; ++gl) {
      if (!GoalWordsHeld(gl, gl))
        return Outside();
      const int32_t gp = truncWord(Word(gl));
      if (gp == 0)
        break;
      if (!GoalWordsHeld(gp, static_cast<int64_t>(gp) + kGoalGroupHead - 1))
        return Outside();
      const GoalGroupView grp{gp};
      int64_t e = grp.firstEntry();
      for (int32_t i = 0; i < grp.entries(); ++i) {
        if (!GoalWordsHeld(e, e + kGoalEntryHead - 1))
          return Outside();
        const GoalEntryView en{static_cast<int32_t>(e)};
        if (en.weightCount() < 0) // the next entry would lie behind this one
          return Outside();
        if (en.kind() % kAnalysisKindStep == 1 && en.type() == kPhaseShifterType)
          return {g, static_cast<int32_t>(e), false};
        e = en.next();
      }
    }
  }
}

int32_t PhsShftKind() {
  const PhaseShifterGoal goal = FindPhaseShifterGoal();
  if (goal.section == 0)
    return 0;
  const int32_t ports = GoalBlockView{goal.section}.ports();
  return ports == 1 || ports == 2 ? ports : 0;
}

} // namespace qjeng
