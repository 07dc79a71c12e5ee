// LAPACK references and random matrices for the solver tests.
#pragma once

#include <complex>
#include <cstdint>
#include <random>
#include <vector>

extern "C" {
// Fortran entry points take every argument by address, sizes included, so a count needs a variable
// and not a literal. The int32_t counts of lapackDet can be passed because int32_t is int here.
void zgesv_(const int *n, const int *nrhs, std::complex<double> *a, const int *lda, int *ipiv,
            std::complex<double> *b, const int *ldb, int *info);
void zgetrf_(const int *m, const int *n, std::complex<double> *a, const int *lda, int *ipiv, int *info);
// The trailing len is the hidden length of the character argument trans, passed by value after the
// declared arguments. The other routines declared here take no character argument and so have no
// such parameter.
void zgetrs_(const char *trans, const int *n, const int *nrhs, const std::complex<double> *a, const int *lda,
             const int *ipiv, std::complex<double> *b, const int *ldb, int *info, std::size_t len);
// Works on the factors and pivots left by zgetrf_, so that call has to come first with the same a,
// lda and ipiv.
void zgetri_(const int *n, std::complex<double> *a, const int *lda, const int *ipiv,
             std::complex<double> *work, const int *lwork, int *info);
void dgesv_(const int *n, const int *nrhs, double *a, const int *lda, int *ipiv, double *b, const int *ldb,
            int *info);
void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
void dgetri_(const int *n, double *a, const int *lda, const int *ipiv, double *work, const int *lwork,
             int *info);
}

namespace common::testing {

// Column-major n x n (leading dimension ld) with entries uniform in [-1, 1] plus `diag` on the
// diagonal.
inline std::vector<std::complex<double>> randomComplex(int32_t n, int32_t ld, unsigned seed,
                                                       double diag = 0.0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::complex<double>> a(static_cast<std::size_t>(ld) * n);
  // Only the n x n block draws numbers. Rows n .. ld - 1 stay zero, so one seed gives the same
  // matrix for any ld >= n.
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i)
      a[i + static_cast<std::size_t>(j) * ld] = {u(gen) + (i == j ? diag : 0.0), u(gen)};
  return a;
}

// One draw per entry, so a seed does not reproduce the real parts of randomComplex. A diag above n
// makes the matrix strictly diagonally dominant: with n = 3 and diag = 4 a diagonal entry is at
// least 3, while the rest of its row sums to at most 2.
inline std::vector<double> randomReal(int32_t n, int32_t ld, unsigned seed, double diag = 0.0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(ld) * n);
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < n; ++i)
      a[i + static_cast<std::size_t>(j) * ld] = u(gen) + (i == j ? diag : 0.0);
  return a;
}

// Determinant from LAPACK's LU: the product of U's diagonal times the permutation's sign.
inline std::complex<double> lapackDet(std::vector<std::complex<double>> a, int32_t n, int32_t ld) {
  std::vector<int> ipiv(n);
  int info = 0;
  // Factors the by-value copy, so the caller's matrix survives. A singular matrix needs no branch
  // on info, since a zero on U's diagonal makes the product zero.
  zgetrf_(&n, &n, a.data(), &ld, ipiv.data(), &info);
  std::complex<double> det = 1.0;
  for (int32_t k = 0; k < n; ++k) {
    det *= a[k + static_cast<std::size_t>(k) * ld];
    // LAPACK pivots are 1-based: k + 1 at position k means no exchange, anything else is one
    // exchange and one sign change. For n = 2, ipiv = (2, 2) flips the sign once.
    if (ipiv[k] != k + 1)
      det = -det;
  }
  return det;
}

} // namespace common::testing
