// Sparse elimination of the internal nodes of a circuit, with the exact noise transformation of
// every step, in the structure of reduction_work.h.
#pragma once

#include <complex>
#include <cstdint>

#include "engine/core/blocks/linear_blocks.h"
#include "engine/linear/nodal.h"
#include "engine/linear/reduction_work.h"

namespace qjeng {

// |Re z| + |Im z| rounded to single precision.
float MagSum(Cplx z);

// Eliminates positions nTot down to nd + 1 from the pairs of ym and the diagonals already in the
// work. kept: positions nd + 1..nd + kept are left for the dense stage. A full entry pool hands
// ym.m back negated with ErrFlag 1.
void ReduYS(int32_t nTot, int32_t nMax, int32_t nd, int32_t &kept, NodalMatrix &ym, ReductionWork &work);

// Adds the coupling (j, i), j < i, into the list of i; positions outside 1..n report 20588/20589,
// an exhausted pool 20570.
void AddCoupling(Cplx yji, Cplx yij, Cplx cji, int32_t j, int32_t i, int32_t n, int32_t m,
                 ReductionWork &work);

// Does the reduction the tape recorded on the values of ym, the work loaded as for ReduYS; every
// position is eliminated (kept 0). False when a value test of a step differs from the recorded
// one: the work is then spent and the reduction must start again.
bool ReplayReduction(const ReductionTape &tape, const NodalMatrix &ym, ReductionWork &work);

// Moves position j to position i and positions j + 1..i one down.
void MovePosition(int32_t i, int32_t j, int32_t nMax, ReductionWork &work);

} // namespace qjeng
