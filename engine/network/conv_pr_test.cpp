// Port-reduced and hybrid conversions: fixtures of known two-ports and port-reduced forms checked
// against the relations they state, solved with LAPACK.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/msgkeys.h"
#include "engine/network/conv_pr.h"
#include "engine/network/conv_s.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

namespace key = common::msgkey;

using Single = std::array<CplxF, kMatDim * kMatDim>;

// Arguments come in reading order (11, 12, 21, 22) but are stored by columns with stride kMatDim:
// b, element (1, 2), goes to m[kMatDim], and c, element (2, 1), to m[1]. The other elements stay
// zero.
Single two(CplxF a, CplxF b, CplxF c, CplxF d) {
  Single m{};
  m[0] = a;
  m[kMatDim] = b;
  m[1] = c;
  m[kMatDim + 1] = d;
  return m;
}

// The tolerance is an absolute distance in the complex plane, so the caller has to match it to the
// size of the elements. A tolerance of 0 demands equal values.
void expectTwo(const Single &m, CplxF a, CplxF b, CplxF c, CplxF d, float tol = 1e-6f) {
  EXPECT_NEAR(std::abs(m[0] - a), 0.0f, tol);
  EXPECT_NEAR(std::abs(m[kMatDim] - b), 0.0f, tol);
  EXPECT_NEAR(std::abs(m[1] - c), 0.0f, tol);
  EXPECT_NEAR(std::abs(m[kMatDim + 1] - d), 0.0f, tol);
}

// With port 2 exchanged the rows read I1 = y V1 - I2 and V2 = V1, a shunt y across a through. The
// corner (2, 2) is no matrix element: it holds the codes (1, 1).
Mat23 shuntForm(Cplx y) {
  Mat23 w;
  w(1, 1) = y;
  w(1, 2) = -1.0;
  w(2, 1) = 1.0;
  w(2, 2) = Cplx(1.0, 1.0);
  return w;
}

// With y = 0.01 + 0.02j and 50 ohms, 50 y = 0.5 + j, so S21 = 2 / (2.5 + j), about 0.690 - 0.276j,
// and S11 = S21 - 1.
TEST(PortReduced, ShuntAdmittance) {
  const Cplx y(0.01, 0.02);
  Single m = two(CplxF(y), -1.0f, 1.0f, CplxF(1.0f, 1.0f));
  PYTA_MCV(kMatDim, m, 50);
  // V1 = V2 and I1 = y V2 - I2 give the chain rows (1, 0) and (y, 1).
  expectTwo(m, 1.0f, 0.0f, CplxF(y), 1.0f);

  Mat23 w = shuntForm(y);
  const std::vector<Cplx> z50{50.0, 50.0};
  PYTS_MCV(2, kMatDim, w, z50, 50);
  const Cplx s11 = -50.0 * y / (2.0 + 50.0 * y), s21 = 2.0 / (2.0 + 50.0 * y);
  EXPECT_NEAR(std::abs(w(1, 1) - s11), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(w(2, 2) - s11), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(w(1, 2) - s21), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(w(2, 1) - s21), 0.0, 1e-14);

  // At y = 0 the block A is zero and V1 = (I1 + I2) / y has no value, so the Z conversion must
  // report a failure.
  Mat23 zero = shuntForm(0.0);
  const auto out = oracle::outcomeOf([&] { PYTZ_MCV(2, kMatDim, zero, 50); });
  EXPECT_EQ(out.code, key::kPortReducedToZ);
}

// Solving I1 = a V1 + b I2 and V2 = c V1 for the voltages gives Z11 = 1/a, Z12 = -b/a, Z21 = c/a
// and Z22 = -b c/a. Here b/a = 0.1 - 0.3j, so Z12 = -0.1 + 0.3j and Z22 = -0.3 + 0.9j.
TEST(PortReduced, PartialInverseAndCodes) {
  Mat23 w;
  const Cplx a(2.0, 1.0), b(0.5, -0.5), c(3.0, 0.0);
  w(1, 1) = a;
  w(1, 2) = b;
  w(2, 1) = c;
  w(2, 2) = Cplx(1.0, 1.0);
  Mat23 t = w;
  PYTZ_MCV(2, kMatDim, t, 50);
  EXPECT_NEAR(std::abs(t(1, 2) + b / a), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(t(2, 2) + b * c / a), 0.0, 1e-14);
  Mat23 swapped = w;
  // Code 2 counts back from the last port, so port 1 is now the exchanged one. The same a, b, c
  // then describe the two-port with its ports renumbered, and Z comes out with both indices
  // swapped.
  swapped(2, 2) = Cplx(2.0, 2.0);
  PYTZ_MCV(2, kMatDim, swapped, 50);
  EXPECT_NEAR(std::abs(swapped(2, 2) - t(1, 1)), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(swapped(1, 1) - t(2, 2)), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(swapped(2, 1) - t(1, 2)), 0.0, 1e-14);

  // Every port exchanged: all short circuits.
  Mat23 all = w;
  // Kind 51 has two exchanged ports, which in a two-port leaves no free voltage: V = 0 and Z = 0.
  // At 50 ohms that is S = (0 - 50) / (0 + 50) = -1 on the diagonal.
  PYTZ_MCV(2, kMatDim, all, 51);
  EXPECT_EQ(oracle::relDiff(all, Mat23{}, 2), 0.0);
  Mat23 sAll = w;
  const std::vector<Cplx> z50{50.0, 50.0};
  PYTS_MCV(2, kMatDim, sAll, z50, 51);
  EXPECT_EQ(sAll(1, 1), Cplx(-1.0));
  EXPECT_EQ(sAll(1, 2), Cplx(0.0));
}

// A random port-reduced form of order n with k exchanged ports and codes (p, p); its Z from the
// relations I_F = A V_F + B I_Q, V_P = Cv V_F.
TEST(PortReduced, LargerOrdersMatchTheRelations) {
  std::mt19937 rng(83);
  for (int n : {3, 4})
    for (int k : {1, 2}) {
      // m counts the free ports, which come first; the k exchanged ports take the last indices.
      const int m = n - k;
      Mat23 w = oracle::randomMatrix(rng, n, 0.05);
      // The expected Z needs A^-1, so the diagonal of A is raised to keep it away from singular.
      for (int i = 1; i <= m; ++i)
        w(i, i) += 0.1;
      // The relations have no term from I_Q to V_P, so this block carries codes instead of values.
      // For n = 4, k = 2 it ends up as w(4, 4) = (1, 1), w(4, 3) = (2, 0) and w(3, 4) = (0, 2),
      // with w(3, 3) zero.
      for (int j = m + 1; j <= n; ++j)
        for (int i = m + 1; i <= n; ++i)
          w(i, j) = 0.0;
      w(n, n) = Cplx(1.0, 1.0);
      for (int p = 2; p <= k; ++p) {
        w(n, n - p + 1) = Cplx(p, 0.0);
        w(n - p + 1, n) = Cplx(0.0, p);
      }
      // Z: V = Z I; from the relations, V_F = A^-1 (I_F - B I_Q), V_P = Cv V_F.
      Mat23 a, ainv, want;
      for (int j = 1; j <= m; ++j)
        for (int i = 1; i <= m; ++i)
          a(i, j) = w(i, j);
      ainv = oracle::inverse(a, m);
      // Column j of Z is the set of port voltages for a unit current into port j with the other
      // ports open.
      for (int j = 1; j <= n; ++j) {
        std::vector<Cplx> current(static_cast<size_t>(n + 1));
        current[static_cast<size_t>(j)] = 1.0;
        std::vector<Cplx> vf(static_cast<size_t>(m + 1));
        for (int i = 1; i <= m; ++i) {
          Cplx s = 0.0;
          for (int l = 1; l <= m; ++l) {
            // For a free port j the B sum vanishes and the column is that of A^-1; for an
            // exchanged port it is the B term alone that drives V_F.
            Cplx rhs = current[static_cast<size_t>(l)];
            for (int q = m + 1; q <= n; ++q)
              rhs -= w(l, q) * current[static_cast<size_t>(q)];
            s += ainv(i, l) * rhs;
          }
          vf[static_cast<size_t>(i)] = s;
        }
        for (int i = 1; i <= m; ++i)
          want(i, j) = vf[static_cast<size_t>(i)];
        for (int i = m + 1; i <= n; ++i) {
          Cplx s = 0.0;
          for (int l = 1; l <= m; ++l)
            s += w(i, l) * vf[static_cast<size_t>(l)];
          want(i, j) = s;
        }
      }
      Mat23 z = w;
      PYTZ_MCV(n, kMatDim, z, 49 + k);
      EXPECT_LT(oracle::relDiff(z, want, n), 1e-10) << n << " " << k;
      // Four references serve both orders, since n = 3 uses the first three. Port 2 has a negative
      // resistance, so the signed roots are tested as well.
      const std::vector<Cplx> zr{Cplx(50.0, 5.0), Cplx(-30.0, 0.0), Cplx(75.0, -10.0), Cplx(60.0)};
      // S starts again from w, because the Z conversion worked in place on its own copy.
      Mat23 s = w;
      PYTS_MCV(n, kMatDim, s, zr, 49 + k);
      EXPECT_LT(oracle::relDiff(s, oracle::sOfZ(want, zr, n), n), 1e-9) << n << " " << k;
    }
}

// The trials cover all four sign pairs of the two reference resistances, and the exchanged port
// alternates between 2 and 1. The expected S starts from the member's own Z, so this test relies
// on the Z checks above.
TEST(PortReduced, TwoPortSForAnySigns) {
  std::mt19937 rng(89);
  for (int trial = 0; trial < 6; ++trial) {
    Mat23 w = oracle::randomMatrix(rng, 2, 0.05);
    w(1, 1) += 0.05;
    w(2, 2) = trial % 2 == 0 ? Cplx(1.0, 1.0) : Cplx(2.0, 2.0);
    Mat23 z = w;
    PYTZ_MCV(2, kMatDim, z, 50);
    const std::vector<Cplx> zr{Cplx(trial < 3 ? 50.0 : -40.0, 3.0),
                               Cplx(trial % 3 == 0 ? -25.0 : 60.0, -7.0)};
    Mat23 s = w;
    PYTS_MCV(2, kMatDim, s, zr, 50);
    EXPECT_LT(oracle::relDiff(s, oracle::sOfZ(z, zr, 2), 2), 1e-10) << trial;
  }
}

// h11 = 0 rules out Y, but h12 = 2 still gives V2 = V1 / 2, so the result is the port-reduced
// form.
TEST(Hybrid, FixturesAndRefusals) {
  int32_t kind = 2;
  Single h = two(0.0f, 2.0f, 3.0f, 0.5f);
  HTOY_MCV(kMatDim, h, kind);
  EXPECT_EQ(kind, 50);
  EXPECT_EQ(h[kMatDim + 1], CplxF(1.0f, 1.0f));
  // With h12 = 0 as well, V1 = 0 says nothing about V2 and not even the reduced form exists.
  Single h0 = two(0.0f, 0.0f, 3.0f, 0.5f);
  auto out = oracle::outcomeOf([&] { HTOY_MCV(kMatDim, h0, kind); });
  EXPECT_EQ(out.code, key::kHybridSingular);
  EXPECT_EQ(common::messageContext().currentRoutine, "HTOY_MCV");

  kind = 2;
  // With g22 = 0 the G relations I1 = g11 V1 + g12 I2 and V2 = g21 V1 already are the port-reduced
  // ones. The three elements must therefore pass through exactly, which is why the tolerance is 0.
  Single g = two(1.0f, 2.0f, 3.0f, 0.0f);
  GTOY_MCV(kMatDim, g, kind);
  expectTwo(g, 1.0f, 2.0f, 3.0f, CplxF(1.0f, 1.0f), 0.0f);
  EXPECT_EQ(kind, 50);

  const CplxF z(10.0f, 5.0f);
  // A series impedance z: H11 = B/D = z, H12 = det/D = 1, H21 = -1/D = -1 and H22 = C/D = 0.
  Single a = two(1.0f, z, 0.0f, 1.0f);
  ATOH_MCV(kMatDim, a);
  expectTwo(a, z, 1.0f, -1.0f, 0.0f);
}

// The path Y, H, chain, G, chain, H, Y, G, Y runs each of the eight hybrid members once, so an
// error in one shows at the end unless another cancels it.
TEST(Hybrid, RoundTripsThroughEveryForm) {
  std::mt19937 rng(97);
  for (int trial = 0; trial < 10; ++trial) {
    const Mat23 yd = oracle::randomDominant(rng, 2, 0.02);
    Single y = two(CplxF(yd(1, 1)), CplxF(yd(1, 2)), CplxF(yd(2, 1)), CplxF(yd(2, 2)));
    const Single y0 = y;
    int32_t kind = 2;
    YTOH_MCV(kMatDim, y);
    HTOA_MCV(kMatDim, y);
    ATOG_MCV(kMatDim, y);
    GTOA_MCV(kMatDim, y);
    ATOH_MCV(kMatDim, y);
    HTOY_MCV(kMatDim, y, kind);
    YTOG_MCV(kMatDim, y);
    GTOY_MCV(kMatDim, y, kind);
    // Had either return to Y fallen back to the port-reduced form, kind would no longer be 2.
    EXPECT_EQ(kind, 2);
    // The bound is relative to each starting element and leaves room for the rounding of eight
    // conversions in single precision.
    for (int i : {0, 1, kMatDim, kMatDim + 1})
      EXPECT_NEAR(std::abs(y[static_cast<size_t>(i)] - y0[static_cast<size_t>(i)]), 0.0f,
                  1e-4f * std::abs(y0[static_cast<size_t>(i)]));
  }
}

} // namespace
} // namespace qjeng
