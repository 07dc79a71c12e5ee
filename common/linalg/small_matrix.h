// Products and LU inverses of small complex port matrices. Matrices are column-major: element
// (i, j), counted from 1, is a[(i - 1) + (j - 1) * lda].
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace common {

using CplxF = std::complex<float>;
using CplxD = std::complex<double>;

// The condition estimate of a matrix with a zero pivot.
inline constexpr double kSingularCond = 1e32;
// Leading dimension of the packed products ZMMulC / CMMulC.
inline constexpr int kPortDim = 4;

// B = A^-1 (A is overwritten by its factors). Singular: status 402, detail 1; ill-conditioned
// (cond + 1 == cond in the working precision): detail 2; both report key 155 and keep B.
void CInvLU(int32_t lda, int32_t n, std::span<CplxF> a, std::span<CplxF> b);
void ZInvLU(int32_t lda, int32_t n, std::span<CplxD> a, std::span<CplxD> b);

// LU factors with partial pivoting in A and a condition estimate. pivots holds n entries:
// pivots[k] (k < n - 1) is the 0-based row exchanged with row k at step k, pivots[n - 1] the sign
// of the permutation. work holds n entries.
void CGeFactCond(int32_t lda, int32_t n, std::span<CplxF> a, float &cond, std::span<int32_t> pivots,
                 std::span<CplxF> work);
void ZGeFactCond(int32_t lda, int32_t n, std::span<CplxD> a, double &cond, std::span<int32_t> pivots,
                 std::span<CplxD> work);
// b <- A^-1 b from the factors.
void CGeSolve(int32_t lda, int32_t n, std::span<const CplxF> a, std::span<CplxF> b,
              std::span<const int32_t> pivots);
void ZGeSolve(int32_t lda, int32_t n, std::span<const CplxD> a, std::span<CplxD> b,
              std::span<const int32_t> pivots);

// C = A B, all n x n with leading dimension n.
void CMMul(int32_t n, std::span<const CplxF> a, std::span<const CplxF> b, std::span<CplxF> c);
void ZMMul(int32_t n, std::span<const CplxD> a, std::span<const CplxD> b, std::span<CplxD> c);
// C = A B with A, B of leading dimension 4 (n <= 4), C packed by rows: (i, j) at (i-1)*n + j.
void ZMMulC(int32_t n, std::span<const CplxD> a, std::span<const CplxD> b, std::span<CplxF> c);
void CMMulC(int32_t n, std::span<const CplxF> a, std::span<const CplxF> b, std::span<CplxF> c);
// Z = X Y for 2 x 2 matrices given element by element.
void CMul22(CplxD x11, CplxD x12, CplxD x21, CplxD x22, CplxD y11, CplxD y12, CplxD y21, CplxD y22,
            CplxD &z11, CplxD &z12, CplxD &z21, CplxD &z22);

} // namespace common
