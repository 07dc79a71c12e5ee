// The Kron reduction of a complex port matrix with its noise correlation: trailing ports
// eliminated (left open) one by one.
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

} // namespace qjeng
