// The operations of the harmonic-balance solver that other floors call: the Kron reduction of a
// complex port matrix with its noise correlation, the size of the unknown vector's state part and
// the optimisation variables inside the unknown vector. The harmonic-balance solver fills them in.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace qjeng {

// Eliminates the trailing rows and columns nkeep+1..n of the complex matrix A (column-major,
// 1-based, leading dimension ld), leaving the matrix of the leading nkeep ports with the others
// open; with bit 0 of withNoise set the noise-correlation matrix B (same layout, Hermitian) is
// carried through the same elimination. n returns the order reached: nkeep, or more when no pivot
// of modulus 1e-15 was left. No message; spans shorter than ld x n, or ld below n, change nothing.
void CplxReduce(std::span<std::complex<double>> A, std::span<std::complex<double>> B, int32_t ld, int32_t &n,
                int32_t nkeep, int32_t withNoise);

// Allocates the device work arrays of the solver: `doubles` doubles in all. 0 on success, any other
// value when they cannot be had (no message).
int32_t devwork_alloc(int32_t doubles);

// The length of the state part of the unknown vector: states x (2H + 1).
int32_t HbVarCount();

// The optimisation variables of the unknown vector: a view (no copy) of the NOptVar entries after
// the state part of the vector the solver laid out last, with their count; empty while no vector
// is laid out. With them, for placing the variables: the number of circuit-parameter variables
// among them, the devices whose parameters depend on a variable (numbers from 1), and per source
// (numbers from 1) its resistance, its unit word and its entry of the source-value table (empty
// until the harmonic-balance sources are set up).
struct HbSolVarView {
  std::span<double> values;
  int32_t count = 0;
  int32_t paramCount = 0;
  std::span<const int32_t> varDevices;
  std::span<const double> sourceR;
  std::span<const int32_t> sourceUnit;
  std::span<double> sourceValues;
};
HbSolVarView HbSolVar();

} // namespace qjeng
