// The sparse nodal matrix of one frequency point: a diagonal per node and an appended list of
// off-diagonal contributions (row < column, ground never stored). Repeated positions are summed by
// the reduction. Every array counts from 1 as the stamping does; slot 0 is not used.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/network/mat23.h"

namespace qjeng {

struct NodalMatrix {
  int32_t n = 0; // node capacity: nodes 1..n; handed back negated on overflow
  int32_t m = 0; // pair capacity: entries 1..m; handed back negated on overflow
  int32_t pairCount = 0;
  std::vector<int32_t> pairCol; // the larger node of entry k
  std::vector<int32_t> pairRow; // the smaller node of entry k
  std::vector<Cplx> pairY;      // Y(row, column)
  std::vector<Cplx> pairC;      // C(row, column); C(column, row) is its conjugate
  std::vector<Cplx> pairYT;     // Y(column, row)
  std::vector<Cplx> diagY;      // Y(i, i)
  std::vector<Cplx> diagC;      // C(i, i)

  // Sizes the arrays for the capacities and clears them.
  void resize(int32_t nodes, int32_t pairs) {
    n = nodes;
    m = pairs;
    pairCount = 0;
    const auto np = static_cast<size_t>(std::max(pairs, 0) + 1);
    const auto nn = static_cast<size_t>(std::max(nodes, 0) + 1);
    pairCol.assign(np, 0);
    pairRow.assign(np, 0);
    pairY.assign(np, Cplx(0.0));
    pairC.assign(np, Cplx(0.0));
    pairYT.assign(np, Cplx(0.0));
    diagY.assign(nn, Cplx(0.0));
    diagC.assign(nn, Cplx(0.0));
  }
};

} // namespace qjeng
