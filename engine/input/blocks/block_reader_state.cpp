// The per-load state of the block readers, set to its start values before a file is read.
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/blocks/dist_block.h"
#include "engine/input/blocks/freq_block.h"

namespace qjeng {

void ResetBlockReaderState() {
  CompiledCircuit &c = circuit();
  c.nFreq = 0;
  c.freqListPos = 0;
  c.FreqPlanFlag = 0;
  ResetFreqBlockState();
  LinCtl &l = linCtl();
  l.OutListStart = 0;
  l.OptGoalStart = 0;
  l.StatGoalStart = 0;
  l.RefResistance = 50.0f;
  l.SetupCount = 0;
  statOpt().fill = 101;
  ResetDistTable();
}

} // namespace qjeng
