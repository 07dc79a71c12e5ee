// The conversion dispatcher: polar forms, the 50-ohm S form, routing through the members, its
// refusals, and a from x to table checked against double-precision truths through Z.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/network/conv_s.h"
#include "engine/network/matconv.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

namespace key = common::msgkey;
using CplxF = std::complex<float>;
using Single = std::array<CplxF, kMatDim * kMatDim>;

CplxF &at(Single &m, int i, int j) { return m[static_cast<size_t>((i - 1) + (j - 1) * kMatDim)]; }

Single single(const Mat23 &w, int n) {
  Single m{};
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      at(m, i, j) = CplxF(w(i, j));
  return m;
}

Mat23 wide(Single m, int n) {
  Mat23 w;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      w(i, j) = Cplx(at(m, i, j));
  return w;
}

std::vector<CplxF> refs(int n, CplxF z = 50.0f) { return std::vector<CplxF>(static_cast<size_t>(n), z); }

// Every kind of a two-port from its Z, by the textbook relations, in double precision.
Mat23 kindOf(int kind, const Mat23 &z, const std::vector<Cplx> &zr) {
  const Cplx z11 = z(1, 1), z12 = z(1, 2), z21 = z(2, 1), z22 = z(2, 2), dz = z11 * z22 - z12 * z21;
  Mat23 r;
  auto set = [&](Cplx a, Cplx b, Cplx c, Cplx d) {
    r(1, 1) = a;
    r(1, 2) = b;
    r(2, 1) = c;
    r(2, 2) = d;
  };
  switch (kind) {
  case 1:
    set(z11 / z21, dz / z21, 1.0 / z21, z22 / z21);
    break;
  case 2:
    r = oracle::inverse(z, 2);
    break;
  case 3:
  case 100:
    r = oracle::sOfZ(z, kind == 3 ? zr : std::vector<Cplx>{50.0, 50.0}, 2);
    break;
  case 4:
    r = z;
    break;
  case 5:
    set(dz / z22, z12 / z22, -z21 / z22, 1.0 / z22);
    break;
  case 6:
    set(1.0 / z11, -z12 / z11, z21 / z11, dz / z11);
    break;
  default:
    break;
  }
  return r;
}

TEST(MatConv, KindTableAgreesWithTheTextbookRelations) {
  std::mt19937 rng(101);
  const int kinds[] = {1, 2, 3, 4, 5, 6, 100};
  for (int trial = 0; trial < 4; ++trial) {
    const Mat23 z = oracle::randomDominant(rng, 2, 40.0);
    const std::vector<Cplx> zr{Cplx(50.0, 5.0), Cplx(35.0, -3.0)};
    const std::vector<CplxF> zrf{CplxF(50.0f, 5.0f), CplxF(35.0f, -3.0f)};
    for (int from : kinds)
      for (int to : kinds) {
        // Routed pairs: the four basic kinds among themselves, the hybrid members from chain, Y
        // and S, back to chain and Y; other pairs stay as they are.
        const bool basic = from != 5 && from != 6 && to <= 4, hybridOut = (to == 5 || to == 6) && from != 4;
        const bool hybridIn = (from == 5 || from == 6) && (to == 1 || to == 2);
        if (to == 100 || from == to || (from == 5 && to == 6) || (from == 6 && to == 5) ||
            !(basic || hybridOut || hybridIn))
          continue;
        Single m = single(kindOf(from, z, zr), 2);
        int32_t f = from, t = to;
        common::errorWords().ErrFlag = 0;
        MatConv(f, t, 2, kMatDim, m, zrf);
        ASSERT_EQ(common::errorWords().ErrFlag, 0) << from << "->" << to;
        EXPECT_LT(oracle::relDiff(wide(m, 2), kindOf(to, z, zr), 2), 2e-5) << from << "->" << to;
      }
  }
}

TEST(MatConv, BasicKindsOfLargerOrdersRoundTrip) {
  std::mt19937 rng(103);
  for (int n = 1; n <= 6; ++n) {
    const Mat23 y = oracle::randomDominant(rng, n, 0.02);
    const std::vector<CplxF> zr = refs(n, CplxF(45.0f, 4.0f));
    for (int to : {3, 4}) {
      Single m = single(y, n);
      int32_t f = 2, t = to;
      MatConv(f, t, n, kMatDim, m, zr);
      f = to;
      t = 2;
      MatConv(f, t, n, kMatDim, m, zr);
      EXPECT_LT(oracle::relDiff(wide(m, n), y, n), 1e-5) << n << " via " << to;
    }
  }
}

TEST(MatConv, PolarFormsAndKindWords) {
  Single m{};
  at(m, 1, 1) = CplxF(2.0f, static_cast<float>(common::kPi / 2));
  int32_t f = -2, t = 2;
  MatConv(f, t, 1, kMatDim, m, refs(1));
  EXPECT_EQ(f, 2);
  EXPECT_NEAR(at(m, 1, 1).imag(), 2.0f, 1e-6f);

  Mat23 y;
  y(1, 1) = y(2, 2) = 0.1;
  y(1, 2) = y(2, 1) = -0.02;
  Single s = single(y, 2);
  f = 2;
  t = -3;
  MatConv(f, t, 2, kMatDim, s, refs(2));
  EXPECT_GT(std::fabs(at(s, 1, 1).imag()), static_cast<float>(common::kPi / 2)); // S11 is negative real
  EXPECT_EQ(t, -3);
}

TEST(MatConv, FiftyOhmScatteringForm) {
  std::mt19937 rng(107);
  const Mat23 y = oracle::randomDominant(rng, 2, 0.02);
  const Single s50 = single(oracle::sOfZ(oracle::inverse(y, 2), {50.0, 50.0}, 2), 2);
  Single m = s50;
  int32_t f = 100, t = 3;
  MatConv(f, t, 2, kMatDim, m, refs(2));
  EXPECT_EQ(f, 3);
  EXPECT_EQ(m, s50);
  m = s50;
  f = 100;
  std::vector<CplxF> zr{75.0f, 50.0f};
  MatConv(f, t, 2, kMatDim, m, zr);
  EXPECT_LT(oracle::relDiff(wide(m, 2), oracle::sOfZ(oracle::inverse(y, 2), {75.0, 50.0}, 2), 2), 1e-5);
  // Any other target reads the matrix as S at 50 ohms, whatever the references.
  m = s50;
  f = 100;
  t = 4;
  MatConv(f, t, 2, kMatDim, m, zr);
  EXPECT_LT(oracle::relDiff(wide(m, 2), oracle::inverse(y, 2), 2), 1e-5);
  // Both 100 or more: Y at 50 ohms, the requested kind kept.
  m = s50;
  f = 100;
  t = 105;
  MatConv(f, t, 2, kMatDim, m, zr);
  EXPECT_EQ(f, 2);
  EXPECT_EQ(t, 105);
  EXPECT_LT(oracle::relDiff(wide(m, 2), y, 2), 1e-5);
}

TEST(MatConv, RoutesWithoutAnAdmittanceMatrix) {
  // S of a three-port asked for H: Y comes back, fromKind 2, toKind 5.
  std::mt19937 rng(109);
  const Mat23 y3 = oracle::randomDominant(rng, 3, 0.02);
  Single m = single(oracle::sOfZ(oracle::inverse(y3, 3), {50.0, 50.0, 50.0}, 3), 3);
  int32_t f = 3, t = 5;
  MatConv(f, t, 3, kMatDim, m, refs(3));
  EXPECT_EQ(f, 2);
  EXPECT_EQ(t, 5);
  EXPECT_LT(oracle::relDiff(wide(m, 3), y3, 3), 1e-5);

  // A through connection has no Y but has H: the chain route.
  Single through{};
  at(through, 1, 2) = at(through, 2, 1) = 1.0f;
  f = 3;
  t = 5;
  MatConv(f, t, 2, kMatDim, through, refs(2));
  EXPECT_EQ(f, 1);
  EXPECT_NEAR(std::abs(at(through, 1, 2) - 1.0f), 0.0f, 1e-6f);
  EXPECT_NEAR(std::abs(at(through, 2, 1) + 1.0f), 0.0f, 1e-6f);

  // H with H11 = 0: Y only in port-reduced form.
  Single h{};
  at(h, 1, 2) = 2.0f;
  at(h, 2, 1) = 3.0f;
  at(h, 2, 2) = 0.5f;
  f = 5;
  t = 2;
  MatConv(f, t, 2, kMatDim, h, refs(2));
  EXPECT_EQ(t, 50);

  // Port-reduced to Y: a one-port short reads as 1e18 + j1e18; two ports have no Y.
  Single pr{};
  at(pr, 1, 1) = CplxF(1.0f, 1.0f);
  f = 50;
  t = 2;
  MatConv(f, t, 1, kMatDim, pr, refs(1));
  EXPECT_EQ(at(pr, 1, 1), CplxF(1e18f, 1e18f));
  Single pr2 = single(oracle::randomMatrix(rng, 2), 2);
  const Single before = pr2;
  f = 50;
  t = 2;
  const auto out = oracle::outcomeOf([&] { MatConv(f, t, 2, kMatDim, pr2, refs(2)); });
  EXPECT_EQ(out.code, key::kPortReducedNoY);
  EXPECT_EQ(pr2, before);
}

TEST(MatConv, NothingToDoAndRefusedOrders) {
  std::mt19937 rng(113);
  const Single z = single(oracle::randomDominant(rng, 2, 30.0), 2);
  for (auto [from, to] : {std::pair{4, 5}, std::pair{4, 4}, std::pair{7, 3}}) {
    Single m = z;
    int32_t f = from, t = to;
    MatConv(f, t, 2, kMatDim, m, refs(2));
    EXPECT_EQ(m, z) << from << "->" << to;
  }
  for (auto [n, ld] : {std::pair{0, 23}, std::pair{24, 23}, std::pair{2, 22}}) {
    Single m = z;
    int32_t f = 2, t = 3;
    const auto out = oracle::outcomeOf([&] { MatConv(f, t, n, ld, m, refs(24)); });
    EXPECT_EQ(out.code, key::kOver23Terminals);
    EXPECT_EQ(out.flag, 1);
    EXPECT_EQ(m, z);
  }
}

} // namespace
} // namespace qjeng
