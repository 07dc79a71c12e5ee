// Thin layer over the system LAPACK. The factorisation of large orders runs panel by panel
// (the same right-looking blocked algorithm LAPACK uses inside), so that the host's stop
// request is seen between panels rather than only before one long call.
#include "common/linalg/lapack_layer.h"

#include <algorithm>
#include <complex>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "common/numeric/numeric_hooks.h"

extern "C" {
// Every argument goes by address, as Fortran expects, and `int32_t` objects are passed where these
// prototypes say `int`, so the two must be the same type.
void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
// The trailing `std::size_t` is the hidden length of the CHARACTER argument that Fortran compilers
// append, one per character argument; each call below passes 1 for it.
void dgetrs_(const char *trans, const int *n, const int *nrhs, const double *a, const int *lda,
             const int *ipiv, double *b, const int *ldb, int *info, std::size_t transLen);
void dgecon_(const char *norm, const int *n, const double *a, const int *lda, const double *anorm,
             double *rcond, double *work, int *iwork, int *info, std::size_t normLen);
void dsytrf_(const char *uplo, const int *n, double *a, const int *lda, int *ipiv, double *work,
             const int *lwork, int *info, std::size_t uploLen);
void dsytrs_(const char *uplo, const int *n, const int *nrhs, const double *a, const int *lda,
             const int *ipiv, double *b, const int *ldb, int *info, std::size_t uploLen);
// Applies the interchanges ipiv(k1)..ipiv(k2) to n columns. Both bounds are 1-based, and incx = 1
// applies them in ascending order, the order in which the factorisation chose them.
void dlaswp_(const int *n, double *a, const int *lda, const int *k1, const int *k2, const int *ipiv,
             const int *incx);
void dtrsm_(const char *side, const char *uplo, const char *transa, const char *diag, const int *m,
            const int *n, const double *alpha, const double *a, const int *lda, double *b, const int *ldb,
            std::size_t, std::size_t, std::size_t, std::size_t);
void dgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
            const double *alpha, const double *a, const int *lda, const double *b, const int *ldb,
            const double *beta, double *c, const int *ldc, std::size_t, std::size_t);
void zggev_(const char *jobvl, const char *jobvr, const int *n, std::complex<double> *a, const int *lda,
            std::complex<double> *b, const int *ldb, std::complex<double> *alpha, std::complex<double> *beta,
            std::complex<double> *vl, const int *ldvl, std::complex<double> *vr, const int *ldvr,
            std::complex<double> *work, const int *lwork, double *rwork, int *info, std::size_t, std::size_t);
void zgesv_(const int *n, const int *nrhs, std::complex<double> *a, const int *lda, int *ipiv,
            std::complex<double> *b, const int *ldb, int *info);
void zgetrf_(const int *m, const int *n, std::complex<double> *a, const int *lda, int *ipiv, int *info);
void zgetrs_(const char *trans, const int *n, const int *nrhs, const std::complex<double> *a, const int *lda,
             const int *ipiv, std::complex<double> *b, const int *ldb, int *info, std::size_t transLen);
}

namespace common {

namespace {

// Whether a column-major array of `cols` columns with leading dimension ld holds `rows` rows.
bool fits(std::size_t size, int32_t rows, int32_t cols, int32_t ld) {
  // An empty matrix needs no storage, so any span will do; this also keeps `cols - 1` from going
  // negative in the product below.
  if (rows <= 0 || cols <= 0)
    return true;
  // The last column needs just its own rows, not the padding up to ld: 3 rows, 2 columns and ld 5
  // need 5 * 1 + 3 = 8 elements, not 10. The casts come before the multiplication so that it is
  // done in `std::size_t`.
  return static_cast<std::size_t>(ld) * static_cast<std::size_t>(cols - 1) + static_cast<std::size_t>(rows) <=
         size;
}

// One argument of a call as LAPACK numbers it, and whether the call refuses its value.
struct Argument {
  // 1-based position in the LAPACK routine's own argument list, which is not always the position
  // in the wrapper's list.
  int32_t position;
  bool refused;
};

// LAPACK's argument check: minus the position of the first argument refused, 0 when all hold.
int32_t firstRefused(std::initializer_list<Argument> arguments) {
  // The conditions are all evaluated before the call, so the order of the list decides which one
  // is reported. A negative n turns huge when cast to `std::size_t` and makes the pivot check fail
  // as well, but n stands earlier and its position is the one returned.
  for (const Argument &arg : arguments)
    if (arg.refused)
      return -arg.position;
  return 0;
}

// Whether a call whose arguments were checked goes on: none was refused (info 0) and the host has
// not asked to stop (info kStopStatus).
bool goesOn(int32_t &info) {
  // A refused call returns before the host is polled, so an argument error is never replaced by
  // the stop status.
  if (info != 0)
    return false;
  if (StopRequested()) {
    info = kStopStatus;
    return false;
  }
  return true;
}

// Panel-wise LU of an m x n matrix (m, n >= kLuPanelFrom); the caller has checked the arguments.
void panelFactor(int32_t m, int32_t n, double *a, int32_t lda, int32_t *ipiv, int32_t &info) {
  // An m x n matrix has min(m, n) pivots, and the panels cover just those columns. For m = n = 300
  // they start at 0, 64, 128, 192 and 256, and the last is 44 wide.
  const int32_t steps = std::min(m, n);
  const int one = 1;
  const double plus = 1.0;
  const double minus = -1.0;
  for (int32_t j = 0; j < steps; j += kLuPanelWidth) {
    // The stop status replaces a zero-pivot index that an earlier panel may have left in info.
    // Panels already done stay in A, so the matrix is then partly factored.
    if (StopRequested()) {
      info = kStopStatus;
      return;
    }
    const int jb = std::min(kLuPanelWidth, steps - j);
    const int rows = m - j;
    int panelInfo = 0;
    // ajj points at the diagonal element (j, j). Widening j before the multiplication keeps the
    // offset out of 32-bit arithmetic.
    double *ajj = a + j + static_cast<std::size_t>(j) * lda;
    // Factors the whole remaining height of the panel, so pivots are sought in all rows from j
    // down. The pivots and panelInfo it returns count from row j, not from the top of the matrix.
    dgetrf_(&rows, &jb, ajj, &lda, ipiv + j, &panelInfo);
    // Keeps the first zero pivot only, moved to whole-matrix numbering: panelInfo 3 in the panel
    // at j = 64 becomes 67. The loop goes on, since `dgetrf_` too completes the factorisation
    // after a zero pivot.
    if (panelInfo > 0 && info == 0)
      info = panelInfo + j;
    // Makes the panel's pivots absolute. This must precede both `dlaswp_` calls, which index rows
    // from the top of the matrix.
    for (int32_t i = j; i < j + jb; ++i)
      ipiv[i] += j;
    const int k1 = j + 1;
    const int k2 = j + jb;
    // `dgetrf_` swapped rows inside the panel alone. The finished columns of L to its left need
    // the same swaps, or their multipliers would belong to the wrong rows.
    if (j > 0)
      dlaswp_(&j, a, &lda, &k1, &k2, ipiv, &one);
    const int right = n - j - jb;
    // Nothing is left to update after the last panel when n <= m. A wide matrix still has columns
    // here, and their part of U is formed below.
    if (right <= 0)
      continue;
    double *right0 = a + static_cast<std::size_t>(j + jb) * lda;
    // The columns to the right must be in pivoted order before the triangular solve and the update
    // use them.
    dlaswp_(&right, right0, &lda, &k1, &k2, ipiv, &one);
    double *a12 = ajj + static_cast<std::size_t>(jb) * lda;
    // U12 = L11^-1 * A12, in place. "U" for the diagonal says unit: L11 has implied ones there,
    // while the stored diagonal belongs to U11.
    dtrsm_("L", "L", "N", "U", &jb, &right, &plus, ajj, &lda, a12, &lda, 1, 1, 1, 1);
    const int below = m - j - jb;
    // A22 -= L21 * U12, which brings the trailing block up to date for the next panel. It has no
    // rows when the panel reaches the bottom, as for m = 128, n = 300 at j = 64.
    if (below > 0)
      dgemm_("N", "N", &below, &right, &jb, &minus, ajj + jb, &lda, a12, &lda, &plus, a12 + jb, &lda, 1, 1);
  }
}

} // namespace

void DGETRF(int32_t m, int32_t n, std::span<double> a, int32_t lda, std::span<int32_t> ipiv, int32_t &info) {
  // Position 4 answers for both a short lda and a short span. The `||` tests lda first, so `fits`
  // sees a leading dimension of at least 1.
  info = firstRefused({{1, m < 0},
                       {2, n < 0},
                       {4, lda < std::max(1, m) || !fits(a.size(), m, n, lda)},
                       {5, ipiv.size() < static_cast<std::size_t>(std::min(m, n))}});
  if (!goesOn(info))
    return;
  if (m == 0 || n == 0)
    return;
  // Both dimensions must reach the limit. A 1000 x 100 matrix takes the single call, and the host
  // is then polled just once, in `goesOn`.
  if (std::min(m, n) < kLuPanelFrom) {
    dgetrf_(&m, &n, a.data(), &lda, ipiv.data(), &info);
    return;
  }
  panelFactor(m, n, a.data(), lda, ipiv.data(), info);
}

void DGETRS(int32_t trans, int32_t n, int32_t nrhs, std::span<const double> a, int32_t lda,
            std::span<const int32_t> ipiv, std::span<double> b, int32_t ldb, int32_t &info) {
  // Indexed by trans, so the range check on position 1 must come before the lookup. For real
  // matrices 'T' and 'C' give the same solve.
  static constexpr char kTransCodes[] = {'N', 'T', 'C'};
  info = firstRefused({{1, trans < 0 || trans > 2},
                       {2, n < 0},
                       {3, nrhs < 0},
                       {5, lda < std::max(1, n) || !fits(a.size(), n, n, lda)},
                       {6, ipiv.size() < static_cast<std::size_t>(n)},
                       {8, ldb < std::max(1, n) || !fits(b.size(), n, nrhs, ldb)}});
  // The host is not polled here, so a solve with valid arguments never returns the stop status.
  if (info != 0 || n == 0 || nrhs == 0)
    return;
  dgetrs_(&kTransCodes[trans], &n, &nrhs, a.data(), &lda, ipiv.data(), b.data(), &ldb, &info, 1);
}

void DGECON(int32_t norm, int32_t n, std::span<const double> a, int32_t lda, double anorm, double &rcond,
            int32_t &info) {
  info = firstRefused({{1, norm != 1},
                       {2, n < 0},
                       {4, lda < std::max(1, n) || !fits(a.size(), n, n, lda)},
                       {5, anorm < 0.0}});
  // On a refusal or a stop rcond keeps the value the caller put in it.
  if (!goesOn(info))
    return;
  // `dgecon_` requires 4n doubles and n integers of scratch. Order 0 is not cut short here, so the
  // sizes are held to at least one element.
  std::vector<double> work(4 * static_cast<std::size_t>(std::max(n, 1)));
  std::vector<int> iwork(static_cast<std::size_t>(std::max(n, 1)));
  dgecon_("1", &n, a.data(), &lda, &anorm, &rcond, work.data(), iwork.data(), &info, 1);
}

void DSYTRF(int32_t n, std::span<double> a, int32_t lda, std::span<int32_t> ipiv, int32_t lwork,
            int32_t &info) {
  // lwork below 1 is refused, which also shuts out LAPACK's workspace query (lwork = -1); that
  // would return a size and factor nothing.
  info = firstRefused({{2, n < 0},
                       {4, lda < std::max(1, n) || !fits(a.size(), n, n, lda)},
                       {5, ipiv.size() < static_cast<std::size_t>(n)},
                       {7, lwork < 1}});
  if (!goesOn(info))
    return;
  if (n == 0)
    return;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  // "U" must match the triangle named in `DSYTRS`: the factors overwrite the upper triangle, and
  // the pivots are coded for that layout.
  dsytrf_("U", &n, a.data(), &lda, ipiv.data(), work.data(), &lwork, &info, 1);
}

void DSYTRS(int32_t n, std::span<const double> a, int32_t lda, std::span<const int32_t> ipiv,
            std::span<double> b, int32_t &info) {
  const int nrhs = 1;
  // Positions follow `dsytrs_`, which also has uplo and nrhs. A short b is reported as -8, the
  // place of ldb.
  info = firstRefused({{2, n < 0},
                       {5, lda < std::max(1, n) || !fits(a.size(), n, n, lda)},
                       {6, ipiv.size() < static_cast<std::size_t>(n)},
                       {8, b.size() < static_cast<std::size_t>(n)}});
  // Order 0 returns before the poll, whereas `DSYTRF` polls first. Unlike `DGETRS`, this solve can
  // return the stop status.
  if (n == 0 && info == 0)
    return;
  if (!goesOn(info))
    return;
  const int ldb = std::max(1, n);
  dsytrs_("U", &n, &nrhs, a.data(), &lda, ipiv.data(), b.data(), &ldb, &info, 1);
}

void ZGGEV(int32_t n, std::span<std::complex<double>> a, std::span<std::complex<double>> b,
           std::span<std::complex<double>> alpha, std::span<std::complex<double>> beta, bool vectors,
           std::span<std::complex<double>> v, int32_t &info) {
  info = 0;
  // n is clamped so that a negative order gives 0 here instead of a huge size; the n < 0 test
  // comes first and reports it.
  const auto square = static_cast<std::size_t>(std::max(n, 0)) * static_cast<std::size_t>(std::max(n, 0));
  if (n < 0) {
    info = -3;
  } else if (a.size() < square) {
    info = -5;
  } else if (b.size() < square) {
    info = -7;
  } else if (alpha.size() < static_cast<std::size_t>(n) || beta.size() < static_cast<std::size_t>(n)) {
    info = -8;
  } else if (vectors && v.size() < square) {
    info = -14;
  }
  if (info != 0 || n == 0)
    return;
  if (StopRequested()) {
    info = kStopStatus;
    return;
  }
  const int one = 1;
  // `zggev_` needs at least 2n complex elements of work; this gives 33 times that, 660 for n = 10.
  const int lwork = std::max(1, 2 * n) * 33;
  std::vector<std::complex<double>> work(static_cast<std::size_t>(lwork));
  std::vector<double> rwork(8 * static_cast<std::size_t>(n));
  // Stands in for the eigenvector arrays that are not asked for. LAPACK does not reference them
  // but still wants a leading dimension of at least 1, hence `one`.
  std::complex<double> none;
  zggev_("N", vectors ? "V" : "N", &n, a.data(), &n, b.data(), &n, alpha.data(), beta.data(), &none, &one,
         vectors ? v.data() : &none, vectors ? &n : &one, work.data(), &lwork, rwork.data(), &info, 1, 1);
}

void ZGESV(int32_t n, int32_t nrhs, std::span<std::complex<double>> a, std::span<std::complex<double>> b,
           int32_t &info) {
  info = 0;
  if (n < 0) {
    info = -1;
  } else if (nrhs < 0) {
    info = -2;
  } else if (!fits(a.size(), n, n, std::max(n, 1))) {
    info = -3;
  } else if (!fits(b.size(), n, nrhs, std::max(n, 1))) {
    info = -6;
  }
  if (info != 0 || n == 0 || nrhs == 0)
    return;
  if (StopRequested()) {
    info = kStopStatus;
    return;
  }
  // The pivots are dropped on return, so the factors left in a cannot be passed to `ZGETRS`. Use
  // `ZGETRF` when several solves share one matrix.
  std::vector<int> ipiv(static_cast<std::size_t>(n));
  zgesv_(&n, &nrhs, a.data(), &n, ipiv.data(), b.data(), &n, &info);
}

void ZGETRF(int32_t n, std::span<std::complex<double>> a, std::span<int32_t> ipiv, int32_t &info) {
  info = 0;
  if (n < 0) {
    info = -2;
  } else if (!fits(a.size(), n, n, std::max(n, 1))) {
    info = -3;
  } else if (ipiv.size() < static_cast<std::size_t>(n)) {
    info = -5;
  }
  if (info != 0 || n == 0)
    return;
  if (StopRequested()) {
    info = kStopStatus;
    return;
  }
  // Guards the pointer cast below, and the same cast in `ZGETRS`, against a platform where `int`
  // has another width.
  static_assert(sizeof(int32_t) == sizeof(int));
  zgetrf_(&n, &n, a.data(), &n, reinterpret_cast<int *>(ipiv.data()), &info);
}

void ZGETRS(int32_t n, int32_t nrhs, std::span<const std::complex<double>> a, std::span<const int32_t> ipiv,
            std::span<std::complex<double>> b, int32_t &info) {
  info = 0;
  if (n < 0) {
    info = -2;
  } else if (nrhs < 0) {
    info = -3;
  } else if (!fits(a.size(), n, n, std::max(n, 1))) {
    info = -4;
  } else if (ipiv.size() < static_cast<std::size_t>(n)) {
    info = -6;
  } else if (!fits(b.size(), n, nrhs, std::max(n, 1))) {
    info = -7;
  }
  if (info != 0 || n == 0 || nrhs == 0)
    return;
  // "N" is fixed: these factors are used for A x = b alone, with no transposed form as in
  // `DGETRS`.
  zgetrs_("N", &n, &nrhs, a.data(), &n, reinterpret_cast<const int *>(ipiv.data()), b.data(), &n, &info, 1);
}

} // namespace common
