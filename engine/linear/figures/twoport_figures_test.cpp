// Two-port figures against their definitions: K, the gains at the terminations they name, points
// sampled on every circle, group delay of a pure delay and the bilinear probe map.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/current_element.h"
#include "common/msg/error_report.h"
#include "common/numeric/constants.h"
#include "common/transform/timedomain.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/linear/figures/twoport_figures.h"
#include "engine/network/matconv.h"

namespace qjeng {
namespace {

// Loads the two-port given by its 50-ohm S values, referenced to the terminations as the gain
// routines expect.
void setTwoPort(CplxF s11, CplxF s12, CplxF s21, CplxF s22, CplxF zs = 50.0f, CplxF zl = 50.0f) {
  std::array<CplxF, kMatDim * kMatDim> m{};
  m[0] = s11;
  m[kMatDim] = s12;
  m[1] = s21;
  m[kMatDim + 1] = s22;
  const std::array<CplxF, 2> refs{zs, zl};
  int32_t from = 100, to = 3;
  MatConv(from, to, 2, kMatDim, m, refs);
  s11 = m[0];
  s12 = m[kMatDim];
  s21 = m[1];
  s22 = m[kMatDim + 1];
  auto &w = twoPortWork();
  w.N = 2;
  w.m[0] = s11;
  w.m[1] = s12;
  w.m[2] = s21;
  w.m[3] = s22;
  w.z[0] = zs;
  w.z[1] = zl;
  int32_t position = 1;
  common::CPolarList(std::span<const float, 8>(reinterpret_cast<const float *>(w.m.data()), 8), position, 4);
}

CplxF zOf(CplxF gamma) { return 50.0f * (1.0f + gamma) / (1.0f - gamma); }

CplxF randomS(std::mt19937 &rng, float scale) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  return scale * CplxF(u(rng), u(rng));
}

struct Figures {
  float k, d2, b1, b2, mag, msg;
  CplxF delta, c1, c2, gms, gml;
  int32_t caseCode;
};

Figures stab() {
  Figures f{};
  StabGain(f.k, f.delta, f.d2, f.b1, f.b2, f.c1, f.c2, f.mag, f.msg, f.gms, f.gml, f.caseCode);
  return f;
}

TEST(StabGain, DegenerateCases) {
  const CplxF s11(0.3f, 0.1f), s21(2.0f, -1.0f), s22(0.2f, -0.4f);
  setTwoPort(s11, 0.0f, s21, s22);
  Figures f = stab();
  EXPECT_EQ(f.caseCode, 2);
  EXPECT_EQ(f.msg, 1e18f);
  EXPECT_EQ(std::fabs(f.k), 1e18f);
  EXPECT_NEAR(f.mag, std::norm(s21) / ((1 - std::norm(s11)) * (1 - std::norm(s22))), 1e-4f);
  setTwoPort(0.0f, 1.0f, 1.0f, 0.0f);
  f = stab();
  EXPECT_EQ(f.caseCode, 4);
  EXPECT_EQ(f.mag, 0.0f);
  EXPECT_EQ(f.gms, CplxF(0.0f));
  setTwoPort(0.0f, 1e-17f, 1e-17f, 0.0f); // K far above 1e18
  f = stab();
  EXPECT_EQ(f.k, 1e18f);
}

TEST(StabGain, MaximumGainAtTheSimultaneousMatch) {
  std::mt19937 rng(131);
  int checked = 0;
  for (int trial = 0; trial < 200 && checked < 10; ++trial) {
    const CplxF s11 = randomS(rng, 0.6f), s12 = randomS(rng, 0.1f), s21 = randomS(rng, 3.0f),
                s22 = randomS(rng, 0.6f);
    setTwoPort(s11, s12, s21, s22);
    const Figures f = stab();
    const CplxF delta = s11 * s22 - s12 * s21;
    const float k = (1 - std::norm(s11) - std::norm(s22) + std::norm(delta)) / (2 * std::abs(s12 * s21));
    EXPECT_NEAR(f.k, k, 1e-4f * std::fabs(k));
    if (!(f.k > 1.0f && f.b1 > 0.0f))
      continue;
    ++checked;
    const CplxF gin = s11 + s12 * s21 * f.gml / (1.0f - s22 * f.gml);
    EXPECT_NEAR(std::abs(f.gms - std::conj(gin)), 0.0f, 1e-4f);
    setTwoPort(s11, s12, s21, s22, zOf(f.gms), zOf(f.gml));
    EXPECT_NEAR(GainGT(), f.mag, 1e-3f * f.mag);
  }
  EXPECT_GT(checked, 3);
}

// A matched pad (S11, S22 only rounding noise) is already simultaneously matched: both
// reflections are near 0, not noise divided by noise.
TEST(StabGain, NearlyMatchedPadNeedsNoMatching) {
  setTwoPort(CplxF(1e-8f, 3e-9f), 0.5f, 0.5f, CplxF(-2e-9f, 1e-8f));
  const Figures f = stab();
  EXPECT_NEAR(f.k, 2.125f, 1e-5f);
  EXPECT_LT(std::abs(f.gms), 1e-6f);
  EXPECT_LT(std::abs(f.gml), 1e-6f);
  EXPECT_NEAR(f.mag, 0.25f, 1e-5f);
}

TEST(Gains, MatchedTerminationsAndNoTransmission) {
  const CplxF s11(0.3f, 0.1f), s12(0.05f, 0.0f), s21(2.0f, -1.0f), s22(0.2f, -0.4f);
  setTwoPort(s11, s12, s21, s22);
  EXPECT_NEAR(GainGT(), std::norm(s21), 1e-5f);
  setTwoPort(s11, s12, s21, s22);
  EXPECT_NEAR(GainGA(), std::norm(s21) / (1 - std::norm(s22)), 1e-5f);
  setTwoPort(s11, s12, s21, s22);
  EXPECT_NEAR(GainGP(), std::norm(s21) / (1 - std::norm(s11)), 1e-5f);
  common::errorWords().ErrFlag = 0;
  setTwoPort(s11, s12, 0.0f, s22, 30.0f, 70.0f);
  EXPECT_EQ(GainGT(), 0.0f);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
  // An output reflection of magnitude 1: the available gain saturates.
  setTwoPort(0.0f, 0.0f, 1.0f, 1.0f);
  EXPECT_EQ(GainGA(), 1e38f);
}

TEST(Circles, SampledPointsMeetTheirDefinitions) {
  const CplxF s11(0.4f, -0.2f), s12(0.08f, 0.03f), s21(2.5f, 1.0f), s22(0.3f, 0.25f);
  setTwoPort(s11, s12, s21, s22);
  const Figures f = stab();
  const float g = 0.7f * f.mag;
  for (int side : {1, -1}) {
    float cr = 0, ci = 0, r = 0;
    setTwoPort(s11, s12, s21, s22);
    GainCir(side, f.k, f.d2, f.c1, f.c2, g * 1.0f, cr, ci, r);
    for (double a : {0.3, 2.0, 4.5}) {
      const CplxF gamma = CplxF(cr, ci) + r * CplxF(std::cos(a), std::sin(a));
      if (side > 0)
        setTwoPort(s11, s12, s21, s22, zOf(gamma), 50.0f);
      else
        setTwoPort(s11, s12, s21, s22, 50.0f, zOf(gamma));
      const float got = side > 0 ? GainGA() : GainGP();
      EXPECT_NEAR(got / std::norm(s21), g / std::norm(s21), 1e-3f) << side;
    }
  }
  setTwoPort(s11, s12, s21, s22);
  for (float q : {0.5f, 1.0f}) {
    CplxF c;
    float r = 0;
    RhoCir(1, q, c, r);
    for (double a : {0.1, 1.7, 3.9}) {
      const CplxF gs = c + r * CplxF(std::cos(a), std::sin(a));
      const CplxF gout = s22 + s12 * s21 * gs / (1.0f - s11 * gs);
      EXPECT_NEAR(std::abs(gout), q, 1e-3f);
    }
  }
  // The image of a circle passes through the images of its points.
  const CplxF delta = s11 * s22 - s12 * s21, centre(0.1f, 0.2f);
  const float radius = 0.3f;
  CplxF ic;
  float ir = 0;
  MapCir(1, centre, radius, delta, ic, ir);
  for (double a : {0.0, 2.2}) {
    const CplxF gs = centre + radius * CplxF(std::cos(a), std::sin(a));
    const CplxF image = std::conj(s22 + s12 * s21 * gs / (1.0f - s11 * gs));
    EXPECT_NEAR(std::abs(image - ic), ir, 1e-4f);
    float mr = 0, mi = 0, xr = 0, xi = 0, xrad = 1;
    const CplxF towards = centre + 2.0f * (gs - centre);
    CirPtRfl(delta, 1, centre.real(), centre.imag(), radius, towards.real(), towards.imag(), 0.0001f, mr, mi,
             xr, xi, xrad);
    EXPECT_NEAR(std::abs(CplxF(mr, mi) - image), 0.0f, 1e-4f);
    EXPECT_EQ(xrad, 0.0f);
  }
}

TEST(Circles, NoiseCircleAndDegenerateRho) {
  const CplxF gopt(0.3f, 0.4f);
  const float fmin = 1.5f, rn = 0.4f, f = 2.0f;
  float cr = 0, ci = 0, r = 0;
  NoiseCir(f, fmin, gopt, rn, cr, ci, r);
  for (double a : {0.5, 2.5, 5.0}) {
    const CplxF g = CplxF(cr, ci) + r * CplxF(std::cos(a), std::sin(a));
    const float got = fmin + 4 * rn * std::norm(g - gopt) / ((1 - std::norm(g)) * std::norm(1.0f + gopt));
    EXPECT_NEAR(got, f, 1e-4f);
  }
  // q |S11| = |Delta|: the floor of d.
  setTwoPort(0.5f, 0.0f, 0.0f, 0.5f);
  CplxF c;
  RhoCir(1, 0.5f, c, r);
  EXPECT_EQ(r, 0.0f);
  EXPECT_NEAR(std::abs(c), std::abs(0.25f * 0.5f - 0.25f * 0.5f) / 1e-10f, 1.0f);
}

TEST(Maps, GroupDelayAndAtan) {
  const float tau = 2e-9f, f1 = 1e9f, f2 = 1.001e9f;
  auto s = [&](float f) { return std::polar(1.0f, -2.0f * common::kPiSingle * f * tau); };
  EXPECT_NEAR(GrpDelay(f2, s(f2), f1, s(f1)), tau, 1e-3f * tau);
  EXPECT_EQ(GrpDelay(f1, s(f1), f1, s(f1)), 0.0f);
  EXPECT_EQ(SafeAtan2(0.0f, -1.0f), common::kPiSingle);
  EXPECT_EQ(SafeAtan2(0.0f, 0.0f), 0.0f);
}

// Ideal lines (delay length/c) over pairs whose phase wraps through 0 or 180 degrees and whose
// step is large: the delay is the whole phase step over the frequency step, whatever the
// magnitudes of the two values.
TEST(Maps, GroupDelayOfIdealLinesAcrossAPhaseWrap) {
  constexpr double kC0 = 299792458.0;
  struct Case {
    double length; // metres
    double f1, f2; // hertz
    float mag1, mag2;
  };
  const Case cases[] = {
      {0.075, 1.99e9, 2.01e9, 1.0f, 1.0f},  // 90 degrees at 1 GHz: -180 crossed at 2 GHz
      {0.3, 0.99e9, 1.01e9, 1.0f, 1.0f},    // 360 degrees at 1 GHz: 0 crossed
      {0.3, 1.0e9, 1.49e9, 1.0f, 1.0f},     // a step of 176.5 degrees
      {0.0375, 3.9e9, 4.1e9, 0.9f, 0.2f},   // a lossy pair: the magnitudes do not weigh in
      {0.15, 0.999e9, 1.001e9, 0.5f, 0.5f}, // a small step near 180 degrees
  };
  for (const Case &c : cases) {
    const double tau = c.length / kC0;
    auto s = [&](double f, float mag) {
      return CplxF(std::polar(static_cast<double>(mag), -2.0 * common::kPi * f * tau));
    };
    const float got =
        GrpDelay(static_cast<float>(c.f2), s(c.f2, c.mag2), static_cast<float>(c.f1), s(c.f1, c.mag1));
    EXPECT_NEAR(got, tau, 2e-4 * tau) << c.length << " m at " << c.f1;
    // The order of the pair does not change the delay.
    EXPECT_NEAR(
        GrpDelay(static_cast<float>(c.f1), s(c.f1, c.mag1), static_cast<float>(c.f2), s(c.f2, c.mag2)), tau,
        2e-4 * tau);
  }
  EXPECT_EQ(GrpDelay(2e9f, CplxF(0.0f), 1e9f, CplxF(1.0f)), 0.0f) << "a vanishing value has no phase";
}

TEST(Maps, ProbeMapAndItsReciprocal) {
  const std::array<CplxF, 3> w{CplxF(1.0f, 2.0f), CplxF(0.5f, -0.3f), CplxF(-0.7f, 0.4f)};
  CplxF a, b, c, bp, cp;
  MapCoef(w, a, b, c, bp, cp);
  const CplxF zs[] = {CplxF(0.0f, 1.0f), CplxF(1.0f, 0.0f), CplxF(0.0f, -1.0f)};
  for (int i = 0; i < 3; ++i) {
    const CplxF got = a + b * (zs[i] - std::conj(c)) / (zs[i] + c);
    EXPECT_NEAR(std::abs(got - w[static_cast<size_t>(i)]), 0.0f, 1e-5f) << i;
  }
  CplxF a2 = a, b2 = b, c2 = c, bp2 = bp, cp2 = cp;
  MapRecip(a2, b2, c2, bp2, cp2);
  for (CplxF z : {CplxF(0.3f, 0.8f), CplxF(2.0f, -1.0f)}) {
    const CplxF direct = a + b * (z - std::conj(c)) / (z + c);
    const CplxF recip = a2 + b2 * (z - std::conj(c2)) / (z + c2);
    EXPECT_NEAR(std::abs(recip - 1.0f / direct), 0.0f, 1e-4f * std::abs(1.0f / direct));
  }
  // A degenerate map stays as it is.
  CplxF za = 1.0f, zb = -1.0f, zc = 1.0f, zbp = 0.0f, zcp = 0.0f;
  common::errorWords().ErrFlag = 0;
  MapRecip(za, zb, zc, zbp, zcp);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(za, CplxF(1.0f));
  common::errorWords().ErrFlag = 0;
}

} // namespace
} // namespace qjeng
