// Small complex matrix routines of the parasitic two-ports.
#include "engine/devices/cmat2.h"

#include <algorithm>
#include <cmath>

namespace qjeng {

namespace {

using Cplx = std::complex<double>;

// Below this modulus a determinant counts as singular.
constexpr double kSingularDet = 1e-25;

// CMatMulAdd2 adds into its target, so C has to start at zero for the result to be the plain
// product.
Blk2 Mul(const Blk2 &A, const Blk2 &B) {
  Blk2 C{};
  CMatMulAdd2(A, B, C);
  return C;
}

Blk2 Sum(const Blk2 &A, const Blk2 &B) {
  Blk2 C{};
  CMatAdd2(A, B, C, 2, 2);
  return C;
}

} // namespace

// Dividing by the larger part first keeps the ratio r at modulus 1 or less, so a * a + b * b,
// which can overflow or underflow, is never formed. For d = 0 + 2j the second branch gives r = 0,
// den = 2 and the result 0 - 0.5j.
Cplx SmithReciprocal(Cplx d) {
  const double a = d.real(), b = d.imag();
  if (std::abs(a) >= std::abs(b)) {
    // Here |a| >= |b|, so a zero a means b is zero too and b / a would be NaN; 1.0 / a gives an
    // infinity instead.
    if (a == 0.0)
      return {1.0 / a, 0.0}; // both parts 0: callers guard against this
    const double r = b / a, den = a + b * r;
    return {1.0 / den, -r / den};
  }
  const double r = a / b, den = a * r + b;
  return {r / den, -1.0 / den};
}

void AbcdCascade(const Blk2 &P1, const Blk2 &P2, const Blk2 &P3, const Blk2 &P4, Blk2 &Q1, Blk2 &Q2, Blk2 &Q3,
                 Blk2 &Q4) {
  // All four sums are formed before any Q block is written, because n3 still reads the old Q1 and
  // n4 the old Q2. Storing each result at once would mix new blocks into the later products.
  const Blk2 n1 = Sum(Mul(P1, Q1), Mul(P2, Q3));
  const Blk2 n2 = Sum(Mul(P1, Q2), Mul(P2, Q4));
  const Blk2 n3 = Sum(Mul(P3, Q1), Mul(P4, Q3));
  const Blk2 n4 = Sum(Mul(P3, Q2), Mul(P4, Q4));
  Q1 = n1;
  Q2 = n2;
  Q3 = n3;
  Q4 = n4;
}

// Extents above 2 are capped and entries outside the n x m part of C keep their values. Each entry
// depends only on the same entry of A and B, so C may be one of them.
void CMatAdd2(const Blk2 &A, const Blk2 &B, Blk2 &C, int32_t n, int32_t m) {
  for (int32_t j = 1; j <= std::min(m, 2); ++j)
    for (int32_t i = 1; i <= std::min(n, 2); ++i)
      At(C, i, j) = At(A, i, j) + At(B, i, j);
}

void CMatMul(std::span<const Cplx> A, std::span<const Cplx> B, std::span<Cplx> C, int32_t n, int32_t k,
             int32_t m, int32_t ldA, int32_t ldB) {
  if (n < 1 || k < 1 || m < 1 || ldA < n || ldB < k)
    return;
  const auto idx = [](int32_t i, int32_t j, int32_t ld) {
    return static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(ld);
  };
  // Checks the last element touched in each matrix. With n = 2, k = 3 and ldA = 5 that is index 1
  // + 2 * 5 = 11, so A needs at least 12 entries. A failed check leaves C unchanged.
  if (A.size() <= idx(n - 1, k - 1, ldA) || B.size() <= idx(k - 1, m - 1, ldB) ||
      C.size() <= idx(n - 1, m - 1, ldA))
    return;
  for (int32_t j = 0; j < m; ++j)
    for (int32_t i = 0; i < n; ++i) {
      Cplx s{};
      for (int32_t l = 0; l < k; ++l)
        s += A[idx(i, l, ldA)] * B[idx(l, j, ldB)];
      C[idx(i, j, ldA)] = s;
    }
}

// The sums go straight into C, so C must not be the same block as A or B: a changed C(1,1) would
// be read again for the later entries. CMatMulSub2 has the same restriction.
void CMatMulAdd2(const Blk2 &A, const Blk2 &B, Blk2 &C) {
  for (int32_t j = 1; j <= 2; ++j)
    for (int32_t i = 1; i <= 2; ++i)
      At(C, i, j) += At(A, i, 1) * At(B, 1, j) + At(A, i, 2) * At(B, 2, j);
}

void CMatMulSub2(const Blk2 &A, const Blk2 &B, Blk2 &C) {
  for (int32_t j = 1; j <= 2; ++j)
    for (int32_t i = 1; i <= 2; ++i)
      At(C, i, j) -= At(A, i, 1) * At(B, 1, j) + At(A, i, 2) * At(B, 2, j);
}

void CMatMulH2(const Blk2 &A, const Blk2 &B, Blk2 &C, int32_t n) {
  if (n != 1 && n != 2)
    return;
  // The product is collected in R and copied afterwards, so C may be the same block as A or B. For
  // n = 1 only C(1,1) is written and the other three entries stay as they were.
  Blk2 R{};
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      for (int32_t l = 1; l <= n; ++l)
        At(R, i, j) += At(A, i, l) * std::conj(At(B, j, l));
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      At(C, i, j) = At(R, i, j);
}

void CMatHerm2(const Blk2 &A, const Blk2 &B, Blk2 &C, int32_t n) {
  if (n != 1 && n != 2)
    return;
  Blk2 X{};
  // B A^H is the conjugate transpose of A B^H, so one product X is enough and C = X + X^H. On the
  // diagonal x + conj x reduces to twice the real part.
  CMatMulH2(A, B, X, n);
  for (int32_t i = 1; i <= n; ++i)
    At(C, i, i) = Cplx(2.0 * At(X, i, i).real(), 0.0);
  if (n == 2) {
    At(C, 2, 1) = At(X, 2, 1) + std::conj(At(X, 1, 2));
    // The upper entry is taken from the lower one instead of being summed again, so the two are
    // conjugates to the last bit.
    At(C, 1, 2) = std::conj(At(C, 2, 1));
  }
}

// Builds each entry (i, d) directly as a double sum, without a scratch matrix, and then makes R
// exactly Hermitian. R is written while A and O are still being read, so it must not overlap
// either of them.
void CMatQuadForm(int32_t c, int32_t n, std::span<const Cplx> A, std::span<const Cplx> O, std::span<Cplx> R,
                  int32_t ld) {
  if (c < 1 || n < 1 || ld < c || ld < n)
    return;
  const auto idx = [ld](int32_t i, int32_t j) {
    return static_cast<size_t>(i - 1) + static_cast<size_t>(j - 1) * static_cast<size_t>(ld);
  };
  if (A.size() <= idx(c, c) || O.size() <= idx(n, c) || R.size() <= idx(n, n))
    return;
  for (int32_t d = 1; d <= n; ++d)
    for (int32_t i = 1; i <= n; ++i) {
      long double re = 0.0L, im = 0.0L;
      for (int32_t g = 1; g <= c; ++g) {
        // sr + j si is entry (g, d) of A O^H; the outer loop multiplies it by O(i, g) and sums
        // over g.
        long double sr = 0.0L, si = 0.0L;
        for (int32_t h = 1; h <= c; ++h) {
          const Cplx a = A[idx(g, h)], o = std::conj(O[idx(d, h)]);
          // The casts come before the multiplications, so the products as well as the sums are
          // carried in long double.
          sr += static_cast<long double>(a.real()) * o.real() - static_cast<long double>(a.imag()) * o.imag();
          si += static_cast<long double>(a.real()) * o.imag() + static_cast<long double>(a.imag()) * o.real();
        }
        const Cplx o = O[idx(i, g)];
        re += o.real() * sr - o.imag() * si;
        im += o.real() * si + o.imag() * sr;
      }
      R[idx(i, d)] = Cplx(static_cast<double>(re), static_cast<double>(im));
    }
  // Replaces R by (R + R^H) / 2, which removes rounding differences and any anti-Hermitian part
  // that A brings in. With R(1,2) = 1 + 2j and R(2,1) = 3 - 4j the mean is 2 + 3j, and R(2,1)
  // becomes 2 - 3j.
  for (int32_t i = 1; i <= n; ++i) {
    R[idx(i, i)] = Cplx(R[idx(i, i)].real(), 0.0);
    for (int32_t j = i + 1; j <= n; ++j) {
      const Cplx mean = 0.5 * (R[idx(i, j)] + std::conj(R[idx(j, i)]));
      R[idx(i, j)] = mean;
      R[idx(j, i)] = std::conj(mean);
    }
  }
}

int32_t CMatKind(const Blk2 &A, int32_t n, int32_t m) {
  const Cplx zero{}, one{1.0, 0.0};
  for (int32_t j = 1; j <= std::min(m, 2); ++j)
    for (int32_t i = 1; i <= std::min(n, 2); ++i)
      if (i != j && At(A, i, j) != zero)
        return kKindGeneral;
  // With n or m below 1 no entry is looked at and both flags stay true; the zero test comes first,
  // so an empty part counts as zero. A NaN entry equals neither constant and gives kKindGeneral.
  bool allZero = true, allOne = true;
  for (int32_t i = 1; i <= std::min({n, m, 2}); ++i) {
    allZero = allZero && At(A, i, i) == zero;
    allOne = allOne && At(A, i, i) == one;
  }
  if (allZero)
    return kKindZero;
  return allOne ? kKindIdentity : kKindGeneral;
}

int32_t AbcdIsIdentity(const Blk2 &P1, const Blk2 &P2, const Blk2 &P3, const Blk2 &P4) {
  const bool identity = CMatKind(P1, 2, 2) == kKindIdentity && CMatKind(P2, 2, 2) == kKindZero &&
                        CMatKind(P3, 2, 2) == kKindZero && CMatKind(P4, 2, 2) == kKindIdentity;
  return identity ? 0 : 1;
}

void CInvSmall(std::span<Cplx> A, int32_t n, int32_t ld) {
  if (n < 1 || n > 3 || ld < n)
    return;
  // The last column needs only n entries, not a full ld: n = 3 with ld = 5 requires 5 * 2 + 3 =
  // 13.
  if (A.size() < static_cast<size_t>(ld * (n - 1) + n))
    return;
  const auto a = [&](int32_t i, int32_t j) -> Cplx & { return A[static_cast<size_t>(i - 1 + ld * (j - 1))]; };
  const auto fillSingular = [&] {
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i)
        a(i, j) = Cplx(kSingularFill, 0.0);
  };
  if (n == 1) {
    if (std::abs(a(1, 1)) > kSingularDet)
      a(1, 1) = SmithReciprocal(a(1, 1));
    else
      fillSingular();
    return;
  }
  if (n == 2) {
    const Cplx det = a(1, 1) * a(2, 2) - a(2, 1) * a(1, 2);
    // Written as a negated comparison so that a NaN modulus also ends in the singular fill, which
    // a plain <= test would let through.
    if (!(std::abs(det) > kSingularDet)) {
      fillSingular();
      return;
    }
    // a11 is saved because a(1, 1) is overwritten before a(2, 2) needs its old value.
    const Cplx r = SmithReciprocal(det), a11 = a(1, 1);
    a(1, 1) = r * a(2, 2);
    a(2, 2) = r * a11;
    a(2, 1) = -r * a(2, 1);
    a(1, 2) = -r * a(1, 2);
    return;
  }
  std::array<Cplx, 9> cof{}; // cofactor of (i, j) at (i - 1) + 3 (j - 1)
  for (int32_t j = 1; j <= 3; ++j)
    for (int32_t i = 1; i <= 3; ++i) {
      // The two other rows and columns are taken in cyclic order (1 gives 2, 3; 2 gives 3, 1; 3
      // gives 1, 2). This order already carries the cofactor sign, so no factor (-1)^(i + j)
      // appears.
      const int32_t i1 = i % 3 + 1, i2 = (i + 1) % 3 + 1, j1 = j % 3 + 1, j2 = (j + 1) % 3 + 1;
      cof[static_cast<size_t>(i - 1 + 3 * (j - 1))] = a(i1, j1) * a(i2, j2) - a(i1, j2) * a(i2, j1);
    }
  // Expansion along the first row: positions 0, 3 and 6 hold the cofactors of (1,1), (1,2) and
  // (1,3).
  const Cplx det = a(1, 1) * cof[0] + a(1, 2) * cof[3] + a(1, 3) * cof[6];
  if (!(std::abs(det) > kSingularDet)) {
    fillSingular();
    return;
  }
  const Cplx r = SmithReciprocal(det);
  for (int32_t j = 1; j <= 3; ++j)
    for (int32_t i = 1; i <= 3; ++i)
      a(i, j) = r * cof[static_cast<size_t>(j - 1 + 3 * (i - 1))]; // the adjugate: transposed cofactors
}

} // namespace qjeng
