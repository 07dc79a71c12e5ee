// Stubs, bend, cable and tapered line against their closed forms: the stub as a line with its far
// end open, the coaxial formulas, the taper against a cascade of thin uniform sections, and the
// bend as a line of its equivalent length.
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/testing/elm_fixture.h"
#include "engine/elements/testing/substrate_writer.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;
constexpr double kC = 299792512.0;

struct Chain {
  Cplx a, b, c, d;
};

// The chain matrix of the present 2 x 2 admittance block.
Chain chainOf() {
  const Cplx y11 = em().Y(1, 1), y12 = em().Y(1, 2), y21 = em().Y(2, 1), y22 = em().Y(2, 2);
  return {-y22 / y21, -1.0 / y21, -(y11 * y22 - y12 * y21) / y21, -y11 / y21};
}

Chain mul(const Chain &x, const Chain &y) {
  return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c, x.c * y.b + x.d * y.d};
}

double chainDiff(const Chain &x, const Chain &y) {
  return std::max(
      {std::abs(x.a - y.a), std::abs(x.b - y.b) / 50, std::abs(x.c - y.c) * 50, std::abs(x.d - y.d)});
}

TEST(Stubs, OpenAndShortStubs) {
  ASSERT_EQ(eval({"ost", 3, {1, 2}, 1e9, {50, 45, 1e9, 0}}), 0);
  EXPECT_EQ(em().kind, -1);
  EXPECT_LT(std::abs(em().Y(1, 1) - Cplx(0, 0.02)), 1e-12);
  ASSERT_EQ(eval({"sst", 3, {1, 2}, 1e9, {50, 45, 1e9, 0}}), 0);
  EXPECT_EQ(em().kind, -2);
  EXPECT_LT(std::abs(em().Y(1, 1) - Cplx(0, 50)), 1e-9);
  // At a pole of its admittance a lossless stub is the short itself: an impedance of zero, not the
  // rounding of tan at the pole.
  for (const auto &[keyword, degrees] : {std::pair{"ost", 90.0}, {"sst", 180.0}, {"sst", 720.0}}) {
    ASSERT_EQ(eval({keyword, 3, {1, 2}, 1e9, {50, degrees, 1e9, 0}}), 0);
    EXPECT_EQ(em().kind, -2) << keyword << " " << degrees;
    EXPECT_EQ(em().Y(1, 1), Cplx(0.0)) << keyword << " " << degrees;
  }
  ASSERT_EQ(eval({"ost", 3, {1, 2}, 1e9, {50, 180, 1e9, 0}}), 0);
  EXPECT_LT(std::abs(em().Y(1, 1)), 1e-12);
  // One node: a branch to ground over the walk's two terminals.
  ASSERT_EQ(eval({"sst", 1, {4, 0}, 1e9, {50, 0.1, 2, 1, 0}}), 0);
  EXPECT_EQ(em().nTerm, 2);
}

TEST(Stubs, OpenStubIsALineWithItsFarEndOpen) {
  const Elm line{"kez", 1, {1, 2}, 1.7e9, {42, 0.031, 2.5, 6, 2e9}};
  ASSERT_EQ(eval(line), 0);
  const Cplx yin = em().Y(1, 1) - em().Y(1, 2) * em().Y(2, 1) / em().Y(2, 2);
  const Cplx zin = 1.0 / em().Y(1, 1);
  ASSERT_EQ(eval({"ost", 1, {1, 2}, 1.7e9, line.pars}), 0);
  EXPECT_LT(std::abs(em().Y(1, 1) - yin), 1e-12 * std::abs(yin) + 1e-15);
  ASSERT_EQ(eval({"sst", 1, {1, 2}, 1.7e9, line.pars}), 0);
  EXPECT_LT(std::abs(em().Y(1, 1) - zin), 1e-9 * std::abs(zin));
  // The stubs refuse what the line refuses.
  EXPECT_EQ(eval({"ost", 1, {1, 2}, 1e9, {50, 1, 0.5, 0, 0}}), 1);
  EXPECT_EQ(errorKey(), mk::kMsSubstrateEr);
}

TEST(Cab, ShortsAtZeroFrequency) {
  ASSERT_EQ(eval({"cab", 1, {1, 2, 3, 4}, 0.0, {50, 1, 2, 0, 0}}), 0);
  EXPECT_EQ(em().kind, 0);
  EXPECT_EQ(em().nTerm, 4);
  EXPECT_EQ(maxDiff(em().Y, Mat23{}, 4), 0.0);
  ASSERT_EQ(pairCount(), 2);
  EXPECT_EQ(pivLog().first[1], 3);
  EXPECT_EQ(pivLog().second[1], 4);
}

TEST(Cab, CoaxialFormulas) {
  // e = do/di: 60 ohms in air, lossless without tand and rb.
  ASSERT_EQ(eval({"cab", 3, {1, 2}, 1e9, {1e-3, 2.718282e-3, 1, 1, 0, 0}}), 0);
  Cplx z0, gl;
  lineOf(z0, gl);
  EXPECT_NEAR(z0.real(), 60.0, 1e-4);
  EXPECT_NEAR(z0.imag(), 0.0, 1e-9);
  EXPECT_NEAR(gl.real(), 0.0, 1e-9);
  EXPECT_LT(maxDiff(em().C, Mat23{}, 2), 1e-15);
  // Copper: the conductor loss Rs (1/di + 1/do)/(2 pi Z0) with Rs = sqrt(pi f mu0 rho).
  ASSERT_EQ(eval({"cab", 3, {1, 2}, 1e9, {1e-3, 2.718282e-3, 1, 1, 0, 1.72}}), 0);
  lineOf(z0, gl);
  EXPECT_NEAR(gl.real(), 0.0298993, 2e-7);
  // PTFE-filled line with both losses; the element's C is its thermal noise.
  const double di = 0.9e-3, dOut = 2.95e-3, er = 2.1, tand = 4e-4, rho = 1.72e-8, f = 3e9, p = 0.5;
  ASSERT_EQ(eval({"cab", 3, {1, 2}, f, {di, dOut, p, er, tand, 1.72}, 305}), 0);
  lineOf(z0, gl);
  const double z = 60 * std::log(dOut / di) / std::sqrt(er);
  const double rs = std::sqrt(common::kPi * f * 4e-7 * common::kPi * rho);
  const double ac = rs * (1 / di + 1 / dOut) / (2 * common::kPi * z),
               ad = common::kPi * f * std::sqrt(er) * tand / kC;
  EXPECT_NEAR(std::abs(z0) / z, 1.0, 1e-5);
  EXPECT_NEAR(gl.real() / ((ac + ad) * p), 1.0, 1e-5);
  EXPECT_NEAR(std::remainder(gl.imag() - 2 * common::kPi * f * std::sqrt(er) / kC * p, 2 * common::kPi), 0.0,
              1e-4);
  EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(em().Y, 2, 305), 2), 1e-12);
  // Variants 1 and 2 with their losses at 1 GHz: C1 + C2 dB per metre.
  ASSERT_EQ(eval({"cab", 2, {1, 2}, 1e9, {75, 2, 0.66, 0.3, 0.2}}), 0);
  lineOf(z0, gl);
  EXPECT_NEAR(gl.real(), 0.5 * 0.115129255 * 2, 1e-7);
  EXPECT_NEAR(std::remainder(gl.imag() - 2 * common::kPi * 1e9 / (static_cast<float>(0.66) * kC) * 2,
                             2 * common::kPi),
              0.0, 1e-5);
  // A very lossy cable stays finite.
  ASSERT_EQ(eval({"cab", 1, {1, 2}, 1e12, {50, 100, 4, 1e6, 1e6}}), 0);
}

TEST(Cab, Refusals) {
  struct Case {
    Elm x;
    int32_t key;
  } cases[] = {
      {{"cab", 1, {1, 2}, 1e9, {50, 1, 0.5, 0, 0}}, mk::kTemErBelowOne},
      {{"cab", 2, {1, 2}, 1e9, {50, 1, 1.1, 0, 0}}, mk::kCabElmVelocity},
      {{"cab", 2, {1, 2}, 1e9, {50, 1, 0, 0, 0}}, mk::kCabElmVelocity},
      {{"cab", 1, {1, 2}, 1e9, {0, 1, 2, 0, 0}}, mk::kTemZ0NotPositive},
      {{"cab", 1, {1, 2}, 1e9, {50, 0, 2, 0, 0}}, mk::kCabElmLength},
      {{"cab", 3, {1, 2}, 1e9, {2e-3, 2e-3, 1, 1, 0, 0}}, mk::kCabDNotBelowDo},
      {{"cab", 3, {1, 2}, 1e9, {0, 2e-3, 1, 1, 0, 0}}, mk::kElmParOutOfRange},
      {{"cab", 3, {1, 2}, 1e9, {1e-3, 2e-3, 1, 0, 0, 0}}, mk::kElmParOutOfRange},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(eval(c.x), 1) << c.key;
    EXPECT_EQ(errorKey(), c.key);
  }
  EXPECT_EQ(eval({"cab", 1, {1, 2}, 1e9, {50, 1, 1, 0, 0}}), 0);
  EXPECT_EQ(eval({"cab", 2, {1, 2}, 1e9, {50, 1, 1, 0, 0}}), 0);
}

TEST(Tap, EqualEndsIsTheUniformLine) {
  ASSERT_EQ(eval({"tap", 1, {1, 2}, 1e9, {50, 50, 0.3, 2.2, 5}}), 0);
  const Mat23 taper = em().Y;
  ASSERT_EQ(eval({"kez", 1, {1, 2}, 1e9, {50, 0.3, 2.2, 5 * 0.1151 / 0.115129255, 0}}), 0);
  EXPECT_LT(maxDiff(taper, em().Y, 2), 1e-6 * std::abs(em().Y(1, 1)));
}

TEST(Tap, SwappedEndsExchangeAAndD) {
  ASSERT_EQ(eval({"tap", 2, {1, 2}, 2e9, {90, 30, 0.05, 0.7, 3}}), 0);
  const Chain x = chainOf();
  ASSERT_EQ(eval({"tap", 2, {1, 2}, 2e9, {30, 90, 0.05, 0.7, 3}}), 0);
  const Chain y = chainOf();
  EXPECT_LT(std::abs(x.a - y.d), 1e-9);
  EXPECT_LT(std::abs(x.d - y.a), 1e-9);
  EXPECT_LT(std::abs(x.b - y.b), 1e-7);
  EXPECT_LT(std::abs(x.c - y.c), 1e-12);
}

TEST(Tap, LosslessAtTheCriticalLength) {
  // beta l = ln 2 / 2 with R1 = 2 R2: the square root vanishes.
  const double f = 1e9, p = std::log(2.0) / 2 * kC / (2 * common::kPi * f);
  ASSERT_EQ(eval({"tap", 1, {1, 2}, f, {100, 50, p, 1, 0}}), 0);
  const Chain x = chainOf();
  EXPECT_NEAR(x.a.real(), 0.924084, 1e-6);
  EXPECT_NEAR(x.d.real(), 0.952171, 1e-6);
  EXPECT_NEAR(x.b.imag(), 24.50645, 1e-4);
  EXPECT_NEAR(x.c.imag(), 0.00490129, 1e-8);
}

TEST(Tap, ClosedFormAgainstACascadeOfThinSections) {
  const double r1 = 120, r2 = 35, p = 0.18, k = 3.4, a = 2, f = 1.3e9;
  ASSERT_EQ(eval({"tap", 1, {1, 2}, f, {r1, r2, p, k, a}}), 0);
  const Chain taper = chainOf();
  const int n = 2000;
  const double pf = static_cast<float>(p), kf = static_cast<float>(k);
  const Cplx glSec(0.1151 * a * pf / n, 2 * common::kPi * f * std::sqrt(kf) / kC * pf / n);
  Chain total{1.0, 0.0, 0.0, 1.0};
  for (int i = 0; i < n; ++i) {
    const double z = r1 * std::exp(-std::log(r1 / r2) * (i + 0.5) / n);
    total = mul(total, {std::cosh(glSec), z * std::sinh(glSec), std::sinh(glSec) / z, std::cosh(glSec)});
  }
  EXPECT_LT(chainDiff(taper, total), 1e-4);
}

TEST(Tap, ZeroFrequencyAndRefusals) {
  ASSERT_EQ(eval({"tap", 1, {1, 2, 3, 4}, 0.0, {0, 50, 1, 1, 0}}), 0);
  EXPECT_EQ(em().nTerm, 4);
  EXPECT_EQ(pairCount(), 2);
  struct Case {
    Elm x;
    int32_t key;
  } cases[] = {
      {{"tap", 1, {1, 2}, 1e9, {0, 50, 1, 1, 0}}, mk::kTapLineR1},
      {{"tap", 1, {1, 2}, 1e9, {50, 50, 1, 0, 0}}, mk::kTapLineKV},
      {{"tap", 1, {1, 2}, 1e9, {50, 0, 1, 1, 0}}, mk::kTapLineR2},
      {{"tap", 11, {1, 2}, 1e9, {50, 50, 1, 1, 0}}, mk::kTapLineVariant},
      {{"tap", 5, {1, 2}, 1e9, {50, 50, 1, 1, 0}}, mk::kMsOrSlSubstrate},
  };
  common::MessageCapture capture;
  for (const Case &c : cases) {
    EXPECT_EQ(eval(c.x), 1) << c.key;
    EXPECT_EQ(errorKey(), c.key);
  }
}

// Equivalent length of the bend, as the bend model's literature gives it.
double bendLength(double w, double h, double er) {
  const double r = w / h;
  const double d = (0.52 + 0.65 * std::exp(-1.35 * r)) * 2 * std::sqrt(2.0) * w;
  const double a = 0.5 * d / std::cos(common::kPi / 4) - w;
  const double b = 0.293 * (w - a);
  return 2 * (a + b * std::tanh(r) / (1 + 0.03 * (std::sqrt(er) - 1)));
}

TEST(Bend, LineOfTheEquivalentLength) {
  writeStripline(3000, 0.002F, 4.0F);
  const double w = static_cast<float>(0.0012);
  ASSERT_EQ(eval({"bend", 1, {1, 2}, 5e9, {w, 1, 3000}, 290}), 0);
  EXPECT_EQ(em().nTerm, 2);
  const Mat23 bend = em().Y;
  const Mat23 noise = em().C;
  ASSERT_EQ(eval({"kez", 4, {1, 2}, 5e9, {w, bendLength(w, 0.001, 4.0), 3000}}), 0);
  EXPECT_LT(maxDiff(bend, em().Y, 2), 1e-6 * std::abs(em().Y(1, 2)));
  EXPECT_LT(maxDiff(noise, oracle::thermalNoise(bend, 2, 290), 2), 1e-12);
  // Stripline below 10 MHz and any bend at 0 Hz: a short.
  ASSERT_EQ(eval({"bend", 1, {1, 2}, 5e6, {w, 1, 3000}}), 0);
  EXPECT_EQ(pairCount(), 1);
  writeMicrostrip(3100, 0.001F, 9.8F);
  ASSERT_EQ(eval({"bend", 1, {1, 2}, 0.0, {w, 1, 3100}}), 0);
  EXPECT_EQ(pairCount(), 1);
  ASSERT_EQ(eval({"bend", 1, {1, 2}, 2e9, {w, 1, 3100}}), 0);
}

TEST(Bend, Refusals) {
  writeMicrostrip(3200, 0.001F, 9.8F);
  writeMicrostrip(3300, 0.001F, 128.0F);
  EXPECT_EQ(eval({"bend", 1, {1, 2}, 1e9, {0.225e-3, 1, 3200}}), 0);
  struct Case {
    Elm x;
    int32_t key;
  } cases[] = {
      {{"bend", 1, {1, 2}, 1e9, {0.224e-3, 1, 3200}}, mk::kBendWidth},
      {{"bend", 1, {1, 2}, 1e9, {1e-3, 1, 3300}}, mk::kBendEr},
      {{"bend", 2, {1, 2}, 1e9, {1e-3, 1, 3200}}, mk::kKezOneEngineKind},
      {{"bend", 1, {1, 2}, 1e9, {1e-3, 1, 60000}}, mk::kElmSubstrateRef},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(eval(c.x), 1) << c.key;
    EXPECT_EQ(errorKey(), c.key);
  }
}

} // namespace
} // namespace qjeng::test
