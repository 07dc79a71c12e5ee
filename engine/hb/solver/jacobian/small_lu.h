// LU factorisation with partial row pivoting of a small dense matrix, for the Newton Jacobians of
// small circuits (orders up to a few hundred), where the reference LAPACK's recursive splitting
// and its BLAS calls cost more than the arithmetic.
#pragma once

#include <cstdint>
#include <span>

namespace qjeng {

// Orders below this one are factored by SmallLuFactor; larger ones go to LAPACK, whose blocked
// factorisation is faster there.
inline constexpr int32_t kSmallLuBelow = 128;

// Factors the n x n column-major matrix a (leading dimension lda >= n, a holds at least
// lda (n - 1) + n values) in place as P A = L U with the unit lower triangle L below the diagonal
// and U on and above it; ipiv[k] (1-based) is the row interchanged with row k + 1 at step k + 1.
// The pivot of each column is the first entry of largest magnitude on or below the diagonal, the
// multipliers are the column times the reciprocal of the pivot (divided by it when the pivot is
// below the smallest normal number), and every entry takes its updates in the order of the steps:
// the same operations, in the same order, as the reference LAPACK's DGETRF, so the factors are the
// same numbers. info 0, or k when the k-th pivot is exactly zero (the factorisation completes).
void SmallLuFactor(int32_t n, std::span<double> a, int32_t lda, std::span<int32_t> ipiv, int32_t &info);

// Solves A x = b in place with the factors and pivots of SmallLuFactor (or LAPACK's DGETRF): the
// interchanges, then the unit lower and the upper triangle by columns, a zero entry of the
// right-hand side skipped: the operations and order of the reference LAPACK's DGETRS for one
// right-hand side, so the same numbers.
void SmallLuSolve(int32_t n, std::span<const double> a, int32_t lda, std::span<const int32_t> ipiv,
                  std::span<double> b);

} // namespace qjeng
