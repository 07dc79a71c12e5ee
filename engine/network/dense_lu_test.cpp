// The scaled complex LU, its solve and the small inversions, against hand-made fixtures and LAPACK.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "common/msgkeys.h"
#include "engine/network/dense_lu.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

namespace key = common::msgkey;

struct Factored {
  Mat23 a;
  std::array<int32_t, kMatDim> ipiv{};
  double d = 0.0;
  int32_t status = -1;
};

Factored factor(const Mat23 &a, int32_t n) {
  Factored f{a};
  ZLuScale(f.a.a, n, kMatDim, f.ipiv, f.d, f.status);
  return f;
}

// Solution of A x = b through the factors.
std::array<Cplx, kMatDim> solveWith(const Factored &f, int32_t n, std::array<Cplx, kMatDim> b) {
  ZLuBack(f.a.a, n, kMatDim, f.ipiv, b);
  return b;
}

TEST(ZLuScale, ZeroRowIsSingularBeforeElimination) {
  Mat23 a;
  a(1, 1) = 2.0;
  a(1, 2) = 1.0;
  a(3, 3) = 4.0; // row 2 is zero
  const Factored f = factor(a, 3);
  EXPECT_EQ(f.status, kLuSingular);
  EXPECT_EQ(f.a(1, 1), Cplx(2.0));
  EXPECT_EQ(f.a(1, 2), Cplx(1.0));
}

TEST(ZLuScale, SmallPivotFlagsOnlyBeforeTheLastColumn) {
  struct Case {
    Cplx a11, a12, a21, a22;
    int32_t status;
  };
  const Case cases[] = {
      {1e-16, 1.0, 0.0, 1.0, kLuIllConditioned}, // column 1
      {1.0, 0.0, 0.0, 1e-16, kLuOk},             // last column
  };
  for (const Case &c : cases) {
    Mat23 a;
    a(1, 1) = c.a11;
    a(1, 2) = c.a12;
    a(2, 1) = c.a21;
    a(2, 2) = c.a22;
    const Factored f = factor(a, 2);
    EXPECT_EQ(f.status, c.status);
    // The factors are complete: they solve the system.
    const auto x = solveWith(f, 2, {Cplx(1.0), Cplx(2.0)});
    EXPECT_NEAR(std::abs(a(1, 1) * x[0] + a(1, 2) * x[1] - 1.0), 0.0, 1e-12);
    EXPECT_NEAR(std::abs(a(2, 1) * x[0] + a(2, 2) * x[1] - 2.0), 0.0, 1e-12);
  }
}

TEST(ZLuScale, LaterRowWinsATie) {
  Mat23 a;
  a(1, 1) = 1.0;
  a(1, 2) = 1.0;
  a(2, 1) = 2.0;
  a(2, 2) = 1.0; // scaled weights 1/1 and 2/2
  const Factored f = factor(a, 2);
  EXPECT_EQ(f.status, kLuOk);
  EXPECT_EQ(f.ipiv[0], 2);
  EXPECT_EQ(f.d, -1.0);
}

TEST(ZLuBack, LeadingZerosGiveTheFullSolution) {
  std::mt19937 rng(7);
  const int32_t n = 6;
  const Mat23 a = oracle::randomDominant(rng, n);
  const Factored f = factor(a, n);
  ASSERT_EQ(f.status, kLuOk);
  Mat23 b;
  b(4, 1) = Cplx(1.0, -1.0);
  b(5, 1) = 2.0;
  b(6, 1) = Cplx(0.0, 3.0);
  Mat23 want;
  ASSERT_TRUE(oracle::solve(a, b, n, want));
  const auto x = solveWith(f, n, {0.0, 0.0, 0.0, b(4, 1), b(5, 1), b(6, 1)});
  for (int32_t i = 1; i <= n; ++i)
    EXPECT_NEAR(std::abs(x[i - 1] - want(i, 1)), 0.0, 1e-13) << i;
}

TEST(DcinvsMpm, SingularIsReportedAndTheMatrixKept) {
  struct Case {
    int32_t n;
    double pivot;
    bool inverts;
  };
  // Orders 1 to 3 test the determinant against 1e-25; order 4 takes the LU, where a pivot of
  // 1e-16 is only ill-conditioned.
  const Case cases[] = {{1, 1e-26, false}, {1, 1e-24, true}, {2, 1e-26, false},
                        {3, 1e-26, false}, {4, 1e-16, true}, {4, 0.0, false}};
  for (const Case &c : cases) {
    Mat23 a;
    a.setIdentity(c.n);
    a(1, 1) = c.pivot;
    Mat23 before = a;
    const auto out = oracle::outcomeOf([&] { DCINVS_MPM(a, c.n); });
    if (c.inverts) {
      EXPECT_EQ(out.flag, 0) << c.n;
      EXPECT_NEAR(std::abs(a(1, 1) * c.pivot - 1.0), 0.0, 1e-12) << c.n;
    } else {
      EXPECT_EQ(out.flag, 1) << c.n;
      EXPECT_EQ(out.code, key::kInverseSingular);
      EXPECT_EQ(out.messages, 1u);
      EXPECT_EQ(oracle::relDiff(a, before, c.n), 0.0);
    }
  }
}

TEST(ZDetClean, CancellationIsRemovedRelativeToTheSum) {
  struct Case {
    double r, s, want;
  };
  const Case cases[] = {{1e-9, 2.0, 0.0}, {0.2, 1e7, 0.0}, {0.2, 1e5, 0.2}};
  for (const Case &c : cases) {
    Cplx result;
    // a b = (s + r)/2 and c e = (s - r)/2, all real.
    ZDetClean(result, (c.s + c.r) / 2.0, 1.0, (c.s - c.r) / 2.0, 1.0);
    EXPECT_NEAR(result.real(), c.want, 1e-9 + 1e-9 * c.want) << c.r;
    EXPECT_EQ(result.imag(), 0.0);
  }
}

TEST(RefScale, RootsCarryTheSignAndStopAtAZeroReference) {
  const std::array<Cplx, 3> zr{Cplx(50.0, 0.0), Cplx(-25.0, 0.0), Cplx(0.0, 50.0)};
  std::array<Cplx, 3> conj{};
  std::array<double, 3> root{}, inv{};
  int32_t status = -1;
  RefScale(zr, conj, root, inv, 2, status);
  EXPECT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(root[0], std::sqrt(50.0));
  EXPECT_DOUBLE_EQ(root[1], -5.0);
  EXPECT_DOUBLE_EQ(inv[1], -0.2);
  root = {};
  RefScale(zr, conj, root, inv, 3, status);
  EXPECT_EQ(status, 1);
  EXPECT_DOUBLE_EQ(root[1], -5.0); // earlier ports filled
  RefScaleAbs(zr, conj, root, inv, 2, status);
  EXPECT_DOUBLE_EQ(root[1], 5.0);
  EXPECT_EQ(conj[0], Cplx(50.0, 0.0));
}

TEST(ZInv23, InversesAgreeWithLapack) {
  std::mt19937 rng(11);
  for (int32_t n = 1; n <= kMatDim; ++n) {
    const Mat23 a = oracle::randomMatrix(rng, n, 3.0);
    const Mat23 want = oracle::inverse(a, n);
    Mat23 factors = a, x;
    x.setIdentity(n);
    int32_t status = -1;
    ZInv23(factors, x, n, status);
    EXPECT_NE(status, kLuSingular);
    EXPECT_LT(oracle::relDiff(x, want, n), 1e-12) << n;
    Mat23 inv = a;
    DCINVS_MPM(inv, n);
    EXPECT_LT(oracle::relDiff(inv, want, n), 1e-12) << n;
  }
}

} // namespace
} // namespace qjeng
