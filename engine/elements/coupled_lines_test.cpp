// Coupled lines: the quarter-wave coupler against its closed-form coupling, the uncoupled pair
// against the uniform line, the length rules of each variant, the substrate variants and the
// refusals.
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/coupled_lines.h"
#include "engine/elements/testing/elm_fixture.h"
#include "engine/elements/testing/substrate_writer.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;
constexpr double kC = 299792512.0;

Mat23 scattering4(double z0) { return oracle::sOfZ(oracle::inverse(em().Y, 4), {z0, z0, z0, z0}, 4); }

// The pair's admittance matrix from either form it comes in: Y, or S at 50 ohms (kind 100) near a
// pole (an electrically short pair too), Y = (I - S)(I + S)^-1 / 50.
Mat23 admittance4() {
  if (em().kind == 0)
    return em().Y;
  Mat23 minus, plus;
  for (int32_t j = 1; j <= 4; ++j)
    for (int32_t i = 1; i <= 4; ++i) {
      const Cplx unit = i == j ? 1.0 : 0.0;
      minus(i, j) = (unit - em().Y(i, j)) / 50.0;
      plus(i, j) = unit + em().Y(i, j);
    }
  return oracle::mul(minus, oracle::inverse(plus, 4), 4);
}

// One mode of the pair between 50-ohm ports from its chain matrix: reflection and transmission.
std::pair<Cplx, Cplx> modeS(double z, Cplx gl) {
  const Cplx a = std::cosh(gl), b = z * std::sinh(gl), c = std::sinh(gl) / z, d = std::cosh(gl);
  const Cplx den = a + b / 50.0 + c * 50.0 + d;
  return {(a + b / 50.0 - c * 50.0 - d) / den, 2.0 / den};
}

TEST(Cpl, QuarterWaveCoupler) {
  ASSERT_EQ(eval({"cpl", 1, {1, 2, 3, 4}, 1e9, {69.37, 36.04, 0.074948128, 1, 1}}), 0);
  EXPECT_EQ(em().kind, 0);
  EXPECT_EQ(em().nTerm, 4);
  const Mat23 s = scattering4(50);
  // Coupling (Ze - Zo)/(Ze + Zo) at the coupled port, the rest through, isolation and match ideal.
  const double k = (69.37 - 36.04) / (69.37 + 36.04);
  EXPECT_NEAR(std::abs(s(2, 1)), 0.316194, 2e-4);
  EXPECT_NEAR(std::abs(s(2, 1)), k, 2e-4);
  EXPECT_NEAR(std::arg(s(2, 1)), 0.0, 1e-3);
  EXPECT_NEAR(std::abs(s(4, 1)), 0.948695, 2e-4);
  EXPECT_NEAR(std::arg(s(4, 1)), -common::kPi / 2, 1e-3);
  EXPECT_LT(std::abs(s(3, 1)), 1e-4);
  EXPECT_LT(std::abs(s(1, 1)), 1e-4);
  // Lossless and reciprocal.
  for (int32_t i = 1; i <= 4; ++i)
    for (int32_t j = 1; j <= 4; ++j) {
      EXPECT_LT(std::abs(em().Y(i, j) - em().Y(j, i)), 1e-15);
      EXPECT_LT(std::abs(em().Y(i, j) + std::conj(em().Y(j, i))), 1e-15);
    }
}

TEST(Cpl, UncoupledPairIsTwoLines) {
  const double f = 2.3e9;
  ASSERT_EQ(eval({"cpl", 1, {1, 2, 3, 4}, f, {50, 50, 0.04, 2.5, 2.5, 3, 3, 0}}), 0);
  EXPECT_LT(std::abs(em().Y(1, 2)), 1e-15);
  EXPECT_LT(std::abs(em().Y(1, 3)), 1e-15);
  const Cplx y11 = em().Y(1, 1), y14 = em().Y(1, 4);
  EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(em().Y, 4, 298), 4), 1e-12);
  // The loss is given at 1 GHz when f is not: dB over the line grows with sqrt(f).
  ASSERT_EQ(eval({"kez", 1, {1, 2}, f, {50, 0.04, 2.5, 3, 1e9}}), 0);
  EXPECT_LT(std::abs(y11 - em().Y(1, 1)), 1e-6 * std::abs(y11));
  EXPECT_LT(std::abs(y14 - em().Y(1, 2)), 1e-6 * std::abs(y14));
}

// The electrical length is taken as it is: at 90 degrees the pair's admittances are those of the
// quarter wave (Y11 = -j Y cot(pi/2), 0 to rounding); at and near a multiple of 180 degrees, where
// they grow without bound, the pair comes as S at 50 ohms equal to its even and odd modes' lines
// (S11 = (Se11 + So11)/2, S12 = (Se11 - So11)/2, S14 = (Se21 + So21)/2, S13 = (Se21 - So21)/2).
TEST(Cpl, ElectricalLengthIsExactAtEveryQuarterWave) {
  ASSERT_EQ(eval({"cpl", 2, {1, 2, 3, 4}, 1e9, {50, 50, 90, 1e9, 0, 0}}), 0);
  EXPECT_EQ(em().kind, 0);
  EXPECT_NEAR(em().Y(1, 1).imag() * 50, 0.0, 1e-12);
  struct Case {
    double e, ae, ao;
    int32_t kind;
  };
  for (const Case &c : {Case{180, 0, 0, 100}, Case{179.99, 0, 0, 100}, Case{360, 0.0002, 0.0005, 100},
                        Case{360, 0.02, 0.05, 0}, Case{540.01, 0.3, 0, 100}, Case{179.9, 0, 0, 0}}) {
    ASSERT_EQ(eval({"cpl", 2, {1, 2, 3, 4}, 1e9, {60, 40, c.e, 1e9, c.ae, c.ao}}), 0);
    ASSERT_EQ(em().kind, c.kind) << c.e;
    const Mat23 s = em().kind == 0 ? scattering4(50) : em().Y;
    const double theta = static_cast<float>(c.e) * common::kPi / 180.0;
    const auto np = [&](double a) {
      return std::fabs(static_cast<float>(c.e) * a / 360.0) * std::log(10.0) / 20.0;
    };
    const auto [ee, te] = modeS(60, Cplx(np(static_cast<float>(c.ae)), theta));
    const auto [eo, to] = modeS(40, Cplx(np(static_cast<float>(c.ao)), theta));
    EXPECT_LT(std::abs(s(1, 1) - (ee + eo) / 2.0), 1e-10) << c.e;
    EXPECT_LT(std::abs(s(1, 2) - (ee - eo) / 2.0), 1e-10) << c.e;
    EXPECT_LT(std::abs(s(1, 4) - (te + to) / 2.0), 1e-10) << c.e;
    EXPECT_LT(std::abs(s(1, 3) - (te - to) / 2.0), 1e-10) << c.e;
    EXPECT_LT(std::abs(s(3, 4) - (ee - eo) / 2.0), 1e-10) << c.e;
    EXPECT_LT(std::abs(s(2, 3) - (te + to) / 2.0), 1e-10) << c.e;
  }
  // A lossless half-wave pair in the length form too.
  ASSERT_EQ(eval({"cpl", 1, {1, 2, 3, 4}, 1e9, {60, 40, kC / 2e9, 1, 1}}), 0);
  EXPECT_EQ(em().kind, 100);
  EXPECT_LT(std::abs(em().Y(1, 4) + 1.0), 1e-6);
}

TEST(Cpl, ZeroFrequencyShortsEachLine) {
  for (const Elm &x : {Elm{"cpl", 1, {1, 2, 3, 4}, 0.0, {60, 40, 0.1, 1, 1}},
                       Elm{"cpl", 2, {1, 2, 3, 4}, 0.0, {60, 40, 90, 1e9}}}) {
    ASSERT_EQ(eval(x), 0);
    EXPECT_EQ(maxDiff(em().Y, Mat23{}, 4), 0.0);
    EXPECT_EQ(maxDiff(em().C, Mat23{}, 4), 0.0);
    ASSERT_EQ(pairCount(), 2);
    EXPECT_EQ(pivLog().first[0], 1);
    EXPECT_EQ(pivLog().second[0], 4);
    EXPECT_EQ(pivLog().first[1], 2);
    EXPECT_EQ(pivLog().second[1], 3);
  }
}

TEST(Cpl, Substrates) {
  // Microstrip without a cover computes as with the cover at 40 heights.
  writeMicrostrip(4000, 0.000635F, 9.8F, 0.0F, 0.001F);
  writeMicrostrip(4100, 0.000635F, 9.8F, 40 * 0.000635F, 0.001F);
  ASSERT_EQ(eval({"cpl", 3, {1, 2, 3, 4}, 3e9, {0.0006, 0.0003, 0.01, 4000}}), 0);
  const Mat23 open = em().Y;
  ASSERT_EQ(eval({"cpl", 3, {1, 2, 3, 4}, 3e9, {0.0006, 0.0003, 0.01, 4100}}), 0);
  EXPECT_LT(maxDiff(open, em().Y, 4), 1e-6 * std::abs(em().Y(1, 1)));
  EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(em().Y, 4, 298), 4), 1e-12);
  // Below 1 MHz: static impedances and no loss.
  ASSERT_EQ(eval({"cpl", 3, {1, 2, 3, 4}, 0.5e6, {0.0006, 0.0003, 0.01, 4000}}), 0);
  // Lossless: an S form unitary (its noise waves T (I - S S^H)/4 nil), Y without a real part.
  if (em().kind == 100)
    EXPECT_LT(maxDiff(em().C, Mat23{}, 4), 1e-14 * 298.0);
  else
    EXPECT_LT(maxDiff(oracle::thermalNoise(em().Y, 4, 1), Mat23{}, 4), 1e-15);
  // Variant 4 below 1 MHz still has a physical length (the static permittivities give it): 90
  // degrees at 1 GHz are electrically short at 0.5 MHz, a large through admittance, where 90 read
  // as metres would be many wavelengths.
  ASSERT_EQ(eval({"cpl", 4, {1, 2, 3, 4}, 0.5e6, {0.0006, 0.0003, 90, 1e9, 4000}}), 0);
  EXPECT_GT(std::abs(admittance4()(1, 4)), 5.0);
  // Stripline variant 4: l = e c/(360 f sqrt(er)), so 90 degrees at f.
  writeStripline(4200, 0.002F, 2.2F);
  ASSERT_EQ(eval({"cpl", 4, {1, 2, 3, 4}, 2e9, {0.0015, 0.0004, 90, 2e9, 4200}}), 0);
  EXPECT_LT(std::abs(em().Y(1, 1)), 1e-5 * std::abs(em().Y(1, 4)));
}

TEST(Cpl, Refusals) {
  common::MessageCapture capture;
  EXPECT_EQ(eval({"cpl", 5, {1, 2, 3, 4}, 1e9, {1, 1, 1, 1, 1}}), 1);
  EXPECT_EQ(errorKey(), mk::kKezOneEngineKind);
  EXPECT_EQ(eval({"cpl", 11, {1, 2, 3, 4}, 1e9, {1, 1, 1, 1, 1}}), 32);
  EXPECT_EQ(errorKey(), mk::kCplElmVariant);
  writeMicrostrip(4300, 0.000635F, 9.8F);
  circuit().at(4400) = 5.0F;
  struct Case {
    Elm x;
    int32_t key;
  } cases[] = {
      {{"cpl", 1, {1, 2, 3, 4}, 1e9, {0, 40, 0.1, 1, 1}}, mk::kElmParOutOfRange},
      {{"cpl", 2, {1, 2, 3, 4}, 1e9, {60, -40, 90, 1e9}}, mk::kElmParOutOfRange},
      {{"cpl", 2, {1, 2, 3, 4}, 1e9, {60, 40, 90, 0}}, mk::kElmParOutOfRange},
      {{"cpl", 3, {1, 2, 3, 4}, 1e9, {0, 0.0003, 0.01, 4300}}, mk::kElmParOutOfRange},
      {{"cpl", 3, {1, 2, 3, 4}, 1e9, {0.0006, 0, 0.01, 4300}}, mk::kElmParOutOfRange},
      {{"cpl", 3, {1, 2, 3, 4}, 1e9, {0.0006, 0.0003, 0.01, 4400}}, mk::kElmLineVariant},
  };
  for (const Case &c : cases)
    expectRefused(c.x, c.key);
  EXPECT_FALSE(capture.contains("not found")) << capture.texts();
}

} // namespace
} // namespace qjeng::test
