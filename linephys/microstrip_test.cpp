// Static and dispersive single-microstrip models: closed-form anchors, the limits of each law and
// invariants over a grid of widths, permittivities and thicknesses.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "linephys/microstrip.h"

namespace {

namespace key = common::msgkey;
using namespace linephys;

// Checks the static functions EffMs, Z01Ms, Delu1 and DeluR, then the dispersion routines EfFrq
// and Z0Fq, which take the static permittivity as input. Refusals are read from the shared error
// words, which nothing shown here clears after a success, so the fixture empties them before each
// test and loops that expect errors empty them again. Outputs start from impossible values such as
// -1 or -7, which tells an untouched result from a computed one.
class Microstrip : public ::testing::Test {
protected:
  void SetUp() override { common::errorWords() = {}; }
  static int32_t code() { return common::errorWords().code; }
  static int32_t flag() { return common::errorWords().ErrFlag; }
};

constexpr double kNoCover = 40.0;

double staticEe(double u, double er, double hc = kNoCover, double t = 0.0) {
  double q = 0.0;
  double ee = 0.0;
  EffMs(u, hc, t, er, q, ee);
  return ee;
}

// Returns q itself, so a change in the cover or thickness term is seen before ee scales it by (er
// - 1) / 2.
double fillingFactor(double u, double er, double hc, double t) {
  double q = 0.0;
  double ee = 0.0;
  EffMs(u, hc, t, er, q, ee);
  return q;
}

// Up to u = 1 the factor f is 6, so the logarithm's argument is 6 + sqrt(5) = 8.236. Just above 1
// the exponential is about 2e-6 and f moves by less than 1e-6, which keeps the join far inside
// 1e-3.
TEST_F(Microstrip, AirImpedanceAtUnitWidth) {
  EXPECT_NEAR(Z01Ms(1.0), 126.4252, 5e-5);
  EXPECT_NEAR(Z01Ms(1.0), 59.95913 * std::log(6.0 + std::sqrt(5.0)), 1e-5);
  // The wide-strip form joins the narrow one at u = 1.
  EXPECT_NEAR(Z01Ms(1.0 + 1e-9), Z01Ms(1.0), 1e-3);
}

TEST_F(Microstrip, StaticPermittivityMatchesHammerstadJensen) {
  // The published law with its coefficients in full precision; the models' single-precision
  // coefficients differ from it in the seventh digit only.
  struct Case {
    double u, er, ee;
  };
  for (const Case &c : {Case{0.1, 2.2, 1.6806231669576432}, Case{1, 9.8, 6.579026554066487},
                        Case{3, 4.4, 3.4677290810721515}, Case{10, 12.9, 10.98511279310797}}) {
    EXPECT_NEAR(staticEe(c.u, c.er), c.ee, 2e-6 * c.ee) << "u=" << c.u << " er=" << c.er;
  }
}

TEST_F(Microstrip, CoverAndThicknessTermsSwitchAtTheirLimits) {
  const double open = fillingFactor(1.2, 9.8, 40.0, 0.0);
  EXPECT_EQ(fillingFactor(1.2, 9.8, 1000.0, 0.0), open);
  // At 39.9 the factor is tanh(5.853), only about 1.6e-5 below one. The tolerance of 1e-6 is finer
  // than that step, so a skipped cover term would fail here.
  EXPECT_NEAR(fillingFactor(1.2, 9.8, 39.9, 0.0), open * std::tanh(1.04273 + 4.839 - 0.02917), 1e-6);
  EXPECT_EQ(fillingFactor(1.2, 9.8, 40.0, 1e-9), open);
  // The thickness limit is inclusive: 1e-8 takes about 4e-9 off q, little but visible in double
  // precision, while 1e-9 leaves q bit for bit the same.
  EXPECT_LT(fillingFactor(1.2, 9.8, 40.0, 1e-8), open);
  EXPECT_EQ(flag(), 0);
}

TEST_F(Microstrip, ThicknessIncrements) {
  EXPECT_EQ(Delu1(1.0, 0.0), 0.0);
  EXPECT_EQ(flag(), 0);
  const double du1 = Delu1(1.0, 0.02);
  EXPECT_GT(du1, 0.0);
  EXPECT_EQ(DeluR(0.02, 1.0, du1), du1);
  // For er = 2 the factor is (1 + 1/cosh(1)) / 2 = (1 + 0.648054) / 2 = 0.824027. At er = 1 DeluR
  // returns du1 by an early exit, hence the exact comparison above.
  EXPECT_NEAR(DeluR(0.02, 2.0, du1), 0.8240271368 * du1, 1e-9);
  EXPECT_EQ(flag(), 0);

  // A thickness of 1.002 passes the limit 1.001 * u. The result is 0 just as for a strip without
  // thickness, so only the error words tell the refusal from the silent case.
  EXPECT_EQ(Delu1(1.0, 1.002), 0.0);
  EXPECT_EQ(code(), key::kMsThickness);
  EXPECT_EQ(flag(), 1);
}

TEST_F(Microstrip, StaticLimitsOfTheDispersionLaws) {
  const double W = 0.025, H = 0.025, T = 0.0;
  // The values lie on both sides of er = 20, where EfFrq changes its law, so both laws must return
  // the static value exactly at zero frequency.
  for (double er : {2.2, 9.8, 20.0, 35.0}) {
    const double ee0 = staticEe(W / H, er);
    double eef = -1.0;
    EfFrq(W, H, 0.0, er, ee0, eef);
    EXPECT_EQ(eef, ee0) << er;
    double z = -1.0;
    Z0Fq(W, H, T, 50.0, er, ee0, 0.0, ee0, z);
    EXPECT_EQ(z, 50.0) << er;
  }
  EXPECT_EQ(flag(), 0);
}

TEST_F(Microstrip, KobayashiLawDigits) {
  // The law written out with its stored coefficients, half the speed of light as the eight-digit
  // 1.4989625e11 itself (testdata/single_microstrip_refs.py).
  struct Case {
    double W, H, F, er, ee0, eef;
  };
  for (const Case &c : {Case{0.025, 0.025, 30.0, 25.0, 16.0, 21.028712388671671},
                        Case{0.0125, 0.025, 30.0, 40.0, 24.0, 33.041462439542151}}) {
    double eef = -1.0;
    EfFrq(c.W, c.H, c.F, c.er, c.ee0, eef);
    // The tolerance is near double precision, so rounding a stored coefficient differently is
    // enough to fail.
    EXPECT_NEAR(eef, c.eef, 1e-13 * c.eef) << "er=" << c.er;
  }
  EXPECT_EQ(flag(), 0);
}

TEST_F(Microstrip, FrequencyHeightLimitOnlyInKirschningJansen) {
  const double H = 1.0;
  // Height in millimetres for H = 1; F = fn / hmm makes fn the product of frequency and height.
  // The limit falls between 5095 and 5096, and er = 20 itself still has it.
  const double hmm = H * static_cast<double>(25.4F);
  struct Case {
    double er, fn;
    int32_t key;
  };
  // Kobayashi (er above 20) has no such limit.
  for (const Case &c : {Case{9.8, 5095, 0}, Case{9.8, 5096, key::kMsFreqHeight},
                        Case{20.0, 5096, key::kMsFreqHeight}, Case{20.0001, 5096, 0}}) {
    common::errorWords() = {};
    const double ee0 = staticEe(1.0, c.er);
    double eef = -7.0;
    EfFrq(1.0, H, c.fn / hmm, c.er, ee0, eef);
    EXPECT_EQ(code(), c.key) << c.er << " " << c.fn;
    if (c.key != 0) {
      // A refusal must leave the caller's output as it was.
      EXPECT_EQ(eef, -7.0);
    } else {
      EXPECT_GT(eef, ee0);
      EXPECT_LE(eef, c.er);
    }
  }
}

TEST_F(Microstrip, WidthRatioRangeInBothRoutines) {
  struct Case {
    double u;
    int32_t key;
  };
  for (const Case &c :
       {Case{100.0, 0}, Case{100.0001, key::kMsWidthRatio}, Case{0.005, key::kMsWidthRatio}, Case{0.01, 0}}) {
    const double ee0 = staticEe(c.u, 4.0);
    common::errorWords() = {};
    double eef = ee0;
    EfFrq(c.u * 0.01, 0.01, 5.0, 4.0, ee0, eef);
    EXPECT_EQ(code(), c.key) << "EfFrq u=" << c.u;
    // Cleared between the two calls, so that a code left by EfFrq cannot pass for one from Z0Fq.
    common::errorWords() = {};
    double z = -1.0;
    Z0Fq(c.u * 0.01, 0.01, 0.0, 50.0, 4.0, ee0, 5.0, ee0 * 1.01, z);
    EXPECT_EQ(code(), c.key) << "Z0Fq u=" << c.u;
    // The output stays at -1 exactly when the ratio is refused; both ends, 0.01 and 100, are
    // accepted.
    EXPECT_EQ(z == -1.0, c.key != 0);
  }
  common::errorWords() = {};
  double eef = 1.0;
  EfFrq(0.01, 0.01, 1.0, 129.0, 60.0, eef);
  EXPECT_EQ(code(), key::kMsErTooHigh);
}

TEST_F(Microstrip, InvariantsOverAGrid) {
  const std::vector<double> us{0.05, 0.1, 0.3, 0.7, 1.0, 2.0, 5.0, 10.0, 20.0};
  const std::vector<double> ers{1.0, 2.2, 4.4, 9.8, 13.0, 20.0};
  const std::vector<double> ts{0.0, 0.001, 0.01, 0.1};
  for (double er : ers) {
    for (double t : ts) {
      double lastEe = 0.0;
      double lastZ = 1e9;
      for (double u : us) {
        if (t > u)
          continue; // a strip thicker than wide is outside the thickness law
        // Order matters: DeluR scales the increment from Delu1, and the widened strip u + dur then
        // goes into both the permittivity and the impedance.
        const double du1 = Delu1(u, t);
        const double dur = DeluR(t, er, du1);
        const double ee = staticEe(u + dur, er, kNoCover, t);
        if (er == 1.0) {
          EXPECT_EQ(ee, 1.0);
        }
        // Without thickness q lies between 0 and 1, which puts ee between (er + 1) / 2 and er. The
        // thickness term subtracts from q, so thicker strips are not held to these bounds.
        if (t == 0.0 && er > 1.0) {
          EXPECT_GT(ee, (er + 1.0) / 2.0) << u << " " << er;
          EXPECT_LT(ee, er) << u << " " << er;
        }
        const double z = Z01Ms(u + dur) / std::sqrt(ee);
        if (t == 0.0 && er > 1.0) {
          EXPECT_GT(ee, lastEe) << u << " " << er;
        }
        EXPECT_LT(z, lastZ) << u << " " << er << " " << t;
        lastEe = ee;
        lastZ = z;
      }
    }
  }
  EXPECT_EQ(flag(), 0);
}

TEST_F(Microstrip, DispersionRisesTowardTheSubstrate) {
  const double H = 0.025;
  for (double er : {1.0, 2.2, 9.8, 20.0, 40.0}) {
    for (double u : {0.1, 1.0, 5.0}) {
      const double ee0 = staticEe(u, er);
      double low = 0.0;
      EfFrq(u * H, H, 1e-6, er, ee0, low);
      EXPECT_NEAR(low, ee0, 1e-6) << er << " " << u;
      double last = ee0;
      // Even 300 gives 300 * 0.025 * 25.4 = 190.5 for frequency times height, far below the limit
      // near 5095, so no step may raise the flag.
      for (double f : {0.5, 2.0, 10.0, 40.0, 100.0, 300.0}) {
        double eef = 0.0;
        EfFrq(u * H, H, f, er, ee0, eef);
        EXPECT_GE(eef, last) << er << " " << u << " " << f;
        EXPECT_LE(eef, er) << er << " " << u << " " << f;
        last = eef;
      }
      // With er = 1 there is no gap between ee0 and er, and the strict comparison could not hold.
      if (er > 1.0) {
        EXPECT_GT(last, ee0 + 0.5 * (er - ee0));
      }
    }
  }
  EXPECT_EQ(flag(), 0);
}

} // namespace
