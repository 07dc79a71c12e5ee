// The dense finish of the port reduction: the positions the sparse elimination left become the
// port matrix in the element matrix, dependent ports included.
#pragma once

#include <cstdint>
#include <span>

#include "engine/linear/reduce/reduction_work.h"
#include "engine/network/port_coding.h"

namespace qjeng {

// Takes positions 1..nd + kept into the element matrix, eliminates what the kernels can and, for
// ports that are not the simple case, goes on with CalPortY. More than 23 (or no) rows: 20585.
void FinalY(const PortCoding &coding, int32_t &kept, int32_t nMax, int32_t n, ReductionWork &work);

// The matrix over nodes (positions 1..nd the coded port nodes, nd + 1..nd + kept kept nodes) in
// the element matrix becomes the matrix over the ports of the current element's pair list.
// positionMap: node number -> position (index = node), nMax + 1 entries.
void CalPortY(int32_t &kept, int32_t nMax, int32_t n, std::span<int32_t> positionMap);

// For a block whose references may connect it differently: stores its matrix over the coded port
// nodes after its stored port form.
void StoreNodeForm(int32_t nd, int32_t kept, std::span<int32_t> positionMap, int32_t n);

} // namespace qjeng
