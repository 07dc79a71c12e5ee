// The uniform line against the textbook two-port, its refusals, the attenuation limit, the
// zero-length short, the four-terminal form and the substrate variants.
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/testing/elm_fixture.h"
#include "engine/elements/testing/substrate_writer.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;
constexpr double kC = 299792512.0;

// The textbook line's admittance block.
void expectLine(Cplx z0, Cplx gl, double tol) {
  const Cplx y11 = 1.0 / (std::tanh(gl) * z0), y12 = -1.0 / (std::sinh(gl) * z0);
  EXPECT_LT(std::abs(em().Y(1, 1) - y11), tol * std::abs(y11));
  EXPECT_LT(std::abs(em().Y(2, 2) - y11), tol * std::abs(y11));
  EXPECT_LT(std::abs(em().Y(1, 2) - y12), tol * std::abs(y12));
  EXPECT_LT(std::abs(em().Y(2, 1) - y12), tol * std::abs(y12));
}

TEST(Kez, QuarterWaveLine) {
  for (const std::vector<int32_t> &nodes : {std::vector<int32_t>{1, 2}, std::vector<int32_t>{1, 2, 0, 0}}) {
    ASSERT_EQ(eval({"kez", 3, nodes, 1e9, {100, 90, 1e9, 0}}), 0);
    EXPECT_EQ(em().kind, 0);
    EXPECT_EQ(em().nTerm, 2);
    EXPECT_LT(std::abs(em().Y(1, 1)), 1e-12);
    EXPECT_LT(std::abs(em().Y(2, 2)), 1e-12);
    EXPECT_LT(std::abs(em().Y(1, 2) - Cplx(0, 0.01)), 1e-12);
    EXPECT_LT(std::abs(em().Y(2, 1) - Cplx(0, 0.01)), 1e-12);
    EXPECT_LT(maxDiff(em().C, Mat23{}, 2), 1e-12);
  }
}

TEST(Kez, QuarterWaveExampleInFiftyOhms) {
  // examples/quarter_wave.ckt at 1 GHz: S11 = 0.6, S21 = 0.8 at -90 degrees.
  ASSERT_EQ(eval({"kez", 1, {1, 2}, 1e9, {100, 0.0749481, 1, 0, 0}}), 0);
  ASSERT_EQ(eval({"kez", 3, {1, 2}, 1e9, {100, 90, 1e9, 0}}), 0);
  const Mat23 s = oracle::sOfZ(oracle::inverse(em().Y, 2), {50.0, 50.0}, 2);
  EXPECT_LT(std::abs(s(1, 1) - 0.6), 1e-9);
  EXPECT_LT(std::abs(s(2, 1) - Cplx(0, -0.8)), 1e-9);
}

TEST(Kez, LossyLineAgainstTheTextbookTwoPort) {
  const double f = 2.7e9;
  // Variant 1: 35 ohms, 0.2 m, K 3.1, 4 dB/m at 1 GHz (F <= 0), loss growing with sqrt(f).
  ASSERT_EQ(eval({"kez", 1, {1, 2}, f, {35, 0.2, 3.1, 4, 0}, 310}), 0);
  const double p = static_cast<float>(0.2), k = static_cast<float>(3.1);
  const Cplx gl(4 * 0.115129255 * std::sqrt(f / 1e9) * p, 2 * common::kPi * f * std::sqrt(k) / kC * p);
  expectLine(35, gl, 1e-9);
  EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(em().Y, 2, 310), 2), 1e-15);
  // Chain matrix det 1.
  const Cplx y21 = em().Y(2, 1);
  const Cplx a = -em().Y(2, 2) / y21, b = -1.0 / y21, d = -em().Y(1, 1) / y21;
  const Cplx c = -(em().Y(1, 1) * em().Y(2, 2) - em().Y(1, 2) * y21) / y21;
  EXPECT_LT(std::abs(a * d - b * c - 1.0), 1e-9);
  // Variant 2 with the velocity factor 1/sqrt(K) is the same line.
  ASSERT_EQ(eval({"kez", 2, {1, 2}, f, {35, 0.2, 1 / std::sqrt(k), 4, 0}}), 0);
  expectLine(35, gl, 1e-4);
  // Variant 3: the loss is |E A/360| dB at F, and a negative E gives the negative phase.
  ASSERT_EQ(eval({"kez", 3, {1, 2}, f, {50, -120, 1e9, 3}}), 0);
  expectLine(50, Cplx(120 * 3 / 360.0 * 0.115129255 * std::sqrt(f / 1e9), -120 * common::kPi / 180 * f / 1e9),
             1e-9);
}

TEST(Kez, AttenuationOverTheLine) {
  // 10 dB/m over 1 m at 4 GHz with F not given: 2.3025851 Np.
  ASSERT_EQ(eval({"kez", 1, {1, 2}, 4e9, {50, 1, 1, 10, 0}}), 0);
  Cplx z0, gl;
  lineOf(z0, gl);
  EXPECT_NEAR(gl.real(), 2.3025851, 1e-6);
  // Beyond 43.74912 Np every line is evaluated at that attenuation.
  ASSERT_EQ(eval({"kez", 1, {1, 2}, 1e9, {50, 1, 1, 60 / 0.115129255, 0}}), 0);
  const Mat23 at60 = em().Y;
  ASSERT_EQ(eval({"kez", 1, {1, 2}, 1e9, {50, 1, 1, 80 / 0.115129255, 0}}), 0);
  EXPECT_EQ(maxDiff(at60, em().Y, 2), 0.0);
  EXPECT_LT(std::abs(em().Y(1, 1) - 1.0 / 50), 1e-12);
}

TEST(Kez, FourTerminals) {
  ASSERT_EQ(eval({"kez", 1, {1, 2, 3, 4}, 1.3e9, {60, 0.07, 2.2, 2, 1e9}}), 0);
  EXPECT_EQ(em().nTerm, 4);
  for (int32_t k = 1; k <= 4; ++k) {
    Cplx row = 0, col = 0;
    for (int32_t l = 1; l <= 4; ++l) {
      row += em().Y(k, l);
      col += em().Y(l, k);
      EXPECT_LT(std::abs(em().Y(k, l) - em().Y(l, k)), 1e-15);
    }
    EXPECT_LT(std::abs(row), 1e-15);
    EXPECT_LT(std::abs(col), 1e-15);
  }
  EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(em().Y, 4, 298), 4), 1e-15);
}

TEST(Kez, ZeroLengthShortsBothConductors) {
  for (const Elm &x : {Elm{"kez", 1, {1, 2, 3, 4}, 1e9, {50, 0, 1, 0, 0}},
                       Elm{"kez", 3, {1, 2, 3, 4}, 1e9, {50, 0, 1e9, 0}}}) {
    load(x);
    em().C(3, 3) = 5.0;
    ElmLib();
    ASSERT_EQ(common::errorWords().ErrFlag, 0);
    EXPECT_EQ(em().kind, 0);
    EXPECT_EQ(maxDiff(em().Y, Mat23{}, 4), 0.0);
    EXPECT_EQ(maxDiff(em().C, Mat23{}, 4), 0.0);
    ASSERT_EQ(pairCount(), 2);
    EXPECT_EQ(pivLog().first[0], 1);
    EXPECT_EQ(pivLog().second[0], 2);
    EXPECT_EQ(pivLog().first[1], 3);
    EXPECT_EQ(pivLog().second[1], 4);
  }
}

TEST(Kez, Refusals) {
  common::MessageCapture capture;
  struct Case {
    Elm x;
    int32_t key;
  } cases[] = {
      {{"kez", 1, {1, 2}, 1e9, {50, 1, 0.99, 0, 0}}, mk::kMsSubstrateEr},
      {{"kez", 2, {1, 2}, 1e9, {50, 1, 0, 0, 0}}, mk::kElmVelocity},
      {{"kez", 3, {1, 2}, 1e9, {50, 90, 0, 0}}, mk::kElmRefFreq},
      {{"kez", 0, {1, 2}, 1e9, {50, 90, 1e9, 0}}, mk::kElmLineVariant},
      {{"kez", 18, {1, 2}, 1e9, {50, 90, 1e9, 0}}, mk::kElmLineVariant},
      {{"kez", 3, {1, 2}, 1e9, {0, 90, 1e9, 0}}, mk::kElmParOutOfRange},
  };
  for (const Case &c : cases)
    expectRefused(c.x, c.key);
  EXPECT_FALSE(capture.contains("not found")) << capture.texts();
  EXPECT_EQ(eval({"kez", 1, {1, 2}, 1e9, {50, 1, 1, 0, 0}}), 0);
  EXPECT_EQ(eval({"kez", 3, {1, 2}, 1e9, {-50, 90, 1e9, 0}}), 0) << "a negative Z stays accepted";
}

TEST(Kez, StriplineSubstrate) {
  writeStripline(1000, 0.002F, 4.0F);
  const double f = 3e9, w = 0.0008, p = 0.02;
  ASSERT_EQ(eval({"kez", 4, {1, 2}, f, {w, p, 1000}}), 0);
  Cplx z0, gl;
  lineOf(z0, gl);
  EXPECT_NEAR(gl.imag(), 2 * common::kPi * f * 2.0 / kC * static_cast<float>(p), 1e-6);
  EXPECT_NEAR(z0.imag(), 0.0, 1e-6);
  EXPECT_GT(z0.real(), 20.0);
  // Variant 5: 90 degrees at F.
  ASSERT_EQ(eval({"kez", 5, {1, 2}, 1e9, {w, 90, 1e9, 1000}}), 0);
  EXPECT_LT(std::abs(em().Y(1, 1)), 1e-9);
  // A substrate kind the engine's lines do not take.
  circuit().at(2000) = 3.0F;
  EXPECT_EQ(eval({"kez", 4, {1, 2}, f, {w, p, 2000}}), 1);
}

} // namespace
} // namespace qjeng::test
