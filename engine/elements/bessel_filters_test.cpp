// Bessel-Thomson filters: the 3-dB edge of every order, the first-order low-pass as a series
// inductance, a continuous phase with positive group delay, losslessness and the order limits.
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/elements/testing/elm_fixture.h"

namespace qjeng::test {
namespace {

namespace mk = common::msgkey;

TEST(Bessel, FirstOrderIsASeriesInductance) {
  ASSERT_EQ(eval({"btlpf", 1, {1, 2}, 1e9, {1, 1e9}}), 0);
  const Mat23 s = sOfY();
  EXPECT_NEAR(-20 * std::log10(std::abs(s(2, 1))), 3.0103, 1e-4);
  EXPECT_NEAR(std::abs(s(2, 1)), 0.70711, 1e-5);
  EXPECT_NEAR(std::arg(s(2, 1)) * 180 / common::kPi, -45.0, 1e-4);
  for (double f : {0.2e9, 1e9, 3.7e9}) {
    ASSERT_EQ(eval({"btlpf", 1, {1, 2}, f, {1, 1e9}}), 0);
    const Cplx y = 1.0 / Cplx(0, 100 * f / 1e9);
    EXPECT_LT(std::abs(em().Y(1, 1) - y), 1e-6 * std::abs(y));
    EXPECT_LT(std::abs(em().Y(1, 2) + y), 1e-6 * std::abs(y));
  }
}

TEST(Bessel, ThreeDecibelsAtTheEdge) {
  for (int32_t n = 2; n <= 12; ++n) {
    ASSERT_EQ(eval({"btlpf", 1, {1, 2}, 1e9, {static_cast<double>(n), 1e9}}), 0) << n;
    EXPECT_NEAR(-20 * std::log10(std::abs(sOfY()(2, 1))), 3.0, 2e-3) << n;
  }
  ASSERT_EQ(eval({"bthpf", 1, {1, 2}, 1e9, {4, 1e9}}), 0);
  EXPECT_NEAR(-20 * std::log10(std::abs(sOfY()(2, 1))), 3.0, 2e-3);
}

TEST(Bessel, LosslessContinuousPhaseAndPositiveDelay) {
  for (const char *key : {"btlpf", "bthpf", "btbpf", "btbrf"}) {
    const bool band = key[2] == 'b';
    double last = 0.0;
    bool first = true;
    for (double f = 0.05e9; f < 4e9; f *= 1.02) {
      const std::vector<double> pars =
          band ? std::vector<double>{5, 0.8e9, 1.25e9} : std::vector<double>{5, 1e9};
      ASSERT_EQ(eval({key, 1, {1, 2}, f, pars}), 0) << key;
      const Mat23 s = sOfY();
      EXPECT_NEAR(std::norm(s(1, 1)) + std::norm(s(2, 1)), 1.0, 1e-9) << key << " " << f;
      if (std::abs(s(2, 1)) < 1e-3) {
        first = true;
        continue;
      }
      const double now = std::arg(s(2, 1));
      if (!first && std::string_view(key) == "btlpf") {
        // The phase falls steadily (no pi jumps): small negative steps modulo 2 pi.
        const double step = std::remainder(now - last, 2 * common::kPi);
        EXPECT_LT(step, 0.0) << key << " " << f;
        EXPECT_GT(step, -1.0) << key << " " << f;
      }
      last = now;
      first = false;
    }
  }
  // At the edge Y + Y^H vanishes up to the single-precision quarter turn between S11 and S21.
  ASSERT_EQ(eval({"btlpf", 1, {1, 2}, 1e9, {5, 1e9}}), 0);
  EXPECT_LT(maxDiff(oracle::thermalNoise(em().Y, 2, 1), Mat23{}, 2), 1e-9);
  // Low-frequency delay c1/(c0 wc) with c1/c0 = x: 2.424/(2 pi fc) for n = 5.
  const double fc = 1e9, df = 1e5;
  ASSERT_EQ(eval({"btlpf", 1, {1, 2}, 1e6, {5, fc}}), 0);
  const double p1 = std::arg(sOfY()(2, 1));
  ASSERT_EQ(eval({"btlpf", 1, {1, 2}, 1e6 + df, {5, fc}}), 0);
  const double p2 = std::arg(sOfY()(2, 1));
  EXPECT_NEAR(-(p2 - p1) / (2 * common::kPi * df), 2.424 / (2 * common::kPi * fc), 1e-3 / fc);
}

TEST(Bessel, StopBandsAndLimits) {
  ASSERT_EQ(eval({"bthpf", 1, {1, 2}, 0.0, {3, 1e9}}), 0);
  EXPECT_GT(std::abs(sOfY()(1, 1)), 0.999999);
  ASSERT_EQ(eval({"btlpf", 1, {1, 2}, 1e15, {5, 1e9}}), 0);
  EXPECT_LT(std::abs(sOfY()(2, 1)), 1e-12);
  const double f0 = std::sqrt(static_cast<double>(static_cast<float>(0.8e9)) * static_cast<float>(1.25e9));
  ASSERT_EQ(eval({"btbrf", 1, {1, 2}, f0, {3, 0.8e9, 1.25e9}}), 0);
  EXPECT_LT(std::abs(sOfY()(2, 1)), 1e-12);
  EXPECT_EQ(eval({"bthpf", 1, {1, 2}, 1e9, {16, 1e9}}), 0);
  expectRefused({"btlpf", 1, {1, 2}, 1e9, {16, 1e9}}, mk::kFilterOrder);
  expectRefused({"bthpf", 1, {1, 2}, 1e9, {101, 1e9}}, mk::kFilterOrder);
  expectRefused({"btbpf", 1, {1, 2}, 1e9, {0, 0.8e9, 1.2e9}}, mk::kFilterOrder);
}

} // namespace
} // namespace qjeng::test
