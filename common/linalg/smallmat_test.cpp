// Small complex matrix products and inverses, checked against LAPACK and the identity.
#include "common/linalg/small_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"

extern "C" {
// Declared with 32-bit int arguments; the pivots pass unchanged from zgetrf_ to zgetri_, so their
// 1-based form does not matter here.
void zgetrf_(const int *m, const int *n, std::complex<double> *a, const int *lda, int *ipiv, int *info);
void zgetri_(const int *n, std::complex<double> *a, const int *lda, const int *ipiv,
             std::complex<double> *work, const int *lwork, int *info);
}

namespace common {
namespace {

// Texts posted while fn runs.
template <class Fn> std::string postedDuring(Fn fn) {
  // The order matters: the capture exists before fn posts anything, and the flush comes before the
  // texts are read.
  MessageCapture capture;
  fn();
  msg_flush();
  return capture.texts();
}

// Random matrix with a strengthened diagonal, so that it is well conditioned.
std::vector<CplxD> randomMatrix(std::mt19937 &rng, int n, int lda) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<CplxD> a(static_cast<size_t>(lda) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      a[i + j * lda] = {u(rng), u(rng)};
  // Off-diagonal moduli are at most sqrt(2), so the shift makes every column strictly diagonally
  // dominant. For n = 6 a diagonal entry has modulus at least 9 - 1 = 8, against at most 5 * 1.42
  // = 7.1 for the rest of the column.
  for (int i = 0; i < n; ++i)
    a[i + i * lda] += CplxD(n * 1.5, 0.0);
  return a;
}

// Reference inverse, computed in the by-value copy: zgetrf_ replaces it with factors and zgetri_
// replaces those with the inverse. The padding rows of a larger lda are not touched.
std::vector<CplxD> lapackInverse(std::vector<CplxD> a, int n, int lda) {
  std::vector<int> ipiv(static_cast<size_t>(n));
  int info = 0;
  zgetrf_(&n, &n, a.data(), &lda, ipiv.data(), &info);
  EXPECT_EQ(info, 0);
  const int lwork = 64 * n;
  std::vector<CplxD> work(static_cast<size_t>(lwork));
  zgetri_(&n, a.data(), &lda, ipiv.data(), work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
  return a;
}

// Largest column sum over the n x n block, the same norm factCond uses, so the two can be
// compared.
double norm1(const std::vector<CplxD> &a, int n, int lda) {
  double best = 0.0;
  for (int j = 0; j < n; ++j) {
    double s = 0.0;
    for (int i = 0; i < n; ++i)
      s += std::abs(a[i + j * lda]);
    best = std::max(best, s);
  }
  return best;
}

TEST(SmallMatrix, InverseMatchesLapackAndIdentity) {
  // One generator runs through all orders and trials, so each trial gets a new matrix while the
  // whole sequence stays repeatable.
  std::mt19937 rng(1234);
  for (int n = 1; n <= 6; ++n) { // beyond four ports the work storage must grow with n
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " trial=" << trial);
      const int lda = n + trial % 2; // leading dimension larger than the order, too
      const auto a = randomMatrix(rng, n, lda);
      const auto ref = lapackInverse(a, n, lda);

      // ZInvLU overwrites its input with the factors, so it works on a copy and a stays available
      // for the residual below.
      auto lu = a;
      std::vector<CplxD> b(a.size());
      errorWords() = ErrorWords{};
      ZInvLU(lda, n, lu, b);
      EXPECT_EQ(errorWords().status, 0);
      double worst = 0.0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          // Entry (i, j) of A * B, which should be the identity. This check does not depend on
          // LAPACK, unlike the comparison with ref.
          CplxD s{};
          for (int k = 0; k < n; ++k)
            s += a[i + k * lda] * b[k + j * lda];
          worst = std::max(worst, std::abs(s - (i == j ? 1.0 : 0.0)));
          EXPECT_NEAR(std::abs(b[i + j * lda] - ref[i + j * lda]), 0.0, 1e-13);
        }
      EXPECT_LT(worst, 1e-13);

      // Single precision on the same matrix.
      std::vector<CplxF> af(a.size()), bf(a.size());
      // The lambda is needed because the conversion from complex<double> to complex<float> is
      // explicit.
      std::transform(a.begin(), a.end(), af.begin(), [](CplxD z) { return CplxF(z); });
      CInvLU(lda, n, af, bf);
      EXPECT_EQ(errorWords().status, 0);
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
          EXPECT_NEAR(std::abs(CplxD(bf[i + j * lda]) - ref[i + j * lda]), 0.0, 1e-5);

      // The estimate is a lower bound of the 1-norm condition number.
      auto f = a;
      // Sized to exactly n, the least factCond accepts; with less it would return without setting
      // cond.
      std::vector<int32_t> piv(static_cast<size_t>(n));
      std::vector<CplxD> work(static_cast<size_t>(n));
      double cond = 0.0;
      ZGeFactCond(lda, n, f, cond, piv, work);
      EXPECT_GE(cond, 1.0);
      // The margin absorbs rounding. For n = 1 the estimate is exactly 1, while the product of a
      // modulus and its computed reciprocal may round to just below 1.
      EXPECT_LE(cond, norm1(a, n, lda) * norm1(ref, n, lda) * (1.0 + 1e-12));
    }
  }
}

// Order 1 takes the early return of factCond, which yields an estimate of 1 or kSingularCond
// without running the estimate loops.
TEST(SmallMatrix, OneByOne) {
  std::vector<CplxD> a = {{2.0, 0.0}}, b = {{7.0, 7.0}};
  errorWords() = ErrorWords{};
  ZInvLU(1, 1, a, b);
  EXPECT_EQ(b[0], CplxD(0.5, 0.0));
  EXPECT_EQ(errorWords().status, 0);

  // A zero element is the smallest singular matrix. The 7s in b are a marker that a refused
  // inversion must leave alone.
  a = {{0.0, 0.0}};
  b = {{7.0, 7.0}};
  ZInvLU(1, 1, a, b);
  EXPECT_EQ(b[0], CplxD(7.0, 7.0)); // unchanged
  EXPECT_EQ(errorWords().code, msgkey::kMatrixSingular);
  EXPECT_EQ(errorWords().status, 402);
  EXPECT_EQ(errorWords().detail, 1);
  // The error words are shared state, so the expected refusal is wiped before another test reads
  // them.
  errorWords() = ErrorWords{};
}

TEST(SmallMatrix, RefusedMatricesKeepB) {
  // The matrix is given column by column, with the detail expected in each precision; 0 means the
  // inversion goes through.
  struct Case {
    std::vector<CplxD> a;
    int32_t detailSingle, detailDouble;
  };
  // In the first case the multiplier is -1, so the second pivot becomes (2 - i) - (2 - i) = 0. In
  // the last case the first column offers no nonzero pivot at all.
  const Case cases[] = {
      // Two equal rows: zero pivot at the second step.
      {{{1.0, 1.0}, {1.0, 1.0}, {2.0, -1.0}, {2.0, -1.0}}, 1, 1},
      // Estimate 1e8, above 2^24: too much for single precision, fine in double.
      {{{1.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {1e-8, 0.0}}, 2, 0},
      // A zero column.
      {{{0.0, 0.0}, {0.0, 0.0}, {1.0, 0.0}, {3.0, 0.0}}, 1, 1},
  };
  for (const auto &c : cases) {
    const std::vector<CplxD> sentinel(4, CplxD(9.0, 9.0));
    auto a = c.a;
    auto b = sentinel;
    errorWords() = ErrorWords{};
    ZInvLU(2, 2, a, b);
    EXPECT_EQ(errorWords().detail, c.detailDouble);
    // In the case that double precision accepts, b receives the inverse, so the marker is compared
    // only after a refusal.
    if (c.detailDouble != 0) {
      EXPECT_EQ(b, sentinel);
      EXPECT_EQ(errorWords().status, 402);
    }
    std::vector<CplxF> af(4), bf(4, CplxF(9.0f, 9.0f));
    std::transform(c.a.begin(), c.a.end(), af.begin(), [](CplxD z) { return CplxF(z); });
    errorWords() = ErrorWords{};
    // Every case is refused in single precision, so a report is expected each time and its text
    // must carry the detail number.
    const std::string text = postedDuring([&] { CInvLU(2, 2, af, bf); });
    EXPECT_EQ(errorWords().detail, c.detailSingle);
    EXPECT_NE(text.find("detail " + std::to_string(c.detailSingle)), std::string::npos) << text;
    EXPECT_EQ(errorWords().code, msgkey::kMatrixSingular);
    EXPECT_EQ(bf, std::vector<CplxF>(4, CplxF(9.0f, 9.0f)));
  }
  // NaN entries are refused rather than inverted into NaN.
  std::vector<CplxD> a = {{std::nan(""), 0.0}, {1.0, 0.0}, {1.0, 0.0}, {2.0, 0.0}}, b(4);
  // The NaN pivot does not compare equal to zero, so it gets past the pivot test and spreads into
  // the norm of y, which then fails the positivity test. Only a nonzero detail is required, not a
  // particular one.
  errorWords() = ErrorWords{};
  ZInvLU(2, 2, a, b);
  EXPECT_NE(errorWords().detail, 0);
  errorWords() = ErrorWords{};
}

TEST(SmallMatrix, PivotTieKeepsUpperRow) {
  // Stored by columns, so the candidates for the first pivot are 1 and -1. Their moduli are equal,
  // and the strict comparison keeps row 0.
  std::vector<CplxD> a = {{1.0, 0.0}, {-1.0, 0.0}, {2.0, 0.0}, {5.0, 0.0}};
  std::vector<int32_t> piv(2);
  std::vector<CplxD> work(2);
  double cond = 0.0;
  ZGeFactCond(2, 2, a, cond, piv, work);
  EXPECT_EQ(piv[0], 0);
  EXPECT_EQ(piv[1], 1); // sign of an unchanged order
  // A larger second row is exchanged and flips the sign.
  a = {{1.0, 0.0}, {-3.0, 0.0}, {2.0, 0.0}, {5.0, 0.0}};
  ZGeFactCond(2, 2, a, cond, piv, work);
  EXPECT_EQ(piv[0], 1);
  EXPECT_EQ(piv[1], -1);
  // Traced through the factors: the exchange turns (1, 0) into (0, 1) and elimination leaves it
  // so. Then b[1] = 1 / (11/3) = 3/11 and b[0] = (0 - 5 * 3/11) / -3 = 5/11.
  std::vector<CplxD> rhs = {{1.0, 0.0}, {0.0, 0.0}};
  ZGeSolve(2, 2, a, rhs, piv); // A^-1 e1 = (5, 3)/11
  EXPECT_NEAR(std::abs(rhs[0] - 5.0 / 11.0), 0.0, 1e-15);
  EXPECT_NEAR(std::abs(rhs[1] - 3.0 / 11.0), 0.0, 1e-15);
}

TEST(SmallMatrix, Products) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 1; n <= 4; ++n) {
    // Always full 4 x 4 arrays; for n < 4 only the leading n x n block takes part. The random
    // entries outside it would spoil the result if a product used the wrong stride.
    std::vector<CplxD> a4(16), b4(16);
    for (auto &z : a4)
      z = {u(rng), u(rng)};
    for (auto &z : b4)
      z = {u(rng), u(rng)};
    // Packed products read leading dimension 4 and write rows one after another.
    std::vector<CplxF> c(static_cast<size_t>(n * n));
    ZMMulC(n, a4, b4, c);
    std::vector<CplxF> a4f(16), b4f(16), cf(static_cast<size_t>(n * n));
    std::transform(a4.begin(), a4.end(), a4f.begin(), [](CplxD z) { return CplxF(z); });
    std::transform(b4.begin(), b4.end(), b4f.begin(), [](CplxD z) { return CplxF(z); });
    CMMulC(n, a4f, b4f, cf);
    // Compact copies for the square products.
    std::vector<CplxD> a(static_cast<size_t>(n * n)), b(a.size()), cd(a.size());
    // CMMul and ZMMul expect leading dimension n, so the block is repacked. For n = 2, element (0,
    // 1) moves from index 4 to index 2.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        a[i + j * n] = a4[i + j * 4];
        b[i + j * n] = b4[i + j * 4];
      }
    ZMMul(n, a, b, cd);
    std::vector<CplxF> af(a.size()), bf(a.size()), cs(a.size());
    std::transform(a.begin(), a.end(), af.begin(), [](CplxD z) { return CplxF(z); });
    std::transform(b.begin(), b.end(), bf.begin(), [](CplxD z) { return CplxF(z); });
    CMMul(n, af, bf, cs);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        // The expected value is summed in double from the original arrays, so all four products
        // are held against one reference.
        CplxD want{};
        for (int k = 0; k < n; ++k)
          want += a4[i + k * 4] * b4[k + j * 4];
        // Tolerances follow the arithmetic: double throughout, double rounded once to float, and
        // float throughout for the last two. The packed results are indexed by rows, i * n + j,
        // the square ones by columns.
        EXPECT_NEAR(std::abs(cd[i + j * n] - want), 0.0, 1e-14);
        EXPECT_NEAR(std::abs(CplxD(c[i * n + j]) - want), 0.0, 1e-6);
        EXPECT_NEAR(std::abs(CplxD(cf[i * n + j]) - want), 0.0, 1e-5);
        EXPECT_NEAR(std::abs(CplxD(cs[i + j * n]) - want), 0.0, 1e-5);
      }
    if (n == 2) {
      CplxD z11, z12, z21, z22;
      // CMul22 takes its elements row by row while the arrays are stored by columns, hence the
      // index order 0, 2, 1, 3.
      CMul22(a[0], a[2], a[1], a[3], b[0], b[2], b[1], b[3], z11, z12, z21, z22);
      EXPECT_NEAR(std::abs(z11 - cd[0]), 0.0, 1e-15);
      EXPECT_NEAR(std::abs(z12 - cd[2]), 0.0, 1e-15);
      EXPECT_NEAR(std::abs(z21 - cd[1]), 0.0, 1e-15);
      EXPECT_NEAR(std::abs(z22 - cd[3]), 0.0, 1e-15);
    }
  }
}

TEST(SmallMatrix, BadShapesDoNothing) {
  std::vector<CplxD> a(4, CplxD(1.0, 0.0)), b(4, CplxD(5.0, 0.0));
  // Shapes are checked before any work, so the 5s in b must survive all four calls.
  ZInvLU(2, 0, a, b);
  ZInvLU(2, -3, a, b);
  ZInvLU(1, 2, a, b); // leading dimension below the order
  ZInvLU(2, 3, a, b); // arrays too small
  EXPECT_EQ(b, std::vector<CplxD>(4, CplxD(5.0, 0.0)));
  std::vector<CplxF> c(25, CplxF(5.0f, 0.0f));
  // 25 entries would be enough for order 5 even at leading dimension 4 (4 * 4 + 5 = 21), so the
  // first packed call is refused for its order and not for the array size.
  std::vector<CplxD> a4(25, CplxD(1.0, 0.0));
  ZMMulC(5, a4, a4, c); // packed products serve at most four ports
  ZMMulC(2, a, a, c);   // fewer than the 4-row arrays they read
  EXPECT_EQ(c, std::vector<CplxF>(25, CplxF(5.0f, 0.0f)));
}

} // namespace
} // namespace common
