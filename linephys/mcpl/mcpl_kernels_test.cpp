// The kernels of the coupled-line solver against independent values: LU determinants and
// solves of small matrices, Muller's method and the bracketing scan on functions with known
// zeros, the Bessel sequence against high-precision values, and the per-layer and basis terms
// at their edge cases.
#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/numeric/constants.h"
#include "linephys/mcpl/mcpl_kernels.h"

namespace {

using namespace linephys::mcpl;

// Checks the factors through the determinant, d times the diagonal product, and then through a
// solve with the same factors.
TEST(McplLu, DeterminantAndSolveOfSmallMatrices) {
  // 1 by 1.
  std::vector<double> a1{5.0};
  std::array<int, 1> i1{};
  double d = 0;
  // Starts at a value LuFactor does not return, so the 0 expected below proves that the flag was
  // written.
  int flag = -1;
  LuFactor(a1, 1, 1, i1, d, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(i1[0], 0);
  EXPECT_EQ(d * a1[0], 5.0);

  // A 3 by 3 with a known determinant and solution (column-major, ld 4).
  // [2 1 1; 4 -6 0; -2 7 2], det = -16; x = (1, 1, 2) gives b = (5, -2, 9).
  std::vector<double> a(16, 0.0);
  // Written by rows for reading; the loop below stores it by columns. With a leading dimension of
  // 4 and n = 3, the fourth element of each column is padding, which catches a mix-up of n and ld.
  const double m[3][3] = {{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      a[static_cast<std::size_t>(j * 4 + i)] = m[i][j];
  std::array<int, 3> indx{};
  // The scaled merits in column 0 are 2/2, 4/6 and 2/7, and in column 1 they are 8/6 and 8/7, so
  // no rows are exchanged and d stays +1. The diagonal becomes 2, -8, 1, whose product is -16.
  LuFactor(a, 3, 4, indx, d, flag);
  ASSERT_EQ(flag, 0);
  double det = d;
  for (int i = 0; i < 3; ++i)
    det *= a[static_cast<std::size_t>(i * 4 + i)];
  EXPECT_NEAR(det, -16.0, 1e-12);
  std::array<double, 3> b{5, -2, 9};
  // Forward substitution turns b into (5, -12, 2). Going back, x3 = 2/1 = 2, x2 = (-12 + 2*2)/-8 =
  // 1 and x1 = (5 - 1 - 2)/2 = 1.
  LuSolve(a, 3, 4, indx, b);
  EXPECT_NEAR(b[0], 1.0, 1e-12);
  EXPECT_NEAR(b[1], 1.0, 1e-12);
  EXPECT_NEAR(b[2], 2.0, 1e-12);
}

TEST(McplLu, ZeroRowFlagsWithIdentityPivotsAndEqualMeritsTakeTheLaterRow) {
  std::vector<double> a{1, 0, 2, 0}; // [1 2; 0 0]
  // The pivots of 7 and the parity of -1 are deliberately wrong beforehand, so the checks show
  // that LuFactor resets them even when it returns early on the zero row.
  std::array<int, 2> indx{7, 7};
  double d = -1;
  int flag = 0;
  LuFactor(a, 2, 2, indx, d, flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(indx[0], 0);
  EXPECT_EQ(indx[1], 1);

  // Rows of equal merit: the later row becomes the pivot.
  std::vector<double> equal{1, 1, 1, 1};
  // Both rows have scale 1 and merit 1 in column 0, so row 1 is swapped up and the parity turns to
  // -1. The last pivot is then 1 - 1*1 = 0.
  LuFactor(equal, 2, 2, indx, d, flag);
  EXPECT_EQ(indx[0], 1);
  EXPECT_EQ(d, -1.0);
  EXPECT_EQ(flag, 1); // singular: zero last pivot
}

// The factors are written by hand, without LuFactor, to reach the clamp directly. The zero pivot
// is replaced in the matrix itself, so a[3] is checked as well as the solution 1/1e-25 = 1e25.
TEST(McplLu, SolveClampsAZeroLastPivot) {
  std::vector<double> a{1, 0, 0, 0}; // factors with U(2,2) = 0
  std::array<int, 2> indx{0, 1};
  std::array<double, 2> b{1, 1};
  LuSolve(a, 2, 2, indx, b);
  EXPECT_EQ(a[3], 1e-25);
  EXPECT_DOUBLE_EQ(b[1], 1e25);
}

TEST(McplMuller, FindsKnownZerosWithDeflationInsideTheBounds) {
  int calls = 0;
  const DetFunction cubic = [&calls](double t) {
    ++calls;
    return (t - 2.0) * (t - 3.5) * (t - 6.0);
  };
  // None of the guesses is a root, so each zero has to be reached by iteration.
  std::array<double, 3> x{5.5, 3.0, 2.5};
  std::array<int, 3> its{};
  double eps = 1e-9;
  MullerOutcome o = MullerRoots(cubic, 9.0, 1.0, eps, 0, 3, 3, x, 50, its, 0.01, 1);
  EXPECT_EQ(o.ier, 0);
  // Sorting keeps the checks independent of the order in which the roots are found.
  std::array<double, 3> sorted = x;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_NEAR(sorted[0], 2.0, 1e-8);
  EXPECT_NEAR(sorted[1], 3.5, 1e-8);
  EXPECT_NEAR(sorted[2], 6.0, 1e-8);
  EXPECT_LT(calls, 150);
}

// The parabola through three points of a straight line has no quadratic part, so the first step
// lands on the root at 4 up to rounding.
TEST(McplMuller, LinearFunctionConvergesInOneStepAndIsConfirmedByOneMore) {
  int calls = 0;
  const DetFunction line = [&calls](double t) {
    ++calls;
    return 3.0 * (t - 4.0);
  };
  std::array<double, 1> x{5.0};
  std::array<int, 1> its{};
  double eps = 1e-10;
  MullerOutcome o = MullerRoots(line, 9.0, 1.0, eps, 0, 1, 1, x, 30, its, 0.01, 1);
  EXPECT_EQ(o.ier, 0);
  EXPECT_DOUBLE_EQ(x[0], 4.0);
  // Three to start, one after the exact step, one to confirm.
  EXPECT_LE(calls, 6);
}

TEST(McplMuller, StartStepFollowsTheGuessAndEpsIsRaised) {
  std::vector<double> seen;
  const DetFunction rec = [&seen](double t) {
    seen.push_back(t);
    return t - 0.3;
  };
  for (double guess : {0.05, 0.2}) {
    seen.clear();
    std::array<double, 1> x{guess};
    std::array<int, 1> its{};
    // Set afresh in each pass, because the call raises it in place.
    double eps = 0.0;
    MullerRoots(rec, 1.0, 0.01, eps, 0, 1, 1, x, 30, its, 0.01, 1);
    EXPECT_EQ(eps, 1e-15);
    ASSERT_GE(seen.size(), 3u);
    // The step is eta times the guess, but the guess counts as at least 0.1, so that small guesses
    // do not start with a vanishing step.
    const double h = guess > 0.1 ? guess * 0.01 : 0.1 * 0.01;
    EXPECT_DOUBLE_EQ(seen[0], guess + h);
    EXPECT_DOUBLE_EQ(seen[1], guess - h);
  }
}

TEST(McplMuller, RootsOutsideTheBoundsFailAfterTheFourthViolation) {
  const DetFunction away = [](double t) { return t + 5.0; }; // zero at -5, below the bounds
  std::array<double, 2> x{3.0, 2.0};
  std::array<int, 2> its{};
  double eps = 1e-9;
  MullerOutcome o = MullerRoots(away, 4.0, 1.0, eps, 0, 2, 2, x, 40, its, 0.01, 1);
  // ier holds the index of the last failed root, so 2 shows that the second search failed as well.
  EXPECT_EQ(o.ier, 2);
  EXPECT_GT(its[0], 40); // the first failed and the second followed it
}

TEST(McplMuller, NanFunctionEndsWithinTheIterationLimit) {
  int calls = 0;
  const DetFunction nan = [&calls](double) {
    ++calls;
    return std::nan("");
  };
  std::array<double, 1> x{2.0};
  std::array<int, 1> its{};
  double eps = 1e-9;
  MullerOutcome o = MullerRoots(nan, 4.0, 1.0, eps, 0, 1, 1, x, 30, its, 0.01, 1);
  EXPECT_EQ(o.ier, 1);
  // The limit is itmax = 30 plus one evaluation; a NaN must not keep the search running.
  EXPECT_LE(calls, 31);
}

TEST(McplScan, BracketsSignChangesAndAnExactZeroBelowTheSample) {
  const DetFunction f = [](double t) { return (t - 2.2) * (t - 3.7); };
  std::array<double, 2> lo{}, hi{};
  int flag = -1;
  // The scan runs downward from 5, so the first bracket holds the larger zero, 3.7, and the second
  // holds 2.2.
  RootScan(f, 5.0, 1.0, lo, hi, 2, 100, 1, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_LE(lo[0], 3.7);
  EXPECT_GE(hi[0], 3.7);
  EXPECT_LE(lo[1], 2.2);
  EXPECT_GE(hi[1], 2.2);

  // A zero exactly at a sample of the grid (5 - 10 * 0.04 = 4.6).
  const DetFunction g = [](double t) { return t == 4.6 ? 0.0 : t - 4.6; };
  std::array<double, 1> l1{}, h1{};
  RootScan(g, 5.0, 3.0, l1, h1, 1, 5, 1, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(h1[0], 4.6);
  // When a sample is exactly zero it becomes the upper end, and the lower end is set just beneath
  // it, at about 4.599954, so the bracket still encloses the zero.
  EXPECT_EQ(l1[0], 0.99999 * 4.6);
}

TEST(McplScan, GivingUpWithoutAnyBracketHalvesFromTheUpperBound) {
  int calls = 0;
  const DetFunction positive = [&calls](double t) {
    ++calls;
    return 1.0 + t * t;
  };
  std::array<double, 2> lo{}, hi{};
  int flag = 0;
  RootScan(positive, 5.0, 1.0, lo, hi, 2, 100, 1, flag);
  EXPECT_EQ(flag, 1);
  // The middle of [1, 5] is 3. With no bracket found, the upper ends start from 5 and halve toward
  // it: (5 + 3)/2 = 4, then (4 + 3)/2 = 3.5.
  EXPECT_DOUBLE_EQ(hi[0], (5.0 + 3.0) * 0.5);
  EXPECT_DOUBLE_EQ(hi[1], (hi[0] + 3.0) * 0.5);
  EXPECT_LT(calls, 60000);
}

TEST(McplBessel, SequenceAgainstHighPrecisionValues) {
  struct Row {
    double x;
    std::array<double, 6> J;
  };
  // Each row gives x and then J_0 to J_5. J_0 differs by about 3.4e-5 between 3.0 and 3.0001, far
  // more than the tolerance of 1e-7, so the two rows need their own figures.
  const Row rows[] = {
      {0.5,
       {9.384698072408e-01, 2.422684576749e-01, 3.060402345868e-02, 2.563729994587e-03, 1.607364763643e-04,
        8.053627241357e-06}},
      {1.0,
       {7.651976865580e-01, 4.400505857449e-01, 1.149034849319e-01, 1.956335398267e-02, 2.476638964110e-03,
        2.497577302112e-04}},
      {2.5,
       {-4.838377646820e-02, 4.970941024643e-01, 4.460590584396e-01, 2.166003910391e-01, 7.378188005426e-02,
        1.950162513450e-02}},
      {3.0,
       {-2.600519549019e-01, 3.390589585259e-01, 4.860912605859e-01, 3.090627222553e-01, 1.320341839246e-01,
        4.302843487705e-02}},
      {3.0001,
       {-2.600858589324e-01, 3.390216504801e-01, 4.860927590224e-01, 3.090804248140e-01, 1.320474859307e-01,
        4.303446717157e-02}},
      {5.0,
       {-1.775967713143e-01, -3.275791375915e-01, 4.656511627775e-02, 3.648312306137e-01, 3.912323604586e-01,
        2.611405461202e-01}},
      {10.0,
       {-2.459357644513e-01, 4.347274616886e-02, 2.546303136851e-01, 5.837937930519e-02, -2.196026861020e-01,
        -2.340615281868e-01}},
      {25.0,
       {9.626678327596e-02, -1.253502495803e-01, -1.062948032424e-01, 1.083430810615e-01, 1.322971426971e-01,
        -6.600799539842e-02}},
  };
  for (const Row &r : rows) {
    std::array<double, 6> out{};
    BesJSeq(6, r.x, out);
    // Upward recurrence loses accuracy below the order; the low orders hold everywhere.
    const int orders = r.x >= 3.0 ? 6 : 2;
    for (int k = 0; k < orders; ++k)
      EXPECT_NEAR(out[static_cast<std::size_t>(k)], r.J[static_cast<std::size_t>(k)], 1e-7)
          << "x " << r.x << " order " << k;
  }
  // Even with a count of 1 the function stores J_1, so the output needs room for two values.
  std::array<double, 2> two{};
  BesJSeq(1, 2.5, two);
  EXPECT_NEAR(two[1], 4.970941024643e-01, 1e-7);
  std::array<double, 4> zero{};
  // The recurrence factor 2k/x has no value at x = 0, so the exact comparisons also rule out a NaN
  // in the higher orders.
  BesJSeq(4, 0.0, zero);
  EXPECT_EQ(zero[0], 1.0);
  EXPECT_EQ(zero[1], 0.0);
  EXPECT_EQ(zero[2], 0.0);
  EXPECT_EQ(zero[3], 0.0);
}

// Puts the shared solver block into a small known state with unit frequency factors. The zero
// heights switch off layers 1 and 4, leaving layer 2 with permittivity 4 under layer 3 with 1.
class McplTerms : public ::testing::Test {
protected:
  void SetUp() override {
    common::errorWords() = {};
    SolverCommon &sc = solverCommon();
    // The block outlives each test, so it is reset before the fields are set; otherwise changes
    // made by one test would reach the next.
    sc = SolverCommon{};
    sc.K = 1;
    sc.N = 1;
    sc.Nz = 1;
    sc.NK = 1;
    sc.a = 1.0;
    sc.piA = common::kPiFifteenDigits;
    sc.h = {0.0, 1.0, 1.0, 0.0};
    sc.er = {1.0, 4.0, 1.0, 1.0};
    sc.k02 = 1.0;
    sc.k02er = {1.0, 4.0, 1.0, 1.0};
    sc.fG = 1.0;
    sc.sqrtFG = 1.0;
    sc.omegaEps0 = 1.0;
    sc.omegaMu0 = 1.0;
  }
};

TEST_F(McplTerms, LayerTermsAtZeroAndAtTheTanhLimit) {
  SolverCommon &sc = solverCommon();
  // q = 0 exactly in layer 3 (alpha = 0, beta^2 = k0^2 er3).
  LayerValues lv;
  LayerTerms(1.0, 0, lv);
  EXPECT_EQ(lv.gamma[2], 0.0);
  EXPECT_EQ(lv.T[2], 0.0);
  EXPECT_EQ(lv.G[2], 0.0);
  EXPECT_EQ(lv.R[2], 1.0);
  // gamma h = 20 uses tanh; 20.0001 takes T = 1 (layer 3, q = alpha^2 + beta^2 - 1).
  sc.h[2] = 20.0;
  // With alpha = 0 and beta^2 = 2, layer 3 has q = 1 and gamma = 1, so the height alone sets gamma
  // h.
  LayerTerms(2.0, 0, lv);
  EXPECT_EQ(lv.T[2], std::tanh(20.0));
  sc.h[2] = 20.0001;
  LayerTerms(2.0, 0, lv);
  EXPECT_EQ(lv.T[2], 1.0);
  // A propagating layer takes the tangent.
  LayerTerms(2.0, 0, lv);
  // Layer 2 has q = 2 - 4 = -2, so its gamma is imaginary with magnitude sqrt(2). At height 1,
  // tanh becomes tan(sqrt(2)), and the product of the two imaginary factors gives G its minus
  // sign.
  EXPECT_TRUE(lv.propagating[1]);
  EXPECT_DOUBLE_EQ(lv.T[1], std::tan(std::sqrt(2.0)));
  EXPECT_DOUBLE_EQ(lv.G[1], -std::sqrt(2.0) * std::tan(std::sqrt(2.0)));
}

TEST_F(McplTerms, FirstTermVanishesForStripsAndCountsHalfForSlots) {
  SolverCommon &sc = solverCommon();
  sc.N = 3;
  sc.Nz = 2;
  sc.Nx = 1;
  sc.w[0] = 0.1;
  sc.x[0] = 0.45;
  BasisTables t;
  t.M = 4;
  t.K = 1;
  t.orders2 = 2;
  t.orders1 = 1;
  // The tables are sized by hand as strips times orders times terms: 1*1*4 for T1 and 1*2*4 for
  // T2, matching the two order counts for N = 3.
  t.T1.assign(4, 0.0);
  t.T2.assign(8, 0.0);
  sc.problem = 1;
  BasisSpectra(t);
  EXPECT_TRUE(termVanishes(t, 0));
  EXPECT_FALSE(termVanishes(t, 1));
  // The same tables are filled again, so the slot values must replace the strip values of the
  // first run.
  sc.problem = 2;
  BasisSpectra(t);
  EXPECT_FALSE(termVanishes(t, 0));
  EXPECT_EQ(t.t2(0, 0, 0), 1.0); // cos(0) J0(0)
}

TEST_F(McplTerms, HomogeneousStackDeterminantIsTheTemLine) {
  SolverCommon &sc = solverCommon();
  sc.er = {2.5, 2.5, 2.5, 2.5};
  sc.k02 = 9.0;
  // Left empty on purpose: with equal permittivities in all layers the expected values depend on
  // the stack alone.
  BasisTables t;
  // The value is k0 (sqrt(t) - sqrt(er)) with k0 = sqrt(9) = 3, about 1.257 at t = 4. It vanishes
  // at t = 2.5, the permittivity of the filling, which the reduced determinant is checked for
  // next.
  EXPECT_DOUBLE_EQ(DetFull(4.0, t), 3.0 * (2.0 - std::sqrt(2.5)));
  EXPECT_DOUBLE_EQ(DetReduced(2.5, t), 0.0);
}

} // namespace
