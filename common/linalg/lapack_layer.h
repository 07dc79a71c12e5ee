// The LAPACK factorisation, solve and condition estimate the engine's solvers use, with the
// host's stop request polled around the factorisation. Matrices are column-major with leading
// dimension lda; pivot indices are 1-based as LAPACK gives them.
#pragma once

#include <complex>
#include <cstdint>
#include <span>

namespace common {

// Orders from which DGETRF factorises in column panels, polling the stop request between them.
inline constexpr int32_t kLuPanelFrom = 128;
inline constexpr int32_t kLuPanelWidth = 64;

// LU factorisation with partial pivoting of the m x n matrix A. info: 0 success, k > 0 the
// first exactly zero pivot U(k, k), negative an invalid argument (LAPACK's numbering; -4 also
// when A is too short for lda and n), 1501 when the host asked to stop: the factors are then
// unusable and the caller abandons.
void DGETRF(int32_t m, int32_t n, std::span<double> a, int32_t lda, std::span<int32_t> ipiv, int32_t &info);

// Solves with the factors of DGETRF. trans: 0 A x = b, 1 and 2 A^T x = b; any other code
// gives info -1 and leaves B unchanged.
void DGETRS(int32_t trans, int32_t n, int32_t nrhs, std::span<const double> a, int32_t lda,
            std::span<const int32_t> ipiv, std::span<double> b, int32_t ldb, int32_t &info);

// Reciprocal condition number of a factorised matrix. norm: 1 for the one-norm (anorm is the
// one-norm of the original matrix); any other code gives info -1. 1501 on a stop.
void DGECON(int32_t norm, int32_t n, std::span<const double> a, int32_t lda, double anorm, double &rcond,
            int32_t &info);

// Symmetric-indefinite (Bunch-Kaufman) factorisation U D U^T of the n x n matrix whose upper
// triangle A holds, with a work area of lwork doubles (at least 1; more lets LAPACK block). info:
// 0 success, k > 0 D(k, k) exactly zero (the factors exist, but a solve would divide by zero),
// negative an invalid argument (LAPACK's numbering), 1501 when the host asked to stop.
void DSYTRF(int32_t n, std::span<double> a, int32_t lda, std::span<int32_t> ipiv, int32_t lwork,
            int32_t &info);

// Solves A x = b for one right-hand side with the factors of DSYTRF; b is overwritten by x.
void DSYTRS(int32_t n, std::span<const double> a, int32_t lda, std::span<const int32_t> ipiv,
            std::span<double> b, int32_t &info);

// The generalised eigenvalues of the pencil (A, B) of order n (both overwritten): lambda_i =
// alpha_i / beta_i, infinite where beta_i is 0; with vectors set, the right eigenvector of each in
// column i of v (leading dimension n, each of norm 1 in the largest-part sense LAPACK gives). info: 0
// success, > 0 the QZ iteration failed, negative an invalid argument (the sizes), 1501 when the host
// asked to stop before it began.
void ZGGEV(int32_t n, std::span<std::complex<double>> a, std::span<std::complex<double>> b,
           std::span<std::complex<double>> alpha, std::span<std::complex<double>> beta, bool vectors,
           std::span<std::complex<double>> v, int32_t &info);

// The solution of A x = b for a complex A of order n (overwritten by its LU factors) and nrhs
// right-hand sides in b (leading dimension n, overwritten by x). info: 0 success, > 0 A exactly
// singular (the pivot's index), negative an invalid argument (the sizes), 1501 when the host asked
// to stop before it began.
void ZGESV(int32_t n, int32_t nrhs, std::span<std::complex<double>> a, std::span<std::complex<double>> b,
           int32_t &info);

// LU factorisation with partial pivoting of a complex A of order n (overwritten by its factors;
// ipiv at least n entries). info: 0 success, > 0 U(k, k) exactly zero, negative an invalid argument
// (the sizes), 1501 when the host asked to stop before it began.
void ZGETRF(int32_t n, std::span<std::complex<double>> a, std::span<int32_t> ipiv, int32_t &info);
// Solves A x = b with the factors of ZGETRF for nrhs right-hand sides in b (leading dimension n,
// overwritten by x). info: 0 success, negative an invalid argument (the sizes).
void ZGETRS(int32_t n, int32_t nrhs, std::span<const std::complex<double>> a, std::span<const int32_t> ipiv,
            std::span<std::complex<double>> b, int32_t &info);

} // namespace common
