// Dense complex LU with implicit row scaling and the inversions built on it, for the matrices of
// at most 23 rows of the network-parameter conversions and the element reductions.
#pragma once

#include <cstdint>
#include <span>

#include "engine/network/mat23.h"

namespace qjeng {

// Factorisation status.
inline constexpr int32_t kLuOk = 0;
inline constexpr int32_t kLuSingular = 1;        // a row or pivot of modulus at most 1e-38
inline constexpr int32_t kLuIllConditioned = 15; // a pivot other than the last at most 1e-15

// Crout factorisation of the n x n matrix (column-major, leading dimension ld) in place, scaled
// partial pivoting, the later row winning a tie. ipiv(j) (1-based, at ipiv[j - 1]) is the row
// exchanged with row j at step j; d is the determinant sign.
void ZLuScale(std::span<Cplx> a, int32_t n, int32_t ld, std::span<int32_t> ipiv, double &d, int32_t &status);
// Solves A x = b with the factors of ZLuScale; b becomes x.
void ZLuBack(std::span<const Cplx> a, int32_t n, int32_t ld, std::span<const int32_t> ipiv,
             std::span<Cplx> b);

// B becomes A^-1 B (n columns) and A its factors; on status 1 the solves are skipped.
void ZInv23(Mat23 &a, Mat23 &b, int32_t n, int32_t &status);

// The n x n matrix becomes its inverse. A singular matrix reports key 20258 under "DCINVS_MPM"
// (ErrFlag 1) and is left as it was.
void DCINVS_MPM(Mat23 &a, int32_t n);

// result = a b - c e, with a real or imaginary part lost in cancellation against a b + c e set to 0.
void ZDetClean(Cplx &result, Cplx a, Cplx b, Cplx c, Cplx e);

// Per-port reference factors: conjugates, signed roots sign(R) sqrt|R| (RefScaleAbs: sqrt|R|) and
// their reciprocals. Status 1 at the first port whose |R| is too small; earlier ports are filled.
void RefScale(std::span<const Cplx> zr, std::span<Cplx> conjugates, std::span<double> roots,
              std::span<double> inverseRoots, int32_t n, int32_t &status);
void RefScaleAbs(std::span<const Cplx> zr, std::span<Cplx> conjugates, std::span<double> roots,
                 std::span<double> inverseRoots, int32_t n, int32_t &status);

} // namespace qjeng
