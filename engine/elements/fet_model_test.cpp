// The linear FET: the intrinsic matrix against a nodal assembly, the parasitic network against
// Bosma's theorem, the noise-coefficient fit round trip, temperature coefficients and refusals.
#include "common/msgkeys.h"
#include "engine/elements/fet_model.h"

#include <random>

#include "common/numeric/constants.h"
#include "engine/elements/testing/elm_fixture.h"
#include "engine/network/noise.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;

// Variant 1 parameters: positions 0-31 circuit, 32 P, 33 tj, 34 fc, 35 R, 36 Cr, 37 Ci, 38 tds,
// 39 fcp, 40 null, 41 gdg, 42 cgde.
std::vector<double> variant1() {
  std::vector<double> p(43, 0.0);
  p[0] = 0.05;     // gm
  p[2] = 2e-12;    // tau
  p[3] = 0.5e-12;  // cgs
  p[4] = 0.05e-12; // cgd
  p[7] = 3.0;      // ri
  p[8] = 2e-3;     // gds
  p[9] = 1.0;      // rg
  p[10] = 2.0;     // rd
  p[11] = 1.5;     // rs
  p[12] = 0.1e-12; // cds
  p[15] = 0.1e-9;  // lg
  p[32] = 1.2;     // P
  p[33] = -1;      // tj: ambient
  p[35] = 0.4;     // R
  p[36] = 0.6;     // Cr
  p[39] = 1.0;     // fcp
  return p;
}

bool zeroSums(const Mat23 &m, int n, double tol) {
  for (int i = 1; i <= n; ++i) {
    Cplx r, c;
    for (int j = 1; j <= n; ++j) {
      r += m(i, j);
      c += m(j, i);
    }
    if (std::abs(r) > tol || std::abs(c) > tol)
      return false;
  }
  return true;
}

TEST(FetModel, IntrinsicAdmittanceOfTheSimpleCircuit) {
  std::vector<double> p(43, 0.0);
  p[0] = 0.05;
  p[3] = 0.5e-12;
  p[8] = 2e-3;
  p[12] = 0.1e-12;
  p[39] = 1.0;
  ASSERT_EQ(eval({"fet", 1, {1, 2, 0}, 2e9, p}), 0);
  EXPECT_EQ(em().kind, 0);
  EXPECT_EQ(em().nTerm, 3);
  EXPECT_NEAR(em().Y(1, 1).imag(), 0.00628319, 1e-8);
  EXPECT_NEAR(std::abs(em().Y(1, 2)), 0.0, 1e-15);
  EXPECT_NEAR(em().Y(2, 1).real(), 0.05, 1e-8);
  EXPECT_NEAR(em().Y(2, 2).real(), 0.002, 1e-9);
  EXPECT_NEAR(em().Y(2, 2).imag(), 0.00125664, 1e-8);
  EXPECT_TRUE(zeroSums(em().Y, 3, 1e-15));
}

TEST(FetModel, IntrinsicAgainstNodalAssembly) {
  double gm = 0.04, fT = 80e9, tau = 3e-12, cgs = 0.4e-12, ggs = 1e-5, ri = 4.0, cgd = 0.04e-12, gdg = 1e-6,
         cdc = 0.02e-12, gdc = 0.0, cds = 0.08e-12, gds = 3e-3, r = 0.3, p = 1.0, cr = 0.5, ci = 0.0, t = 298,
         fc = 0, fcp = 1, rg = 0, rs = 0;
  const double f = 5e9, w = 2 * common::kPi * f;
  load({"fet", 1, {1, 2, 0}, f, {}});
  Cplx a, b;
  FetIntY(w, gm, fT, tau, cgs, ggs, ri, cgd, gdg, cdc, gdc, cds, gds, r, p, cr, ci, t, fc, fcp, rg, rs, 0, a,
          b);
  // Nodes G 1, D 2, S 3, X 4; the source gm' (VG - VX) from D to S; X eliminated.
  Mat23 n;
  auto branch = [&](int i, int j, Cplx y) {
    n(i, i) += y;
    n(j, j) += y;
    n(i, j) -= y;
    n(j, i) -= y;
  };
  branch(1, 4, Cplx(ggs, w * cgs));
  branch(4, 3, 1.0 / ri);
  branch(2, 4, Cplx(gdc, w * cdc));
  branch(1, 2, Cplx(gdg, w * cgd));
  branch(2, 3, Cplx(gds, w * cds));
  const Cplx g = gm * std::exp(Cplx(0, -w * tau)) / Cplx(1.0, f / fT);
  n(2, 1) += g;
  n(2, 4) -= g;
  n(3, 1) -= g;
  n(3, 4) += g;
  Mat23 want;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      want(i, j) = n(i, j) - n(i, 4) * n(4, j) / n(4, 4);
  EXPECT_LT(oracle::relDiff(em().Y, want, 3), 1e-12);
}

TEST(FetModel, ParasiticsOfAPassiveNetworkKeepBosma) {
  std::mt19937 rng(5);
  const double t = 350.0, w = 2 * common::kPi * 3e9;
  load({"fet", 1, {1, 2, 0}, 3e9, {}});
  // A passive 3-terminal block with zero sums and its thermal noise.
  Mat23 y = oracle::randomPassive(rng, 2, 0.02);
  em().Y = y;
  em().Y(1, 3) = -(y(1, 1) + y(1, 2));
  em().Y(2, 3) = -(y(2, 1) + y(2, 2));
  em().Y(3, 1) = -(y(1, 1) + y(2, 1));
  em().Y(3, 2) = -(y(1, 2) + y(2, 2));
  em().Y(3, 3) = y(1, 1) + y(1, 2) + y(2, 1) + y(2, 2);
  em().C = oracle::thermalNoise(em().Y, 3, t);
  const std::array<double, 3> r{2.0, 3.0, 1.0}, l{0.2e-9, 0.1e-9, 0.05e-9}, z{50, 60, 40},
      len{0.002, 0.001, 0.0005};
  FetPar(r, l, w, 0.1e-12, 0.05e-12, 0.02e-12, t, 1);
  TermLines(z, len, w, t, 1.0);
  ASSERT_EQ(common::errorWords().ErrFlag, 0);
  EXPECT_LT(oracle::relDiff(em().C, oracle::thermalNoise(em().Y, 3, t), 3), 1e-9);
}

TEST(FetModel, NoiseFitRecoversTheCoefficients) {
  const double fn = 4e9;
  std::vector<double> p1 = variant1();
  ASSERT_EQ(eval({"fet", 1, {1, 2, 0}, fn, p1}), 0);
  const Mat23 y1 = em().Y, c1 = em().C;
  float rn = 0, gopt = 0, bopt = 0, fmin = 0, f50 = 0;
  int32_t ind = 0;
  NoiPar(2, y1(1, 1).real(), y1(1, 1).imag(), y1(2, 1).real(), y1(2, 1).imag(), c1(1, 1).real(),
         c1(2, 2).real(), c1(1, 2).real(), c1(1, 2).imag(), rn, gopt, bopt, fmin, {50.0f, 0.0f}, f50, ind);
  ASSERT_EQ(ind, 0);
  const Cplx ys(gopt, bopt), gamma = (1.0 - 50.0 * ys) / (1.0 + 50.0 * ys);
  // Variant 2: 32 tj, 33 fc, 34 fmin dB, 35 mgo, 36 pgo, 37 rn/zo, 38 fn, 39 zo, 40 tds, 41 fcp.
  std::vector<double> p2(45, 0.0);
  std::copy_n(p1.begin(), 32, p2.begin());
  p2[32] = -1;
  p2[34] = 10.0 * std::log10(fmin);
  p2[35] = std::abs(gamma);
  p2[36] = std::arg(gamma) * 180.0 / common::kPi;
  p2[37] = rn / 50.0;
  p2[38] = fn;
  p2[39] = 50.0;
  p2[41] = 1.0;
  ASSERT_EQ(eval({"fet", 2, {1, 2, 0}, fn, p2}), 0);
  EXPECT_LT(oracle::relDiff(em().C, c1, 2), 1e-5);
}

TEST(FetModel, Refusals) {
  struct Case {
    int32_t variant;
    int pos;
    double value;
    int32_t key;
  };
  for (const Case &c : {Case{3, 0, 0.05, mk::kKezOneEngineKind}, Case{14, 0, 0.05, mk::kFetVariant},
                        Case{1, 39, 0.2, mk::kFetFlicker}, Case{1, 39, 3.1, mk::kFetFlicker},
                        Case{2, 35, 1.1, mk::kFetGammaOpt}, Case{2, 37, -1, mk::kFetNoiseNegative},
                        Case{2, 38, 0, mk::kFetNoiseFreq}, Case{2, 39, 0, mk::kFetNoiseRef},
                        Case{1, 40, 60000, mk::kTcRecordOutside}}) {
    std::vector<double> p(45, 0.0);
    p[0] = 0.05;
    p[3] = 0.5e-12;
    if (c.variant == 2) {
      p[34] = 1.0;
      p[35] = 0.5;
      p[37] = 0.3;
      p[38] = 4e9;
      p[39] = 50;
      p[41] = 1.0;
    } else {
      p[39] = 1.0;
    }
    p[static_cast<size_t>(c.pos)] = c.value;
    expectRefused({"fet", c.variant, {1, 2, 0}, 2e9, p}, c.key);
  }
}

TEST(FetModel, TemperatureCoefficients) {
  std::array<double, 19> v{};
  circuit() = CompiledCircuit{};
  GetTC(0, 19, v);
  EXPECT_EQ(v[5], 0.0);
  circuit().at(100) = 5.0f;
  load({"fet", 1, {1, 2, 0}, 1e9, {}});
  GetTC(100, 19, v);
  EXPECT_EQ(errorKey(), mk::kTcRecordValues);
  // A gm coefficient of 0.01 per kelvin at 350 K: gm (1 + 0.5).
  circuit().at(100) = 19.0f;
  circuit().at(102) = 0.01f;
  std::vector<double> p(43, 0.0);
  p[0] = 0.05;
  p[33] = 350;
  p[39] = 1.0;
  p[40] = 100;
  ASSERT_EQ(eval({"fet", 1, {1, 2, 0}, 1e3, p}), 0);
  EXPECT_NEAR(em().Y(2, 1).real(), 0.075, 1e-8);
  EXPECT_DOUBLE_EQ(TcPoly300(2.0, 0.1, 0.01, 310.0), 2.0 * (1.0 + 1.0 + 1.0));
}

TEST(FetModel, ZeroTransconductanceStaysFinite) {
  std::vector<double> p = variant1();
  p[0] = 0.0;
  ASSERT_EQ(eval({"fet", 1, {1, 2, 0}, 1e9, p}), 0);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      EXPECT_TRUE(std::isfinite(std::abs(em().C(i, j))));
}

} // namespace
} // namespace qjeng::test

namespace qjeng::test {
namespace {

TEST(FetModel, FailedFitAfterAGoodFetIsReported) {
  ASSERT_EQ(eval({"fet", 1, {1, 2, 0}, 2e9, variant1()}), 0);
  // No transconductance and no feedback: the de-embedded transistor has no transfer to fit.
  std::vector<double> p(45, 0.0);
  p[3] = 0.5e-12;
  p[34] = 1.0;
  p[35] = 0.5;
  p[37] = 0.3;
  p[38] = 4e9;
  p[39] = 50;
  p[41] = 1.0;
  common::MessageCapture capture;
  // The matrix is left unfinished (the walk stamps nothing after the flag).
  EXPECT_EQ(eval({"fet", 2, {1, 2, 0}, 2e9, p}), 1);
  EXPECT_EQ(errorKey(), mk::kFetNoiseFit);
  EXPECT_EQ(capture.records().size(), 1u) << capture.texts();
}

TEST(FetModel, TerminalLinesOfZeroLengthAreSkipped) {
  std::vector<double> p = variant1();
  ASSERT_EQ(eval({"fet", 1, {1, 2, 0}, 2e9, p}), 0);
  const Mat23 y = em().Y;
  p[23] = 50.0; // zgt with lgt 0
  ASSERT_EQ(eval({"fet", 1, {1, 2, 0}, 2e9, p}), 0);
  EXPECT_LT(maxDiff(em().Y, y, 3), 1e-15);
  p[26] = 0.003; // a 3-mm gate line changes the gate row
  ASSERT_EQ(eval({"fet", 1, {1, 2, 0}, 2e9, p}), 0);
  EXPECT_GT(std::abs(em().Y(1, 1) - y(1, 1)), 1e-6);
}

} // namespace
} // namespace qjeng::test

namespace qjeng::test {
namespace {

TEST(FetModel, NoiseFigureAndFlickerLimits) {
  // fmin above 370 dB is taken as 370 dB.
  std::vector<double> p(45, 0.0);
  p[0] = 0.05;
  p[3] = 0.5e-12;
  p[8] = 2e-3;
  p[35] = 0.5;
  p[37] = 0.3;
  p[38] = 4e9;
  p[39] = 50;
  p[41] = 1.0;
  p[34] = 370.0;
  const int32_t at370 = eval({"fet", 2, {1, 2, 0}, 2e9, p});
  const Mat23 c370 = em().C;
  p[34] = 400.0;
  EXPECT_EQ(eval({"fet", 2, {1, 2, 0}, 2e9, p}), at370);
  EXPECT_EQ(maxDiff(em().C, c370, 3), 0.0);
  // Flicker below 1 Hz is taken at 1 Hz (a circuit without reactances).
  std::vector<double> q(43, 0.0);
  q[0] = 0.05;
  q[8] = 2e-3;
  q[32] = 1.0;
  q[34] = 1e7;
  q[39] = 1.0;
  ASSERT_EQ(eval({"fet", 1, {1, 2, 0}, 1.0, q}), 0);
  const Mat23 c1 = em().C;
  ASSERT_EQ(eval({"fet", 1, {1, 2, 0}, 0.5, q}), 0);
  EXPECT_LT(oracle::relDiff(em().C, c1, 3), 1e-12);
}

} // namespace
} // namespace qjeng::test
