// Diode against a nodal solve of its chip and package, delay and phase shifter against the
// matched line and their shorts.
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/testing/elm_fixture.h"
#include "engine/network/matrix_kind.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;

// Admittance of the chip (rj || cj, then rs) with cb across it, lp in series, cp across all.
Cplx diodeY(double w, double cj, double rj, double rs, double lp, double cb, double cp) {
  const Cplx z = rs + 1.0 / (1.0 / rj + Cplx(0, w * cj));
  const Cplx ya = 1.0 / z + Cplx(0, w * cb);
  const Cplx zb = 1.0 / ya + Cplx(0, w * lp);
  return 1.0 / zb + Cplx(0, w * cp);
}

TEST(Diod, AgainstTheEquivalentCircuit) {
  ASSERT_EQ(eval({"diod", 1, {1, 2}, 1e9, {0, 0, 2, 0, 0, 0, 0, 0, 0}}), 0);
  EXPECT_EQ(em().kind, 0);
  EXPECT_NEAR(em().Y(1, 1).real(), 0.5, 1e-15);
  EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(em().Y, 2, 298), 2), 1e-12);
  const double f = 10e9, w = 2 * common::kPi * f;
  const double cj = 0.1e-12, rj = 1e3, rs = 2, lp = 1e-9, cp = 0.1e-12, cb = 0.05e-12;
  auto fl = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  // Packaged: cp across the chip, no outer capacitance.
  ASSERT_EQ(eval({"diod", 2, {1, 2}, f, {cj, rj, rs, lp, cp, cb, 0, 0.999, 0}, 350}), 0);
  Cplx want = diodeY(w, fl(cj), rj, rs, fl(lp), fl(cp), 0);
  EXPECT_LT(std::abs(em().Y(1, 1) - want), 1e-6 * std::abs(want));
  EXPECT_EQ(em().Y(1, 2), -em().Y(1, 1));
  EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(em().Y, 2, 298), 2), 1e-12) << "298 K, not the ambient";
  // Beam lead.
  ASSERT_EQ(eval({"diod", 3, {1, 2}, f, {cj, rj, rs, lp, cp, cb, 0, 1, 0}}), 0);
  want = diodeY(w, fl(cj), rj, rs, fl(lp), fl(cb), fl(cp));
  EXPECT_LT(std::abs(em().Y(1, 1) - want), 1e-6 * std::abs(want));
  for (int32_t variant : {4, 5}) {
    EXPECT_EQ(eval({"diod", variant, {1, 2}, f, {1, 1, 1}}), 1);
    EXPECT_EQ(errorKey(), mk::kKezOneEngineKind);
  }
}

TEST(DelayAndPhase, QuarterPeriodIsAQuarterWaveLine) {
  const Cplx want[2][2] = {{0, Cplx(0, 0.02)}, {Cplx(0, 0.02), 0}};
  for (const Elm &x : {Elm{"psh", 1, {1, 2}, 1e9, {90, 50}}, Elm{"dly", 1, {1, 2}, 1e9, {0.25e-9, 50}}}) {
    ASSERT_EQ(eval(x), 0) << x.keyword;
    EXPECT_EQ(em().kind, 0);
    for (int32_t i = 1; i <= 2; ++i)
      for (int32_t j = 1; j <= 2; ++j)
        EXPECT_LT(std::abs(em().Y(i, j) - want[i - 1][j - 1]), 1e-9) << x.keyword;
    EXPECT_LT(maxDiff(oracle::thermalNoise(em().Y, 2, 298), Mat23{}, 2), 1e-9) << "lossless";
  }
  // psh 90 equals the kez quarter-wave line of r0.
  ASSERT_EQ(eval({"kez", 3, {1, 2}, 1e9, {50, 90, 1e9, 0}}), 0);
  const Mat23 line = em().Y;
  ASSERT_EQ(eval({"psh", 1, {1, 2}, 1e9, {90, 0}}), 0);
  EXPECT_LT(maxDiff(line, em().Y, 2), 1e-9);
}

TEST(DelayAndPhase, WholePeriodsAreShorts) {
  // 2^-30 s at 2^30 Hz is one period exactly.
  const double f = 1073741824.0;
  for (const Elm &x : {Elm{"dly", 1, {1, 2}, f, {1.0 / f, 50}}, Elm{"dly", 1, {1, 2}, 0.0, {1e-9, 50}},
                       Elm{"psh", 1, {1, 2}, 1e9, {0, 50}}, Elm{"psh", 1, {1, 2}, 1e9, {360, 50}},
                       Elm{"psh", 1, {1, 2}, 0.0, {45, 50}}}) {
    ASSERT_EQ(eval(x), 0) << x.keyword;
    EXPECT_EQ(em().kind, 0);
    EXPECT_EQ(pairCount(), 1) << x.keyword;
  }
}

// At and near every multiple of half a period the admittances have a pole: the element is given
// as its S at 50 ohms, which stays exact there (the matched line of r0 seen from 50 ohms).
TEST(DelayAndPhase, HalfPeriodsAreGivenAsS) {
  struct Case {
    Elm elm;
    double turns; // of the transmission, S21 = exp(-j 2 pi turns)
  };
  const double nearHalf = static_cast<double>(static_cast<float>(0.5e-9)) * 1e9;
  const Case cases[] = {
      {{"psh", 1, {1, 2}, 1e9, {540, 50}}, 1.5},
      {{"psh", 1, {1, 2}, 1e9, {-900, 50}}, -2.5},
      {{"psh", 1, {1, 2}, 1e9, {180, 50}}, 0.4999997},
      {{"dly", 1, {1, 2}, 1e9, {0.5e-9, 50}}, nearHalf},
      {{"dly", 1, {1, 2}, 3e9, {0.5e-9, 50}}, 3.0 * nearHalf},
      {{"psh", 1, {1, 2}, 1e9, {540, 20}}, 1.5},
      {{"psh", 1, {1, 2}, 2e9, {359.9999, 50}}, static_cast<double>(359.9999f) / 360.0},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(eval(c.elm), 0) << c.elm.keyword;
    EXPECT_EQ(em().kind, kKindS50) << c.elm.keyword << " " << c.turns;
    EXPECT_EQ(pairCount(), 0);
    // The line of impedance r0 and angle theta between 50-ohm ports.
    const double r0 = c.elm.pars[1], theta = 2.0 * common::kPi * c.turns;
    const Cplx a = std::cos(theta), b(0.0, r0 * std::sin(theta)), cc(0.0, std::sin(theta) / r0);
    const Cplx den = a + b / 50.0 + cc * 50.0 + a;
    const Cplx s11 = (b / 50.0 - cc * 50.0) / den, s21 = 2.0 / den;
    const double tol = c.turns == 0.4999997 ? 2e-6 : 1e-9; // 180 degrees is taken just short of it
    EXPECT_LT(std::abs(em().Y(1, 1) - s11), tol) << c.elm.keyword << " " << c.turns;
    EXPECT_LT(std::abs(em().Y(2, 2) - s11), tol) << c.elm.keyword << " " << c.turns;
    EXPECT_LT(std::abs(em().Y(2, 1) - s21), tol) << c.elm.keyword << " " << c.turns;
    EXPECT_LT(std::abs(em().Y(1, 2) - s21), tol) << c.elm.keyword << " " << c.turns;
  }
}

} // namespace
} // namespace qjeng::test
