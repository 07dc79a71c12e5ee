// The phase-shifter kind of the loaded goals, the answer of the export that asks for it. Kept
// apart so that a library with an answer of its own links without it.
#include <cstdint>

#include "engine/core/circuit_blocks.h"
#include "engine/core/linear_blocks.h"
#include "engine/core/seams/optim.h"
#include "engine/linear/goal_records.h"

namespace qjeng {

namespace {

constexpr int32_t kKindModulus = 1000;
constexpr int32_t kPhaseShifterType = 36;

float Word(int64_t pos) { return circuit().at(static_cast<int32_t>(pos)); }

} // namespace

int32_t PhsShftKind() {
  const int32_t start = linCtl().OptGoalStart;
  if (start == 0)
    return 0;
  for (int64_t pos = static_cast<int64_t>(start) - 1; GoalWordsHeld(pos, pos); --pos) {
    const int32_t g = truncWord(Word(pos));
    if (g == 0 || !GoalWordsHeld(g, static_cast<int64_t>(g) + kGoalBlockHead - 1))
      return 0;
    const GoalBlockView b{g};
    int32_t steps = 0;
    for (int64_t gl = b.groupList(); GoalWordsHeld(gl, gl) && steps < kCompiledCircuitWords; ++gl, ++steps) {
      const int32_t gp = truncWord(Word(gl));
      if (gp == 0 || !GoalWordsHeld(gp, static_cast<int64_t>(gp) + kGoalGroupHead - 1))
        break;
      const GoalGroupView grp{gp};
      int64_t e = grp.firstEntry();
      for (int32_t i = 0; i < grp.entries(); ++i) {
        if (!GoalWordsHeld(e, e + kGoalEntryHead - 1))
          return 0;
        const GoalEntryView en{static_cast<int32_t>(e)};
        if (en.kind() % kKindModulus == 1 && en.type() == kPhaseShifterType)
          return b.ports() == 1 || b.ports() == 2 ? b.ports() : 0;
        e = en.next();
      }
    }
  }
  return 0;
}

} // namespace qjeng
