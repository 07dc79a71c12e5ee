// The solver's heap arrays behind their accessors: the Newton Jacobian (JacobianArray), the two
// device work arrays (DeviceWorkArrays, the core's devWork()) and the linearised admittance arrays
// YK and YKn (LinYKArrays). Element numbers are 1-based. The element accessors do no checking in
// release builds (they are the innermost step of the Jacobian fill); builds with assertions check
// the index, so a wrong table fails the tests. The bound-checked writer is SetJacob
// (jacobian_store.h).
//
// Allocators release the previous array first: a failed allocation leaves no array behind, status
// -2, and a recorded length of 0.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

// The Jacobian: dense (order m, column-major, element (i, j) at (j - 1) m + i) or in the
// bordered-banded layout of HbJacob. length is the recorded length that SetJacob checks.
struct JacobianArray {
  std::vector<double> values;
  int32_t length = 0;
};
JacobianArray &jacobianArray();

using DeviceWorkArrays = DevWork;

// YK and YKn: n x n x m complex each, element (i, j, k) at ((k - 1) n + (j - 1)) n + i.
struct LinYKArrays {
  std::vector<std::complex<double>> YK;
  std::vector<std::complex<double>> YKn;
  int32_t order = 0;
};
LinYKArrays &linYKArrays();

// The Jacobian.
void jac_alloc(int32_t n, int32_t &status);
// Clears elements 1..n and records n as the length; never more than the array holds.
void jac_zero(int32_t n);
void jac_dump(int32_t n);
void jac_set(int32_t k, double v);
void jac_add(int32_t k, double v);
void jac_get(int32_t k, double &v);
void jac_get_ij(double &v, int32_t i, int32_t j, int32_t m);
// Element k := element k / q + r.
void jac_scale_shift(int32_t k, double q, double r);
// The largest absolute column sum of the n x n matrix (leading dimension n); 0 when n < 1.
void jac_norm1(double &v, int32_t n);
// LU with partial row pivoting of the n x n matrix (leading dimension lda) in place; info as the
// LAPACK layer gives it (1501 on a stop).
void jac_lu_factor(int32_t lda, int32_t n, std::span<int32_t> ipiv, int32_t &info);
// The determinant of the factored matrix as det[0] x 10^det[1], 1 <= |det[0]| < 10 (0 for a zero
// pivot). A pivot product that is not finite ends the scan at once and is returned as it stands,
// det[1] as counted so far.
void jac_determinant(int32_t lda, int32_t n, std::span<const int32_t> ipiv, std::span<double, 2> det);
// Reciprocal condition number of the factored n x n matrix from its one-norm anorm; info -2 when
// the work arrays cannot be obtained, 1501 on a stop.
void jac_condition(int32_t norm, int32_t n, double anorm, double &rcond, int32_t &info);
// Solves with the factored n x n matrix for one right-hand side b (leading dimension ldb);
// trans 0 J x = b, 1 and 2 the transposed system, other codes info -1.
void jac_lu_solve(int32_t trans, int32_t ldb, int32_t n, std::span<const int32_t> ipiv, std::span<double> b,
                  int32_t &info);
// The banded solver on the array in its bordered-banded layout (bandLayout()): right-hand side,
// pivots and scale passed on unchanged, info its status.
void jac_iter_solve(std::span<double> rhs, std::span<int32_t> pivots, std::span<double> scale, int32_t &info);

// The device work arrays: p*r doubles for the first, q*r for the second.
void devwork_alloc(int32_t p, int32_t q, int32_t r, int32_t &status);

// YK and YKn, written by the linearised analysis (lin_yk_get and lin_ykn_get read them).
void lin_yk_alloc(int32_t n, int32_t m, int32_t &status);
void lin_yk_set(std::complex<double> c, int32_t i, int32_t j, int32_t k);
void lin_ykn_set(std::complex<double> c, int32_t i, int32_t j, int32_t k);

// The linearised admittance of the devices and its noise counterpart: element (i, j) of block k
// (one 4 x 4 block per device), as the linearised small-signal analysis left them. An index
// outside the last allocation reads 0.
void lin_yk_get(std::complex<double> &c, int32_t i, int32_t j, int32_t k);
void lin_ykn_get(std::complex<double> &c, int32_t i, int32_t j, int32_t k);

} // namespace qjeng
