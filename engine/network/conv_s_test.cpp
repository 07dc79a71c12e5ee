// Scattering conversions against the definition S = I - 2 Sg (Z + G)^-1 P computed with LAPACK,
// round trips, reciprocity, losslessness and the fixtures of known two-ports.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/msgkeys.h"
#include "engine/network/conv_s.h"
#include "engine/network/conv_yza.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng {
namespace {

namespace key = common::msgkey;

// Resistances have a magnitude of at least 10 ohms, so the large orders do not refuse a port for
// lacking a real part. With mixedSigns the ports 2, 4, 6 and so on get a negative resistance.
std::vector<Cplx> randomRefs(std::mt19937 &rng, int n, bool mixedSigns) {
  std::uniform_real_distribution<double> u(10.0, 100.0), x(-30.0, 30.0);
  std::vector<Cplx> zr(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    zr[i] = Cplx((mixedSigns && i % 2 == 1 ? -1.0 : 1.0) * u(rng), x(rng));
  return zr;
}

// One-port values follow S = (1 - conj(Zr) y) / (1 + Zr y): 1/50 against 25 ohms gives (1 - 0.5) /
// (1 + 0.5) = 1/3.
TEST(ScatteringFixtures, OnePortsAndMatchedLoad) {
  struct Case {
    Cplx y, zr, s;
  };
  const Case cases[] = {{1.0 / 50.0, 50.0, 0.0}, {1.0 / 50.0, 25.0, 1.0 / 3.0}};
  for (const Case &c : cases) {
    Mat23 w;
    w(1, 1) = c.y;
    // The order must be a variable, because YTOS_MCV takes it by reference and may change its
    // sign.
    int32_t n = 1;
    const std::vector<Cplx> zr{c.zr};
    YTOS_MCV(n, kMatDim, w, zr);
    EXPECT_NEAR(std::abs(w(1, 1) - c.s), 0.0, 1e-14);
  }
  // The conjugate of a complex reference is its matched load.
  const std::vector<Cplx> zr{Cplx(50.0, -10.0)};
  // Here Z = 50 + 10j and Zr = 50 - 10j, so Z + Zr = 100 and S = 1 - 2 * 50 / 100 = 0.
  Mat23 z;
  z(1, 1) = std::conj(zr[0]);
  ZTOS_MCV(1, kMatDim, z, zr);
  EXPECT_NEAR(std::abs(z(1, 1)), 0.0, 1e-14);
}

// The closed form scales S12 by the signed root of port 1 and the unsigned root of port 2, and S21
// the other way round. A member that mixed up the two roots would still pass with positive
// references and fail at -50.
TEST(ScatteringFixtures, NegativeReferenceFlipsOnlyItsRow) {
  // With |R1| fixed, the sign of R1 enters S12 (row 1) and not S21 (row 2) beyond G itself:
  // compare against the definition for both signs.
  std::mt19937 rng(2);
  const Mat23 y = oracle::randomDominant(rng, 2, 0.02);
  for (double r1 : {50.0, -50.0}) {
    const std::vector<Cplx> zr{Cplx(r1, 5.0), Cplx(75.0, 0.0)};
    Mat23 w = y;
    int32_t n = 2;
    YTOS_MCV(n, kMatDim, w, zr);
    const Mat23 want = oracle::sOfZ(oracle::inverse(y, 2), zr, 2);
    EXPECT_LT(oracle::relDiff(w, want, 2), 1e-12) << r1;
  }
}

// For a through, S G + G* is 50 in all four places and singular, so DSTOY_MCV goes by the chain
// parameters. They come out as the identity; B = 0 allows no admittance, and the result is the
// port-reduced form of a shunt of zero.
TEST(ScatteringFixtures, ThroughHasOnlyThePortReducedAdmittance) {
  Mat23 w;
  w(1, 2) = 1.0;
  w(2, 1) = 1.0;
  int32_t kind = kKindY;
  const std::vector<Cplx> zr{50.0, 50.0};
  DSTOY_MCV(2, kMatDim, w, zr, kind);
  EXPECT_EQ(kind, kKindPortReduced);
  EXPECT_NEAR(std::abs(w(1, 1)), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(w(1, 2) + 1.0), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(w(2, 1) - 1.0), 0.0, 1e-14);
  EXPECT_EQ(w(2, 2), Cplx(1.0, 1.0));
}

// One expected failure. The name is the routine that must be left as current in the message
// context, which is not always the one called: DSTOY_MCV on a two-port can fail inside DSTOA_MCV.
struct FailCase {
  const char *name;
  int32_t n;
  Mat23 w;
  std::vector<Cplx> zr;
  void (*call)(int32_t, Mat23 &, std::span<const Cplx>);
  int32_t key;
};

// These wrappers bring the members to one signature for the table. Taking n by value also supplies
// the variable that YTOS_MCV needs for its order.
void ytos(int32_t n, Mat23 &w, std::span<const Cplx> zr) { YTOS_MCV(n, kMatDim, w, zr); }
void ztos(int32_t n, Mat23 &w, std::span<const Cplx> zr) { ZTOS_MCV(n, kMatDim, w, zr); }
void stoz(int32_t n, Mat23 &w, std::span<const Cplx> zr) { dSTOZ_MCV(n, kMatDim, w, zr); }
// The kind is checked here because the table cannot see it: a failed conversion, the chain route
// included, must not leave the kind changed.
void stoy(int32_t n, Mat23 &w, std::span<const Cplx> zr) {
  int32_t kind = kKindY;
  DSTOY_MCV(n, kMatDim, w, zr, kind);
  EXPECT_EQ(kind, kKindY);
}
// The chain members are for two-ports alone, so the order from the table is dropped.
void atos(int32_t, Mat23 &w, std::span<const Cplx> zr) { dATOS_MCV(kMatDim, w, zr); }
void stoa(int32_t, Mat23 &w, std::span<const Cplx> zr) { DSTOA_MCV(kMatDim, w, zr); }
// RenormS50 may overwrite its references, hence the copy. The target has to be kKindS, as another
// kind would just reset the references to 50 ohms and never reach the solve.
void renorm(int32_t n, Mat23 &w, std::span<const Cplx> zr) {
  std::vector<Cplx> ref(zr.begin(), zr.end());
  int32_t from = 0;
  RenormS50(n, kMatDim, w, ref, from, kKindS);
}

// With off = 0 a suitable diagonal makes the matrix to be solved exactly zero, so the failure does
// not hang on rounding.
Mat23 filled(int n, Cplx diag, Cplx off) {
  Mat23 m;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      m(i, j) = i == j ? diag : off;
  return m;
}

// The diagonals are picked to cancel: Y = -1/50 at 50 ohms gives I + Y G = 0, and for the two-port
// 1 - 1 - 1 + 1 = 0. In the RenormS50 case S = 2 and Zr = 150 give 100 + (1 - 2) * (150 - 50) = 0.
TEST(ScatteringFailures, KeyAndRoutineWithTheMatrixUnchanged) {
  std::mt19937 rng(4);
  const Mat23 r4 = oracle::randomDominant(rng, 4, 0.02);
  // Port 3 has no resistance. From order 4 on, that is refused before anything is solved, so r4
  // itself plays no part in the failure.
  const std::vector<Cplx> zero4{50.0, 50.0, 0.0, 50.0};
  const std::vector<Cplx> z50{50.0, 50.0, 50.0};
  const FailCase cases[] = {
      {"YTOS_MCV", 1, filled(1, -1.0 / 50.0, 0.0), {50.0}, ytos, key::kYtoSDenominator},
      {"YTOS_MCV", 2, filled(2, -1.0 / 50.0, 0.0), z50, ytos, key::kToSSingular},
      {"YTOS_MCV", 3, filled(3, -1.0 / 50.0, 0.0), z50, ytos, key::kToSSingular},
      {"YTOS_MCV", 3, filled(3, 0.01, 0.001), {50.0, 50.0, 0.0}, ytos, key::kYtoSDenominator},
      {"YTOS_MCV", 4, r4, zero4, ytos, key::kToSReference},
      {"ZTOS_MCV", 1, filled(1, -50.0, 0.0), {50.0}, ztos, key::kZtoSDenominator},
      {"ZTOS_MCV", 3, filled(3, -50.0, 0.0), z50, ztos, key::kToSSingular},
      {"ZTOS_MCV", 4, r4, zero4, ztos, key::kToSReference},
      {"DSTOY_MCV", 1, filled(1, -1.0, 0.0), {50.0}, stoy, key::kStoYDenominator},
      {"DSTOY_MCV", 3, filled(3, -1.0, 0.0), z50, stoy, key::kStoYSingular},
      {"DSTOY_MCV", 4, r4, zero4, stoy, key::kStoYReference},
      // The chain route of a two-port that fails too: S21 = 0 stops it, W stays.
      {"DSTOA_MCV", 2, filled(2, -1.0, 0.0), {50.0, 50.0}, stoy, key::kStoChainSingular},
      {"dSTOZ_MCV", 1, filled(1, 1.0, 0.0), {50.0}, stoz, key::kStoZDenominator},
      {"dSTOZ_MCV", 2, filled(2, 1.0, 0.0), z50, stoz, key::kInvYZSingular},
      {"dSTOZ_MCV", 4, r4, zero4, stoz, key::kStoZReference},
      {"dSTOZ_MCV", 5, filled(5, 1.0, 0.0), {50, 50, 50, 50, 50}, stoz, key::kInvYZSingular},
      {"dATOS_MCV", 2, filled(2, 0.0, 0.0), z50, atos, key::kToSSingular},
      {"DSTOA_MCV", 2, filled(2, 0.5, 0.0), z50, stoa, key::kStoChainSingular},
      {"RenormS50", 1, filled(1, 2.0, 0.0), {150.0}, renorm, key::kToSSingular},
  };
  for (const FailCase &c : cases) {
    Mat23 w = c.w;
    // The call is run so that its error code, flag and message count can be read back afterwards.
    const auto out = oracle::outcomeOf([&] { c.call(c.n, w, c.zr); });
    EXPECT_EQ(out.code, c.key) << c.name << " n=" << c.n;
    EXPECT_EQ(out.flag, 1) << c.name;
    // A single message is expected even from the chain route, where DSTOY_MCV returns without
    // adding a report to that of DSTOA_MCV.
    EXPECT_EQ(out.messages, 1u) << c.name;
    // The difference must be exactly zero: the members build their result apart, so a failure may
    // not touch even one element of W.
    EXPECT_EQ(oracle::relDiff(w, c.w, c.n), 0.0) << c.name << " n=" << c.n;
    EXPECT_EQ(common::messageContext().currentRoutine, c.name);
  }
}

// Orders 1 to 8 pass through the closed forms, the order 3 solve and the larger LU. The expected S
// comes from the oracle's own inverse, so an error shared by a conversion and its reverse cannot
// hide in a round trip.
TEST(ScatteringDefinition, EveryMemberAgreesForAnySigns) {
  std::mt19937 rng(17);
  for (bool mixed : {false, true})
    for (int n = 1; n <= 8; ++n) {
      const std::vector<Cplx> zr = randomRefs(rng, n, mixed);
      const Mat23 y = oracle::randomDominant(rng, n, 0.02);
      const Mat23 z = oracle::inverse(y, n);
      const Mat23 s = oracle::sOfZ(z, zr, n);

      Mat23 w = y;
      int32_t order = n;
      YTOS_MCV(order, kMatDim, w, zr);
      EXPECT_LT(oracle::relDiff(w, s, n), 1e-10) << "YTOS n=" << n << " mixed=" << mixed;
      int32_t kind = kKindY;
      // W still holds the S just computed, so this step tests the way back to Y and depends on the
      // one before.
      DSTOY_MCV(n, kMatDim, w, zr, kind);
      EXPECT_LT(oracle::relDiff(w, y, n), 1e-10) << "Y-S-Y n=" << n << " mixed=" << mixed;

      w = z;
      ZTOS_MCV(n, kMatDim, w, zr);
      EXPECT_LT(oracle::relDiff(w, s, n), 1e-10) << "ZTOS n=" << n;
      dSTOZ_MCV(n, kMatDim, w, zr);
      EXPECT_LT(oracle::relDiff(w, z, n), 1e-10) << "Z-S-Z n=" << n << " mixed=" << mixed;
      // A second pass from the recovered Z closes the S-Z-S loop.
      ZTOS_MCV(n, kMatDim, w, zr);
      EXPECT_LT(oracle::relDiff(w, s, n), 1e-10) << "S-Z-S n=" << n;

      w = y;
      // InvYZ is its own reverse: the first call gives Z, the second returns to Y.
      InvYZ(n, kMatDim, w);
      InvYZ(n, kMatDim, w);
      EXPECT_LT(oracle::relDiff(w, y, n), 1e-10) << "Y-Z-Y n=" << n;
    }
}

// W goes from chain to S, back to chain and on to Y. The S on the way is compared with the
// definition, because the two chain members could agree with each other and still both be wrong.
TEST(ScatteringDefinition, ChainRoundTrips) {
  std::mt19937 rng(23);
  for (bool mixed : {false, true})
    for (int trial = 0; trial < 10; ++trial) {
      const std::vector<Cplx> zr = randomRefs(rng, 2, mixed);
      const Mat23 y = oracle::randomDominant(rng, 2, 0.02);
      Mat23 a = y;
      DYTOA_MCV(kMatDim, a);
      Mat23 w = a;
      dATOS_MCV(kMatDim, w, zr);
      EXPECT_LT(oracle::relDiff(w, oracle::sOfZ(oracle::inverse(y, 2), zr, 2), 2), 1e-10);
      DSTOA_MCV(kMatDim, w, zr);
      EXPECT_LT(oracle::relDiff(w, a, 2), 1e-10) << mixed;
      int32_t kind = kKindY;
      DATOY_MCV(kMatDim, w, kind);
      EXPECT_LT(oracle::relDiff(w, y, 2), 1e-10);
    }
}

// Going through 50 ohms and then to zr must give the same S as converting Y at zr directly, with
// negative resistances too.
TEST(ScatteringDefinition, RenormalisationFrom50Ohms) {
  std::mt19937 rng(29);
  for (bool mixed : {false, true})
    for (int n = 1; n <= 8; ++n) {
      const Mat23 y = oracle::randomDominant(rng, n, 0.02);
      const std::vector<Cplx> z50(static_cast<size_t>(n), Cplx(50.0));
      Mat23 w = y;
      int32_t order = n;
      YTOS_MCV(order, kMatDim, w, z50);
      const std::vector<Cplx> zr = randomRefs(rng, n, mixed);
      // RenormS50 writes to its references for some targets, so it gets a copy and zr stays intact
      // for the expected value.
      std::vector<Cplx> ref = zr;
      int32_t from = 0;
      RenormS50(n, kMatDim, w, ref, from, kKindS);
      EXPECT_EQ(from, kKindS);
      Mat23 want = y;
      YTOS_MCV(order, kMatDim, want, zr);
      EXPECT_LT(oracle::relDiff(w, want, n), 1e-10) << n << " mixed=" << mixed;

      // Other targets read W as S at 50 ohms.
      const Mat23 before = w;
      // For a target other than S the references change instead of the matrix: ref becomes 50 ohms
      // and W must stay exactly as it was.
      RenormS50(n, kMatDim, w, ref, from, kKindY);
      EXPECT_EQ(ref[0], Cplx(50.0));
      EXPECT_EQ(oracle::relDiff(w, before, n), 0.0);
    }
}

// The references are equal and positive, so the factor of S(i, j) is the same as that of S(j, i)
// and a symmetric Y must give a symmetric S. References of mixed sign would break that symmetry.
TEST(ScatteringDefinition, ReciprocalAndLosslessNetworks) {
  std::mt19937 rng(31);
  for (int n = 1; n <= 8; ++n) {
    Mat23 y = oracle::randomDominant(rng, n, 0.02);
    // The upper triangle is overwritten with the lower one to make the network reciprocal.
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i < j; ++i)
        y(i, j) = y(j, i);
    const std::vector<Cplx> zr(static_cast<size_t>(n), Cplx(60.0, 0.0));
    Mat23 s = y;
    int32_t order = n;
    YTOS_MCV(order, kMatDim, s, zr);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i)
        EXPECT_NEAR(std::abs(s(i, j) - s(j, i)), 0.0, 1e-12);

    // Y = jB, B real symmetric: S^H S = I.
    Mat23 jb;
    // B is taken from the real parts of the symmetric Y, which makes jB a network that can neither
    // absorb nor supply power.
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= j; ++i)
        jb(i, j) = jb(j, i) = Cplx(0.0, y(i, j).real());
    // Positive references are needed here: S is unitary because the waves then measure real power
    // flow.
    const std::vector<Cplx> real(static_cast<size_t>(n), Cplx(35.0, 0.0));
    YTOS_MCV(order, kMatDim, jb, real);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) {
        // Element (i, j) of S^H S, which must be 1 on the diagonal and 0 elsewhere.
        Cplx sum = 0.0;
        for (int k = 1; k <= n; ++k)
          sum += std::conj(jb(k, i)) * jb(k, j);
        EXPECT_NEAR(std::abs(sum - (i == j ? 1.0 : 0.0)), 0.0, 1e-12) << n;
      }
  }
}

// Near a pole of Y (a line just off a multiple of 180 degrees between ports) Y = Y0 + b u u^T with
// b huge: S keeps its digits. The truth by Sherman-Morrison on the bounded I + Z0 Y0 alone, so
// nothing huge is formed: (I + Z0 Y)^-1 = A0^-1 - A0^-1 u u^T A0^-1 / (1 / (Z0 b) + u^T A0^-1 u).
// What may be lost grows with the condition of I + Z0 Y once (about Z0 b), never its square.
TEST(ScatteringDefinition, AdmittanceNearItsPoleKeepsItsDigits) {
  // Allowed loss per unit of b, the second factor being Z0. The bound grows from 2.5e-9 at b = 1e4
  // to 2.5e-5 at b = 1e8. A loss with the square, about (5e9)^2 * 1e-16 at the top, would leave no
  // digits at all.
  constexpr double kLost = 5e-15 * 50.0;
  std::mt19937 rng(47);
  // Orders start at 3 because one and two ports use the closed forms. With nonzero references the
  // larger ones take the pivoted solve for (I + Y G)^-1, the path under test.
  for (int n = 3; n <= 6; ++n)
    for (const double b : {1e4, 1e6, 1e8}) {
      const Mat23 y0 = oracle::randomPassive(rng, n);
      std::vector<double> u(static_cast<size_t>(n + 1));
      // The weights run 2, 3, 1, 2 and so on; none is zero, so the pole reaches each port.
      for (int i = 1; i <= n; ++i)
        u[static_cast<size_t>(i)] = 1.0 + i % 3;
      Mat23 a0, y = y0;
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) {
          // a0 takes y0 without the pole term, which goes into y alone; the expected value
          // therefore stays free of huge numbers.
          a0(i, j) = (i == j ? 1.0 : 0.0) + 50.0 * y0(i, j);
          y(i, j) += Cplx(0.0, b) * u[static_cast<size_t>(i)] * u[static_cast<size_t>(j)];
        }
      const Mat23 inv = oracle::inverse(a0, n);
      std::vector<Cplx> p(static_cast<size_t>(n + 1)), q(static_cast<size_t>(n + 1)); // A0^-1 u, u^T A0^-1
      // c is the denominator of the update. It starts at the small 1 / (Z0 jb) and gains u^T A0^-1
      // u once p is complete.
      Cplx c = 1.0 / (50.0 * Cplx(0.0, b));
      for (int i = 1; i <= n; ++i)
        for (int k = 1; k <= n; ++k) {
          p[static_cast<size_t>(i)] += inv(i, k) * u[static_cast<size_t>(k)];
          q[static_cast<size_t>(i)] += u[static_cast<size_t>(k)] * inv(k, i);
        }
      for (int i = 1; i <= n; ++i)
        c += u[static_cast<size_t>(i)] * p[static_cast<size_t>(i)];
      // With all references at Z0, S = I - 2 (I - (I + Z0 Y)^-1) = 2 (I + Z0 Y)^-1 - I, which is
      // what this forms from the updated inverse.
      Mat23 want;
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
          want(i, j) = 2.0 * (inv(i, j) - p[static_cast<size_t>(i)] * q[static_cast<size_t>(j)] / c) -
                       (i == j ? 1.0 : 0.0);
      const std::vector<Cplx> z50(static_cast<size_t>(n), Cplx(50.0, 0.0));
      int32_t order = n;
      YTOS_MCV(order, kMatDim, y, z50);
      // The bound is absolute, and each element is checked by itself so that a failure names the
      // order, b and the position.
      for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
          EXPECT_LT(std::abs(y(i, j) - want(i, j)), kLost * b) << n << " " << b << " S" << i << j;
    }
}

} // namespace
} // namespace qjeng
