// Circuit blocks: the node list of the circuit being read, the block reader, the handler of
// circuit lines (named values, the end of a block, n-port definitions, subcircuit instances) and
// the token services the element reader shares.
#pragma once

#include <cstdint>

namespace qjeng {

// The index of the node in the current circuit's node list (node 0 has index 0); a new node is
// appended when `append` is set. Answers 0, or the reader error: 110 not in the list, 111 full.
int32_t NodeIndex(int32_t node, bool append, int32_t &index);
// Whether node field k, read as written (before the field table's single precision), lies within
// the node numbers the compiled circuit holds exactly (kMaxNodeNumber).
bool NodeFieldFits(int32_t k);

// Reads one circuit block (keyword kind `kind`) from the line after its keyword to its "end".
void RdCktBlk(int32_t kind);
// A named-value line outside any block, of `count` fields; `entry` is the circuit-table entry of
// its name.
void NamedValueLine(int32_t entry, int32_t count);
// The reference check of a named value whose value is the one word at field k of `count` fields:
// the word becomes a one-operand expression; false (and reading stopped) when it fails.
bool CktRefChk(int32_t k, int32_t &count);
// Numeric fields that follow field k, up to the first other one: class 1 for exactly 4, 2 for more,
// 0 for fewer; the count out.
int32_t NumFldRun(int32_t k, int32_t count, int32_t &numbers);
// Codes the ports of the n-port record whose node count word is at `position`: whether ports
// share reference nodes (flag 1) and how many distinct port nodes they touch.
void PortCodes(int32_t position, int32_t &flag, int32_t &count);

} // namespace qjeng
