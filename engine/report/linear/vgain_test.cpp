// Voltage gains (VG) against a direct nodal solution of source, two-port and load, and the forms,
// open loads and frequency pairs of the table.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/report/linear/lin_common.h"
#include "engine/report/linear/testing/linout_kit.h"

namespace qjeng {
namespace {

using C = std::complex<float>;
using Cd = std::complex<double>;

class VGain : public ::testing::Test {
protected:
  void start(int32_t form, std::vector<C> m, C zs, C zl) {
    kit::reset();
    kit::freqs({1e9f});
    kit::point(1, 1e9f);
    kit::request(kOutVG, 2, {zs, zl}, form);
    kit::work(2, {m[0], m[1], m[2], m[3]});
  }
  kit::Screen screen;
};

TEST_F(VGain, ThroughLine) {
  start(1, {C(1), C(0), C(0), C(1)}, C(50), C(50));
  PrVGain();
  ASSERT_EQ(kit::status(), 0);
  EXPECT_EQ(screen.lines.back(),
            "   1.00000         -6.02     0.0         0.00     0.0         0.00     0.0");
}

TEST_F(VGain, YMatrixWithAnOpenLoadAndASingularInput) {
  const std::vector<C> y{C(0.02f, 0.01f), C(-0.01f), C(0.05f), C(0.03f)};
  start(2, y, C(50), C(0));
  PrVGain();
  const auto &w = twoPortWork().m;
  EXPECT_EQ(w[1], w[0]) << "insertion ratio equals V2/VS for an open load";
  // Y11 u - Y12 Y21 = 0: the input impedance becomes 1e10 ohms and V2/VS = V2/V1 almost.
  start(2, {C(0.01f), C(0.01f), C(0.02f), C(0.02f)}, C(50), C(0));
  PrVGain();
  const C v21 = twoPortWork().m[2];
  EXPECT_NEAR(std::abs(twoPortWork().m[0] - v21 * C(1e10f / (50.0f + 1e10f))), 0.0f, 1e-6f);
}

TEST_F(VGain, ChainWithAnOpenLoadAndAZeroRatio) {
  // A through line into an open load: C + D YL = 0; the input impedance is taken as 1e10 ohms.
  start(1, {C(1), C(0), C(0), C(1)}, C(50), C(0));
  PrVGain();
  EXPECT_EQ(kit::status(), 0);
  EXPECT_NEAR(std::abs(twoPortWork().m[0]), 1.0f, 1e-6f);
  // Y21 = 0: no transmission, -760 dB.
  start(2, {C(0.02f), C(0), C(0), C(0.02f)}, C(50), C(50));
  PrVGain();
  EXPECT_NE(screen.lines.back().find("-760.00"), std::string::npos) << screen.lines.back();
}

TEST_F(VGain, FormsWithoutRatios) {
  for (int32_t form : {3, 52, 99, 0}) {
    start(form, {C(1), C(0), C(0), C(1)}, C(50), C(50));
    screen.lines.clear();
    PrVGain();
    EXPECT_EQ(kit::status(), 712) << form;
    EXPECT_EQ(kit::detail(), 6) << form;
    EXPECT_TRUE(screen.lines.empty() || screen.lines.back().find("1.00000") == std::string::npos);
  }
}

TEST_F(VGain, ShuntAdmittanceForm) {
  // One shunt admittance of 0.02 S between 50-ohm terminations: V2/VS = 1 / (1 + 50 * 0.02) = 0.5.
  start(50, {C(0.02f), C(0), C(0), C(0)}, C(50), C(50));
  PrVGain();
  EXPECT_NEAR(std::abs(twoPortWork().m[0]), 0.5f, 1e-6f);
  EXPECT_NEAR(std::abs(twoPortWork().m[1]), 1.0f, 1e-6f);
}

TEST_F(VGain, DelaysPrintAtTheSecondPointOfEachPair) {
  kit::reset();
  kit::freqs({1e9f, 1.0001e9f});
  kit::gdRecord(1, {5});
  kit::request(kOutVG, 2, {C(50), C(50)}, 1);
  screen.lines.clear();
  int32_t toggle = -1;
  for (float f : {1e9f, 1.0001e9f}) {
    kit::point(1, f, toggle);
    kit::work(2, {C(1), C(0), C(0), C(1)});
    outReq().form = 1;
    PrVGain();
    ASSERT_EQ(kit::status(), 0);
    toggle = -toggle;
  }
  ASSERT_EQ(screen.lines.size(), 1u);
  EXPECT_EQ(screen.lines[0].substr(0, 10), "   1.00010");
}

TEST_F(VGain, RatiosMatchADirectNodalSolution) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int trial = 0; trial < 10; ++trial) {
    // A passive Y matrix: positive conductances, any susceptances, small transfer.
    const Cd y11(0.01 + 0.02 * u(rng), 0.02 * (u(rng) - 0.5)),
        y22(0.01 + 0.02 * u(rng), 0.02 * (u(rng) - 0.5));
    const Cd y12(-0.005 * u(rng), 0.005 * (u(rng) - 0.5)), y21(-0.008 * u(rng), 0.008 * (u(rng) - 0.5));
    const Cd zs(10 + 90 * u(rng), 20 * (u(rng) - 0.5)), zl(10 + 90 * u(rng), 20 * (u(rng) - 0.5));
    // Node equations with a 1 V source: (Y11 + 1/ZS) V1 + Y12 V2 = 1/ZS; Y21 V1 + (Y22 + 1/ZL) V2 = 0.
    const Cd a = y11 + 1.0 / zs, b = y12, c = y21, d = y22 + 1.0 / zl;
    const Cd det = a * d - b * c;
    const Cd v1 = (1.0 / zs) * d / det, v2 = -(1.0 / zs) * c / det;
    // The same two-port in chain form.
    const Cd A = -y22 / y21, B = -1.0 / y21, Cc = -(y11 * y22 - y12 * y21) / y21, D = -y11 / y21;
    start(1, {C(A), C(B), C(Cc), C(D)}, C(zs), C(zl));
    PrVGain();
    ASSERT_EQ(kit::status(), 0);
    EXPECT_NEAR(std::abs(Cd(twoPortWork().m[0]) - v2) / std::abs(v2), 0.0, 1e-4) << trial;
    EXPECT_NEAR(std::abs(Cd(twoPortWork().m[2]) - v2 / v1) / std::abs(v2 / v1), 0.0, 1e-4) << trial;
    EXPECT_NEAR(std::abs(Cd(twoPortWork().m[1]) - (1.0 + zs / zl) * v2) / std::abs(v2), 0.0, 1e-4) << trial;
  }
}

} // namespace
} // namespace qjeng
