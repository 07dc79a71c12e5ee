// The small complex routines against plain dense arithmetic on full 4 x 4 and 3 x 3 matrices.
#include "engine/devices/cmat2.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace qjeng {
namespace {

using Cplx = std::complex<double>;

Blk2 RandomBlock(std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Blk2 b;
  for (Cplx &v : b)
    v = {u(rng), u(rng)};
  return b;
}

TEST(Cmat2, SingularAndKindCases) {
  // Stored by columns, the determinant is 1 * 4 - 2 * 2 = 0 exactly, so every entry must become
  // the fill value.
  Blk2 s{Cplx(1), Cplx(2), Cplx(2), Cplx(4)};
  CInvSmall(s, 2);
  for (const Cplx &v : s)
    EXPECT_EQ(v, Cplx(1e25, 0.0));
  Blk2 nearOne = kIdentity2;
  // An imaginary part of 1e-300 is far below any rounding tolerance, yet CMatKind compares exactly
  // and must not call this block an identity.
  At(nearOne, 2, 2) = Cplx(1.0, 1e-300);
  EXPECT_EQ(CMatKind(kIdentity2, 2, 2), kKindIdentity);
  EXPECT_EQ(CMatKind(nearOne, 2, 2), kKindGeneral);
  EXPECT_EQ(CMatKind(Blk2{}, 2, 2), kKindZero);
  EXPECT_EQ(AbcdIsIdentity(kIdentity2, Blk2{}, Blk2{}, kIdentity2), 0);
  // nearOne stands in the P3 place, where only an exactly zero block is accepted.
  EXPECT_EQ(AbcdIsIdentity(kIdentity2, Blk2{}, nearOne, kIdentity2), 1);
}

TEST(Cmat2, CascadeIsTheBlockProduct) {
  std::mt19937 rng(7);
  std::array<Blk2, 4> P{}, Q{};
  for (Blk2 &b : P)
    b = RandomBlock(rng);
  for (Blk2 &b : Q)
    b = RandomBlock(rng);
  // AbcdCascade overwrites Q, so the reference product needs a copy of the input.
  const std::array<Blk2, 4> Q0 = Q;
  // Full 4 x 4 matrices: block (r, c) of [[X1, X2], [X3, X4]] is X[2 r + c].
  const auto full = [](const std::array<Blk2, 4> &X, int32_t i, int32_t j) {
    // Integer division picks the block and the remainder the entry inside it: i = 2, j = 1 reads
    // X[2], the lower left block, at (1, 2).
    return At(X[static_cast<size_t>(2 * (i / 2) + j / 2)], i % 2 + 1, j % 2 + 1);
  };
  AbcdCascade(P[0], P[1], P[2], P[3], Q[0], Q[1], Q[2], Q[3]);
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) {
      Cplx s{};
      for (int32_t l = 0; l < 4; ++l)
        s += full(P, i, l) * full(Q0, l, j);
      EXPECT_LT(std::abs(full(Q, i, j) - s), 1e-14);
    }
  std::array<Blk2, 4> R = Q0;
  // Multiplying by exact ones and zeros and adding zeros brings no rounding, so the result is
  // compared for equality and not within a tolerance.
  AbcdCascade(kIdentity2, Blk2{}, Blk2{}, kIdentity2, R[0], R[1], R[2], R[3]);
  EXPECT_EQ(R, Q0);
}

TEST(Cmat2, SmallInversesGiveTheIdentity) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int32_t n = 1; n <= 3; ++n) {
    // The leading dimension is larger than every n tested, so a routine that used n as its column
    // stride would read the wrong entries and fail.
    constexpr int32_t ld = 5;
    std::vector<Cplx> a(ld * ld);
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i)
        a[static_cast<size_t>(i + ld * j)] = {u(rng), u(rng)};
    std::vector<Cplx> inv = a;
    CInvSmall(inv, n, ld);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = 0; j < n; ++j) {
        // Entry (i, j) of the original matrix times its computed inverse, to be compared with the
        // identity.
        Cplx s{};
        for (int32_t l = 0; l < n; ++l)
          s += a[static_cast<size_t>(i + ld * l)] * inv[static_cast<size_t>(l + ld * j)];
        EXPECT_LT(std::abs(s - (i == j ? 1.0 : 0.0)), 1e-12) << n << " " << i << " " << j;
      }
  }
  // The scaled division keeps huge and tiny parts finite.
  for (const Cplx d : {Cplx(1e300, 1e300), Cplx(1e-300, -3e-300), Cplx(0.0, 2.0)}) {
    // For 1e300 (1 + j) the squared modulus would overflow; the scaled form has r = 1 and den =
    // 2e300 and returns 5e-301 (1 - j). The purely imaginary value takes the branch that divides
    // by the imaginary part.
    const Cplx r = SmithReciprocal(d);
    EXPECT_NEAR(std::abs(r * d - 1.0), 0.0, 1e-15) << d;
  }
}

TEST(Cmat2, HermitianFormsAreHermitian) {
  std::mt19937 rng(3);
  const Blk2 A = RandomBlock(rng), B = RandomBlock(rng);
  Blk2 H{}, X{};
  CMatHerm2(A, B, H, 2);
  CMatMulH2(A, B, X, 2);
  // The reference adds the separately computed A B^H to its own conjugate transpose.
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t j = 1; j <= 2; ++j)
      EXPECT_LT(std::abs(At(H, i, j) - (At(X, i, j) + std::conj(At(X, j, i)))), 1e-15);
  // These two hold exactly, because CMatHerm2 sets the diagonal imaginary parts to zero and copies
  // one off-diagonal entry from the other.
  EXPECT_EQ(At(H, 1, 1).imag(), 0.0);
  EXPECT_EQ(At(H, 1, 2), std::conj(At(H, 2, 1)));

  // O A O^H with A Hermitian is Hermitian already: the quadratic form equals the plain product.
  constexpr int32_t ld = 23, c = 3, n = 2;
  std::vector<Cplx> a(ld * ld), o(ld * ld), r(ld * ld);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int32_t g = 0; g < c; ++g)
    for (int32_t h = 0; h <= g; ++h) {
      // Only the lower triangle is drawn and then mirrored by conjugation; the diagonal must be
      // real for the matrix to be Hermitian.
      const Cplx v(u(rng), g == h ? 0.0 : u(rng));
      a[static_cast<size_t>(g + ld * h)] = v;
      a[static_cast<size_t>(h + ld * g)] = std::conj(v);
    }
  for (int32_t i = 0; i < n; ++i)
    for (int32_t g = 0; g < c; ++g)
      o[static_cast<size_t>(i + ld * g)] = {u(rng), u(rng)};
  // Because a is Hermitian, the final averaging in CMatQuadForm alters r only by rounding, so the
  // plain triple sum below is a valid reference.
  CMatQuadForm(c, n, a, o, r, ld);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t d = 0; d < n; ++d) {
      Cplx s{};
      for (int32_t g = 0; g < c; ++g)
        for (int32_t h = 0; h < c; ++h)
          s += o[static_cast<size_t>(i + ld * g)] * a[static_cast<size_t>(g + ld * h)] *
               std::conj(o[static_cast<size_t>(d + ld * h)]);
      EXPECT_LT(std::abs(r[static_cast<size_t>(i + ld * d)] - s), 1e-14);
    }
}

} // namespace
} // namespace qjeng
