// The multi-section taper against line theory: a taper of equal ends is a uniform line, cascades
// are reciprocal, lossless without loss and passive with it, and an exponential taper of several
// guided wavelengths reflects as the small-reflection theory says.
#include <array>
#include <cmath>
#include <complex>

#include <gtest/gtest.h>

#include "common/msgkeys.h"
#include "engine/elements/elm_models.h"
#include "engine/elements/testing/elm_fixture.h"
#include "engine/elements/testing/substrate_writer.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;

constexpr int32_t kMs = 4000, kStp = 4100, kMagnetic = 4200, kLossy = 4300, kLossyStp = 4400;
constexpr float kH = 0.000635F, kEr = 9.8F;

void writeSubstrates() {
  writeMicrostrip(kMs, kH, kEr);
  writeStripline(kStp, 0.002F, 2.2F);
  writeMicrostrip(kLossy, kH, kEr, 0.0F, 0.01F);
  writeStripline(kLossyStp, 0.002F, 2.2F, 0.02F);
  // A ferrite of 1000 G saturation, no remanence: its raw word follows the roughness and the
  // three metal layers.
  writeMicrostrip(kMagnetic, kH, 12.0F);
  circuit().at(kMagnetic + 15) = 1000.0F;
}

struct Chain {
  Cplx a, b, c, d;
};

// The taper's chain matrix straight from Taper; false when it refused.
bool chainOf(const Elm &x, Chain &ch) {
  writeSubstrates();
  load(x);
  int32_t mode = 1;
  double h = 0, er = 0, t = 0, extra = 0, zMean = 0;
  Taper(mode, h, er, t, extra, zMean);
  ch = {em().Y(1, 1), em().Y(1, 2), em().Y(2, 1), em().Y(2, 2)};
  return common::errorWords().ErrFlag == 0;
}

// S11 of a two-port between source z1 and load z2.
Cplx s11(const Chain &m, double z1, double z2) {
  const Cplx num = m.a * z2 + m.b - m.c * z1 * z2 - m.d * z1;
  const Cplx den = m.a * z2 + m.b + m.c * z1 * z2 + m.d * z1;
  return num / den;
}

Chain times(const Chain &p, const Chain &q) {
  return {p.a * q.a + p.b * q.c, p.a * q.b + p.b * q.d, p.c * q.a + p.d * q.c, p.c * q.b + p.d * q.d};
}

double dist(const Chain &p, const Chain &q) {
  return std::max(
      {std::abs(p.a - q.a), std::abs(p.b - q.b) / 50.0, std::abs(p.c - q.c) * 50.0, std::abs(p.d - q.d)});
}

// Largest eigenvalue of S^H S of the element's 2 x 2 matrix at 50 ohms: at most 1 for a passive
// two-port, exactly 1 (both eigenvalues) for a lossless one.
std::array<double, 2> powerGains() {
  const Mat23 s = sOfY();
  const Cplx p11 = std::norm(s(1, 1)) + std::norm(s(2, 1)), p22 = std::norm(s(1, 2)) + std::norm(s(2, 2));
  const Cplx p12 = std::conj(s(1, 1)) * s(1, 2) + std::conj(s(2, 1)) * s(2, 2);
  const double tr = (p11 + p22).real(), det = (p11 * p22).real() - std::norm(p12);
  const double root = std::sqrt(std::max(0.0, tr * tr / 4.0 - det));
  return {tr / 2.0 - root, tr / 2.0 + root};
}

TEST(Taper, EqualEndsAreAUniformLine) {
  struct Case {
    Elm x;
  } cases[] = {
      {{"tap", 3, {1, 2}, 1e9, {50, 50, 0.01, 1, kMs}}},
      {{"tap", 3, {1, 2}, 5e9, {50, 50, 0.02, 2, kStp}}},
      {{"tap", 7, {1, 2}, 2e9, {0.0006, 0.0006, 0.015, 3, kMs}}},
      {{"tap", 8, {1, 2}, 2e9, {0.0015, 0.0015, 0.015, 4, kStp}}},
  };
  for (const Case &c : cases) {
    Chain whole, half;
    ASSERT_TRUE(chainOf(c.x, whole)) << errorKey();
    Elm h = c.x;
    h.pars[2] /= 2.0;
    ASSERT_TRUE(chainOf(h, half)) << errorKey();
    // A uniform line: symmetric, reciprocal, lossless, and two halves make the whole.
    EXPECT_LT(std::abs(whole.a - whole.d), 1e-12);
    EXPECT_LT(std::abs(whole.a * whole.d - whole.b * whole.c - 1.0), 1e-12);
    EXPECT_LT(std::abs(whole.a.imag()) + std::abs(whole.b.real()) + std::abs(whole.c.real()), 1e-12);
    EXPECT_LT(dist(whole, times(half, half)), 1e-9);
    if (c.x.variant < 7) {
      // The synthesised width meets the impedance within 0.01 ohm.
      EXPECT_NEAR(std::sqrt((whole.b / whole.c).real()), 50.0, 0.01);
      EXPECT_EQ(eval(c.x), 0);
      EXPECT_LT(std::abs(sOfY()(1, 1)), 0.01);
    }
  }
}

TEST(Taper, ExponentialTaperOfSeveralWavelengthsMatches) {
  // 50 -> 100 ohms, about 2.25 guided wavelengths at 10 GHz on alumina (eeff about 6.6): the
  // small-reflection theory gives 0.0245 where the bare step reflects 0.333.
  const double lambdaG = 300.0 / (10.0 * std::sqrt(6.6)) / 1000.0;
  Chain m;
  ASSERT_TRUE(chainOf({"tap", 4, {1, 2}, 10e9, {50, 100, 2.25 * lambdaG, 2, kMs}}, m)) << errorKey();
  EXPECT_LT(std::abs(s11(m, 50.0, 100.0)), 0.05);
  EXPECT_LT(std::abs(m.a * m.d - m.b * m.c - 1.0), 1e-10);
  // The same ends as a linear-impedance taper also match, and far better than the step.
  ASSERT_TRUE(chainOf({"tap", 4, {1, 2}, 10e9, {50, 100, 2.25 * lambdaG, 1, kMs}}, m)) << errorKey();
  EXPECT_LT(std::abs(s11(m, 50.0, 100.0)), 0.1);
}

TEST(Taper, LosslessWithoutLossAndPassiveWithIt) {
  struct Case {
    Elm x;
    bool lossless;
  } cases[] = {
      {{"tap", 3, {1, 2}, 3e9, {30, 90, 0.02, 1, kMs}}, true},
      {{"tap", 3, {1, 2}, 3e9, {30, 90, 0.02, 2, kStp}}, true},
      {{"tap", 9, {1, 2}, 3e9, {0.0002, 0.002, 0.02, 4, kMs}}, true},
      {{"tap", 10, {1, 2}, 3e9, {0.0002, 0.002, 0.02, 2, kMs}}, true},
      {{"tap", 7, {1, 2}, 3e9, {0.0005, 0.003, 0.03, 1, kStp}}, true},
      {{"tap", 3, {1, 2}, 3e9, {30, 90, 0.02, 1, kLossy}}, false},
      {{"tap", 4, {1, 2}, 3e9, {30, 90, 0.05, 2, kLossyStp}}, false},
  };
  for (const Case &c : cases) {
    // The cascade itself: reciprocal, and without loss A, D real and B, C imaginary.
    Chain m;
    ASSERT_TRUE(chainOf(c.x, m)) << errorKey();
    EXPECT_LT(std::abs(m.a * m.d - m.b * m.c - 1.0), 1e-10);
    const double reactive = std::abs(m.a.imag()) + std::abs(m.d.imag()) + std::abs(m.b.real()) / 50.0 +
                            std::abs(m.c.real()) * 50.0;
    if (c.lossless)
      EXPECT_LT(reactive, 1e-12) << c.x.variant;
    else
      EXPECT_GT(reactive, 1e-3) << c.x.variant;
    // The element's admittance matrix: reciprocal and passive, its S at 50 ohms unitary without
    // loss (to the conversion's rounding).
    ASSERT_EQ(eval(c.x), 0) << errorKey();
    EXPECT_LT(std::abs(em().Y(1, 2) - em().Y(2, 1)), 1e-12);
    const auto g = powerGains();
    EXPECT_LT(g[1], 1.0 + 1e-6) << c.x.variant;
    if (c.lossless)
      EXPECT_GT(g[0], 1.0 - 1e-6) << c.x.variant;
    else
      EXPECT_LT(g[0], 0.99) << c.x.variant;
  }
}

TEST(Taper, ZeroFrequencyIsAShort) {
  writeSubstrates();
  ASSERT_EQ(eval({"tap", 3, {1, 2}, 0.0, {50, 100, 0.02, 1, kMs}}), 0);
  EXPECT_EQ(em().nTerm, 4);
  EXPECT_EQ(em().kind, 0);
}

TEST(Taper, BadInputIsRefused) {
  struct Case {
    Elm x;
    int32_t key;
  } cases[] = {
      {{"tap", 3, {1, 2}, 1e9, {50, 50, 0.01, 7, kMs}}, mk::kElmParOutOfRange},
      {{"tap", 3, {1, 2}, 1e9, {50, 50, 0.01, 0, kMs}}, mk::kElmParOutOfRange},
      {{"tap", 3, {1, 2}, 1e9, {250, 50, 0.01, 1, kMs}}, mk::kTaperImpedance},
      {{"tap", 5, {1, 2}, 1e9, {50, 200, 0.01, 1, kMs}}, mk::kTaperImpedance},
      {{"tap", 3, {1, 2}, 1e9, {0, 50, 0.01, 1, kMs}}, mk::kElmParOutOfRange},
      {{"tap", 3, {1, 2}, 1e9, {50, -3, 0.01, 1, kMs}}, mk::kElmParOutOfRange},
      {{"tap", 7, {1, 2}, 1e9, {0, 0.001, 0.01, 3, kMs}}, mk::kTaperWidth},
      {{"tap", 3, {1, 2}, 1e9, {50, 50, 0, 1, kMs}}, mk::kTaperLength},
      {{"tap", 3, {1, 2}, 1e9, {50, 50, 0.01, 1, 17}}, mk::kMsOrSlSubstrate},
      {{"tap", 3, {1, 2}, 1e9, {50, 50, 0.01, 1, kMagnetic}}, mk::kTaperMagnetic},
      {{"tap", 7, {1, 2}, 10e9, {0.05, 0.001, 0.01, 3, kMs}}, mk::kTaperWideEnd},
  };
  for (const Case &c : cases) {
    writeSubstrates();
    expectRefused(c.x, c.key);
  }
}

TEST(Taper, MagneticSubstrateAboveItsGyromagneticLimit) {
  // 2.8 MHz per gauss of 1000 G is 2.8 GHz: at 10 GHz the ferrite is accepted.
  writeSubstrates();
  EXPECT_EQ(eval({"tap", 3, {1, 2}, 10e9, {50, 50, 0.005, 1, kMagnetic}}), 0) << errorKey();
}

} // namespace
} // namespace qjeng::test
