// Substrate analyses of the refused cpl variants. The asymmetric microstrip pair: refusals,
// reciprocity and losslessness, the equal-strip limit against the even/odd model of cpl variant 3,
// and the electrical length. The coplanar pairs: refusals, reciprocity, losslessness and
// passivity, the mode ratios of equal strips, the length from degrees, and the conductor loss of
// the merged narrow-gap pair against the single grounded coplanar line of linephys.
#include "engine/elements/cpl_substrate.h"

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/coplanar_pair.h"
#include "engine/elements/testing/elm_fixture.h"
#include "engine/elements/testing/substrate_writer.h"
#include "linephys/coplanar.h"

namespace qjeng::test {
namespace {

// Loads the element and runs the analysis of its variant directly.
int32_t analyse(const Elm &x) {
  load(x);
  CplSubstrateAnalysis();
  return common::errorWords().ErrFlag;
}

TEST(CplSubstrate, Refusals) {
  writeMicrostrip(4000, 0.000635F, 9.8F);
  writeStripline(4100, 0.002F, 2.2F);
  writeMicrostrip(4200, 0.000635F, 20.0F);
  struct Case {
    std::vector<double> pars;
    int32_t key;
  };
  for (const Case &c : {Case{{0.0003, 0.0006, 0.0002, 0.01, 4100}, common::msgkey::kCplSubstrateKind},
                        Case{{0.0003, 0.0006, 0.0002, 0.01, 4200}, common::msgkey::kMsSubstrateEr},
                        Case{{0.00005, 0.0006, 0.0002, 0.01, 4000}, common::msgkey::kCplPairDimension}}) {
    load({"cpl", 5, {1, 2, 3, 4}, 1e9, c.pars});
    em().Y(1, 1) = 3.0;
    CplSubstrateAnalysis();
    EXPECT_EQ(errorKey(), c.key);
    EXPECT_EQ(em().Y(1, 1), Cplx(3.0));
  }
  // The element itself keeps refusing the variant.
  expectRefused({"cpl", 5, {1, 2, 3, 4}, 1e9, {0.0003, 0.0006, 0.0002, 0.01, 4000}},
                common::msgkey::kKezOneEngineKind);
}

TEST(CplSubstrate, ReciprocalAndLossless) {
  writeMicrostrip(4000, 0.000635F, 9.8F);
  ASSERT_EQ(analyse({"cpl", 5, {1, 2, 3, 4}, 1e9, {0.0003, 0.0006, 0.0002, 0.01, 4000}}), 0);
  EXPECT_EQ(em().nTerm, 4);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) {
      EXPECT_LT(std::abs(em().Y(i, j) - em().Y(j, i)), 1e-9 * std::abs(em().Y(1, 1)));
      EXPECT_LT(std::abs(em().Y(i, j) + std::conj(em().Y(j, i))), 1e-9 * std::abs(em().Y(1, 1)));
    }
}

TEST(CplSubstrate, EqualStripsAgreeWithTheEvenOddModel) {
  writeMicrostrip(4000, 0.000635F, 9.8F);
  ASSERT_EQ(analyse({"cpl", 5, {1, 2, 3, 4}, 2e9, {0.0006, 0.0006, 0.0003, 0.01, 4000}}), 0);
  const Mat23 pair = em().Y;
  ASSERT_EQ(eval({"cpl", 3, {1, 2, 3, 4}, 2e9, {0.0006, 0.0003, 0.01, 4000}}), 0);
  EXPECT_LT(oracle::relDiff(pair, em().Y, 4), 0.03);
}

TEST(CplSubstrate, ElectricalLengthAgreesWithTheEvenOddModel) {
  writeMicrostrip(4000, 0.000635F, 9.8F);
  // 90 degrees at 2 GHz for equal strips, against cpl variant 4 on the same substrate.
  ASSERT_EQ(analyse({"cpl", 6, {1, 2, 3, 4}, 2e9, {0.0006, 0.0006, 0.0003, 90, 2e9, 4000}}), 0);
  const Mat23 pair = em().Y;
  ASSERT_EQ(eval({"cpl", 4, {1, 2, 3, 4}, 2e9, {0.0006, 0.0003, 90, 2e9, 4000}}), 0);
  EXPECT_LT(oracle::relDiff(pair, em().Y, 4), 0.03);
}

// Coplanar substrate (kind 5): height, permittivity, box width, lower and upper distance, loss
// tangent; metal given directly as Rs at fref and a thickness (metres), none when rs is 0.
void writeCoplanar(int32_t pos, float h, float er, float lower, float upper, float tand = 0.0F,
                   float rs = 0.0F, float thick = 0.0F) {
  const int32_t p = putWords(pos, {5.0F, 0.0F, h, 0.0F, er, 0.0F, lower, upper, 0.0F, tand});
  putWords(p, {0.0F, 0, 0, 0, 0, 0, 0, rs, 1e9F, thick});
}

// Grounded coplanar substrate (kind 6): height, permittivity, loss tangent, upper distance, box.
void writeGroundedCoplanar(int32_t pos, float h, float er, float upper, float tand = 0.0F, float rs = 0.0F,
                           float thick = 0.0F) {
  const int32_t p = putWords(pos, {6.0F, 0.0F, h, 0.0F, er, 0.0F, tand});
  putWords(p, {0.0F, 0, 0, 0, 0, 0, 0, upper, 0.0F, rs, 1e9F, thick});
}

TEST(CplSubstrate, AirFilledPairsHaveUnitPermittivity) {
  // er = 1 without a cover: both modes of all three analyses run at the speed of light, so the even
  // and odd electrical lengths read back from Y both equal omega p / c.
  writeMicrostrip(4000, 0.000635F, 1.0F);
  writeGroundedCoplanar(4100, 0.000635F, 1.0F, 0.0F);
  writeCoplanar(4200, 0.000635F, 1.0F, 0.0F, 0.0F);
  const double f = 1e9, p = 0.01,
               theta = 2.0 * common::kPi * f * (static_cast<float>(p) * 100.0) / common::kLightSpeedCm;
  for (const Elm &x : {Elm{"cpl", 5, {1, 2, 3, 4}, f, {0.0004, 0.0004, 0.0002, p, 4000}},
                       Elm{"cpl", 7, {1, 2, 3, 4}, f, {0.0004, 0.0004, 0.0002, 0.0002, p, 4100}},
                       Elm{"cpl", 9, {1, 2, 3, 4}, f, {0.0004, 0.0002, 0.0002, p, 4200}}}) {
    ASSERT_EQ(analyse(x), 0) << x.variant;
    for (double sign : {1.0, -1.0}) {
      const Cplx s = em().Y(1, 1) + sign * em().Y(1, 2), t = em().Y(1, 4) + sign * em().Y(1, 3);
      EXPECT_NEAR(std::acos((-s / t).real()), theta, 1e-9) << x.variant;
    }
  }
}

constexpr float kRsCopper = 8.25e-3F; // ohm at 1 GHz

TEST(CplCoplanar, Refusals) {
  writeGroundedCoplanar(4000, 0.000635F, 9.8F, 0.0F);
  writeCoplanar(4100, 0.000635F, 9.8F, 0.0F, 0.0F);
  writeMicrostrip(4200, 0.000635F, 9.8F);
  writeGroundedCoplanar(4300, 0.000635F, 9.8F, 0.00001F, 0.0F, kRsCopper,
                        0.00002F); // cover below the metal top
  writeGroundedCoplanar(4400, 0.000635F, 19.0F, 0.0F);
  struct Case {
    int32_t variant;
    std::vector<double> pars;
    int32_t key;
  };
  namespace key = common::msgkey;
  const auto range = key::kCplCoplanarRange, kind = key::kCplSubstrateKind;
  for (const Case &c : {
           Case{7, {0.0003, 0.0006, 0.0002, 0.0038, 0.01, 4000}, range},    // g/h 6
           Case{7, {0.0003, 0.0006, 0.0000064, 0.0002, 0.01, 4000}, range}, // s/h 0.01
           Case{7, {0.0003, 0.0006, 0.0002, 0.0002, 0.01, 4400}, range},    // er 19
           Case{7, {0.0003, 0.0006, 0.0002, 0.0002, 0.01, 4300}, range},    // metal reaches the cover
           Case{9, {0.0003, 0.0002, 0.0002, 0.01, 4000}, kind},             // kind 6 for the open pair
           Case{9, {0.0003, 0.0002, 0.0002, 0.01, 4200}, kind},             // microstrip
           Case{7, {0.0003, 0.0006, 0.0002, 0.0002, 0.01, 4100}, kind},     // kind 5 for the grounded pair
           Case{10, {0.0003, 0.0002, 0.0002, 90, 0, 4100}, key::kElmParOutOfRange},
       }) {
    load({"cpl", c.variant, {1, 2, 3, 4}, 1e9, c.pars});
    em().Y(1, 1) = 3.0;
    CplSubstrateAnalysis();
    EXPECT_EQ(errorKey(), c.key) << c.variant;
    EXPECT_EQ(em().Y(1, 1), Cplx(3.0));
  }
  expectRefused({"cpl", 7, {1, 2, 3, 4}, 1e9, {0.0003, 0.0006, 0.0002, 0.0002, 0.01, 4000}},
                key::kKezOneEngineKind);
  expectRefused({"cpl", 9, {1, 2, 3, 4}, 1e9, {0.0003, 0.0002, 0.0002, 0.01, 4100}}, key::kKezOneEngineKind);
}

// True when the Hermitian part of Y(1..4, 1..4) has no negative eigenvalue (LDL^H pivots).
bool passive() {
  std::array<std::array<Cplx, 4>, 4> a{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      a[i][j] = 0.5 * (em().Y(i + 1, j + 1) + std::conj(em().Y(j + 1, i + 1)));
  const double scale = std::abs(em().Y(1, 1));
  for (int k = 0; k < 4; ++k) {
    const double d = a[k][k].real();
    if (d < -1e-12 * scale)
      return false;
    if (d <= 1e-12 * scale)
      continue;
    for (int i = k + 1; i < 4; ++i)
      for (int j = k + 1; j < 4; ++j)
        a[i][j] -= a[i][k] * a[k][j] / d;
  }
  return true;
}

void expectReciprocal(double lossless) {
  const double scale = std::abs(em().Y(1, 1));
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) {
      EXPECT_LT(std::abs(em().Y(i, j) - em().Y(j, i)), 1e-9 * scale);
      if (lossless) {
        EXPECT_LT(std::abs(em().Y(i, j) + std::conj(em().Y(j, i))), 1e-9 * scale);
      }
    }
}

TEST(CplCoplanar, ReciprocalLosslessAndPassive) {
  writeGroundedCoplanar(4000, 0.000635F, 9.8F, 0.002F);
  writeCoplanar(4100, 0.000635F, 9.8F, 0.001F, 0.002F);
  writeGroundedCoplanar(4200, 0.000635F, 9.8F, 0.002F, 0.002F, kRsCopper, 0.000005F);
  writeCoplanar(4300, 0.000635F, 9.8F, 0.001F, 0.002F, 0.002F, kRsCopper, 0.000005F);
  ASSERT_EQ(analyse({"cpl", 7, {1, 2, 3, 4}, 2e9, {0.0003, 0.0006, 0.0002, 0.0002, 0.01, 4000}}), 0);
  EXPECT_EQ(em().nTerm, 4);
  expectReciprocal(true);
  ASSERT_EQ(analyse({"cpl", 9, {1, 2, 3, 4}, 2e9, {0.0004, 0.0002, 0.0002, 0.01, 4100}}), 0);
  expectReciprocal(true);
  ASSERT_EQ(analyse({"cpl", 7, {1, 2, 3, 4}, 2e9, {0.0003, 0.0006, 0.0002, 0.0002, 0.01, 4200}}), 0);
  expectReciprocal(false);
  EXPECT_TRUE(passive());
  EXPECT_GT(em().Y(1, 1).real(), 0.0);
  ASSERT_EQ(analyse({"cpl", 9, {1, 2, 3, 4}, 2e9, {0.0004, 0.0002, 0.0002, 0.01, 4300}}), 0);
  expectReciprocal(false);
  EXPECT_TRUE(passive());
  EXPECT_GT(em().Y(1, 1).real(), 0.0);
}

TEST(CplCoplanar, EqualStripsHaveEvenAndOddModes) {
  // Voltage ratios +1 and -1 make both lines alike: Y11 = Y22, Y14 = Y23, Y13 = Y24.
  writeGroundedCoplanar(4000, 0.000635F, 9.8F, 0.0F);
  ASSERT_EQ(analyse({"cpl", 7, {1, 2, 3, 4}, 2e9, {0.0004, 0.0004, 0.0002, 0.0002, 0.01, 4000}}), 0);
  EXPECT_EQ(em().Y(1, 1), em().Y(2, 2));
  EXPECT_EQ(em().Y(1, 4), em().Y(2, 3));
  EXPECT_EQ(em().Y(1, 3), em().Y(2, 4));
  EXPECT_NE(em().Y(1, 2), Cplx(0.0));
}

TEST(CplCoplanar, LengthFromDegreesUsesTheStaticPermittivities) {
  writeGroundedCoplanar(4000, 0.000635F, 9.8F, 0.0F);
  writeCoplanar(4100, 0.000635F, 9.8F, 0.0F, 0.0F);
  const double c = 299792512.0, f0 = 3e9;
  for (bool grounded : {true, false}) {
    coplanar::Modes m;
    const double h = 0.0635; // cm
    ASSERT_EQ(coplanar::symmetricModes({0.04, 0.02, 0.02, 0.0, h, 9.8, 40 * h, 40 * h, grounded}, m),
              coplanar::Status::ok);
    const double p = 90.0 * c / (360.0 * f0 * std::pow(m.ee * m.eo, 0.25));
    const int32_t ref = grounded ? 4000 : 4100;
    const std::vector<double> head = grounded ? std::vector<double>{0.0004, 0.0004, 0.0002, 0.0002}
                                              : std::vector<double>{0.0004, 0.0002, 0.0002};
    std::vector<double> byLength = head, byDegrees = head;
    byLength.insert(byLength.end(), {p, double(ref)});
    byDegrees.insert(byDegrees.end(), {90.0, f0, double(ref)});
    ASSERT_EQ(analyse({"cpl", grounded ? 7 : 9, {1, 2, 3, 4}, 2e9, byLength}), 0);
    const Mat23 given = em().Y;
    ASSERT_EQ(analyse({"cpl", grounded ? 8 : 10, {1, 2, 3, 4}, 2e9, byDegrees}), 0);
    EXPECT_LT(oracle::relDiff(given, em().Y, 4), 1e-5);
  }
}

// Even-mode attenuation (nepers per cm) of an equal-strip pair of length len (m) from its Y.
double evenModeAttenuation(double len) {
  const Cplx se = 0.5 * (em().Y(1, 1) + em().Y(1, 2)), te = 0.5 * (em().Y(1, 4) + em().Y(1, 3));
  return std::acosh(-se / te).real() / (len * 100.0);
}

TEST(CplCoplanar, NarrowGapLossIsTheMergedSingleLine) {
  // Equal strips 0.2 mm wide at a narrow gap carry the even mode as one strip of twice the width
  // and the gap: its conductor loss is that of the single grounded line by the incremental
  // inductance of linephys (LOSSW). On a substrate three times deeper than the line is wide, the
  // open pair loses the same as the backed line.
  const float t = 0.000005F;
  writeGroundedCoplanar(4000, 0.000635F, 9.8F, 0.0F, 0.0F, kRsCopper, t);
  writeCoplanar(4100, 0.002F, 9.8F, 0.0F, 0.0F, 0.0F, kRsCopper, t);
  const double pi = common::kPi, mu0 = 4e-7 * pi, rho = double(kRsCopper) * kRsCopper / (mu0 * pi * 1e9);
  const double delta = std::sqrt(rho / (pi * 1e9 * mu0)) * 100.0, len = 0.01, g = 0.015,
               tc = double(t) * 100.0;
  struct Case {
    Elm pair;
    double merged, h; // cm
  };
  for (const Case &c :
       {Case{{"cpl", 7, {1, 2, 3, 4}, 1e9, {0.0002, 0.0002, 0.0000127, 0.00015, len, 4000}}, 0.04127, 0.0635},
        Case{{"cpl", 9, {1, 2, 3, 4}, 1e9, {0.0002, 0.00005, 0.00015, len, 4100}}, 0.045, 0.2}}) {
    ASSERT_EQ(analyse(c.pair), 0);
    double ee = 0.0, z0 = 0.0, alpha = 0.0, d = delta, rs = kRsCopper;
    linephys::CpwZEf(c.merged, g, tc, c.h, 40 * c.h, 9.8, ee, z0);
    linephys::LOSSW(c.merged, g, c.h, 40 * c.h, tc, z0, d, rs, alpha);
    EXPECT_NEAR(evenModeAttenuation(len) / alpha, 1.0, 0.1) << c.pair.variant;
  }
}

} // namespace
} // namespace qjeng::test
