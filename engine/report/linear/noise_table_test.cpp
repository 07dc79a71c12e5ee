// The two-port noise table (NOI): rows by the noise parameters the analysis gives.
#include <gtest/gtest.h>

#include "common/msg/message_capture.h"
#include "engine/report/linear/lin_common.h"
#include "engine/report/linear/testing/linout_kit.h"
#include "engine/report/linear/testing/seam_doubles.h"

namespace qjeng {
namespace {

class NoiseTable : public ::testing::Test {
protected:
  // Loads the doubles with one set of noise parameters at 1 GHz. The noise figure at the source is
  // fixed at 2, which is 3.01 dB, and the second noise switch is on, without which PrNoise refuses
  // the table.
  void start(int32_t n, float fmin, float gopt, float bopt, float rn) {
    kit::reset();
    doubles::log().clear();
    kit::freqs({1e9f});
    kit::point(1, 1e9f);
    kit::request(kOutNoi, n, {{50, 0}, {50, 0}}, 2);
    noiseSwitches() = {1, 1};
    doubles::log().fmin = fmin;
    doubles::log().f = 2.0f;
    doubles::log().gopt = gopt;
    doubles::log().bopt = bopt;
    doubles::log().rn = rn;
    screen.lines.clear();
  }
  kit::Screen screen;
  common::MessageCapture messages;
};

TEST_F(NoiseTable, NoiselessTwoPort) {
  // Although the double still gives F = 2, a zero optimum admittance makes the noise figures print
  // as 0.00. Only rn = 25 / 50 = 0.500 is a real value.
  start(2, 1.0f, 0.0f, 0.0f, 25.0f);
  PrNoise();
  EXPECT_EQ(screen.lines.back(), "   1.00000         0.00         0.000      0.0         0.00      0.500");
}

TEST_F(NoiseTable, FullRowAndReferenceResistance) {
  // Yopt = 1/50 S: Gamma opt = 0; F = 2 (3.01 dB); rn = Rn / Z0 with the run's 75 ohms.
  start(2, 1.5f, 0.02f, 0.0f, 30.0f);
  linCtl().RefResistance = 75.0f;
  PrNoise();
  // The reference resistance is shared by the whole run, so it is put back before the check. The
  // minimum 1.5 prints as 10 log10(1.5) = 1.76 dB.
  linCtl().RefResistance = 50.0f;
  EXPECT_EQ(screen.lines.back(), "   1.00000         1.76         0.000      0.0         3.01      0.400");
}

TEST_F(NoiseTable, ZeroMinimumLeavesTheNoiseFigureColumnsBlank) {
  // The optimum admittance is not zero here, so the row is chosen by fmin alone.
  start(2, 0.0f, 0.02f, 0.0f, 25.0f);
  PrNoise();
  EXPECT_EQ(screen.lines.back(), "   1.00000                      0.000    0.0                   0.500");
}

TEST_F(NoiseTable, OnlyTwoPortsWithNoiseData) {
  // One size on either side of the only one accepted.
  for (int32_t n : {1, 3}) {
    start(n, 1.5f, 0.02f, 0.0f, 30.0f);
    messages.clear();
    PrNoise();
    EXPECT_TRUE(screen.lines.empty()) << n;
    EXPECT_TRUE(messages.contains("has no noise data")) << messages.texts();
  }
  start(2, 1.5f, 0.02f, 0.0f, 30.0f);
  // The right size, but with the second switch off the row is refused all the same.
  noiseSwitches() = {1, 0};
  PrNoise();
  EXPECT_TRUE(screen.lines.empty());
}

} // namespace
} // namespace qjeng
