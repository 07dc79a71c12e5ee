// Dense complex LU with implicit row scaling, its solve and the inversions of small matrices.
#include "engine/network/dense_lu.h"

#include <array>
#include <cmath>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/network/small_dense.h"

namespace qjeng {

namespace {

// Factors a complex matrix in place into a unit lower and an upper triangle, then solves for
// right-hand sides by substitution. The pivot record ties the two steps together: the solve must
// get the factors and the row exchanges of the same factorization, and only when that was not
// singular. The inversions run on top of this, with closed forms up to order 3. The determinant
// cleanup and the reference-resistance scaling stand apart and share no state with it.
constexpr double kLuTiny = 1e-38;      // a row or pivot at most this is singular
constexpr double kLuWeak = 1e-15;      // a pivot at most this (not the last) is ill-conditioned
constexpr double kInverseTiny = 1e-25; // determinant floor of the closed-form inverses
constexpr double kRefTiny = 1e-25;     // reference resistance floor of RefScale
constexpr double kRefTinyAbs = 1.0000000195414814e-25; // the single-precision 1e-25, widened

// Stops at the first resistance within the floor; entries before it are already written and later
// ones untouched, so the outputs are complete only with status 0. The spans must hold at least n
// entries.
void refScaleWith(std::span<const Cplx> zr, std::span<Cplx> conjugates, std::span<double> roots,
                  std::span<double> inverseRoots, int32_t n, int32_t &status, bool signedRoot, double floor) {
  status = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double r = zr[i].real();
    if (std::fabs(r) <= floor) {
      status = 1;
      return;
    }
    conjugates[i] = std::conj(zr[i]);
    const double root = std::sqrt(std::fabs(r));
    roots[i] = signedRoot && r < 0.0 ? -root : root;
    inverseRoots[i] = 1.0 / roots[i];
  }
}

} // namespace

// Works column by column, first the entries of U, then the pivot candidates and L. Afterwards d is
// 1 or -1 by the parity of the row exchanges, so the determinant is d times the product of the
// diagonal. A singular return can leave a partly factored.
void ZLuScale(std::span<Cplx> a, int32_t n, int32_t ld, std::span<int32_t> ipiv, double &d, int32_t &status) {
  status = kLuOk;
  d = 1.0;
  if (n < 1 || n > kMatDim || ld < n)
    return;
  auto at = [&](int32_t i, int32_t j) -> Cplx & { return a[(i - 1) + (j - 1) * ld]; };
  // One slot more than the largest order, because rows are indexed from 1.
  std::array<double, kMatDim + 1> scale{};
  for (int32_t i = 1; i <= n; ++i) {
    double big = 0.0;
    for (int32_t j = 1; j <= n; ++j)
      big = std::max(big, std::abs(at(i, j)));
    if (!(big > kLuTiny)) {
      status = kLuSingular;
      return;
    }
    scale[i] = 1.0 / big;
  }
  for (int32_t j = 1; j <= n; ++j) {
    for (int32_t i = 1; i < j; ++i) {
      Cplx s = at(i, j);
      for (int32_t k = 1; k < i; ++k)
        s -= at(i, k) * at(k, j);
      at(i, j) = s;
    }
    double best = 0.0;
    int32_t p = j;
    for (int32_t i = j; i <= n; ++i) {
      Cplx s = at(i, j);
      for (int32_t k = 1; k < j; ++k)
        s -= at(i, k) * at(k, j);
      at(i, j) = s;
      // Candidates are weighed against the largest entry of their original row. With 10 in a row
      // whose maximum is 1000 and 1 in a row whose maximum is 1, the weights are 0.01 and 1, so
      // the second row wins. On a tie the lower row is taken.
      const double weight = scale[i] * std::abs(s);
      if (weight >= best) {
        best = weight;
        p = i;
      }
    }
    if (p != j) {
      for (int32_t k = 1; k <= n; ++k)
        std::swap(at(p, k), at(j, k));
      d = -d;
      // Row j is finished after this step, so its own scale is not needed again and only the
      // displaced row's is carried along.
      scale[p] = scale[j];
    }
    ipiv[j - 1] = p;
    if (j < n) {
      const double q = std::abs(at(j, j));
      if (!(q > kLuTiny)) {
        status = kLuSingular;
        return;
      }
      // A weak pivot is still divided by and the factorization goes on; a later singular pivot
      // replaces this status.
      if (q <= kLuWeak)
        status = kLuIllConditioned;
      const Cplx r = Cplx(1.0) / at(j, j);
      for (int32_t i = j + 1; i <= n; ++i)
        at(i, j) *= r;
    }
  }
  // The last column has nothing below its pivot to divide, so its pivot is tested only here,
  // before the solve divides by it.
  if (!(std::abs(at(n, n)) > kLuTiny))
    status = kLuSingular;
}

void ZLuBack(std::span<const Cplx> a, int32_t n, int32_t ld, std::span<const int32_t> ipiv,
             std::span<Cplx> b) {
  if (n < 1 || n > kMatDim || ld < n)
    return;
  auto at = [&](int32_t i, int32_t j) { return a[(i - 1) + (j - 1) * ld]; };
  // Holds the first row with a nonzero right-hand side, 0 until one is found. For the third unit
  // vector without exchanges, rows 1 and 2 skip the sum and it starts at row 4.
  int32_t ii = 0;
  for (int32_t i = 1; i <= n; ++i) {
    // The exchanges are undone in the order they were made, interleaved with the forward
    // substitution. L has a unit diagonal, so this pass has no division.
    const int32_t p = ipiv[i - 1];
    Cplx s = b[p - 1];
    b[p - 1] = b[i - 1];
    if (ii != 0) {
      for (int32_t j = ii; j < i; ++j)
        s -= at(i, j) * b[j - 1];
    } else if (s != Cplx(0.0)) {
      ii = i;
    }
    b[i - 1] = s;
  }
  for (int32_t i = n; i >= 1; --i) {
    Cplx s = b[i - 1];
    for (int32_t j = i + 1; j <= n; ++j)
      s -= at(i, j) * b[j - 1];
    b[i - 1] = s / at(i, i);
  }
}

void ZInv23(Mat23 &a, Mat23 &b, int32_t n, int32_t &status) {
  status = kLuOk;
  if (!validOrder(n))
    return;
  std::array<int32_t, kMatDim> ipiv{};
  double d = 1.0;
  ZLuScale(a.a, n, kMatDim, ipiv, d, status);
  if (status == kLuSingular)
    return;
  // Each column of b is solved in place, which needs columns stored contiguously. The result is
  // the inverse only if b came in as the identity; after a singular status b is unchanged but a is
  // not.
  for (int32_t j = 1; j <= n; ++j)
    ZLuBack(a.a, n, kMatDim, ipiv, std::span<Cplx>(&b(1, j), static_cast<size_t>(n)));
}

void DCINVS_MPM(Mat23 &a, int32_t n) {
  if (!validOrder(n))
    return;
  Mat23 inverse;
  bool ok = true;
  if (n <= 3) {
    ok = smallInverse(a, n, inverse, kInverseTiny);
  } else {
    Mat23 factors = a;
    inverse.setIdentity(n);
    int32_t status = kLuOk;
    ZInv23(factors, inverse, n, status);
    // An ill-conditioned matrix counts as success here and raises no flag, unlike in InvYZ.
    ok = status != kLuSingular;
  }
  if (!ok) {
    common::errorWords().code = common::msgkey::kInverseSingular;
    common::errorWords().ErrFlag = 1;
    common::SetRtn("DCINVS_MPM");
    common::MsgRptI(common::msgkey::kInverseSingular, common::kSevError, common::kModeDeliverNamed);
    return;
  }
  a.copyBlock(inverse, n);
}

// A part of ab - ce is zeroed when it is small against the same part of ab + ce, with a wider
// limit for results under 0.1. For ab = 1.000001 and ce = 1 the difference is 1e-6 and the limit
// about 1e-5, so 0 is returned.
void ZDetClean(Cplx &result, Cplx a, Cplx b, Cplx c, Cplx e) {
  Cplx r = a * b - c * e;
  const Cplx s = a * b + c * e;
  const double f = std::abs(r) < 0.1 ? 5e-6 : 1e-7;
  const Cplx t = f * s;
  if (std::fabs(r.real()) < std::fabs(t.real()))
    r.real(0.0);
  if (std::fabs(r.imag()) < std::fabs(t.imag()))
    r.imag(0.0);
  result = r;
}

// The root carries the sign of the resistance: -50 gives about -7.07 and an inverse of -0.141.
void RefScale(std::span<const Cplx> zr, std::span<Cplx> conjugates, std::span<double> roots,
              std::span<double> inverseRoots, int32_t n, int32_t &status) {
  refScaleWith(zr, conjugates, roots, inverseRoots, n, status, true, kRefTiny);
}

// Here the root is positive for either sign, so -50 gives about 7.07.
void RefScaleAbs(std::span<const Cplx> zr, std::span<Cplx> conjugates, std::span<double> roots,
                 std::span<double> inverseRoots, int32_t n, int32_t &status) {
  refScaleWith(zr, conjugates, roots, inverseRoots, n, status, false, kRefTinyAbs);
}

} // namespace qjeng
