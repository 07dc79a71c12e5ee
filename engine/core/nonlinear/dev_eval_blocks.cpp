// The evaluation-output blocks of the devices.
#include "engine/core/nonlinear/dev_eval_blocks.h"

namespace qjeng {

namespace {

struct DevEvalBlocks {
  DevEval eval;
  DevOut out;
  DevKeptValues kept;
  DevFlicker flicker;
};
DevEvalBlocks gBlocks;

} // namespace

DevEval &devEval() { return gBlocks.eval; }
DevOut &devOut() { return gBlocks.out; }
DevKeptValues &devKeptValues() { return gBlocks.kept; }
DevFlicker &devFlicker() { return gBlocks.flicker; }

void ResetDevEvalBlocks() { gBlocks = DevEvalBlocks{}; }

} // namespace qjeng
