#include "common/linalg/band_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/linalg/numeric_test_lapack.h"
#include "common/msg/message_capture.h"
#include "common/numeric/numeric_hooks.h"
#include "common/numeric/stop_fake.h"

namespace common {
namespace {

// The harmonic-balance words a test sets; installed for the fixture's lifetime.
HbWords gWords;
HbWords testWords() { return gWords; }

// One Newton system [[D, B], [C, E]] held both in the solver's layout and densely.
struct System {
  BandLayout lay;
  std::vector<double> matrix; // the solver's array
  std::vector<double> dense;  // (P + Q) x (P + Q), column-major
  int32_t n() const { return lay.P + lay.Q; }

  System(int32_t H, int32_t R, int32_t L, int32_t Q, unsigned seed, bool coupled = true) {
    lay = MakeBandLayout(H, R, L, Q);
    matrix.assign(BandArraySize(lay), 0.0);
    dense.assign(static_cast<size_t>(n()) * n(), 0.0);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int32_t P = lay.P;
    for (int32_t j = 1; j <= P; ++j)
      for (int32_t i = 1; i <= P; ++i) {
        const int32_t bi = (i - 1) / R, bj = (j - 1) / R;
        if (std::abs(bi - bj) > L)
          continue;
        const double v = u(gen) + (i == j ? 2.0 * (2 * L + 1) * R : 0.0);
        setD(i, j, v);
      }
    for (int32_t j = 1; j <= Q; ++j)
      for (int32_t i = 1; i <= P; ++i) {
        const double b = u(gen), c = u(gen); // drawn either way, so D and E do not depend on it
        set(i, P + j, coupled ? b : 0.0);
        set(P + j, i, coupled ? c : 0.0);
      }
    for (int32_t j = 1; j <= Q; ++j)
      for (int32_t i = 1; i <= Q; ++i)
        set(P + i, P + j, u(gen) + (i == j ? 2.0 * (P + Q) : 0.0));
  }

  void setD(int32_t i, int32_t j, double v) {
    matrix[(i - j + lay.W) + static_cast<size_t>(j - 1) * lay.ldBand] = v;
    dense[(i - 1) + static_cast<size_t>(j - 1) * n()] = v;
  }
  // Entries of B, C and E by their position in the whole system.
  void set(int32_t i, int32_t j, double v) {
    const int32_t P = lay.P, Q = lay.Q;
    size_t at;
    if (j > P && i <= P)
      at = lay.startB - 1 + (i - 1) + static_cast<size_t>(j - P - 1) * P;
    else if (i > P && j <= P)
      at = lay.startC - 1 + (i - P - 1) + static_cast<size_t>(j - 1) * Q;
    else
      at = lay.startE - 1 + (i - P - 1) + static_cast<size_t>(j - P - 1) * Q;
    matrix[at] = v;
    dense[(i - 1) + static_cast<size_t>(j - 1) * n()] = v;
  }

  std::vector<double> rhs(unsigned seed) const {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> b(n());
    for (double &v : b)
      v = u(gen);
    return b;
  }

  std::vector<double> denseSolve(std::vector<double> b) const {
    auto a = dense;
    int nn = n(), one = 1, info = 0;
    std::vector<int> ipiv(nn);
    dgesv_(&nn, &one, a.data(), &nn, ipiv.data(), b.data(), &nn, &info);
    return b;
  }

  int32_t solve(std::vector<double> &b) {
    bandLayout() = lay;
    pivots.resize(n());
    scale.resize(std::max(lay.P, lay.Q));
    int32_t status = -5;
    BandSolve(matrix, b, pivots, scale, status);
    return status;
  }
  std::vector<int32_t> pivots;
  std::vector<double> scale;
};

double relErr(const std::vector<double> &x, const std::vector<double> &ref) {
  double num = 0.0, den = 0.0;
  for (size_t i = 0; i < ref.size(); ++i) {
    num = std::max(num, std::abs(x[i] - ref[i]));
    den = std::max(den, std::abs(ref[i]));
  }
  return num / den;
}

class BandSolveTest : public ::testing::Test {
protected:
  void SetUp() override {
    gWords = HbWords{};
    gWords.solverStatus = 2;
    SetHbWords(&testWords);
  }
  void TearDown() override { SetHbWords(nullptr); }
};

TEST_F(BandSolveTest, CoupledSystemsAgreeWithADenseSolve) {
  struct Shape {
    int32_t H, R, L, Q;
  };
  unsigned seed = 1;
  for (Shape s : {Shape{1, 1, 0, 0}, Shape{5, 1, 1, 3}, Shape{4, 3, 1, 2}, Shape{6, 2, 2, 5},
                  Shape{7, 4, 0, 1}, Shape{8, 3, 3, 0}, Shape{3, 5, 2, 8}}) {
    System sys(s.H, s.R, s.L, s.Q, ++seed);
    gWords.lines = s.H;
    auto b = sys.rhs(seed + 100);
    const auto ref = sys.denseSolve(b);
    ASSERT_EQ(sys.solve(b), 0);
    EXPECT_LT(relErr(b, ref), 1e-10) << s.H << " " << s.R << " " << s.L << " " << s.Q;
  }
}

TEST_F(BandSolveTest, PivotingInsideBlocksAgreesWithADenseSolve) {
  // Weak diagonals make the scaled search exchange rows inside each block.
  System sys(6, 4, 1, 3, 77);
  for (int32_t i = 1; i <= sys.lay.P; ++i)
    sys.setD(i, i, 0.01 * i);
  auto b = sys.rhs(5);
  const auto ref = sys.denseSolve(b);
  ASSERT_EQ(sys.solve(b), 0);
  EXPECT_LT(relErr(b, ref), 1e-10);
  bool exchanged = false;
  for (int32_t k = 1; k <= sys.lay.P; ++k)
    exchanged = exchanged || sys.pivots[k - 1] != k;
  EXPECT_TRUE(exchanged);
}

TEST_F(BandSolveTest, StatusWordOneSolvesDAndEIndependently) {
  System sys(4, 2, 1, 3, 11);
  System plain(4, 2, 1, 3, 11, false); // same D and E, no coupling
  gWords.solverStatus = 1;
  auto b = sys.rhs(3);
  const auto ref = plain.denseSolve(b);
  ASSERT_EQ(sys.solve(b), 0);
  EXPECT_LT(relErr(b, ref), 1e-10);
}

TEST_F(BandSolveTest, ReuseBitSolvesWithThePreviousFactors) {
  System sys(5, 3, 1, 4, 21);
  auto first = sys.rhs(1);
  ASSERT_EQ(sys.solve(first), 0);
  gWords.stateWord = 1;
  auto second = sys.rhs(2);
  const auto ref = sys.denseSolve(second);
  ASSERT_EQ(sys.solve(second), 0);
  EXPECT_LT(relErr(second, ref), 1e-10);
}

TEST_F(BandSolveTest, ZeroColumnGivesTheFloorPivotAndAFiniteSolution) {
  System sys(4, 1, 1, 0, 31);
  for (int32_t i = 1; i <= 4; ++i)
    if (std::abs(i - 2) <= 1)
      sys.setD(i, 2, 0.0);
  auto b = sys.rhs(4);
  ASSERT_EQ(sys.solve(b), 0);
  for (int32_t k = 1; k <= 4; ++k)
    EXPECT_EQ(sys.pivots[k - 1], k); // R = 1: no exchanges
  bool huge = false;
  for (double v : b) {
    EXPECT_TRUE(std::isfinite(v));
    huge = huge || std::abs(v) > 1e20;
  }
  EXPECT_TRUE(huge);
}

TEST_F(BandSolveTest, StopDuringTheBandFactorisationLeavesTheSchurBlock) {
  MessageCapture capture;
  System sys(5, 2, 1, 3, 41);
  const std::vector<double> eBefore(sys.matrix.begin() + sys.lay.startE - 1, sys.matrix.end());
  StopAfter stop(3);
  auto b = sys.rhs(1);
  EXPECT_EQ(sys.solve(b), kStopStatus);
  EXPECT_TRUE(std::equal(eBefore.begin(), eBefore.end(), sys.matrix.begin() + sys.lay.startE - 1));
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(BandSolveTest, StopInEverySolverStage) {
  // Count the polls of a full solve, then stop at each of them.
  System probe(3, 2, 1, 2, 51);
  int32_t polls = 0;
  {
    StopAfter count(0);
    auto b = probe.rhs(1);
    ASSERT_EQ(probe.solve(b), 0);
    polls = count.calls();
  }
  for (int32_t k = 1; k <= polls; ++k) {
    System sys(3, 2, 1, 2, 51);
    StopAfter stop(k);
    auto b = sys.rhs(1);
    EXPECT_EQ(sys.solve(b), kStopStatus) << k;
  }
}

TEST_F(BandSolveTest, LayoutLargerThanTheArraysIsRefused) {
  System sys(3, 2, 1, 2, 61);
  sys.matrix.resize(sys.matrix.size() - 1);
  auto b = sys.rhs(1);
  EXPECT_EQ(sys.solve(b), -1);
}

TEST(BandKernels, SmallHelpers) {
  const std::vector<double> x{1, -5, 5, 2};
  EXPECT_EQ(IdAbsMax(4, x, 1), 2);
  EXPECT_EQ(IdAbsMax(2, x, 2), 2); // 1, 5
  EXPECT_EQ(IdAbsMax(1, x, 1), 1);
  EXPECT_EQ(IdAbsMax(0, x, 1), 0);
  EXPECT_EQ(ScaledPivot(4, x, std::vector<double>{1, 1, 1, 3}), 4);
  std::vector<double> y{0, 0};
  const std::vector<double> m{1, 2, 3, 4, 5, 6}; // 2 x 3
  MatVecAdd(2, 3, m, 2, std::vector<double>{1, 1, 1}, y);
  EXPECT_EQ(y, (std::vector<double>{9, 12}));
  MatVecSub(2, 3, m, 2, std::vector<double>{1, 1, 1}, y);
  EXPECT_EQ(y, (std::vector<double>{0, 0}));
  std::vector<double> a{1, 2, 3, 4}, c{5, 6, 7, 8};
  VecSwap(2, a, 2, c, 1);
  EXPECT_EQ(a, (std::vector<double>{5, 2, 6, 4}));
  VecScale(2, 2.0, c, 3);
  EXPECT_EQ(c, (std::vector<double>{2, 3, 7, 16}));
}

} // namespace
} // namespace common
