// Products and LU inverses of small complex port matrices: partial pivoting, a LINPACK-style
// condition estimate, and a refusal of singular or hopelessly ill-conditioned matrices.
#include "common/linalg/small_matrix.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"

namespace common {

namespace {

// Status of a refused inversion; the detail word says why.
constexpr int32_t kInvStatus = 402;
// Given when factCond returns kSingularCond: a zero pivot, or a norm of y that is not positive,
// NaN included.
constexpr int32_t kDetailSingular = 1;
constexpr int32_t kDetailIllCond = 2;

// Whether a column-major n x n matrix of leading dimension ld fits in a span of size len.
bool fits(int32_t ld, int32_t n, size_t len) {
  // Rejecting n < 1 here also keeps n - 1 from wrapping when it is converted to size_t below.
  if (n < 1 || ld < n)
    return false;
  // The last column needs only its n rows, not a full ld. With ld = 4 and n = 2 the span must hold
  // 4 + 2 = 6 elements.
  return static_cast<size_t>(ld) * static_cast<size_t>(n - 1) + static_cast<size_t>(n) <= len;
}

template <class T> T modulus(const std::complex<T> &z) {
  return std::sqrt(z.real() * z.real() + z.imag() * z.imag());
}

// Overwrites b with A^-1 b from the factors of factCond. It divides by the diagonal without a
// test, so callers must first rule out a zero pivot through the condition estimate. A bad shape
// returns with b untouched.
template <class T>
void solve(int32_t lda, int32_t n, std::span<const std::complex<T>> a, std::span<std::complex<T>> b,
           std::span<const int32_t> piv) {
  if (!fits(lda, n, a.size()) || b.size() < static_cast<size_t>(n) || piv.size() < static_cast<size_t>(n))
    return;
  auto at = [&](int i, int j) { return a[i + static_cast<size_t>(j) * lda]; };
  // Forward pass: exchanges and eliminations alternate, because factCond leaves the multipliers of
  // earlier columns where they were when later rows are exchanged. Doing all exchanges first would
  // pair multipliers with the wrong rows. The multipliers are stored negated, hence the addition.
  for (int k = 0; k < n - 1; ++k) {
    const int l = piv[k];
    if (l < k || l >= n)
      return; // not factors of this routine
    const std::complex<T> t = b[l];
    b[l] = b[k];
    b[k] = t;
    for (int i = k + 1; i < n; ++i)
      b[i] += t * at(i, k);
  }
  // Back substitution by columns: once b[k] is final, its contribution is taken out of all rows
  // above.
  for (int k = n - 1; k >= 0; --k) {
    b[k] /= at(k, k);
    for (int i = 0; i < k; ++i)
      b[i] -= b[k] * at(i, k);
  }
}

// Factors a in place, then estimates its condition with work as scratch. cond is left unset when
// the shapes do not fit, so a caller has to check them or preset it.
template <class T>
void factCond(int32_t lda, int32_t n, std::span<std::complex<T>> a, T &cond, std::span<int32_t> piv,
              std::span<std::complex<T>> work) {
  using C = std::complex<T>;
  if (!fits(lda, n, a.size()) || piv.size() < static_cast<size_t>(n) || work.size() < static_cast<size_t>(n))
    return;
  auto at = [&](int i, int j) -> C & { return a[i + static_cast<size_t>(j) * lda]; };
  const C zero{};
  // The last step has no row to exchange with, so this entry is free to hold the permutation's
  // sign, starting at +1.
  piv[n - 1] = 1;
  if (n == 1) {
    cond = at(0, 0) == zero ? static_cast<T>(kSingularCond) : T(1);
    return;
  }
  // The 1-norm (largest column sum) must be taken now, since elimination overwrites a.
  T anorm = 0;
  for (int j = 0; j < n; ++j) {
    T col = 0;
    for (int i = 0; i < n; ++i)
      col += modulus(at(i, j));
    if (col > anorm)
      anorm = col;
  }
  for (int k = 0; k < n - 1; ++k) {
    int l = k;
    T big = modulus(at(k, k));
    for (int i = k + 1; i < n; ++i) {
      const T m = modulus(at(i, k));
      if (m > big) { // a tie keeps the upper row
        big = m;
        l = i;
      }
    }
    piv[k] = l;
    if (l != k) {
      piv[n - 1] = -piv[n - 1];
      std::swap(at(l, k), at(k, k));
    }
    // The largest candidate is zero, so there is nothing to eliminate in this column. The estimate
    // loop below finds the zero pivot again and reports it.
    if (at(k, k) == zero)
      continue;
    const C pivot = at(k, k);
    // Stores negated multipliers below the diagonal. For rows (1, 2) and (-3, 5) the exchange
    // makes -3 the pivot and stores -1 / -3 = 1/3. The update then gives 2 + 5 * 1/3 = 11/3 as the
    // second pivot.
    for (int i = k + 1; i < n; ++i)
      at(i, k) = -at(i, k) / pivot;
    for (int j = k + 1; j < n; ++j) {
      // The exchange is applied to each later column just before its update; with l == k it
      // changes nothing.
      std::swap(at(l, j), at(k, j));
      const C t = at(k, j);
      if (t == zero)
        continue;
      for (int i = k + 1; i < n; ++i)
        at(i, j) += t * at(i, k);
    }
  }
  // Estimate: w from U^T w = -e (e = all ones), y from L^T y = w, z = A^-1 y; then
  // ||A|| ||z|| / ||y|| is a lower bound of the 1-norm condition number.
  for (int k = 0; k < n; ++k) {
    // The zero test precedes the division below, and returning here also keeps solve from dividing
    // by zero. The last pivot, which the elimination loop never visits, is checked here too.
    if (at(k, k) == zero) {
      cond = static_cast<T>(kSingularCond);
      return;
    }
    C s{1, 0};
    for (int i = 0; i < k; ++i)
      s += at(i, k) * work[i];
    work[k] = -s / at(k, k);
  }
  // Undoes the steps of the forward pass in reverse order, so each exchange follows its
  // elimination instead of preceding it.
  for (int k = n - 2; k >= 0; --k) {
    for (int i = k + 1; i < n; ++i)
      work[k] += at(i, k) * work[i];
    const int l = piv[k];
    std::swap(work[l], work[k]);
  }
  T ynorm = 0;
  for (int k = 0; k < n; ++k)
    ynorm += modulus(work[k]);
  // work holds y on entry and z on return, so the norm of y has to be summed before this call.
  solve<T>(lda, n, a, work, piv);
  T znorm = 0;
  for (int k = 0; k < n; ++k)
    znorm += modulus(work[k]);
  // Written as a negation so that a NaN norm also counts as singular.
  if (!(ynorm > 0)) {
    cond = static_cast<T>(kSingularCond);
    return;
  }
  // For diag(1, 1e-8), y is about (-1, -1e8) and z about (-1, -1e16), so the estimate is 1 * 1e16
  // / 1e8 = 1e8. The clamp below keeps it at 1 or more; a NaN passes through it and is refused by
  // invLU.
  cond = anorm * znorm / ynorm;
  if (cond < 1)
    cond = 1;
}

// Inverts by solving for one unit vector per column of b. The factors in a are read until the last
// column is done, so a and b must not overlap.
template <class T>
void invLU(int32_t lda, int32_t n, std::span<std::complex<T>> a, std::span<std::complex<T>> b) {
  using C = std::complex<T>;
  ErrorWords &ew = errorWords();
  // Cleared on every call, before the shape check, so a status left by an earlier refusal does not
  // linger. The code word is written only on refusal.
  ew.status = 0;
  ew.detail = 0;
  if (!fits(lda, n, a.size()) || !fits(lda, n, b.size()))
    return;
  // Work storage sized per call, so any order works.
  std::vector<C> work(static_cast<size_t>(n));
  std::vector<int32_t> piv(static_cast<size_t>(n));
  T cond = 0;
  // T is given explicitly because it could not be deduced from the vectors passed for the span
  // parameters.
  factCond<T>(lda, n, a, cond, piv, work);
  int32_t detail = 0;
  // The second test fails once adding 1 is lost to rounding: from 2^24 = 16777216 in float and
  // 2^53 in double. An estimate of 1e8 is therefore refused in float and accepted in double.
  if (cond == static_cast<T>(kSingularCond)) {
    detail = kDetailSingular;
  } else if (!(cond + T(1) > cond)) { // also refuses NaN and infinity
    detail = kDetailIllCond;
  }
  if (detail != 0) {
    ew.code = msgkey::kMatrixSingular;
    ew.status = kInvStatus;
    ew.detail = detail;
    MsgRptI(msgkey::kMatrixSingular, kSevError, kModeDeliver, kAbsentText, detail);
    return;
  }
  // Starts only after both refusals are ruled out, which is what keeps b intact for a refused
  // matrix.
  for (int j = 0; j < n; ++j) {
    std::fill(work.begin(), work.end(), C{});
    work[j] = C{1, 0};
    solve<T>(lda, n, a, work, piv);
    for (int i = 0; i < n; ++i)
      b[i + static_cast<size_t>(j) * lda] = work[i];
  }
}

// c is written while a and b are still being read, so it must not overlap either of them.
template <class T>
void mmul(int32_t n, std::span<const std::complex<T>> a, std::span<const std::complex<T>> b,
          std::span<std::complex<T>> c) {
  if (!fits(n, n, a.size()) || !fits(n, n, b.size()) || !fits(n, n, c.size()))
    return;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      std::complex<T> s{};
      for (int k = 0; k < n; ++k)
        s += a[i + k * n] * b[k + j * n];
      c[i + j * n] = s;
    }
  }
}

// Product of two port matrices of leading dimension 4, written by rows into c.
template <class T>
void mmulPacked(int32_t n, std::span<const std::complex<T>> a, std::span<const std::complex<T>> b,
                std::span<CplxF> c) {
  // fits runs before the size of c is computed, so a negative n is refused before it is converted
  // to size_t.
  if (n > kPortDim || !fits(kPortDim, n, a.size()) || !fits(kPortDim, n, b.size()) ||
      c.size() < static_cast<size_t>(n) * static_cast<size_t>(n))
    return;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      std::complex<T> s{};
      for (int k = 0; k < n; ++k)
        s += a[i + k * kPortDim] * b[k + j * kPortDim];
      // The sum is formed in T and rounded to float once, so ZMMulC keeps double accuracy up to
      // this point.
      c[i * n + j] = CplxF(static_cast<float>(s.real()), static_cast<float>(s.imag()));
    }
  }
}

} // namespace

void CInvLU(int32_t lda, int32_t n, std::span<CplxF> a, std::span<CplxF> b) { invLU<float>(lda, n, a, b); }
void ZInvLU(int32_t lda, int32_t n, std::span<CplxD> a, std::span<CplxD> b) { invLU<double>(lda, n, a, b); }

void CGeFactCond(int32_t lda, int32_t n, std::span<CplxF> a, float &cond, std::span<int32_t> pivots,
                 std::span<CplxF> work) {
  factCond<float>(lda, n, a, cond, pivots, work);
}
void ZGeFactCond(int32_t lda, int32_t n, std::span<CplxD> a, double &cond, std::span<int32_t> pivots,
                 std::span<CplxD> work) {
  factCond<double>(lda, n, a, cond, pivots, work);
}

void CGeSolve(int32_t lda, int32_t n, std::span<const CplxF> a, std::span<CplxF> b,
              std::span<const int32_t> pivots) {
  solve<float>(lda, n, a, b, pivots);
}
void ZGeSolve(int32_t lda, int32_t n, std::span<const CplxD> a, std::span<CplxD> b,
              std::span<const int32_t> pivots) {
  solve<double>(lda, n, a, b, pivots);
}

void CMMul(int32_t n, std::span<const CplxF> a, std::span<const CplxF> b, std::span<CplxF> c) {
  mmul<float>(n, a, b, c);
}
void ZMMul(int32_t n, std::span<const CplxD> a, std::span<const CplxD> b, std::span<CplxD> c) {
  mmul<double>(n, a, b, c);
}
void ZMMulC(int32_t n, std::span<const CplxD> a, std::span<const CplxD> b, std::span<CplxF> c) {
  mmulPacked<double>(n, a, b, c);
}
void CMMulC(int32_t n, std::span<const CplxF> a, std::span<const CplxF> b, std::span<CplxF> c) {
  mmulPacked<float>(n, a, b, c);
}

void CMul22(CplxD x11, CplxD x12, CplxD x21, CplxD x22, CplxD y11, CplxD y12, CplxD y21, CplxD y22,
            CplxD &z11, CplxD &z12, CplxD &z21, CplxD &z22) {
  // Inputs are copies, so an output may alias an input at the call.
  z11 = x11 * y11 + x12 * y21;
  z12 = x11 * y12 + x12 * y22;
  z21 = x21 * y11 + x22 * y21;
  z22 = x21 * y12 + x22 * y22;
}

} // namespace common
