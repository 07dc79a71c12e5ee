// Lumped elements against their closed forms, the passive-noise rule, the degenerate values that
// become shorts or opens, the refusals, and the circulator's scattering matrix rebuilt from Y.
#include "engine/elements/testing/elm_fixture.h"

#include <array>

#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/network/matrix_kind.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;

Cplx y11() { return em().Y(1, 1); }

TEST(Rlc, ResistorNoiseAtTheAmbientOrItsOwnTemperature) {
  ASSERT_EQ(eval({"res", 1, {1, 2}, 1e9, {50, -1}}), 0);
  EXPECT_EQ(em().kind, 1);
  EXPECT_NEAR(y11().real(), 0.02, 1e-15);
  EXPECT_NEAR(em().C(1, 1).real(), 5.96, 1e-12);
  ASSERT_EQ(eval({"res", 1, {1, 2}, 1e9, {50, 0}}), 0);
  EXPECT_EQ(em().C(1, 1), Cplx(0.0));
  ASSERT_EQ(eval({"res", 1, {1, 2}, 1e9, {50, 100}}), 0);
  EXPECT_NEAR(em().C(1, 1).real(), 2.0, 1e-12);
}

TEST(Rlc, DegenerateValuesAreShortsOrOpens) {
  const Elm shorts[] = {
      {"res", 1, {3, 4}, 1e9, {0, -1}},
      {"prl", 1, {3, 4}, 1e9, {50, 0, -1}},
      {"prl", 1, {3, 4}, 0.0, {50, 1e-9, -1}},
      {"plc", 1, {3, 4}, 1e9, {0, 0, 0, 1e-12, 0, 0, -1}},
      {"prx", 1, {3, 4}, 1e9, {50, 0, 1e-12, -1}},
      {"prc", 1, {3, 4}, 1e9, {0, 1e-12, -1}},
      {"srl", 1, {3, 4}, 1e9, {0, 0, -1}},
      {"chpr", 1, {3, 4}, 1e9, {0, 0, 0, -1}},
  };
  for (const Elm &x : shorts) {
    ASSERT_EQ(eval(x), 0) << x.keyword;
    EXPECT_EQ(em().kind, 0) << x.keyword;
    EXPECT_EQ(maxDiff(em().Y, Mat23{}, 2), 0.0) << x.keyword;
    EXPECT_EQ(maxDiff(em().C, Mat23{}, 2), 0.0) << x.keyword;
    ASSERT_EQ(pairCount(), 1) << x.keyword;
    EXPECT_EQ(pivLog().first[0], 3);
    EXPECT_EQ(pivLog().second[0], 4);
  }
  const Elm opens[] = {{"srx", 1, {1, 2}, 1e9, {50, 1e-9, 0, -1}},
                       {"slc", 1, {1, 2}, 1e9, {1e-9, 0, 0, 0, 0, 0, -1}}};
  for (const Elm &x : opens) {
    ASSERT_EQ(eval(x), 0) << x.keyword;
    EXPECT_EQ(em().kind, 1);
    EXPECT_EQ(y11(), Cplx(0.0)) << x.keyword;
    EXPECT_EQ(pairCount(), 0);
  }
}

// Every passive two-terminal element: y against its circuit formula, and C = T Re y.
TEST(Rlc, ClosedFormsAndThermalNoise) {
  const double f = 7.3e8, w = 2 * common::kPi * f, t = 350.0;
  const double r = 37, l = 4.7e-9, c = 2.2e-12;
  const Cplx zl(0, w * l), zc(0, -1 / (w * c));
  struct Case {
    Elm x;
    Cplx y;
  } cases[] = {
      {{"res", 1, {1, 2}, f, {r, t}}, 1.0 / r},
      {{"srl", 1, {1, 2}, f, {r, l, t}}, 1.0 / (r + zl)},
      {{"prl", 1, {1, 2}, f, {r, l, t}}, 1.0 / r + 1.0 / zl},
      {{"src", 1, {1, 2}, f, {r, c, t}}, 1.0 / (r + zc)},
      {{"prc", 1, {1, 2}, f, {r, c, t}}, 1.0 / r + 1.0 / zc},
      {{"srx", 1, {1, 2}, f, {r, l, c, t}}, 1.0 / (r + zl + zc)},
      {{"prx", 1, {1, 2}, f, {r, l, c, t}}, 1.0 / r + 1.0 / zl + 1.0 / zc},
      // slc/plc with Q: the inductor's series loss 2 pi fl l/ql, the capacitor's shunt 2 pi fc c/qc.
      {{"slc", 1, {1, 2}, f, {l, 50, 1e9, c, 80, 2e9, t}},
       1.0 / (zl + 2 * common::kPi * 1e9 * l / 50 + 1.0 / (1.0 / zc + 2 * common::kPi * 2e9 * c / 80))},
      {{"plc", 1, {1, 2}, f, {l, 50, 1e9, c, 80, 2e9, t}},
       1.0 / (zl + 2 * common::kPi * 1e9 * l / 50) + 1.0 / zc + 2 * common::kPi * 2e9 * c / 80},
      {{"ind", 3, {1, 2}, f, {l, 40, 0, t}}, 1.0 / (zl + w * l / 40)},
      {{"cap", 3, {1, 2}, f, {c, 40, 0, t}}, 1.0 / zc + w * c / 40},
      // q2 without f (its default -1 is "not given"): a Q proportional to frequency needs none.
      {{"ind", 3, {1, 2}, f, {l, 40, -1, t}}, 1.0 / (zl + w * l / 40)},
      {{"cap", 3, {1, 2}, f, {c, 40, -1, t}}, 1.0 / zc + w * c / 40},
      // Without loss (Q = 0), every variant of the loss models.
      {{"ind", 1, {1, 2}, f, {l, 0, 1e9, t}}, 1.0 / zl},
      {{"ind", 2, {1, 2}, f, {l, 0, 0, t}}, 1.0 / zl},
      {{"cap", 1, {1, 2}, f, {c, 0, 1e9, t}}, 1.0 / zc},
      {{"cap", 3, {1, 2}, f, {c, 0, 0, t}}, 1.0 / zc},
  };
  for (const Case &k : cases) {
    ASSERT_EQ(eval(k.x), 0) << k.x.keyword;
    EXPECT_EQ(em().kind, 1);
    EXPECT_LT(std::abs(y11() - k.y), 1e-6 * std::abs(k.y)) << k.x.keyword;
    EXPECT_NEAR(em().C(1, 1).real(), t * y11().real(), 1e-9 * t * std::abs(k.y)) << k.x.keyword;
    EXPECT_GE(y11().real(), 0.0);
  }
}

TEST(Rlc, InductorLossBelowFiftyHertzFallsWithTheSquare) {
  auto resistance = [](double f) {
    EXPECT_EQ(eval({"ind", 1, {1, 2}, f, {1e-9, 40, 1e9, -1}}), 0);
    return (1.0 / y11()).real();
  };
  EXPECT_NEAR(resistance(25) / resistance(50), 0.25, 1e-9);
  EXPECT_NEAR(resistance(50), 2 * common::kPi * 1e9 * 1e-9 / 40, 1e-7);
}

TEST(Rlc, WireGaugeAndToroid) {
  // At 0 Hz the skin depth is the wire diameter: R is the DC resistance of the winding.
  const double n = 10, dd = 0.02, p = 0.03;
  ASSERT_EQ(eval({"ind", 12, {1, 2}, 0.0, {n, dd, p, 99, 9.7}}), 0);
  const double a = 2.90636e-3 / 2;
  EXPECT_NEAR((1.0 / y11()).real() / (1.67e-8 * n * dd / (a * a)), 1.0, 1e-5);
  for (double awg : {8.9, 46.1}) {
    EXPECT_EQ(eval({"ind", 12, {1, 2}, 1e9, {n, dd, p, 0, awg}}), 1);
    EXPECT_EQ(errorKey(), mk::kCoilWireGauge);
  }
  EXPECT_EQ(eval({"ind", 11, {1, 2}, 1e9, {n, dd, p, 1.7, 0.03}}), 1);
  EXPECT_EQ(errorKey(), mk::kCoilWireDiameter);
  // Toroid: one turn runs (do - di)/2 twice and t twice.
  const double dOut = 0.02, dIn = 0.012, t = 0.006, rb = 1.72, d = 0.5e-3;
  ASSERT_EQ(eval({"ind", 10, {1, 2}, 0.0, {n, 1, dOut, dIn, t, rb, d}}), 0);
  const double r0 = rb * 1e-8 * n * ((dOut - dIn) + 2 * t) / (common::kPi * (d / 2) * (d / 2));
  EXPECT_NEAR((1.0 / y11()).real() / r0, 1.0, 1e-6);
  EXPECT_EQ(eval({"ind", 10, {1, 2}, 1e9, {n, 1, dIn, dIn, t, rb, d}}), 1);
  EXPECT_EQ(errorKey(), mk::kCoilDiameters);
  EXPECT_EQ(eval({"ind", 10, {1, 2}, 1e9, {n, 1, dOut, 0, t, rb, d}}), 1);
  EXPECT_EQ(errorKey(), mk::kElmParOutOfRange);
  // The inductance of the toroid: mu mu0 n^2 t ln(do/di)/(2 pi).
  ASSERT_EQ(eval({"ind", 10, {1, 2}, 1e6, {n, 5, dOut, dIn, t, 0, 0}}), 0);
  const double lt = 5 * 4e-7 * common::kPi * n * n * t * std::log(dOut / dIn) / (2 * common::kPi);
  EXPECT_NEAR((1.0 / y11()).imag() / (2 * common::kPi * 1e6) / lt, 1.0, 1e-6);
}

TEST(Rlc, Refusals) {
  common::MessageCapture capture;
  struct Case {
    Elm x;
    int32_t key;
  } cases[] = {
      {{"res", 2, {1, 2}, 1e9, {50}}, mk::kKezOneEngineKind},
      {{"ind", 1, {1, 2}, 1e9, {1e-9, 40, -1, -1}}, mk::kElmQFrequency}, // f unwritten
      {{"ind", 2, {1, 2}, 1e9, {1e-9, 40, -1, -1}}, mk::kElmQFrequency},
      {{"ind", 5, {1, 2}, 1e9, {1}}, mk::kKezOneEngineKind},
      {{"ind", 9, {1, 2}, 1e9, {0, 1e-9}}, mk::kIndTurns},
      {{"ind", 9, {1, 2}, 1e9, {3, 0}}, mk::kIndFactor},
      {{"cap", 2, {1, 2}, 1e9, {1e-12, 40, 1e9, -1, 7}}, mk::kCapExponent},
      {{"cap", 1, {1, 2}, 1e9, {1e-12, 40, -2, -1}}, mk::kElmQFrequency},
      {{"cap", 6, {1, 2}, 1e9, {1e-12}}, mk::kKezOneEngineKind},
      {{"capq", 1, {1, 2}, 1e9, {0}}, mk::kElmValue},
      {{"capq", 1, {1, 2}, 1e9, {1e-12, 0, 40, 0}}, mk::kKezOneCpwGap},
      {{"indq", 1, {1, 2}, 1e9, {-1e-9}}, mk::kElmValue},
      {{"indq", 1, {1, 2}, 1e9, {1e-9, 0, 40, 0}}, mk::kKezOneCpwGap},
  };
  for (const Case &c : cases) {
    load(c.x);
    em().Y(1, 1) = Cplx(3, 4);
    em().kind = 7;
    ElmLib();
    EXPECT_EQ(common::errorWords().ErrFlag, 1) << c.x.keyword << c.x.variant;
    EXPECT_EQ(errorKey(), c.key) << c.x.keyword << c.x.variant;
    EXPECT_EQ(em().Y(1, 1), Cplx(3, 4)) << "matrix as it was";
    EXPECT_EQ(em().kind, 7);
  }
  EXPECT_FALSE(capture.contains("not found")) << capture.texts();
}

TEST(Lumped, CapqIndqChprNoiseUsesTheAmbient) {
  const double f = 2e9, w = 2 * common::kPi * f, ta = 310;
  // capq: c 1 pF, fres 5 GHz, q 100 at 1 GHz (R grows with sqrt(f/fq)), tc 100 ppm at 350 K.
  ASSERT_EQ(eval({"capq", 1, {1, 2}, f, {1e-12, 5e9, 100, 1e9, 100, 350}, ta}), 0);
  const double ls = 1 / (1e-12 * std::pow(2 * common::kPi * 5e9, 2));
  const double ct = 1e-12 * (1 + 52 * 100e-6);
  const Cplx z = 1 / (2 * common::kPi * 1e9 * 1e-12 * 100) * std::sqrt(2.0) + Cplx(0, w * ls - 1 / (w * ct));
  EXPECT_LT(std::abs(y11() - 1.0 / z), 1e-6 * std::abs(1.0 / z));
  EXPECT_NEAR(em().C(1, 1).real(), ta * y11().real(), 1e-12);
  EXPECT_NEAR(em().C(1, 2).real(), -ta * y11().real(), 1e-12);
  // capq at 0 Hz is nearly open.
  ASSERT_EQ(eval({"capq", 1, {1, 2}, 0.0, {1e-12, 0, 0, 0, 0, -1}}), 0);
  EXPECT_NEAR(std::abs(y11()), 2e-19, 1e-21);
  // indq against its parallel resonator.
  ASSERT_EQ(eval({"indq", 1, {1, 2}, f, {10e-9, 4e9, 50, 1e9, 0, -1}, ta}), 0);
  const double cp = 1 / (10e-9 * std::pow(2 * common::kPi * 4e9, 2)),
               r = 2 * common::kPi * 1e9 * 10e-9 / 50 * std::sqrt(2.0);
  const Cplx zi = 1.0 / (1.0 / Cplx(r, w * 10e-9) + Cplx(0, w * cp));
  EXPECT_LT(std::abs(y11() - 1.0 / zi), 1e-6 * std::abs(1.0 / zi));
  EXPECT_NEAR(em().C(1, 1).real(), ta * y11().real(), 1e-12);
  // chpr above fesr, temperature coefficient from its own temperature.
  ASSERT_EQ(eval({"chpr", 1, {1, 2}, 4e9, {100, 1e9, 200, 398}, ta}), 0);
  const double g = 1 / ((1 + 100 * 200e-6) * 100 * 2);
  EXPECT_NEAR(y11().real(), g, 1e-15);
  EXPECT_NEAR(em().C(1, 1).real(), ta * g, 1e-12);
}

TEST(Lumped, ChokeIsAnImpedanceWithPassiveNoise) {
  ASSERT_EQ(eval({"choke", 1, {1, 2}, 1e6, {1e-6}}), 0);
  EXPECT_EQ(em().kind, -2);
  EXPECT_NEAR(y11().imag(), 2 * common::kPi * 1e6 * 1e-6, 1e-5);
  ASSERT_EQ(eval({"choke", 1, {1, 2}, 0.0, {1e-6}}), 0);
  EXPECT_EQ(y11(), Cplx(0.0));
  ASSERT_EQ(eval({"choke", 1, {1, 2}, 10.0, {0}}), 0);
  EXPECT_NEAR(y11().imag(), 2 * common::kPi * 10 * 1e15, 1e10);
}

// S of the circulator from its dB values, as the element's description gives it.
Mat23 circulatorS(const std::array<double, 6> &v, int32_t n) {
  Mat23 s;
  auto mag = [](double db) { return std::pow(10.0, -std::min(db, 370.0) / 20); };
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t j = i % 3 + 1;
    s(i, i) = std::polar(mag(v[0]), v[1] * common::kPi / 180);
    if (j <= n) {
      s(i, j) = std::polar(mag(v[2]), v[3] * common::kPi / 180);
      s(j, i) = std::polar(mag(v[4]), v[5] * common::kPi / 180);
    }
  }
  return s;
}

// The noise of a passive element of S at 50 ohms at t kelvin in the admittance form: Bosma's noise
// waves t (I - S S^H) are the currents (t / 50) P (I - S S^H) P^H with P = (I + S)^-1.
Mat23 bosmaNoise(const Mat23 &s, int32_t n, double t) {
  Mat23 loss, plus;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) {
      plus(i, j) = (i == j ? 1.0 : 0.0) + s(i, j);
      loss(i, j) = i == j ? 1.0 : 0.0;
      for (int32_t l = 1; l <= n; ++l)
        loss(i, j) -= s(i, l) * std::conj(s(j, l));
    }
  const Mat23 p = oracle::inverse(plus, n), pl = oracle::mul(p, loss, n);
  Mat23 c;
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i)
      for (int32_t l = 1; l <= n; ++l)
        c(i, j) += t / 50.0 * pl(i, l) * std::conj(p(j, l));
  return c;
}

TEST(Circ, ScatteringRebuiltFromTheAdmittance) {
  // Return losses and isolations of 30 dB and 1 dB of insertion loss: a passive, lossy circulator.
  const std::array<double, 6> v{30, 35, 30, -60, 1.0, -100};
  for (int32_t n : {3, 2}) {
    const double iso = n == 2 ? 2 : 1;
    ASSERT_EQ(eval({"circ", 1, {1, 2, 0}, 3e9, {v[0], v[1], v[2], v[3], v[4], v[5], 50, 0, iso}, 290.0}), 0);
    EXPECT_EQ(em().kind, 0);
    EXPECT_EQ(em().nTerm, n);
    // S = (I - Z0 Y)(I + Z0 Y)^-1.
    Mat23 a, b;
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i) {
        a(i, j) = (i == j ? 1.0 : 0.0) - 50.0 * em().Y(i, j);
        b(i, j) = (i == j ? 1.0 : 0.0) + 50.0 * em().Y(i, j);
      }
    const Mat23 s = oracle::mul(a, oracle::inverse(b, n), n);
    EXPECT_LT(maxDiff(s, circulatorS(v, n), n), 1e-12) << n;
    // Its loss carries the thermal noise of the ambient 290 K.
    EXPECT_LT(maxDiff(em().C, bosmaNoise(circulatorS(v, n), n, 290.0), n), 1e-12 * 290.0 / 50.0) << n;
  }
  // The ideal circulator of the element's description.
  ASSERT_EQ(eval({"circ", 1, {1, 2, 3}, 1e9, {370, 180, 370, 0, 0, 0, 50, 0, 1}}), 0);
  Mat23 want;
  const double rows[3][3] = {{0, 1, -1}, {-1, 0, 1}, {1, -1, 0}};
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 1; j <= 3; ++j)
      want(i, j) = rows[i - 1][j - 1] / 50.0;
  EXPECT_LT(maxDiff(em().Y, want, 3), 1e-12);
  EXPECT_LT(maxDiff(em().C, Mat23{}, 3), 1e-12) << "a lossless circulator is noiseless";
  // One set per port.
  std::vector<double> perPort;
  for (int32_t k = 0; k < 3; ++k)
    perPort.insert(perPort.end(), v.begin(), v.end());
  perPort.insert(perPort.end(), {50, 0, 1});
  ASSERT_EQ(eval({"circ", 2, {1, 2, 3}, 1e9, perPort}), 0);
  Mat23 s3 = em().Y;
  ASSERT_EQ(eval({"circ", 1, {1, 2, 3}, 1e9, {v[0], v[1], v[2], v[3], v[4], v[5], 50, 0, 1}}), 0);
  EXPECT_LT(maxDiff(s3, em().Y, 3), 1e-15);
}

// Near a pole of its admittances (a port that reflects all but everything with the opposite
// sign) the element keeps its S at 50 ohms, with the noise waves of its loss, T (I - S S^H) / 4; a
// circulator whose S gives power (every entry all but 1/sqrt(3), all in phase) is no passive element and
// gets no noise.
TEST(Circ, NoiseWavesNearAPoleAndNoneOfAnActiveOne) {
  // Both ports reflect all but everything (2^-10 dB), and 80 dB of insertion loss keep it passive.
  const std::array<double, 6> v{0.0009765625, 180, 370, 0, 80, 0};
  ASSERT_EQ(eval({"circ", 1, {1, 2, 0}, 1e9, {v[0], v[1], v[2], v[3], v[4], v[5], 50, 0, 2}, 310.0}), 0);
  ASSERT_EQ(em().kind, kKindS50);
  const Mat23 s = circulatorS(v, 2);
  EXPECT_LT(maxDiff(em().Y, s, 2), 1e-12);
  Mat23 want;
  for (int32_t j = 1; j <= 2; ++j)
    for (int32_t i = 1; i <= 2; ++i) {
      want(i, j) = i == j ? 1.0 : 0.0;
      for (int32_t l = 1; l <= 2; ++l)
        want(i, j) -= s(i, l) * std::conj(s(j, l));
      want(i, j) *= 310.0 / 4.0;
    }
  EXPECT_LT(maxDiff(em().C, want, 2), 1e-12);
  const double third = 4.78; // |S|^2 a hair below 1/3
  ASSERT_EQ(eval({"circ", 1, {1, 2, 3}, 1e9, {third, 0, third, 0, third, 0, 50, 0, 1}}), 0);
  EXPECT_EQ(maxDiff(em().C, Mat23{}, 3), 0.0);
}

TEST(Circ, Refusals) {
  struct Case {
    Elm x;
    int32_t key;
  } cases[] = {
      {{"circ", 1, {1, 2, 3}, 1e9, {0, 0, 0, 0, 0, 0, 50, 0, 1}}, mk::kCircPower},
      {{"circ", 1, {1, 2, 5}, 1e9, {20, 0, 20, 0, 1, 0, 50, 0, 2}}, mk::kCircIsolatorNode},
      {{"circ", 1, {1, 2, 3}, 1e9, {20, 0, 20, 0, 1, 0, 0, 0, 1}}, mk::kCircReference},
      {{"circ", 1, {1, 2, 3}, 1e9, {-1, 0, 20, 0, 1, 0, 50, 0, 1}}, mk::kCircReturnLoss},
      {{"circ", 1, {1, 2, 3}, 1e9, {20, 0, -1, 0, 1, 0, 50, 0, 1}}, mk::kCircIsolation},
      {{"circ", 1, {1, 2, 3}, 1e9, {20, 0, 20, 0, -1, 0, 50, 0, 1}}, mk::kCircInsertion},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(eval(c.x), 1);
    EXPECT_EQ(errorKey(), c.key);
  }
}

} // namespace
} // namespace qjeng::test

namespace qjeng::test {
namespace {

// Adds a kind-1 element evaluated at f between nodes a and b (0 ground) of a 2-node network.
void stampBranch(Mat23 &y, const Elm &x, int32_t a, int32_t b) {
  ASSERT_EQ(eval(x), 0);
  ASSERT_EQ(em().kind, 1);
  const Cplx v = em().Y(1, 1);
  if (a)
    y(a, a) += v;
  if (b)
    y(b, b) += v;
  if (a && b) {
    y(a, b) -= v;
    y(b, a) -= v;
  }
}

// The examples tpad.ckt and rc_lowpass.ckt, assembled from the element matrices by hand.
TEST(Lumped, ExampleTwoPorts) {
  const std::vector<Cplx> zr{50.0, 50.0};
  for (double f : {1e9, 2e9, 3e9}) {
    // T pad: 10 ohms, 120 ohms to ground, 10 ohms; the middle node eliminated.
    Mat23 tmp;
    stampBranch(tmp, {"res", 1, {1, 2}, f, {10, -1}}, 1, 3);
    stampBranch(tmp, {"res", 1, {1, 2}, f, {120, -1}}, 3, 0);
    stampBranch(tmp, {"res", 1, {1, 2}, f, {10, -1}}, 3, 2);
    Mat23 y;
    for (int32_t i = 1; i <= 2; ++i)
      for (int32_t j = 1; j <= 2; ++j)
        y(i, j) = tmp(i, j) - tmp(i, 3) * tmp(3, j) / tmp(3, 3);
    const Mat23 s = oracle::sOfZ(oracle::inverse(y, 2), zr, 2);
    EXPECT_LT(std::abs(s(1, 1)), 1e-6);
    EXPECT_NEAR(std::abs(s(2, 1)), 2.0 / 3.0, 1e-6);
  }
  Mat23 y;
  stampBranch(y, {"res", 1, {1, 2}, 1e9, {50, -1}}, 1, 2);
  stampBranch(y, {"cap", 1, {1, 2}, 1e9, {1.5e-12, 0, -1, -1}}, 2, 0);
  const Mat23 s = oracle::sOfZ(oracle::inverse(y, 2), zr, 2);
  EXPECT_NEAR(std::abs(s(2, 1)), 0.63602, 1e-5);
  EXPECT_NEAR(std::arg(s(2, 1)) * 180 / common::kPi, -17.44, 5e-3);
}

} // namespace
} // namespace qjeng::test
