// Elimination kernels of the element matrix: Gaussian elimination of trailing internal rows with
// the noise congruence, removal of isolated rows, the treatment of what cannot be eliminated
// (short-circuit, constraint or 50-ohm scattering form) and the pivot-pair log. They work in place
// on elementMatrix() and set its kind word (see matrix_kind.h for the forms).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qjeng {

// The tolerance of the port matrices and of ReduRest.
inline constexpr double kGaussTol = 1e-13;
// Mode word of ReduRest that eliminates internal ports in the scattering form for k < 0.
inline constexpr int32_t kReduRestEliminate = 20;

// Eliminates the m trailing rows and columns behind the k kept ones by complete pivoting in the
// trailing block (tolerance |tol|). On return m holds the rows that remain and the kind word is 0
// or 49 + m. The node list follows the column exchanges when listSwitch is 0.
void GaussPiv(int32_t listLen, int32_t k, int32_t &m, int32_t listSwitch, double tol,
              std::span<int32_t> nodeList);

// Removes internal rows and columns whose couplings are all at most 1e-12, moving Y and C
// together. A negative m leaves the node list alone.
void DropIsoRows(int32_t listLen, int32_t k, int32_t &m, std::span<int32_t> nodeList);

// Deals with the m internal rows that GaussPiv and DropIsoRows left (k >= 0), or converts the
// |k|-port admittance matrix to the 50-ohm scattering form (k < 0; with mode 20 also eliminating
// m internal ports there). k comes back non-negative.
void ReduRest(int32_t &k, int32_t &m, std::span<int32_t> nodeList, int32_t mode);

// Constraint reduction of a (k + m) matrix whose internal block is negligible into the
// port-reduced form with m = min(m, k) exchanged ports. A pivot below 1e-25 reports 20112.
void Yreduce(int32_t k, int32_t &m);

// The name of the circuit the reductions that follow belong to, for the messages that name it
// (a block whose ideal parts determine no port relation). The view is kept, not copied: its text
// (a name field that blanks or a zero may end) must outlive the reductions.
void SetReducedCircuit(std::string_view name);

} // namespace qjeng
