// Dense real LU factorisation and substitution of the coupled-line solver: Crout's method with
// implicit partial pivoting on column-major matrices with a leading dimension.
#include <algorithm>
#include <array>
#include <cmath>

#include "linephys/mcpl/mcpl_kernels.h"

namespace linephys::mcpl {

namespace {

// A row whose largest magnitude is not above this floor counts as zero and makes the matrix
// singular.
constexpr double kRowFloor = 1e-36;
constexpr double kTinyPivot = 1e-25;
constexpr double kHugePivot = 1e30;

} // namespace

// Works column by column. Afterwards U lies on and above the diagonal and the multipliers of the
// unit lower factor lie below it, so d times the diagonal product is the determinant. n must not
// exceed kMaxCoefficients, the size of the scale array.
void LuFactor(std::span<double> A, int n, int ld, std::span<int> indx, double &d, int &flag) {
  auto at = [&](int i, int j) -> double & { return A[static_cast<std::size_t>(j * ld + i)]; };
  // The pivot list and the parity are defined before any early return, so that a caller that
  // overlooks the flag never reads undefined pivots.
  for (int i = 0; i < n; ++i)
    indx[static_cast<std::size_t>(i)] = i;
  d = 1.0;
  flag = 0;
  // The row floor is not applied here: a single element of 1e-40 passes, while a row that small in
  // a larger matrix is flagged.
  if (n == 1) {
    flag = at(0, 0) == 0.0 ? 1 : 0;
    return;
  }
  std::array<double, kMaxCoefficients> vv{};
  for (int i = 0; i < n; ++i) {
    double big = 0.0;
    for (int j = 0; j < n; ++j)
      big = std::max(big, std::abs(at(i, j)));
    // std::max keeps big when the other operand is NaN, so a row of NaNs stays at 0 and is flagged
    // too.
    if (!(big > kRowFloor)) {
      flag = 1;
      return;
    }
    vv[static_cast<std::size_t>(i)] = 1.0 / big;
  }
  for (int j = 0; j < n; ++j) {
    // Rows must ascend, since each sum uses the entries of column j already reduced above it.
    for (int i = 0; i < j; ++i) {
      double sum = at(i, j);
      for (int k = 0; k < i; ++k)
        sum -= at(i, k) * at(k, j);
      at(i, j) = sum;
    }
    // Starts below any merit, so a column of zeros still selects a row.
    double big = -1.0;
    int imax = j;
    for (int i = j; i < n; ++i) {
      double sum = at(i, j);
      for (int k = 0; k < j; ++k)
        sum -= at(i, k) * at(k, j);
      at(i, j) = sum;
      const double merit = vv[static_cast<std::size_t>(i)] * std::abs(sum);
      // A later row wins a tie.
      if (merit >= big) {
        big = merit;
        imax = i;
      }
    }
    if (imax != j) {
      // Whole rows are exchanged, stored multipliers included, so that L stays consistent with the
      // final row order.
      for (int k = 0; k < n; ++k)
        std::swap(at(imax, k), at(j, k));
      d = -d;
      // Row j is finished, so its new scale is not needed and a one-way copy is enough.
      vv[static_cast<std::size_t>(imax)] = vv[static_cast<std::size_t>(j)];
    }
    indx[static_cast<std::size_t>(j)] = imax;
    if (j < n - 1) {
      if (at(j, j) == 0.0) {
        flag = 1;
        return;
      }
      const double inv = 1.0 / at(j, j);
      for (int i = j + 1; i < n; ++i)
        at(i, j) *= inv;
    }
  }
  // A zero last pivot is flagged although the factorisation has run to its end.
  flag = at(n - 1, n - 1) == 0.0 ? 1 : 0;
}

// Overwrites b with the solution. It does not see LuFactor's flag, so the caller has to decide
// whether the factors are usable.
void LuSolve(std::span<double> A, int n, int ld, std::span<const int> indx, std::span<double> b) {
  auto at = [&](int i, int j) -> double & { return A[static_cast<std::size_t>(j * ld + i)]; };
  auto bi = [&](int i) -> double & { return b[static_cast<std::size_t>(i)]; };
  // Index of the first nonzero element of the permuted right-hand side; the leading zeros before
  // it need no elimination.
  int ii = -1;
  for (int i = 0; i < n; ++i) {
    // The interchanges are replayed in the order LuFactor made them, interleaved with the forward
    // substitution.
    const int p = indx[static_cast<std::size_t>(i)];
    double s = bi(p);
    bi(p) = bi(i);
    if (ii >= 0) {
      for (int j = ii; j < i; ++j)
        s -= at(i, j) * bi(j);
    } else if (s != 0.0) {
      ii = i;
    }
    bi(i) = s;
  }
  for (int i = n - 1; i >= 0; --i) {
    double s = bi(i);
    for (int j = i + 1; j < n; ++j)
      s -= at(i, j) * bi(j);
    // A reference, so a clamped pivot stays in A and changes a determinant taken from the diagonal
    // afterwards. Zero becomes +1e-25.
    double &piv = at(i, i);
    if (std::abs(piv) <= kTinyPivot)
      piv = piv < 0.0 ? -kTinyPivot : kTinyPivot;
    else if (std::abs(piv) > kHugePivot)
      piv = piv < 0.0 ? -kHugePivot : kHugePivot;
    bi(i) = s / piv;
  }
}

} // namespace linephys::mcpl
