// The stage words of the error evaluation.
#include "engine/hb/solver/eval_stage.h"

namespace qjeng {

namespace {
EvalStageCode gStage;
} // namespace

EvalStageCode &evalStageCode() { return gStage; }

} // namespace qjeng
