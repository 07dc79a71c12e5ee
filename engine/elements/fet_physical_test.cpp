// The physical FET: the pinch-off voltage of the default channel, the bias solve against its own
// equations, the refusals that name a parameter and the via network.
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/fet_physical.h"

#include "engine/elements/testing/elm_fixture.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;

constexpr double kNotSet = 987651.0;

// The list defaults of variant 5, position by position.
std::vector<double> defaults() {
  return {5e-07,  0.0003,  1e-07,   3.5e+23, 0.25, 0.7, 1e-06,  2.5e-06,  0.7,   1000000,
          100000, kNotSet, kNotSet, kNotSet, 3,    0.5, 0.0001, 2.44e-08, 5e-07, 0.0001,
          12.9,   1,       0,       0,       0,    1,   0,      0,        0,     0,
          0,      0,       0,       0,       0,    0,   0};
}

FetChannel channelOf(const std::vector<double> &p) {
  FetChannel c;
  c.lg = p[0];
  c.zg = p[1];
  c.w = p[2];
  c.n = p[3];
  c.u0 = p[4];
  c.lsg = p[6];
  c.lsd = p[7];
  c.vb0 = p[8];
  c.esat = p[9];
  c.vsat = p[10];
  c.vgsi = p[11];
  c.vdsi = p[12];
  c.vgs = p[13];
  c.vds = p[14];
  c.xids = p[15];
  c.rhoc = p[16];
  c.rho = p[17];
  c.t = p[18];
  c.h = p[19];
  c.er = p[20];
  c.m = p[21];
  c.nvia = static_cast<int32_t>(p[22]);
  c.vd = p[23];
  c.vdb = p[24];
  return c;
}

// The terminal equations the solve must meet: Rs I + vgsi = Vg and (Rs + Rd) I + vdsi = Vd.
void expectBiasHolds(const FetChannel &c, double vg, double vd, bool voltage) {
  const double q = 1.6021917e-19, eps = c.er * 8.8541853e-12;
  const double v = std::max(c.vb0 - c.vgsi, 1e-6);
  const double d = std::min(std::sqrt(2 * eps * v / (q * c.n)), c.w - 1e-14);
  const double le = std::sqrt(2 * eps / (v * q * c.n)) * (v + c.vdsi);
  const double rch = 1 / (q * c.n * c.u0 * c.w * c.zg * c.m), rc = c.rhoc / (c.zg * c.m);
  const double rs = c.lsg * rch + rc, rd = (c.lsd - c.lsg - c.lg - le) * rch + rc;
  const double i = (c.w - d) * q * c.n * c.vsat * c.zg * c.m;
  if (voltage) {
    EXPECT_NEAR(rs * i + c.vgsi, vg, 2e-4);
  }
  EXPECT_NEAR((rs + rd) * i + c.vdsi, vd, 2e-4);
}

TEST(FetPhysical, PinchOffOfTheDefaultChannel) {
  const FetChannel c = channelOf(defaults());
  EXPECT_NEAR(FetPhyElm(c, 0.0, 1.0).pinchOff, -1.754789, 1e-6);
}

TEST(FetPhysical, BiasSolveMeetsItsEquations) {
  // Mode 2: drain current half the zero-gate current at vds 3 V.
  FetChannel c = channelOf(defaults());
  ASSERT_TRUE(FetPhyBias(c));
  expectBiasHolds(c, 0.0, 3.0, false);
  // Mode 1: both external voltages given; xids rewritten from the solved current.
  auto p = defaults();
  p[13] = -0.5;
  FetChannel c1 = channelOf(p);
  ASSERT_TRUE(FetPhyBias(c1));
  expectBiasHolds(c1, -0.5, 3.0, true);
  EXPECT_NE(c1.xids, 0.5);
  EXPECT_GT(c1.xids, 0.0);
  EXPECT_LT(c1.xids, 1.0);
}

TEST(FetPhysical, ElementMatrixHasZeroSums) {
  ASSERT_EQ(eval({"fet", 5, {1, 2, 0}, 5e9, defaults()}), 0);
  EXPECT_EQ(em().nTerm, 3);
  for (int i = 1; i <= 3; ++i) {
    Cplx r, col;
    for (int j = 1; j <= 3; ++j) {
      r += em().Y(i, j);
      col += em().Y(j, i);
    }
    EXPECT_LT(std::abs(r) + std::abs(col), 1e-12);
  }
  EXPECT_GT(em().Y(2, 1).real(), 0.0);
}

TEST(FetPhysical, RefusalsNameTheParameter) {
  struct Case {
    int pos;
    double value;
    int32_t key;
    std::string_view text;
  };
  for (const Case &c : {Case{0, 0, mk::kFetPositive, "LG"}, Case{22, -1, mk::kFetVia, "NVIA"},
                        Case{22, 1, mk::kFetVia, "VD"}, Case{12, 0, mk::kFetPositive, "VDSI"}}) {
    auto p = defaults();
    p[static_cast<size_t>(c.pos)] = c.value;
    if (c.pos == 12)
      p[11] = -0.2; // both internal voltages given, the drain one 0
    common::MessageCapture capture;
    expectRefused({"fet", 5, {1, 2, 0}, 5e9, p}, c.key);
    EXPECT_TRUE(capture.contains(c.text)) << capture.texts();
  }
}

TEST(FetPhysical, ViasAddInductanceAndResistance) {
  const FetChannel c = channelOf(defaults());
  const FetPhyValues none = FetPhyElm(c, -0.2, 2.0);
  EXPECT_EQ(none.ls, 0.0);
  auto p = defaults();
  p[22] = 2;
  p[23] = 60e-6;
  p[24] = 40e-6;
  const FetPhyValues two = FetPhyElm(channelOf(p), -0.2, 2.0);
  EXPECT_GT(two.ls, 0.0);
  EXPECT_NEAR(two.rs - none.rs, 2.44e-08 * 1e-4 / (common::kPi * 2 * 50e-6), 1e-12);
}

} // namespace
} // namespace qjeng::test
