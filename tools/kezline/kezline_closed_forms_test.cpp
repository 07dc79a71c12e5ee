// Random geometries of every medium that has a closed form, through kezline, against the test's
// own closed forms: coplanar waveguide with shields and on a grounded substrate (conformal
// mapping, over their models' margins), stripline (Cohn's exact zero-thickness form up
// to W/B = 10, Wheeler's form of a thick strip), microstrip (Hammerstad and Jensen, static),
// coaxial cable and twin lead. Z0 comes from the #Z0 result line, the effective permittivity from
// the electrical length #E of a given physical length P at a given frequency. The complete
// elliptic integrals here are the test's own: the arithmetic-geometric mean in long double, every
// modulus given with its complement formed from the hyperbolic functions directly.
//
// The published forms take the wave impedance of free space as 120 pi (30 pi, 60 pi, 60 and 120
// below), microstrip as 376.73 ohms; the program follows each.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "tools/kezline/testing/kezline_deck.h"

namespace {

using Real = long double;
constexpr Real kPi = common::kPiLongDouble;
// The speed of light the line program relates the electrical length to the physical one with.
constexpr Real kLightSpeed = 2.997925e8L;
constexpr Real kTolerance = 1e-4L;

// ---- complete elliptic integrals -----------------------------------------------------------

Real agm(Real a, Real b) {
  if (b <= 0)
    return 0;
  // Quadratic convergence: a few means past the first agreement, the bound only a backstop.
  for (int i = 0; i < 100 && std::fabs(a - b) > 1e-17L * a; ++i) {
    const Real m = (a + b) / 2;
    b = std::sqrt(a * b);
    a = m;
  }
  return (a + b) / 2;
}

// k and k' = sqrt(1 - k^2), each formed where it keeps its digits.
struct Modulus {
  Real k, kp;
};

// K(k)/K'(k) = M(1, k)/M(1, k').
Real ratio(const Modulus &m) { return agm(1, m.k) / agm(1, m.kp); }

// tanh a / tanh b: k' = sqrt(sinh(b - a) sinh(b + a))/(cosh a sinh b).
Modulus tanhRatio(Real a, Real b) {
  return {std::tanh(a) / std::tanh(b),
          std::sqrt(std::sinh(b - a) * std::sinh(b + a)) / (std::cosh(a) * std::sinh(b))};
}

// sinh a / sinh b: k' = sqrt(sinh(b - a) sinh(b + a))/sinh b.
Modulus sinhRatio(Real a, Real b) {
  return {std::sinh(a) / std::sinh(b), std::sqrt(std::sinh(b - a) * std::sinh(b + a)) / std::sinh(b)};
}

// ---- the closed forms ----------------------------------------------------------------------

struct Line {
  Real Z0, keff;
};

// Coplanar waveguide of strip w and slots g on a substrate h (er) between an upper shield at hu
// and a lower one hl below the substrate (far, 10 h or more: the half-space below).
Line cpw(Real w, Real g, Real h, Real hu, Real hl, Real er) {
  const Real A = kPi * w / 4, B = kPi * (w + 2 * g) / 4;
  const Real K0 = ratio({w / (w + 2 * g), 2 * std::sqrt(g * (w + g)) / (w + 2 * g)});
  const Real Ku = ratio(tanhRatio(A / hu, B / hu));
  const Real KL = hl >= 10 * h ? K0 : ratio(tanhRatio(A / (hl + h), B / (hl + h)));
  const Real Kd = ratio(sinhRatio(A / h, B / h));
  const Real ee = ((er - 1) * Kd + KL + Ku) / (KL + Ku);
  return {60 * kPi / (std::sqrt(ee) * (KL + Ku)), ee};
}

// Coplanar waveguide on a grounded substrate h (er) with an upper shield at hu.
Line gcpw(Real w, Real g, Real h, Real hu, Real er) {
  const Real A = kPi * w / 4, B = kPi * (w + 2 * g) / 4;
  const Real Kl = ratio(tanhRatio(A / h, B / h));
  const Real Ku = ratio(tanhRatio(A / hu, B / hu));
  const Real ee = 1 + (er - 1) * Kl / (Kl + Ku);
  return {60 * kPi / ((Kl + Ku) * std::sqrt(ee)), ee};
}

// Stripline of width w between planes b apart, zero thickness: Cohn, k = sech(pi w/2b).
Line stripline(Real w, Real b, Real er) {
  const Real x = kPi * w / (2 * b);
  const Modulus sech{1 / std::cosh(x), std::tanh(x)};
  return {30 * kPi / std::sqrt(er) * ratio(sech), er};
}

// Stripline of thickness t: Wheeler's closed form, Z0 = 30/sqrt(er) ln(1 + (q/2)(q + sqrt(q^2 +
// 6.27))), q = (8/pi)(b - t)/w', with the strip widened by the fringing of its edges to w'.
Line thickStripline(Real w, Real b, Real t, Real er) {
  const Real x = t / b, u = w / b;
  const Real m = 2 / (1 + 2 * x / (3 * (1 - x)));
  const Real widening =
      x / kPi * (1 - std::log(std::pow(x / (2 - x), 2) + std::pow(0.0796L * x / (u + 1.1L * x), m)) / 2);
  const Real wp = (u + widening) / (1 - x); // w'/(b - t)
  const Real q = 8 / (kPi * wp);
  return {30 / std::sqrt(er) * std::log(1 + q / 2 * (q + std::sqrt(q * q + 6.27L))), er};
}

// Microstrip of width ratio u on er, zero thickness, static: Hammerstad and Jensen.
Line microstrip(Real u, Real er) {
  const Real eta0 = 376.730313668L;
  const Real f = 6 + (2 * kPi - 6) * std::exp(-std::pow(30.666L / u, 0.7528L));
  const Real z01 = eta0 / (2 * kPi) * std::log(f / u + std::sqrt(1 + 4 / (u * u)));
  const Real a = 1 + std::log((std::pow(u, 4) + std::pow(u / 52, 2)) / (std::pow(u, 4) + 0.432L)) / 49 +
                 std::log(1 + std::pow(u / 18.1L, 3)) / 18.7L;
  const Real b = 0.564L * std::pow((er - 0.9L) / (er + 3), 0.053L);
  const Real ee = (er + 1) / 2 + (er - 1) / 2 * std::pow(1 + 10 / u, -a * b);
  return {z01 / std::sqrt(ee), ee};
}

// The published forms of coaxial cable and twin lead, with 60 and 120 for eta0/(2 pi) and eta0/pi;
// and the exact ones, with the wave impedance of free space itself.
constexpr Real kEta0 = 376.730313668L;
Line coax(Real d, Real dOut, Real er, Real eta0 = 120 * kPi) {
  return {eta0 / (2 * kPi) / std::sqrt(er) * std::log(dOut / d), er};
}
Line twin(Real d, Real s, Real er, Real eta0 = 120 * kPi) {
  return {eta0 / kPi / std::sqrt(er) * std::acosh(s / d), er};
}

// ---- decks through kezline -----------------------------------------------------------------

// One analysis: the deck's lines and the figures expected.
struct Case {
  std::string lines;
  Line expected;
  Real pMetres, fHertz;
};

using Draw = kezlinetest::FloatDraw;

std::string text(float v) { return kezlinetest::DeckNumber(v); }

// Runs the cases as one deck: each ends with its electrical length, so that the result lines of
// case i are those of the i-th calculation.
std::vector<kezlinetest::Calculation> runCases(const std::vector<Case> &cases, int &status) {
  std::string deck = "NOBATCH\n";
  for (const Case &c : cases)
    deck += "RES\n" + c.lines + "P=" + text(static_cast<float>(c.pMetres * 1000)) + "\nana\n";
  const kezlinetest::DeckOutput r = kezlinetest::RunKezlineDeck(deck, false);
  status = r.status;
  return kezlinetest::Calculations(r.out);
}

// Runs the cases and checks Z0 and the effective permittivity of each against its closed form.
void expectClosedForms(const std::vector<Case> &cases, Real tolerance = kTolerance) {
  int status = -1;
  const std::vector<kezlinetest::Calculation> got = runCases(cases, status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(got.size(), cases.size());
  int bad = 0;
  for (std::size_t i = 0; i < cases.size() && bad < 10; ++i) {
    const Case &c = cases[i];
    const double z0 = got[i].has("Z0") ? got[i].results.at("Z0") : NAN;
    const Real keff = std::pow(got[i].results.at("E") * kLightSpeed / (360 * c.pMetres * c.fHertz), 2);
    const Real z0Error = std::fabs(z0 / c.expected.Z0 - 1);
    const Real keffError = std::fabs(keff / c.expected.keff - 1);
    if (!(z0Error <= tolerance && keffError <= tolerance)) {
      ++bad;
      ADD_FAILURE() << c.lines << "Z0 " << z0 << " against " << static_cast<double>(c.expected.Z0)
                    << ", keff " << static_cast<double>(keff) << " against "
                    << static_cast<double>(c.expected.keff);
    }
  }
}

constexpr Real kP = 0.1; // metres

// The coplanar waveguide between shields over its model's range and margin (beyond, its figures
// are not shown): the slots' span W + 2G up to 2.5 substrate heights and 1.25 times the lower
// shield's distance, G up to 1.25 times the upper shield's, the lower shield near and far (from 10
// H it counts as none); at 1 Hz, where the dispersion law leaves the static figures.
TEST(KezlineClosedForms, CoplanarWaveguideOverItsModelsMargin) {
  Draw r(189);
  std::vector<Case> cases;
  for (int i = 0; i < 300; ++i) {
    const float h = r.logUniform(0.1, 2), span = h * r.logUniform(0.01, 2.49), k = r.uniform(0.02, 0.98);
    const float w = k * span, g = (1 - k) * span / 2;
    const float hu = std::max(h * r.logUniform(0.5, 30), g / 1.24f);
    const float hl = std::max(h * r.logUniform(0.5, 30), span / 1.24f), er = r.uniform(1.5, 50);
    const std::string lines = "CPW\nMM GHZ\nH=" + text(h) + " W=" + text(w) + " G=" + text(g) +
                              " HU=" + text(hu) + " HL=" + text(hl) + " ER=" + text(er) + "\nF=1HZ\n";
    cases.push_back({lines, cpw(w, g, h, hu, hl, er), kP, 1});
  }
  expectClosedForms(cases);
}

// The grounded line over its model's range and margin: slots up to 1.25 times the substrate's
// height and the cover's (beyond, its figures are not shown).
TEST(KezlineClosedForms, GroundedCoplanarWaveguideOverItsModelsMargin) {
  Draw r(1891);
  std::vector<Case> cases;
  for (int i = 0; i < 200; ++i) {
    const float h = r.logUniform(0.1, 2), w = h * r.logUniform(0.01, 20), g = h * r.logUniform(0.01, 1.24);
    const float hu = std::max(h * r.logUniform(0.5, 30), g / 1.24f), er = r.uniform(1.5, 50);
    const std::string lines = "GCPW\nMM GHZ\nH=" + text(h) + " W=" + text(w) + " G=" + text(g) +
                              " HU=" + text(hu) + " ER=" + text(er) + "\nF=1\n";
    cases.push_back({lines, gcpw(w, g, h, hu, er), kP, 1e9});
  }
  expectClosedForms(cases);
}

// Zero thickness up to W/B = 10 (the exact form to 5, the wide-strip form above), with the case of
// the report near W/B = 5; and strips of thickness up to B/4.
TEST(KezlineClosedForms, StriplineUpToTenTimesItsSpacing) {
  Draw r(1892);
  std::vector<Case> cases;
  const auto add = [&](float w, float b, float er, float t) {
    std::string lines = "SL\nMM GHZ\nB=" + text(b) + " W=" + text(w) + " ER=" + text(er) + "\nF=1\n";
    if (t > 0)
      lines += "MET1 CU " + text(t * 1000) + "UM\n";
    cases.push_back({lines, t > 0 ? thickStripline(w, b, t, er) : stripline(w, b, er), kP, 1e9});
  };
  add(3.3779f, 0.6917f, 13.405f, 0);
  for (int i = 0; i < 250; ++i) {
    const float b = r.logUniform(0.2, 5);
    add(b * r.logUniform(0.05, 10), b, r.uniform(1, 20), 0);
  }
  for (int i = 0; i < 100; ++i) {
    const float b = r.logUniform(0.2, 5), t = b * r.logUniform(0.002, 0.25);
    add(std::max(2 * t, b * r.logUniform(0.05, 10)), b, r.uniform(1, 20), t);
  }
  expectClosedForms(cases);
}

// Static (below 1 MHz), zero thickness, no cover: W/H from 0.01 to 100, ER up to 128.
TEST(KezlineClosedForms, MicrostripStatic) {
  Draw r(1893);
  std::vector<Case> cases;
  for (int i = 0; i < 200; ++i) {
    const float h = r.logUniform(0.1, 2), w = h * r.logUniform(0.0105, 95), er = r.logUniform(1, 128);
    const std::string lines =
        "MS\nMM GHZ\nH=" + text(h) + " W=" + text(w) + " ER=" + text(er) + "\nF=0.0001\n";
    cases.push_back({lines, microstrip(static_cast<Real>(w) / h, er), kP, 1e5});
  }
  expectClosedForms(cases);
}

// The published forms within 1e-4, and the exact forms within the 0.07 % kezline.md states: their
// 120 pi ohms read 0.069 % high.
TEST(KezlineClosedForms, CoaxialCableAndTwinLead) {
  Draw r(1894);
  std::vector<Case> cases, exact;
  for (int i = 0; i < 150; ++i) {
    const float dOut = r.logUniform(0.5, 20), d = dOut * r.logUniform(0.01, 0.95), er = r.uniform(1, 12);
    const std::string lines =
        "CAB\nMM GHZ\nDO=" + text(dOut) + " D=" + text(d) + " ER=" + text(er) + "\nF=1\n";
    cases.push_back({lines, coax(d, dOut, er), kP, 1e9});
    exact.push_back({lines, coax(d, dOut, er, kEta0), kP, 1e9});
  }
  for (int i = 0; i < 150; ++i) {
    const float d = r.logUniform(0.1, 5), s = d * r.logUniform(1.01, 100), er = r.uniform(1, 12);
    const std::string lines = "TWIN\nMM GHZ\nS=" + text(s) + " D=" + text(d) + " ER=" + text(er) + "\nF=1\n";
    cases.push_back({lines, twin(d, s, er), kP, 1e9});
    exact.push_back({lines, twin(d, s, er, kEta0), kP, 1e9});
  }
  expectClosedForms(cases);
  expectClosedForms(exact, 7e-4L);
}

} // namespace
