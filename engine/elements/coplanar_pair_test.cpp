// Partial capacitances of the edge-coupled coplanar pair against closed forms computed here with
// the standard library's elliptic integrals, the single coplanar lines of linephys, and the
// consistency of the Schwarz-Christoffel solution.
#include "common/numeric/constants.h"
#include "engine/elements/coplanar_pair.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "linephys/coplanar.h"

namespace qjeng::coplanar {
namespace {

using common::kPi;
constexpr double kEta0 = 376.730313668;

double kRatio(double k) { return std::comp_ellint_1(k) / std::comp_ellint_1(std::sqrt(1.0 - k * k)); }

double ratio(const HalfPair &p, double H, Top top, Mode mode, int refine = 1) {
  double r = 0.0;
  EXPECT_EQ(layerRatio(p, H, top, mode, r, refine), Status::ok);
  return r;
}

TEST(CoplanarPair, LayersWithAMergedGapAreTheSingleCoplanarLine) {
  // A vanishing gap leaves one strip of half-width b: the layer moduli of the conductor-backed
  // line (tanh) and of the open substrate layer (sinh).
  const double b = 0.7, c = 1.1, H = 0.5;
  const HalfPair p{1e-7, b, c};
  const double kt = std::tanh(kPi * b / (2 * H)) / std::tanh(kPi * c / (2 * H));
  const double ks = std::sinh(kPi * b / (2 * H)) / std::sinh(kPi * c / (2 * H));
  EXPECT_NEAR(ratio(p, H, Top::ground, Mode::even), kRatio(kt), 1e-6);
  EXPECT_NEAR(ratio(p, H, Top::open, Mode::even), kRatio(ks), 1e-6);
}

TEST(CoplanarPair, DeepLayersApproachTheHalfSpace) {
  // Edge-coupled strips in a half space: even k^2 = (b^2-a^2)/(c^2-a^2), odd k = (c/b) k_even.
  const HalfPair p{0.2, 0.7, 1.0};
  const double ke = std::sqrt((p.b * p.b - p.a * p.a) / (p.c * p.c - p.a * p.a));
  const double ko = p.c / p.b * ke;
  for (Top top : {Top::ground, Top::open}) {
    EXPECT_NEAR(ratio(p, 2000.0, top, Mode::even), kRatio(ke), 1e-5);
    EXPECT_NEAR(ratio(p, 2000.0, top, Mode::odd), kRatio(ko), 1e-5);
  }
}

TEST(CoplanarPair, SchwarzChristoffelSolutionIsConsistentAndConverged) {
  struct Case {
    HalfPair p;
    double H;
  };
  for (const Case &c : {Case{{0.01, 1.0, 1.01}, 1.0}, Case{{0.5, 10.5, 11.0}, 1.0},
                        Case{{0.3, 0.31, 0.6}, 0.2}, Case{{2.0, 3.0, 3.5}, 4.0}}) {
    OpenOddSolution coarse, fine;
    ASSERT_EQ(openOddSolution(c.p, c.H, 1, coarse), Status::ok);
    ASSERT_EQ(openOddSolution(c.p, c.H, 4, fine), Status::ok);
    EXPECT_LT(coarse.q, -1.0);
    // Both grounds at one potential: the steps across the gap and the slot agree.
    EXPECT_NEAR(coarse.slotV / coarse.gapV, 1.0, 1e-9);
    // 16 points per panel against 64.
    EXPECT_NEAR(coarse.charge / coarse.gapV, fine.charge / fine.gapV, 1e-8 * fine.charge / fine.gapV);
  }
}

TEST(CoplanarPair, OpenOddLiesBetweenTheMagneticAndTheGroundedLayer) {
  // Closing the far side by a conductor adds capacitance, opening the symmetry plane removes some.
  const HalfPair p{0.1, 0.6, 0.8};
  const double open = ratio(p, 0.4, Top::open, Mode::odd);
  EXPECT_GT(open, ratio(p, 0.4, Top::open, Mode::even));
  EXPECT_LT(open, ratio(p, 0.4, Top::ground, Mode::odd));
}

Modes modes(const Geometry &g) {
  Modes m;
  EXPECT_EQ(symmetricModes(g, m), Status::ok);
  return m;
}

TEST(CoplanarPair, AirGivesUnitPermittivity) {
  for (bool backed : {true, false}) {
    const Modes m = modes({0.3, 0.1, 0.2, 0.01, 0.5, 1.0, 20.0, 20.0, backed});
    EXPECT_EQ(m.ee, 1.0);
    EXPECT_EQ(m.eo, 1.0);
    EXPECT_GT(m.Ze, m.Zo);
  }
}

TEST(CoplanarPair, NarrowGapEvenModeIsTheMergedLine) {
  // Strips 0.3 wide at a gap of 0.002 carry the even mode as one strip of 0.6: twice its
  // impedance per strip, its permittivity.
  const double w = 0.3, g = 0.15, h = 0.635, er = 9.8;
  double ee = 0.0, z = 0.0;
  linephys::CPW(0.0, g, 2 * w, h, 40 * h, 40 * h, er, ee, z);
  const Modes open = modes({w, 0.002, g, 0.0, h, er, 40 * h, 40 * h, false});
  EXPECT_NEAR(open.ee / ee, 1.0, 0.02);
  EXPECT_NEAR(open.Ze / (2 * z), 1.0, 0.02);
  linephys::CpwZEf(2 * w, g, 0.0, h, 40 * h, er, ee, z);
  const Modes backed = modes({w, 0.002, g, 0.0, h, er, 40 * h, 0.0, true});
  EXPECT_NEAR(backed.ee / ee, 1.0, 0.02);
  EXPECT_NEAR(backed.Ze / (2 * z), 1.0, 0.02);
}

TEST(CoplanarPair, ThickSubstrateIsTheTextbookHalfSpacePair) {
  // Strips small against the substrate: both modes see (er + 1)/2, and the impedances are those of
  // the half-space pair, Z = eta0 / (2 sqrt(ee) K(k)/K(k')).
  const double w = 0.01, s = 0.004, g = 0.006, er = 12.9;
  const Modes m = modes({w, s, g, 0.0, 20.0, er, 800.0, 800.0, false});
  const double a = s / 2, b = a + w, c = b + g, ee = (er + 1) / 2;
  const double ke = std::sqrt((b * b - a * a) / (c * c - a * a)), ko = c / b * ke;
  EXPECT_NEAR(m.ee / ee, 1.0, 1e-3);
  EXPECT_NEAR(m.eo / ee, 1.0, 1e-3);
  EXPECT_NEAR(m.Ze, kEta0 / (2 * std::sqrt(ee) * kRatio(ke)), 1e-3 * m.Ze);
  EXPECT_NEAR(m.Zo, kEta0 / (2 * std::sqrt(ee) * kRatio(ko)), 1e-3 * m.Zo);
}

TEST(CoplanarPair, WideGapInAHalfSpaceIsTheStripBesideAGround) {
  // Far apart, each strip of a deep substrate is a strip beside a half-plane ground: in a half
  // space C/eps = K(k)/K(k') with k^2 = w / (w + g), for both modes.
  const double w = 0.01, g = 0.006, er = 12.9, ee = (er + 1) / 2;
  const Modes m = modes({w, 4.0, g, 0.0, 20.0, er, 800.0, 800.0, false});
  const double z = kEta0 / (2 * std::sqrt(ee) * kRatio(std::sqrt(w / (w + g))));
  EXPECT_NEAR(m.Ze / z, 1.0, 0.01);
  EXPECT_NEAR(m.Zo / z, 1.0, 0.01);
}

TEST(CoplanarPair, WideGapDecouplesTheModes) {
  // Over a backing ground the coupling dies out exponentially with the gap.
  const Modes backed = modes({0.3, 20.0, 0.15, 0.0, 0.635, 9.8, 2.0, 0.0, true});
  EXPECT_NEAR(backed.Zo / backed.Ze, 1.0, 1e-3);
  EXPECT_NEAR(backed.eo / backed.ee, 1.0, 1e-3);
  // On an open substrate the odd mode keeps a path through the slab to the symmetry plane whose
  // share falls like h / s: doubling the gap halves the split of the modes.
  auto split = [](double s) {
    const Modes m = modes({0.3, s, 0.15, 0.0, 0.635, 9.8, 2.0, 2.0, false});
    return m.eo / m.ee - 1.0;
  };
  const double s20 = split(20.0), s40 = split(40.0);
  EXPECT_GT(s20, 0.0);
  EXPECT_NEAR(s40 / s20, 0.5, 0.05);
}

TEST(CoplanarPair, ThicknessLowersTheImpedance) {
  const Modes thin = modes({0.3, 0.1, 0.15, 0.0, 0.635, 9.8, 25.0, 25.0, false});
  const Modes thick = modes({0.3, 0.1, 0.15, 0.01, 0.635, 9.8, 25.0, 25.0, false});
  EXPECT_LT(thick.Ze, thin.Ze);
  EXPECT_LT(thick.Zo, thin.Zo);
  EXPECT_LT(thick.eo, thin.eo);
}

TEST(CoplanarPair, CornersOfTheRangeGivePhysicalModes) {
  // Every corner of the accepted ranges (w/h 0.001..20, s/h 0.02..10, g/h 0.01..5), thin and thick
  // metal, close and far cover: finite modes, odd below even impedance, permittivities in [1, er].
  const double h = 1.0, er = 12.9;
  for (double w : {0.001, 19.99})
    for (double s : {0.02, 9.99})
      for (double g : {0.01, 5.0})
        for (double t : {0.0, 0.005})
          for (double cover : {0.05, 40.0})
            for (bool backed : {true, false}) {
              Modes m;
              ASSERT_EQ(symmetricModes({w, s, g, t, h, er, cover, 40.0, backed}, m), Status::ok);
              EXPECT_TRUE(std::isfinite(m.Ze) && std::isfinite(m.Zo));
              EXPECT_GT(m.Zo, 0.0);
              EXPECT_LE(m.Zo, m.Ze * (1 + 1e-12));
              for (double e : {m.ee, m.eo}) {
                EXPECT_GE(e, 1.0);
                EXPECT_LE(e, er);
              }
            }
}

} // namespace
} // namespace qjeng::coplanar
