// Stamping of the element matrix into the nodal matrix, the element-form expansions and
// transforms, stored blocks in the compiled circuit, and two helpers of the port reduction.
#pragma once

#include <cstdint>
#include <span>

#include "engine/linear/nodal/nodal.h"

namespace qjeng {

// Pair-form flag: the element's terminals are single nodes to ground (ElmNode) or node pairs
// (ElmPairs).
inline constexpr int32_t kPairFormNodes = 0;
inline constexpr int32_t kPairFormPairs = 1;

// Adds the element matrix (Y and noise C) of the current element at its nodes. A pair list that
// is full hands ym.m back negated with ErrFlag 1; an expansion past the node capacity hands ym.n
// back negated. `added` grows by the internal nodes that became new nodes.
void FillYm(NodalMatrix &ym, int32_t pairForm, int32_t &added);
// Expands the compact element forms into full terminal matrices (see the kind table of FillYm).
void ExpYeM(int32_t pairForm, int32_t &n, int32_t &added);
// Orientation transform of form values 1.0 and 2.0; count: in the terminals added by the
// expansion, out the element's own terminal count.
void RevYeM(int32_t &count);
// Dual form of a one-port: scales Y(1,1) and exchanges admittance and impedance kinds.
void DualYeM();
// Writes the element matrix as a stored block at compiled-circuit index s (3N^2 + 1 words); s
// comes back at the last word written. A block that does not fit reports the position key and
// writes nothing.
void StoreYeM(int32_t &s);

// Merges the node pairs of the pivot-pair log in the node map (map[i - 1] for node i, -1 before
// the first merge): afterwards node i maps to its representative, 0 for ground, -1 for itself.
void MergeNodes(int32_t &resolved, int32_t n, std::span<int32_t> map);

} // namespace qjeng
