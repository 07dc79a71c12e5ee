// Section models of the engine's microstrip elements: open end, section impedance with cover and
// magnetic substrate, width synthesis and the effective width.
#include <cmath>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "linephys/microstrip.h"

namespace {

namespace key = common::msgkey;
using namespace linephys;

class MsSection : public ::testing::Test {
protected:
  void SetUp() override { common::errorWords() = {}; }
  static int32_t code() { return common::errorWords().code; }
  static int32_t flag() { return common::errorWords().ErrFlag; }

  static MsSectionBlock section(double er, double hcOverH, double F) {
    MsSectionBlock sec;
    sec.H = 0.635;
    sec.HC = hcOverH * sec.H;
    sec.T = 0.0;
    sec.F = F;
    sec.er = er;
    return sec;
  }
};

struct Section {
  double Z0 = -1, ee = -1, eef = -1, mueff = -1;
};

Section evaluate(MsSectionBlock &sec, double W) {
  Section s;
  MsSecZ(sec, W, s.Z0, s.ee, s.eef, s.mueff);
  return s;
}

TEST_F(MsSection, OpenEndExtension) {
  EXPECT_EQ(DLMSOPEN(0.009, 1.0, 9.8, 6.6), 0.0);
  EXPECT_EQ(code(), key::kMsWidthRatio);
  common::errorWords() = {};
  // Hammerstad's simpler law, 0.412 h (ee + 0.3)(u + 0.264)/((ee - 0.258)(u + 0.8)), agrees
  // within a few per cent for ordinary lines.
  for (double u : {0.3, 1.0, 3.0}) {
    const double ee = 0.5 * (10.8 + 8.8 / std::sqrt(1.0 + 12.0 / u));
    const double hammerstad = 0.412 * (ee + 0.3) * (u + 0.264) / ((ee - 0.258) * (u + 0.8));
    EXPECT_NEAR(DLMSOPEN(u * 2.0, 2.0, 9.8, ee), 2.0 * hammerstad, 0.08 * 2.0 * hammerstad) << u;
  }
  EXPECT_EQ(flag(), 0);
}

TEST_F(MsSection, OpenSectionMatchesHammerstadJensen) {
  // A cover 40 substrates above the strip leaves the line open: at DC its impedance and effective
  // permittivity are Hammerstad and Jensen's published laws, here written out in full precision
  // (their f(u) and eta0 = mu0 c); the model's single-precision coefficients differ from them in
  // the fifth digit at most.
  struct Case {
    double u, er, Z0, ee;
  };
  for (const Case &c : {Case{1.0, 9.8, 49.28879992545925, 6.579026554066487},
                        Case{0.5, 2.2, 126.73369070427435, 1.7301588778811774},
                        Case{3.0, 4.4, 37.47268471560983, 3.4677290810721515},
                        Case{0.2, 12.9, 79.176003382404, 7.809019994376622}}) {
    MsSectionBlock sec = section(c.er, 40.0, 0.0);
    const Section s = evaluate(sec, c.u * sec.H);
    EXPECT_NEAR(s.Z0, c.Z0, 2e-5 * c.Z0) << "u=" << c.u << " er=" << c.er;
    EXPECT_NEAR(s.ee, c.ee, 2e-6 * c.ee) << "u=" << c.u << " er=" << c.er;
  }
  // A cover brought down to the strip loads it, on either side of the height where the two-plane
  // model takes over: the impedance falls below the open line's.
  MsSectionBlock open = section(4.0, 40.0, 0.0);
  const double openZ0 = evaluate(open, 0.8).Z0;
  for (const double hc : {1.0, 1.0001, 2.0}) {
    MsSectionBlock covered = section(4.0, hc, 0.0);
    EXPECT_LT(evaluate(covered, 0.8).Z0, openZ0) << hc;
  }
  EXPECT_EQ(flag(), 0);
}

TEST_F(MsSection, TwoPlaneFailureLeavesOutputsUnchanged) {
  // A width that is no number: the two-plane model's moduli have none either.
  MsSectionBlock sec = section(4.0, 0.05, 1.0);
  const Section s = evaluate(sec, std::nan(""));
  EXPECT_EQ(code(), key::kMsTwoPlaneFailed);
  EXPECT_EQ(flag(), 1);
  EXPECT_EQ(s.Z0, -1.0);
  EXPECT_EQ(s.ee, -1.0);
  EXPECT_EQ(s.eef, -1.0);
  EXPECT_EQ(s.mueff, -1.0);
}

TEST_F(MsSection, StaticAndMagneticLimits) {
  MsSectionBlock sec = section(9.8, 40.0, 0.0);
  Section s = evaluate(sec, 0.6);
  EXPECT_EQ(s.eef, s.ee);
  EXPECT_EQ(s.mueff, 1.0);

  sec.F = 10.0;
  s = evaluate(sec, 0.6);
  EXPECT_GT(s.eef, s.ee);

  // A ferrite far above its saturation frequency is not magnetic.
  sec.magKind = 1;
  sec.Fs = 0.0;
  sec.mu = 0.3;
  s = evaluate(sec, 0.6);
  EXPECT_EQ(sec.mu, 1.0);
  EXPECT_EQ(s.mueff, 1.0);

  sec.Fs = 5000.0; // MHz, half the frequency
  s = evaluate(sec, 0.6);
  EXPECT_NEAR(sec.mu, (1.0 + 2.0 * std::sqrt(0.75)) / 3.0, 1e-12);
  EXPECT_LT(s.mueff, 1.0);
  EXPECT_GT(s.mueff, sec.mu);
  EXPECT_EQ(flag(), 0);
}

TEST_F(MsSection, SynthesisInvertsTheSectionModel) {
  for (double hcOverH : {40.0, 3.0}) {
    for (double F : {0.0, 5.0}) {
      for (double er : {2.2, 4.4, 9.8, 13.0}) {
        for (double u : {0.1, 0.3, 1.0, 3.0, 10.0}) {
          MsSectionBlock sec = section(er, hcOverH, F);
          const double W = u * sec.H;
          const Section target = evaluate(sec, W);
          double Ws = -1, eef = -1, mueff = -1;
          MsSecSyn(sec, target.Z0, Ws, eef, mueff);
          ASSERT_EQ(flag(), 0) << er << " " << u << " " << hcOverH << " " << F;
          const Section got = evaluate(sec, Ws);
          EXPECT_LT(std::fabs(got.Z0 - target.Z0), 0.01) << er << " " << u << " " << hcOverH;
          EXPECT_NEAR(Ws, W, 2e-3 * W) << er << " " << u << " " << hcOverH;
          EXPECT_EQ(eef, got.eef);
        }
      }
    }
  }
}

double startWidth(double er, double Z0t) {
  const double A = std::exp(std::sqrt((er + 1.0) / 2.0) * Z0t / 30.0) - 1.0;
  return 8.0 * std::sqrt(1.5 * (1.0 + 1.0 / er) + (7.0 + 4.0 / er) * A / 11.0) / A;
}

TEST_F(MsSection, SynthesisStartWidthAlreadyMeetsTarget) {
  // Find a target whose start width already gives it (the start estimate crosses the model
  // between 100 and 110 ohms on er 2.2); the synthesis must then return that width untouched.
  MsSectionBlock sec = section(2.2, 40.0, 0.0);
  auto miss = [&](double Z0t) { return evaluate(sec, sec.H * startWidth(sec.er, Z0t)).Z0 - Z0t; };
  double lo = 100.0, hi = 110.0;
  ASSERT_LT(miss(lo), 0.0);
  ASSERT_GT(miss(hi), 0.0);
  for (int i = 0; i < 60 && std::fabs(miss(0.5 * (lo + hi))) > 0.002; ++i) {
    (miss(0.5 * (lo + hi)) < 0.0 ? lo : hi) = 0.5 * (lo + hi);
  }
  const double Z0t = 0.5 * (lo + hi);
  ASSERT_LT(std::fabs(miss(Z0t)), 0.01);
  double W = -1, eef = -1, mueff = -1;
  MsSecSyn(sec, Z0t, W, eef, mueff);
  EXPECT_EQ(W, sec.H * startWidth(sec.er, Z0t));
  EXPECT_EQ(flag(), 0);
}

TEST_F(MsSection, SynthesisFailuresEndAndReport) {
  struct Case {
    double Z0t, F;
    int32_t key;
  };
  // Non-positive targets have no width; a very high target needs a strip narrower than the
  // dispersion law accepts, and the first error of the section model ends the search.
  for (const Case &c : {Case{0.0, 0.0, key::kMsSynthesisFailed}, Case{-20.0, 0.0, key::kMsSynthesisFailed},
                        Case{400.0, 5.0, key::kMsWidthRatio}}) {
    common::errorWords() = {};
    MsSectionBlock sec = section(2.2, 40.0, c.F);
    double W = -1, eef = -1, mueff = -1;
    MsSecSyn(sec, c.Z0t, W, eef, mueff);
    EXPECT_EQ(code(), c.key) << c.Z0t;
    EXPECT_EQ(flag(), 1);
  }
}

TEST_F(MsSection, SynthesisOfAnImpedanceTheWidthsCannotGive) {
  // With the cover at the strip the two-plane impedance grows as ln(1/W) when the strip narrows
  // (the conformal map's moduli keep their digits there): 1000 ohms in air takes a strip of about
  // 1e-6 H, and the section model gives 1000 ohms at the width found.
  MsSectionBlock sec = section(1.0, 1.0, 0.0);
  double W = -1, eef = -1, mueff = -1;
  MsSecSyn(sec, 1000.0, W, eef, mueff);
  EXPECT_EQ(flag(), 0);
  EXPECT_GT(W, 0.0);
  EXPECT_LT(W, 1e-4 * sec.H);
  double z = 0, ee = 0;
  MsSecZ(sec, W, z, ee, eef, mueff);
  EXPECT_NEAR(z, 1000.0, 0.1);

  // A substrate the static model cannot evaluate gives no impedance to bisect on.
  common::errorWords() = {};
  MsSectionBlock bad = section(0.5, 40.0, 0.0);
  MsSecSyn(bad, 50.0, W, eef, mueff);
  EXPECT_EQ(code(), key::kMsSynthesisFailed);
  EXPECT_EQ(flag(), 1);
}

TEST_F(MsSection, EffectiveWidth) {
  double ee = 0, Z0 = 0, Wf = 0;
  Weff1(0.0, 1.0, 0.0, 40.0, 4.0, 3e8, 1e9, ee, Z0, Wf);
  EXPECT_EQ(code(), key::kMsWeffWidth);
  common::errorWords() = {};
  Weff1(1.0, 1.0, 0.0, 40.0, 0.5, 3e8, 1e9, ee, Z0, Wf);
  EXPECT_EQ(code(), key::kMsWeffEr);
  common::errorWords() = {};

  // Static: the planar-waveguide width; very high frequency: the strip itself.
  Weff1(1e-3, 1e-3, 0.0, 40.0, 9.8, 3e8, 0.0, ee, Z0, Wf);
  EXPECT_NEAR(Wf, 1e-3 * 376.73431 / (Z0 * std::sqrt(ee)), 1e-9);
  EXPECT_GT(Wf, 1e-3);
  Weff1(1e-3, 1e-3, 0.0, 40.0, 9.8, 3e8, 1e15, ee, Z0, Wf);
  EXPECT_NEAR(Wf, 1e-3, 1e-6);
  // The law written out with the eight-digit 376.73431 (testdata/single_microstrip_refs.py).
  Weff1(1.0, 1.0, 0.0, 100.0, 9.8, 3e11, 20e9, ee, Z0, Wf);
  EXPECT_NEAR(Wf, 1.9768325273444769, 1e-13);

  double eef = 0;
  int32_t fail = -1;
  Weff1Frq(1e-3, 1e-3, 0.0, 40.0, 9.8, 10e9, 3e8, ee, Z0, Wf, eef, fail);
  EXPECT_EQ(fail, 0);
  EXPECT_GT(eef, ee);
  EXPECT_EQ(flag(), 0);
}

} // namespace
