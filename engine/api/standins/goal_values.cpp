// The goal value block and the evaluation kind of the goal evaluation, held here until the
// optimisation subsystem owns them: an empty list and kind 0.
#include "engine/api/seams/optim.h"

namespace qjeng {

namespace {
GoalValueBlock gGoalValues;
GoalEvalKind gGoalEvalKind;
} // namespace

GoalValueBlock &goalValueBlock() { return gGoalValues; }
GoalEvalKind &goalEvalKind() { return gGoalEvalKind; }

} // namespace qjeng
