// Metal resistivity laws, layered surface resistance, roughness and the microstrip loss model,
// checked against skin-effect and sheet-resistance closed forms.
#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "linephys/metals.h"
#include "linephys/microstrip.h"

namespace {

namespace key = common::msgkey;
using namespace linephys;

using common::kPi;
constexpr double kMu0 = 4e-7 * kPi;
constexpr int32_t kGold = 1;
constexpr int32_t kChromium = 2;
constexpr int32_t kCopper = 3;

class MsLosses : public ::testing::Test {
protected:
  void SetUp() override { common::errorWords() = {}; }
};

double resis(double thick, int32_t index) {
  double rho = -1.0;
  Resis(thick, index, rho);
  return rho;
}

TEST_F(MsLosses, GoldThinFilmLaw) {
  double thin = 200.0;
  double rhoThin = -1.0;
  Resis(thin, kGold, rhoThin);
  EXPECT_EQ(thin, 300.0);
  EXPECT_EQ(rhoThin, resis(300.0, kGold));

  const double asymptotic = static_cast<double>(2.44F) / (1.0 - static_cast<double>(0.375F) / 15.0);
  EXPECT_EQ(resis(7875.0, kGold), asymptotic);
  // The series below x = 15 meets the asymptotic form.
  EXPECT_NEAR(resis(7874.9, kGold), asymptotic, 1e-5 * asymptotic);

  double last = 1e9;
  for (double t : {300.0, 500.0, 1000.0, 3000.0, 7000.0, 7875.0, 20000.0, 1e5, 1e7}) {
    const double rho = resis(t, kGold);
    EXPECT_LT(rho, last) << t;
    EXPECT_GT(rho, 2.44) << t;
    last = rho;
  }
  EXPECT_NEAR(last, 2.44, 1e-4);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);
}

TEST_F(MsLosses, TableAndChromiumLaw) {
  EXPECT_EQ(resis(1000.0, kChromium), 18.0);
  EXPECT_EQ(resis(100.0, kChromium), 44.0);
  EXPECT_EQ(resis(1.0, kCopper), 1.673);
  EXPECT_EQ(resis(1.0, 23), 250.0);
  EXPECT_EQ(metalTable().code(kCopper), "cu  ");
  EXPECT_EQ(metalTable().code(11), "w   ");
  for (int32_t index : {0, 24}) {
    common::errorWords() = {};
    EXPECT_EQ(resis(1000.0, index), -1.0);
    EXPECT_EQ(common::errorWords().code, key::kMsMetalIndex);
    EXPECT_EQ(common::errorWords().ErrFlag, 1);
  }
}

TEST_F(MsLosses, ThickCopperIsTheSkinEffect) {
  const double rhoOhmM = 1.673e-8;
  const double delta = std::sqrt(rhoOhmM / (kPi * 1e9 * kMu0)); // metres
  EXPECT_NEAR(delta, 2.0586e-6, 1e-10);
  std::array<double, 3> rho{1.673, 0, 0};
  std::array<double, 3> t{20e-4, 0, 0}; // 20 um in cm
  double Rs = 0, deff = 0;
  LayerRs(1, 1.0, rho, t, Rs, deff);
  EXPECT_NEAR(Rs, rhoOhmM / delta, 1e-3 * Rs);
  EXPECT_NEAR(Rs, 8.127e-3, 1e-3 * 8.127e-3);
  EXPECT_NEAR(deff, delta * 100.0, 1e-6 * deff);
}

TEST_F(MsLosses, ThinLayerIsTheSheetResistance) {
  std::array<double, 3> rho{1.673, 0, 0};
  std::array<double, 3> t{1e-5, 0, 0}; // 0.1 um, a twentieth of the skin depth
  double Rs = 0, deff = 0;
  LayerRs(1, 1.0, rho, t, Rs, deff);
  EXPECT_NEAR(Rs, 1.673e-6 / 1e-5, 1e-3 * Rs);
}

TEST_F(MsLosses, EmptyAndSqueezedLayers) {
  std::array<double, 3> rho{1.673, 0, 0};
  std::array<double, 3> t{0, 0, 0};
  double Rs = -1, deff = -1;
  LayerRs(1, 1.0, rho, t, Rs, deff);
  EXPECT_EQ(Rs, 0.0);
  EXPECT_EQ(deff, 0.0);

  // Thin titanium adhesion, (absent) nickel, then gold: the middle slot drops out.
  std::array<double, 3> rho3{55.0, 8.707, 2.44};
  std::array<double, 3> t3{0.5e-5, 0.0, 3e-4};
  std::array<double, 3> rho2{55.0, 2.44, 0};
  std::array<double, 3> t2{0.5e-5, 3e-4, 0};
  double Rs3 = 0, d3 = 0, Rs2 = 0, d2 = 0;
  LayerRs(3, 2.0, rho3, t3, Rs3, d3);
  LayerRs(2, 2.0, rho2, t2, Rs2, d2);
  EXPECT_EQ(Rs3, Rs2);
  EXPECT_EQ(rho3, rho2);
  EXPECT_EQ(t3, t2);
  EXPECT_GT(Rs3, 0.0);
}

TEST_F(MsLosses, RoughnessFactor) {
  EXPECT_NEAR(RghFac(1e-6, 1e-4), 1.608173, 1e-6);
  EXPECT_EQ(RghFac(0.0, 1e-4), 1.0);
  EXPECT_EQ(RghFac(1e-6, 0.0), 1.0);
  EXPECT_LT(RghFac(1e-6, 1e-2), 1.001);
  EXPECT_GT(RghFac(1e-3, 1e-4), 1.99);
  // sqrt(2) enters as the eight-digit 1.4142136 itself, pi as its single-precision value.
  EXPECT_DOUBLE_EQ(RghFac(1e-6, 1e-4),
                   1.0 + (2.0 / static_cast<double>(common::kPiSingle)) * std::atan(1.4142136));
}

TEST_F(MsLosses, ConductorLossFactor) {
  double hc = 100.0;
  const double g = DZ0dU(1.0, 0.01, hc);
  EXPECT_EQ(hc, 40.0);
  EXPECT_GT(g, 0.0);
  EXPECT_TRUE(std::isfinite(g));
  // A narrower strip loses more.
  double hc2 = 40.0;
  EXPECT_GT(DZ0dU(0.3, 0.01, hc2), g);
}

TEST_F(MsLosses, ConductorLossFactorDigits) {
  // The law written out with its stored coefficients (testdata/single_microstrip_refs.py); the
  // cover term divides by the single-precision 376.99, the last step by 1/376.99 as stored.
  struct Case {
    double u, t, hc, G;
  };
  for (const Case &c :
       {Case{1.0, 0.01, 5.0, 0.56633327064561212}, Case{0.5, 0.02, 2.0, 0.90649116637239635}}) {
    double hc = c.hc;
    EXPECT_NEAR(DZ0dU(c.u, c.t, hc), c.G, 1e-12 * c.G) << "u=" << c.u << " hc=" << c.hc;
  }
}

TEST_F(MsLosses, SectionLosses) {
  MsSectionBlock sec;
  sec.H = 0.635;
  sec.HC = 40 * sec.H;
  sec.T = 0.005;
  sec.F = 10.0;
  sec.er = 9.8;
  sec.tand = 1e-3;
  const double W = 0.6, Z0 = 50.0, ee = 6.6;

  // Dielectric loss: pi f / c * er (ee - 1) tand / (sqrt(ee) (er - 1)) per length unit of c.
  const double alphaD =
      kPi * sec.F / 299792512.0 * sec.er * (ee - 1.0) * sec.tand / (std::sqrt(ee) * (sec.er - 1.0));
  EXPECT_NEAR(MsSecLos(sec, Z0, ee, 1.0, W), alphaD, 1e-6 * alphaD);

  sec.metal = 1;
  sec.Rs = 0.03;
  const double withMetal = MsSecLos(sec, Z0, ee, 1.0, W);
  EXPECT_GT(withMetal, alphaD);

  // A strip without thickness has no conductor-loss model: the loss stays finite.
  sec.T = 0.0;
  const double flat = MsSecLos(sec, Z0, ee, 1.0, W);
  EXPECT_TRUE(std::isfinite(flat));
  EXPECT_NEAR(flat, alphaD, 1e-6 * alphaD);

  // Air line: no dielectric loss and no 0/0.
  sec.er = 1.0;
  EXPECT_EQ(MsSecLos(sec, Z0, 1.0, 1.0, W), 0.0);

  // Magnetic loss of a fully magnetised substrate.
  sec.er = 9.8;
  sec.tand = 0.0;
  sec.magKind = 1;
  sec.mu = 1.0;
  sec.tanm = 2e-3;
  const double halfBeta = kPi * sec.F * std::sqrt(ee) / 299792512.0;
  EXPECT_NEAR(MsSecLos(sec, Z0, ee, 1.0, W), sec.tanm * halfBeta, 1e-6 * sec.tanm * halfBeta);
  // 2*pi enters as the eight-digit kTwoPiEightDigits itself.
  EXPECT_DOUBLE_EQ(MsSecLos(sec, Z0, ee, 1.0, W),
                   sec.tanm * 0.5 * common::kTwoPiEightDigits / ((299792512.0 / sec.F) / std::sqrt(ee)));
  // A partly magnetised one loses in proportion to its permeability deficit.
  sec.mu = 0.8;
  EXPECT_NEAR(MsSecLos(sec, Z0, ee, 0.9, W), sec.tanm * halfBeta * std::sqrt(0.9) * 0.1 / 0.2,
              1e-6 * sec.tanm * halfBeta);
}

TEST_F(MsLosses, CoverHeightLoweredInTheBlock) {
  MsSectionBlock sec;
  sec.H = 1.0;
  sec.HC = 100.0;
  sec.T = 0.01;
  sec.F = 1.0;
  sec.er = 4.0;
  sec.metal = 1;
  sec.Rs = 0.01;
  MsSecLos(sec, 50.0, 3.0, 1.0, 2.0);
  EXPECT_EQ(sec.HC, 40.0);
}

} // namespace
