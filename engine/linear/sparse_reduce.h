// Sparse elimination of the internal nodes of a circuit, with the exact noise transformation of
// every step, in the structure of reduction_work.h.
#pragma once

#include <complex>
#include <cstdint>

#include "engine/linear/nodal.h"
#include "engine/linear/reduction_work.h"

namespace qjeng {

// The pivot settings of the port reduction: a pivot measure below pivlim starts the search for a
// better pivot, which stops at a measure of pivlim * pivmul. The circuit-file reader copies the
// options "pivlim" (3063) and "pivmul" (3062) into them.
inline constexpr int32_t kOptionPivmul = 3062;
inline constexpr int32_t kOptionPivlim = 3063;
struct PivotSettings {
  double pivlim = 0.001;
  double pivmul = 100.0;
};
PivotSettings &pivotSettings();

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

// Moves position j to position i and positions j + 1..i one down.
void MovePosition(int32_t i, int32_t j, int32_t nMax, ReductionWork &work);

} // namespace qjeng
