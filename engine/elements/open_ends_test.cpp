// Open ends: the coaxial end capacitance and its parallel-plate limit, the strip end with and
// without neg and cover, the end conductance's bound and continuity, and the open coupled section
// against the textbook open-circuit impedances.
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/coupled_lines.h"
#include "engine/elements/testing/elm_fixture.h"
#include "engine/elements/testing/substrate_writer.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;
// Must equal the constant in open_ends.cpp. The onset test steps only 1e-9 to each side of xc,
// whereas 299792458 here would shift the frequency by 1.8e-7 and put both points on the same side.
constexpr double kC = 299792512.0;
constexpr double kEps0 = 8.8541853e-12;

TEST(Openn, CoaxialEnd) {
  // Plate term 0.03142 plus fringe 0.004 ln 13 = 0.01026, times kEps0, gives the expected 3.69e-13
  // F.
  ASSERT_EQ(eval({"open", 2, {1, 2}, 1e9, {1e-3, 2.3e-3, 0.1e-3, 1}}), 0);
  EXPECT_EQ(em().kind, -1);
  EXPECT_NEAR(em().Y(1, 1).imag() / (2 * common::kPi * 1e9), 3.69005e-13, 1e-17);
  EXPECT_NEAR(em().Y(1, 1).imag(), 2.31852e-3, 1e-8);
  EXPECT_EQ(em().Y(1, 1).real(), 0.0);
  // Close to the wall the face is a parallel-plate capacitor.
  const double s = 1e-8, r1 = 1e-3;
  // At this gap the fringe is 0.047 against a plate term of 314, a share of 1.5e-4 and so well
  // inside the tolerance of 1e-3.
  ASSERT_EQ(eval({"open", 2, {1, 2}, 1e9, {r1, 2.3e-3, s, 2}}), 0);
  const double c = em().Y(1, 1).imag() / (2 * common::kPi * 1e9);
  EXPECT_NEAR(c * static_cast<float>(s) /
                  (kEps0 * 2 * common::kPi * static_cast<float>(r1) * static_cast<float>(r1)),
              1.0, 1e-3);
  ASSERT_EQ(eval({"open", 2, {1, 2}, 0.0, {r1, 2.3e-3, s, 2}}), 0);
  EXPECT_EQ(em().Y(1, 1), Cplx(0.0));
  // Equal radii are already refused, as is a gap of exactly zero.
  expectRefused({"open", 2, {1, 2}, 1e9, {2e-3, 2e-3, 1e-4, 1}}, mk::kCabDNotBelowDo);
  expectRefused({"open", 2, {1, 2}, 1e9, {1e-3, 2e-3, 0, 1}}, mk::kElmParOutOfRange);
}

TEST(Openn, StripEnds) {
  // Three substrates that differ in what matters to the end: no cover, a cover at 5 mm, and a
  // stripline.
  writeMicrostrip(5000, 0.000635F, 9.8F);
  writeMicrostrip(5100, 0.000635F, 9.8F, 0.005F);
  writeStripline(5200, 0.002F, 2.2F);
  ASSERT_EQ(eval({"open", 1, {1, 2}, 5e9, {0.0006, 1, 5000}}), 0);
  const Cplx plain = em().Y(1, 1);
  EXPECT_GT(plain.real(), 0.0) << "radiation";
  EXPECT_GT(plain.imag(), 0.0);
  ASSERT_EQ(eval({"open", 1, {1, 2}, 5e9, {0.0006, 2, 5000}}), 0);
  // Exact equality holds because the sign enters an odd function and a plain product.
  EXPECT_EQ(em().Y(1, 1), -plain);
  ASSERT_EQ(eval({"open", 1, {1, 2}, 5e9, {0.0006, 1, 5100}}), 0);
  EXPECT_EQ(em().Y(1, 1).real(), 0.0) << "a cover: no conductance";
  ASSERT_EQ(eval({"open", 1, {1, 2}, 5e9, {0.0015, 1, 5200}}), 0);
  EXPECT_EQ(em().Y(1, 1).real(), 0.0);
  EXPECT_GT(em().Y(1, 1).imag(), 0.0);
  // A strip far too narrow for its substrate is refused (by the line model or by the end).
  load({"open", 1, {1, 2}, 5e9, {0.0000063, 1, 5000}});
  // A marker value: a refused element must not touch the matrix. The width ratio is 0.0099, just
  // under the limit of 0.01.
  em().Y(1, 1) = 3.0;
  ElmLib();
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(em().Y(1, 1), Cplx(3.0));
}

TEST(MsOpenG, BoundedAndContinuousAtTheOnset) {
  load({"open", 1, {1, 2}, 1e9, {}});
  const double h = 0.000635, w = 0.0006, t = 0;
  // The permittivities lie on both sides of 2.8 and 7, where the formulas change character. Only
  // er = 20 passes its onset, at 26.4 GHz, within the sweep.
  for (double er : {1.0, 2.2, 4.0, 9.8, 20.0})
    for (double f = 0.1e9; f <= 40e9; f *= 1.3) {
      // MsOpenG takes its frequency from the current element, not from an argument.
      common::currentElement().ElmFreqD = f;
      const double z0 = 50, ee = (er + 1) / 2;
      double gs = 0, gsw = 0, g = 0;
      MsOpenG(w, h, t, er, z0, ee, gs, gsw, g);
      EXPECT_LE(g, 1 / z0) << er << " " << f;
      EXPECT_GT(g, 0.0);
    }
  // Both sides of x = xc give k G0/(1.16 a).
  const double er = 4.0, z0 = 50, ee = 3.0;
  // The square root of a applies from er = 7 on, so it is left out here; xc is 0.1618.
  const double a = 1.35 - 0.35 * 3 / 19, xc = a / (4 * std::sqrt(er));
  double below = 0, above = 0, gs = 0, gsw = 0;
  common::currentElement().ElmFreqD = xc * (1 - 1e-9) * kC / h;
  MsOpenG(w, h, t, er, z0, ee, gs, gsw, below);
  common::currentElement().ElmFreqD = xc * (1 + 1e-9) * kC / h;
  MsOpenG(w, h, t, er, z0, ee, gs, gsw, above);
  const double g0 = (er / 2.8) * 160 * std::pow(common::kPi * xc / z0, 2) / ee;
  // At the onset p is 1.16 and eta0 is 0.8 sqrt(2/er). The result, about 0.0143, stays below the
  // cap 1/z0 = 0.02, so the comparison tests the formula and not the cap.
  const double want = (1 + 0.047 * er) * g0 / (1.16 * 0.8 * std::sqrt(2 / er));
  EXPECT_NEAR(below / want, 1.0, 1e-6);
  EXPECT_NEAR(above / want, 1.0, 1e-6);
}

TEST(OCpl, OpenEndsReducedAsTheTextbookSection) {
  // With no end admittance the section is the inverse of Z11 = -(j/2)(Ze + Zo) cot(theta),
  // Z12 = -(j/2)(Ze - Zo) csc(theta).
  const double ze = 70, zo = 38, th = 1.1;
  load({"cplo", 1, {1, 2}, 1e9, {}});
  // Equal angles for both modes, and no loss: sinh 0 and cosh 1.
  CplFill(1 / ze, 1 / zo, th, th, 0, 0, 1, 1);
  ASSERT_TRUE(reduceOpenEnds(0.0));
  Mat23 z;
  z(1, 1) = z(2, 2) = Cplx(0, -0.5 * (ze + zo) / std::tan(th));
  z(1, 2) = z(2, 1) = Cplx(0, -0.5 * (ze - zo) / std::sin(th));
  // Open far ends carry no current, so the impedance block of the near ends alone, inverted, must
  // equal the reduced admittance.
  const Mat23 y = oracle::inverse(z, 2);
  EXPECT_LT(maxDiff(em().Y, y, 2), 1e-12);
}

TEST(OCpl, SectionOnSubstrates) {
  // A power of two, so dividing by h adds no rounding. In single precision 0.1 is slightly above
  // 0.1, which keeps the ratios at the limit on the accepted side.
  const float h = 1.0F / 1024;
  writeMicrostrip(6000, h, 9.8F);
  writeStripline(6100, 0.002F, 2.2F);
  // 20 MHz itself still gives the zero matrix; 20.1 MHz already couples.
  ASSERT_EQ(eval({"cplo", 1, {1, 2}, 20e6, {h, h, 0.01, 6000}}), 0);
  EXPECT_EQ(maxDiff(em().Y, Mat23{}, 2), 0.0);
  ASSERT_EQ(eval({"cplo", 1, {1, 2}, 20.1e6, {h, h, 0.01, 6000}}), 0);
  EXPECT_GT(std::abs(em().Y(1, 2)), 0.0);
  // The two extreme widths, both with the narrowest accepted gap.
  for (const std::vector<double> &p : {std::vector<double>{0.1 * h, 0.1 * h, 0.01, 6000},
                                       std::vector<double>{10.0 * h, 0.1 * h, 0.01, 6000}}) {
    ASSERT_EQ(eval({"cplo", 1, {1, 2}, 3e9, p}), 0);
    EXPECT_EQ(em().nTerm, 2);
    // The noise must be that of the reduced matrix at 298 K, which fails if it is computed before
    // the open ends are removed.
    EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(em().Y, 2, 298), 2), 1e-12);
  }
  ASSERT_EQ(eval({"cplo", 1, {1, 2}, 3e9, {0.0015, 0.0004, 0.018, 6100}}), 0);
  EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(em().Y, 2, 298), 2), 1e-12);
  // Kind 5 is neither microstrip nor stripline, so the last case is refused for its substrate.
  circuit().at(6200) = 5.0F;
  expectRefused({"cplo", 1, {1, 2}, 3e9, {0.099 * h, h, 0.01, 6000}}, mk::kLngBendHeight);
  expectRefused({"cplo", 1, {1, 2}, 3e9, {h, 0.099 * h, 0.01, 6000}}, mk::kOcplGap);
  expectRefused({"cplo", 1, {1, 2}, 3e9, {h, h, 0.01, 6200}}, mk::kLngElmSubKind);
}

} // namespace
} // namespace qjeng::test
