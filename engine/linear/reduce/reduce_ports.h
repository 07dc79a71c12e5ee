// The port reduction of one circuit or block at one frequency: node merging, position numbering,
// sparse elimination and the dense finish. The result is left in the element matrix with its kind
// word, and the current element's node list holds the coded port nodes.
#pragma once

#include <cstdint>

#include "engine/linear/nodal/nodal.h"
#include "engine/linear/reduce/reduction_work.h"

namespace qjeng {

// ym.n and ym.m are the capacities (m comes back negated when the entry pool overflowed);
// `added` is the added-node counter of the circuit walk.
void ReducePorts(NodalMatrix &ym, ReductionWork &work, int32_t &added);

} // namespace qjeng
