// Sources, amplifiers and probes: the controlled sources' transfer and delay, the amplifier's
// matrix against its circuit equations, the gain block's S-parameters and noise parameters
// recovered from (Y, C), the negative-impedance converter after its expansion, bias, rjx, probes.
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/testing/elm_fixture.h"
#include "engine/network/expand.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;

TEST(CSource, TransferDelayAndPole) {
  ASSERT_EQ(eval({"ccg", 1, {1, 2, 3, 4}, 1e9, {0, 50, 2, 0, 0, 0}}), 0);
  EXPECT_EQ(em().kind, 4);
  EXPECT_EQ(em().nTerm, 4);
  EXPECT_NEAR(em().Y(2, 1).real(), 2e16, 1e3);
  EXPECT_NEAR(em().Y(1, 1).real(), 1e16, 1e3);
  // f t = 2.25 keeps a quarter period: -90 degrees; f t = 0.9 is kept whole.
  const double f = 1e9;
  ASSERT_EQ(eval({"vcg", 1, {1, 2, 3, 4}, f, {50, 100, 0.04, 0, 0, 2.25 / f}}), 0);
  EXPECT_NEAR(std::arg(em().Y(2, 1)), -common::kPi / 2, 1e-6);
  EXPECT_NEAR(std::abs(em().Y(2, 1)), 0.04, 1e-9);
  ASSERT_EQ(eval({"vcg", 1, {1, 2, 3, 4}, f, {50, 100, 0.04, 30, 2e9, 0.9 / f}}), 0);
  const Cplx want =
      0.04 * std::exp(Cplx(0, -(2 * common::kPi * 0.9 + 30 * common::kPi / 180))) / Cplx(1, 0.5);
  EXPECT_LT(std::abs(em().Y(2, 1) - want), 1e-8);
  // vvg m/r2, cvg r/(r1 r2); r2 above 1e16 leaves the output open.
  ASSERT_EQ(eval({"vvg", 1, {1, 2, 3, 4}, 0.0, {50, 20, 3, 0, 0, 0}}), 0);
  EXPECT_NEAR(em().Y(2, 1).real(), 0.15, 1e-12);
  ASSERT_EQ(eval({"cvg", 1, {1, 2, 3, 4}, 0.0, {50, 20, 3, 0, 0, 0}}), 0);
  EXPECT_NEAR(em().Y(2, 1).real(), 0.003, 1e-12);
  ASSERT_EQ(eval({"vvg", 1, {1, 2, 3, 4}, 0.0, {50, 2e16, 3, 0, 0, 0}}), 0);
  EXPECT_EQ(em().Y(2, 1), Cplx(0.0));
  EXPECT_EQ(em().Y(2, 2), Cplx(0.0));
}

TEST(Opa, ZeroSumsAndTheOpenCircuitGain) {
  const double f = 3e6;
  ASSERT_EQ(eval({"opa", 1, {1, 2, 3, 4}, f, {1e4, 1e6, 75, 1e5, 2e-9}}), 0);
  EXPECT_EQ(em().kind, 0);
  for (int32_t k = 1; k <= 4; ++k) {
    Cplx row = 0, col = 0;
    for (int32_t l = 1; l <= 4; ++l) {
      row += em().Y(k, l);
      col += em().Y(l, k);
    }
    EXPECT_LT(std::abs(row), 1e-9) << k;
    EXPECT_LT(std::abs(col), 1e-9) << k;
  }
  // Output open (I2 = 0), common grounded: V2 = A (V1 - V3), terminal 1 the non-inverting input.
  const Cplx a = 1e4 * std::exp(Cplx(0, -2 * common::kPi * f * 2e-9)) / Cplx(1, f / 1e5);
  const Cplx v1 = 0.3, v3 = -0.1;
  const Cplx v2 = -(em().Y(2, 1) * v1 + em().Y(2, 3) * v3) / em().Y(2, 2);
  EXPECT_LT(std::abs(v2 - a * (v1 - v3)), 1e-6 * std::abs(v2));
  common::MessageCapture capture;
  EXPECT_EQ(eval({"opa", 1, {1, 2, 3, 4}, f, {0, 1e6, 75, 0, 0}}), 1);
  EXPECT_EQ(errorKey(), mk::kOpaGain);
}

// |S21| and S of a gain block from its Y at reference ro.
Mat23 sOf(double ro) {
  std::vector<Cplx> zr{ro, ro};
  Mat23 z = oracle::inverse(em().Y, 2);
  return oracle::sOfZ(z, zr, 2);
}

TEST(GainBlock, FlatAndRollOff) {
  for (double f : {1e3, 1e9, 1e12}) {
    ASSERT_EQ(eval({"gain", 1, {1, 2}, f, {0, 0, 1, 1, 20, 0, 0, 0, 0, 0, 50, -3}}), 0);
    EXPECT_EQ(em().kind, 0);
    const Cplx want[2][2] = {{0.02, 0}, {-0.4, 0.02}};
    for (int32_t i = 1; i <= 2; ++i)
      for (int32_t j = 1; j <= 2; ++j)
        EXPECT_LT(std::abs(em().Y(i, j) - want[i - 1][j - 1]), 1e-12) << f;
  }
  // Low edge 1 GHz at the -3 dB level, 6 dB per octave below it.
  auto gainDb = [](double f) {
    EXPECT_EQ(eval({"gain", 1, {1, 2}, f, {1e9, 0, 1, 1, 10, 6, 0, 0, 0, 0, 50, -3}}), 0);
    return 20 * std::log10(std::abs(em().Y(2, 1)) * 50 / 2);
  };
  EXPECT_NEAR(gainDb(1e9), 7.0, 1e-3);
  EXPECT_NEAR(gainDb(0.25e9) - gainDb(0.125e9), 6.0, 1e-3);
  EXPECT_NEAR(gainDb(5e9), 10.0, 1e-9);
  // Mismatched ports: S11 and S22 from the SWRs at their angles.
  ASSERT_EQ(eval({"gain", 1, {1, 2}, 1e9, {0, 0, 3, 2, 6, 0, 0, 40, 30, -20, 75, -3}}), 0);
  const Mat23 s = sOf(75);
  EXPECT_LT(std::abs(s(1, 1) - std::polar(1.0 / 3, 30 * common::kPi / 180)), 1e-6);
  EXPECT_LT(std::abs(s(2, 2) - std::polar(0.5, -20 * common::kPi / 180)), 1e-6);
  EXPECT_LT(std::abs(s(2, 1) - std::polar(std::pow(10, 0.3), 40 * common::kPi / 180)), 1e-6);
  EXPECT_LT(std::abs(s(1, 2)), 1e-12);
}

TEST(GainBlock, NoiseParametersRecoveredFromTheMatrices) {
  // F 2 (3.0103 dB), Gamma_opt 0.3 at 45 degrees, rn 0.2 (10 ohms) at 50 ohms.
  ASSERT_EQ(
      eval({"gain", 1, {1, 2}, 1e9, {0, 0, 1.5, 1.2, 15, 0, 0, 20, 10, 5, 50, -3, 3.0103, 0.3, 45, 0.2}}), 0);
  const Cplx y11 = em().Y(1, 1), y21 = em().Y(2, 1);
  // Chain-form correlation CA = T C T^H with T = [[0, -1/Y21], [1, -Y11/Y21]] (Hillbrand-Russer).
  Mat23 t, th;
  t(1, 2) = -1.0 / y21;
  t(2, 1) = 1.0;
  t(2, 2) = -y11 / y21;
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t j = 1; j <= 2; ++j)
      th(i, j) = std::conj(t(j, i));
  const Mat23 ca = oracle::mul(oracle::mul(t, em().C, 2), th, 2);
  const double t0 = 298.0;
  const double rn = ca(1, 1).real() / t0;
  const double bopt = ca(1, 2).imag() / t0 / rn;
  const double gopt = std::sqrt(ca(2, 2).real() / t0 / rn - bopt * bopt);
  const double fmin = 1 + 2 * (ca(1, 2).real() / t0 + rn * gopt);
  const Cplx yopt(gopt, bopt);
  const Cplx gamma = (1.0 - 50.0 * yopt) / (1.0 + 50.0 * yopt);
  EXPECT_NEAR(rn, 10.0, 1e-4);
  EXPECT_NEAR(fmin, 2.0, 1e-4);
  EXPECT_LT(std::abs(gamma - std::polar(0.3, common::kPi / 4)), 1e-5);
  EXPECT_NEAR(ca(2, 1).imag(), -ca(1, 2).imag(), 1e-9);
}

TEST(GainBlock, NoNoiseDataTakesThePassiveRule) {
  // An attenuating block is passive: C = T (Y + Y^H)/2; an amplifying one gets none.
  ASSERT_EQ(eval({"gain", 1, {1, 2}, 1e9, {0, 0, 1, 1, -10, 0, 0, 0, 0, 0, 50, -3}, 320}), 0);
  EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(em().Y, 2, 320), 2), 1e-12);
  ASSERT_EQ(eval({"gain", 1, {1, 2}, 1e9, {0, 0, 1, 1, 10, 0, 0, 0, 0, 0, 50, -3}, 320}), 0);
  EXPECT_EQ(maxDiff(em().C, Mat23{}, 2), 0.0);
}

TEST(Nic, ExpandedFormIsTheIdealConverter) {
  for (int32_t variant : {1, 2}) {
    const double k1 = 2.5, k2 = static_cast<float>(0.4);
    ASSERT_EQ(eval({"nic", variant, {1, 2, 3, 4}, 1e9, {0, -k1, k2}}), 0);
    EXPECT_EQ(em().kind, 50);
    int32_t added = 0;
    ReduElmK(4, added, 0);
    ASSERT_EQ(added, 1);
    // Drive V1 = 1 with 3 and 4 grounded and a 50-ohm load at terminal 2; solve rows 2 and 5.
    const double rl = 50;
    const Mat23 &y = em().Y;
    // Unknowns v2, v5: row 2: Y21 + Y22 v2 + Y25 v5 = -v2/rl; row 5: Y51 + Y52 v2 + Y55 v5 = 0.
    const Cplx a11 = y(2, 2) + 1.0 / rl, a12 = y(2, 5), a21 = y(5, 2), a22 = y(5, 5);
    const Cplx b1 = -y(2, 1), b2 = -y(5, 1);
    const Cplx det = a11 * a22 - a12 * a21;
    const Cplx v2 = (b1 * a22 - a12 * b2) / det, v5 = (a11 * b2 - a21 * b1) / det;
    const Cplx i1 = y(1, 1) + y(1, 2) * v2 + y(1, 5) * v5;
    const double g1 = variant == 1 ? -1 / k1 : 1 / k1, kk2 = variant == 1 ? k2 : -k2;
    EXPECT_LT(std::abs(v2 - g1), 1e-12) << variant;
    EXPECT_LT(std::abs(i1 - kk2 * v2 / rl), 1e-12) << variant;
  }
}

TEST(Bias, ImpedanceFormAndShort) {
  ASSERT_EQ(eval({"bias", 2, {1, 2}, 1e9, {0, 0}}), 0);
  EXPECT_EQ(em().kind, 2);
  EXPECT_EQ(em().Y(1, 1).real(), 999999995904.0);
  ASSERT_EQ(eval({"bias", 1, {1, 2}, 1e9, {200, 5}, 300}), 0);
  EXPECT_EQ(em().Y(1, 1).real(), 200.0);
  EXPECT_NEAR(em().C(1, 1).real(), 1.5, 1e-12);
  EXPECT_NEAR(em().C(2, 1).real(), -1.5, 1e-12);
  ASSERT_EQ(eval({"bias", 1, {1, 2}, 1e9, {5e-5, 0}}), 0);
  EXPECT_EQ(em().kind, 0);
  EXPECT_EQ(pairCount(), 1);
}

TEST(Rjx, ReferenceTerminations) {
  const Cplx want[] = {Cplx(30, -12), Cplx(0, refTermZ()), Cplx(refTermZ()), Cplx(0, -refTermZ()),
                       Cplx(30, -12)};
  for (int32_t sel = 0; sel <= 4; ++sel) {
    load({"rjx", 1, {1, 2}, 1e9, {30, -12}});
    common::currentElement().ElmTermSel = sel;
    ElmLib();
    EXPECT_EQ(em().kind, -2);
    EXPECT_EQ(em().Y(1, 1), want[sel]) << sel;
  }
}

TEST(Probes, CurrentProbeShortsVoltageProbeIsOpen) {
  ASSERT_EQ(eval({"iprb", 1, {5, 6}, 1e9, {0, 0.001}}), 0);
  EXPECT_EQ(em().kind, 0);
  EXPECT_EQ(pairCount(), 1);
  ASSERT_EQ(eval({"vprb", 1, {5, 6}, 1e9, {0, 1e6}}), 0);
  EXPECT_EQ(em().kind, -1);
  EXPECT_EQ(em().Y(1, 1), Cplx(0.0));
  EXPECT_EQ(pairCount(), 0);
}

} // namespace
} // namespace qjeng::test
