// Two-port figures of the port work matrix against textbook formulas, direct network solutions
// and the noise-factor definition.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/msg/error_report.h"
#include "engine/datamgr/portmat/portmat.h"
#include "engine/datamgr/vectors/special_value.h"
#include "engine/network/element_matrix.h"
#include "engine/network/noise.h"

namespace qjeng {
namespace {

void SetWork(Cplx s11, Cplx s12, Cplx s21, Cplx s22) {
  PortWorkY &w = portWorkY();
  w = PortWorkY{};
  w(1, 1) = CplxF(static_cast<float>(s11.real()), static_cast<float>(s11.imag()));
  w(1, 2) = CplxF(static_cast<float>(s12.real()), static_cast<float>(s12.imag()));
  w(2, 1) = CplxF(static_cast<float>(s21.real()), static_cast<float>(s21.imag()));
  w(2, 2) = CplxF(static_cast<float>(s22.real()), static_cast<float>(s22.imag()));
}

Cplx Fig(int32_t code) {
  Cplx v;
  int32_t status = -1;
  TwoPortFig(code, v, status);
  EXPECT_EQ(status, 0) << code;
  return v;
}

TEST(TwoPortFig, UnilateralFiguresOfASimpleAmplifier) {
  SetWork(0.0, 0.1, 0.5, 0.0);
  EXPECT_NEAR(Fig(1).real(), 10.025, 1e-5);
  EXPECT_NEAR(Fig(3).real(), 5.0, 1e-6);
  EXPECT_NEAR(Fig(11).real(), 0.1772853, 1e-6);
  // K > 1 with |D| < 1: MAG = MSG (K - sqrt(K^2 - 1)).
  EXPECT_NEAR(Fig(4).real(), 5.0 * (10.025 - std::sqrt(10.025 * 10.025 - 1.0)), 1e-5);
  Cplx v;
  int32_t status = 0;
  TwoPortFig(12, v, status);
  EXPECT_NE(status, 0);
}

// Stability and gain circles against the textbook formulas in double precision.
TEST(TwoPortFig, CirclesEqualTheTextbookFormulas) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-0.9, 0.9);
  for (int round = 0; round < 20; ++round) {
    const Cplx s11(u(rng), u(rng) * 0.5), s12(u(rng) * 0.2, u(rng) * 0.2), s21(2.0 + u(rng), u(rng));
    const Cplx s22(u(rng) * 0.7, u(rng) * 0.5);
    SetWork(s11, s12, s21, s22);
    const Cplx d = s11 * s22 - s12 * s21;
    const double d2 = std::norm(d), a = std::abs(s12 * s21);
    const double k = (1.0 - std::norm(s11) - std::norm(s22) + d2) / (2.0 * a);
    const Cplx c1 = s11 - d * std::conj(s22), c2 = s22 - d * std::conj(s11);
    const auto near = [](Cplx got, Cplx want, const char *what) {
      EXPECT_LT(std::abs(got - want), 2e-4 * std::max(1.0, std::abs(want))) << what;
    };
    near(Fig(1), k, "K");
    near(Fig(2), 1.0 + std::norm(s11) - std::norm(s22) - d2, "B1");
    // Input stability circle (codes 7, 9) and output stability circle (8, 10).
    const double den1 = std::norm(s11) - d2, den2 = std::norm(s22) - d2;
    near(Fig(9), std::conj(c1) / den1, "input stability centre");
    near(Fig(7), Cplx(a / std::fabs(den1), std::norm(s11) / d2 >= 1.0 ? -1.0 : 1.0),
         "input stability radius");
    near(Fig(10), std::conj(c2) / den2, "output stability centre");
    Circle c;
    int32_t status = -1;
    CircleOf(1, c, CircleData{}, status);
    ASSERT_EQ(status, 0);
    near(Cplx(c.centre.real(), c.centre.imag()), std::conj(c2) / den2, "KCL centre");
    near(c.radius, a / std::fabs(den2), "KCL radius");
    // Gain circles: operating gain in the load plane (GPCL), available gain in the source plane
    // (GACS), at the gain ratio g (gain over |S21|^2 normalised).
    const double level = 0.5 * std::norm(s21);
    const double g = level / std::norm(s21);
    CircleData data;
    data.level = static_cast<float>(level);
    const auto gainCircle = [&](double sa2, Cplx ca) {
      const double p = 1.0 + g * (sa2 - d2);
      const double q = std::sqrt(std::max(0.0, 1.0 - 2.0 * k * a * g + g * g * a * a));
      return std::pair<Cplx, double>{g * std::conj(ca) / p, q / std::fabs(p)};
    };
    CircleOf(5, c, data, status);
    const auto [cp, rp] = gainCircle(std::norm(s22), c2);
    near(Cplx(c.centre.real(), c.centre.imag()), cp, "GPCL centre");
    near(c.radius, rp, "GPCL radius");
    CircleOf(6, c, data, status);
    const auto [ca, ra] = gainCircle(std::norm(s11), c1);
    near(Cplx(c.centre.real(), c.centre.imag()), ca, "GACS centre");
    near(c.radius, ra, "GACS radius");
  }
}

TEST(TwoPortFig, DegenerateStabilityCircleStaysFinite) {
  // |S22| = |D|: the denominator is 0 and the floor gives c = 1e38 instead of a division by zero.
  SetWork(0.0, 0.5, 0.5, 0.25);
  Circle c;
  int32_t status = -1;
  CircleOf(1, c, CircleData{}, status);
  EXPECT_TRUE(std::isfinite(c.centre.real()));
  EXPECT_FALSE(std::isnan(c.radius));
}

TEST(GainAtFmin, MatchedSourceGivesTheTransmissionGain) {
  SetWork(0.0, 0.0, 2.0, 0.0);
  Cplx v;
  GainAtFmin(v, 1.0 / 50.0, 0.0, 50.0);
  EXPECT_NEAR(v.real(), 20.0 * std::log10(2.0), 1e-4);
  EXPECT_EQ(v.imag(), 0.0);
}

// Every point of a noise circle has the noise factor F = Fmin + 4 rn |Gs - Go|^2 /
// ((1 - |Gs|^2) |1 + Go|^2) of its target.
TEST(NoiseCircle, PointsOfTheCircleHaveTheTargetNoiseFactor) {
  const double fmin = 1.2, rn = 20.0, z0 = 50.0;
  const Cplx yopt(0.015, -0.01);
  const Cplx go = (1.0 / yopt - z0) / (1.0 / yopt + z0);
  Circle c;
  NoiseCircle(c, fmin, fmin, yopt.real(), yopt.imag(), rn, z0);
  EXPECT_EQ(c.radius, 0.0f);
  EXPECT_NEAR(std::abs(Cplx(c.centre.real(), c.centre.imag()) - go), 0.0, 1e-6);
  for (double f : {1.3, 2.0, 4.0}) {
    NoiseCircle(c, f, fmin, yopt.real(), yopt.imag(), rn, z0);
    for (double t : {0.0, 1.0, 2.5, 4.0}) {
      const Cplx gs =
          Cplx(c.centre.real(), c.centre.imag()) + static_cast<double>(c.radius) * std::polar(1.0, t);
      const double got =
          fmin + 4.0 * rn / z0 * std::norm(gs - go) / ((1.0 - std::norm(gs)) * std::norm(1.0 + go));
      EXPECT_NEAR(got, f, 1e-4 * f) << f << " at " << t;
    }
  }
}

// Voltage gains against a direct solve of the driven, terminated admittance two-port.
TEST(VoltGain, EqualsTheDirectSolutionOfTheTerminatedTwoPort) {
  const Cplx y11(0.02, 0.004), y12(-0.001, 0.0005), y21(0.08, -0.03), y22(0.01, 0.002);
  const Cplx zs(50.0, 5.0), zl0(75.0, -10.0);
  // (1/zs + y11) V1 + y12 V2 = Vs / zs; y21 V1 + (y22 + 1/zl) V2 = 0, with Vs = 1.
  const Cplx a11 = 1.0 / zs + y11, a22 = y22 + 1.0 / zl0;
  const Cplx det = a11 * a22 - y12 * y21;
  const Cplx v1 = a22 / zs / det, v2 = -y21 / zs / det;
  struct Case {
    int32_t code;
    Cplx want;
  };
  // The insertion gain compares with the load on the source directly: zl / (zs + zl).
  for (const Case &c : {Case{1, v2 / v1}, Case{2, v2}, Case{3, v2 / (zl0 / (zs + zl0))}}) {
    SetWork(y11, y12, y21, y22);
    Cplx zl = zl0, v;
    VoltGain(c.code, 2, zs, zl, v);
    EXPECT_LT(std::abs(v - c.want), 1e-5 * std::abs(c.want)) << c.code;
  }
  // Code 3 with ZS = 0 equals code 2; M21 = 0 gives 0; a short load is floored in place.
  SetWork(y11, y12, y21, y22);
  Cplx zl = zl0, g2, g3;
  VoltGain(2, 2, 0.0, zl, g2);
  SetWork(y11, y12, y21, y22);
  VoltGain(3, 2, 0.0, zl, g3);
  EXPECT_EQ(g2, g3);
  SetWork(y11, y12, 0.0, y22);
  Cplx v;
  VoltGain(1, 2, zs, zl, v);
  EXPECT_EQ(v, Cplx());
  Cplx zshort = 0.0;
  VoltGain(1, 2, zs, zshort, v);
  EXPECT_EQ(zshort, Cplx(kTermFloor, 0.0));
  // Undefined combinations give the undefined-point value.
  VoltGain(3, 50, zs, zl, v);
  EXPECT_EQ(v.real(), dm::kSpecialNoValue);
  VoltGain(1, 5, zs, zl, v);
  EXPECT_EQ(v.real(), dm::kSpecialNoValue);
  SetWork(0.01, 0.0, 0.0, 0.0);
  VoltGain(2, 50, zs, zl, v);
  EXPECT_LT(std::abs(v - 1.0 / (0.01 * zs + 1.0)), 1e-7);
}

// The input admittance from the Y matrix equals the one from its Z matrix (kind 1, other form),
// and the impedances are their reciprocals.
TEST(PortAdmit, BothFormsGiveTheSameImmittance) {
  const Cplx y11(0.02, 0.004), y12(-0.001, 0.0005), y21(0.08, -0.03), y22(0.01, 0.002);
  const Cplx det = y11 * y22 - y12 * y21;
  const Cplx z11 = y22 / det, z12 = -y12 / det, z21 = -y21 / det, z22 = y11 / det;
  const Cplx load(75.0, -10.0), source(50.0, 0.0);
  const Cplx yin = y11 - y12 * y21 / (y22 + 1.0 / load);
  const Cplx yout = y22 - y12 * y21 / (y11 + 1.0 / source);
  struct Case {
    int32_t code;
    Cplx term, want;
  };
  for (const Case &c :
       {Case{1, load, yin}, Case{2, source, yout}, Case{3, load, 1.0 / yin}, Case{4, source, 1.0 / yout}}) {
    Cplx own, other;
    const bool admittance = c.code <= 2;
    if (admittance)
      SetWork(y11, y12, y21, y22);
    else
      SetWork(z11, z12, z21, z22);
    PortAdmit(c.code, 0, own, c.term);
    if (admittance)
      SetWork(z11, z12, z21, z22);
    else
      SetWork(y11, y12, y21, y22);
    PortAdmit(c.code, 1, other, c.term);
    EXPECT_LT(std::abs(own - c.want), 1e-4 * std::abs(c.want)) << c.code;
    EXPECT_LT(std::abs(other - c.want), 1e-4 * std::abs(c.want)) << c.code;
  }
}

TEST(PortNoisePar, PassiveAttenuatorHasItsLossAsNoiseFactor) {
  // A 3 dB pi attenuator (shunts 292.4 ohms, series 17.6 ohms) with its thermal noise at the
  // reference temperature: for a passive two-port F = 1 / GA at the source impedance.
  const Cplx y11 = 1.0 / 292.4 + 1.0 / 17.6, y12 = -1.0 / 17.6;
  SetWork(y11, y12, y12, y11);
  ElementMatrix &em = elementMatrix();
  em.C = Mat23{};
  em.C(1, 1) = kNoiseRefTemp * y11.real();
  em.C(2, 2) = kNoiseRefTemp * y11.real();
  em.C(1, 2) = kNoiseRefTemp * y12.real();
  em.C(2, 1) = kNoiseRefTemp * y12.real();
  NoiseFigures nf;
  int32_t status = -1;
  PortNoisePar(Cplx(50.0, 0.0), nf, status);
  ASSERT_EQ(status, 0);
  const Cplx ys = 1.0 / 50.0;
  const Cplx yout = y11 - y12 * y12 / (y11 + ys);
  const Cplx voc = -y12 / (y11 + ys); // open-circuit output voltage per unit source current
  const double ga = std::norm(voc) * yout.real() / ys.real();
  EXPECT_NEAR(nf.f, 1.0 / ga, 1e-3 / ga);
  EXPECT_GE(nf.fmin, 1.0f);
}

} // namespace
} // namespace qjeng
