// The order in which a solve takes the circuit blocks. A block may instance a circuit whose block
// comes later in the file; the solve stores every block's port matrix before a later block stamps
// it, so each block must be solved after the blocks whose circuits it instances. The order is
// found once per read, kept in the compiled circuit (cleared with its words) and the element walk
// takes the blocks in it.
#pragma once

#include <cstdint>
#include <vector>

namespace qjeng {

// Finds the order of the loaded circuit's blocks: every block after the blocks it instances, and
// otherwise in the order of the file. Answers the circuits (numbers from 1) that use themselves,
// directly or through other circuits; when there are any, no order is kept.
std::vector<int32_t> OrderCircuitBlocks();
// The start of the circuit block that the walk takes where the directory holds the block at
// `start` (that start itself when the order keeps the block in its place).
int32_t OrderedBlockStart(int32_t start);

} // namespace qjeng
