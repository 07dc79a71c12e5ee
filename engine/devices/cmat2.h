// Small complex matrix routines of the parasitic two-ports: 2 x 2 blocks stored by columns (entry
// (i, j) at (i - 1) + 2 (j - 1)), chain quadruples of four such blocks standing for the block matrix
// [[P1, P2], [P3, P4]], and the few routines on larger column-major matrices that combine a network
// with a port matrix. Nothing allocates; exact comparisons with 0 and 1 are meant.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <span>

namespace qjeng {

using Blk2 = std::array<std::complex<double>, 4>;

// Entry (i, j), 1-based, of a 2 x 2 block.
inline std::complex<double> &At(Blk2 &b, int32_t i, int32_t j) {
  return b[static_cast<size_t>(i - 1 + 2 * (j - 1))];
}
inline std::complex<double> At(const Blk2 &b, int32_t i, int32_t j) {
  return b[static_cast<size_t>(i - 1 + 2 * (j - 1))];
}
inline constexpr Blk2 kIdentity2{std::complex<double>(1.0), {}, {}, std::complex<double>(1.0)};

// What CMatKind finds.
inline constexpr int32_t kKindZero = 0;
inline constexpr int32_t kKindIdentity = 1;
inline constexpr int32_t kKindGeneral = 2;

// Singular inverses of CInvSmall: every entry becomes this value.
inline constexpr double kSingularFill = 1e25;

// Q := P Q as 2 x 2 block matrices (the cascade of an outer quadruple P with an inner Q).
void AbcdCascade(const Blk2 &P1, const Blk2 &P2, const Blk2 &P3, const Blk2 &P4, Blk2 &Q1, Blk2 &Q2, Blk2 &Q3,
                 Blk2 &Q4);
// C = A + B over the leading n x m part.
void CMatAdd2(const Blk2 &A, const Blk2 &B, Blk2 &C, int32_t n, int32_t m);
// C (n x m) = A (n x k) B (k x m); A and C with leading dimension ldA, B with ldB. C is cleared
// first; C must not share storage with A or B.
void CMatMul(std::span<const std::complex<double>> A, std::span<const std::complex<double>> B,
             std::span<std::complex<double>> C, int32_t n, int32_t k, int32_t m, int32_t ldA, int32_t ldB);
// C = C + A B and C = C - A B (2 x 2).
void CMatMulAdd2(const Blk2 &A, const Blk2 &B, Blk2 &C);
void CMatMulSub2(const Blk2 &A, const Blk2 &B, Blk2 &C);
// C = A B^H for n = 1 (the scalar A conj B) or 2; other n change nothing.
void CMatMulH2(const Blk2 &A, const Blk2 &B, Blk2 &C, int32_t n);
// C = A B^H + B A^H, Hermitian by construction (real diagonal, C(1,2) = conj C(2,1)); n as above.
void CMatHerm2(const Blk2 &A, const Blk2 &B, Blk2 &C, int32_t n);
// R (n x n) = the Hermitian part of O A O^H, A c x c and O n x c, all with leading dimension ld;
// the sums are accumulated in long double.
void CMatQuadForm(int32_t c, int32_t n, std::span<const std::complex<double>> A,
                  std::span<const std::complex<double>> O, std::span<std::complex<double>> R, int32_t ld);
// kKindGeneral when an off-diagonal entry of the n x m part is not exactly 0; else kKindZero when
// the diagonal is exactly 0, kKindIdentity when it is exactly 1 + 0j, kKindGeneral otherwise.
int32_t CMatKind(const Blk2 &A, int32_t n, int32_t m);
// 0 when (P1, P2, P3, P4) is exactly (I, 0, 0, I) as 2 x 2 blocks, else 1.
int32_t AbcdIsIdentity(const Blk2 &P1, const Blk2 &P2, const Blk2 &P3, const Blk2 &P4);
// In-place inverse of the n x n matrix A (n = 1, 2, 3; leading dimension ld) by cofactors; a
// determinant of modulus 1e-25 or less fills the n x n part with kSingularFill. Other n: nothing.
void CInvSmall(std::span<std::complex<double>> A, int32_t n, int32_t ld);
inline void CInvSmall(Blk2 &A, int32_t n) { CInvSmall(std::span<std::complex<double>>(A), n, 2); }
// 1 / d by the scaled division (the larger of the real and imaginary parts first).
std::complex<double> SmithReciprocal(std::complex<double> d);

} // namespace qjeng
