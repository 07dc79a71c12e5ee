// The stability check on a common-base Hartley oscillator (testdata/hartley_tap_resonance.ckt, HARM
// 30) whose tap inductance with the transistor's capacitances resonates near 2.4 GHz, the twelfth
// harmonic of its 201.8 MHz oscillation. The transistor, driven hard, gives derivative waveforms
// with lines far above 2 HARM; sampled at the solver's count the conversion matrix's highest lines
// alias them, and the check once found a perturbation near 2.42 GHz growing by 2.1 a period. The
// circuit keeps the oscillation: ngspice's settled transient (201.811 MHz), kicked at the tap by a
// 200 ps current pulse, loses its 2.4 GHz content by a factor of about 2.6 in the first period and
// settles back on the orbit shifted in time.
#include "engine/hb/osc/osc_stability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/numeric/constants.h"
#include "engine/hb/testing/osc_verdicts.h"

namespace qjeng {
namespace {

std::string Circuit() {
  const char *root = std::getenv("ORV_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(root != nullptr ? root : ".") / "engine/hb/osc/testdata" /
                   "hartley_tap_resonance.ckt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(OscStability, HartleyWithATapResonanceIsStable) {
  const testing::OscRun run = testing::RunOscillator("hartley", Circuit());
  ASSERT_FALSE(run.verdicts.empty()) << run.result << run.said;
  const OscStability &found = run.verdicts.front();
  ASSERT_TRUE(found.checked);
  // ngspice's settled transient: 201.811 MHz.
  EXPECT_NEAR(found.f1, 201.81e6, 0.05e6);
  EXPECT_TRUE(found.stable) << testing::Listed(found);
  EXPECT_EQ(run.said.find("is not a stable limit cycle"), std::string::npos) << run.said;
  // The perturbation at the tap's resonance decays, as in the kicked transient.
  for (const FloquetExponent &e : found.exponents) {
    if (std::abs(e.harmonic) == 12) {
      EXPECT_LT(e.multiplier, 0.9) << testing::Listed(found);
    }
  }
  // The time shift's exponent lies near zero: the conversion matrix is the orbit's linearisation.
  EXPECT_LT(found.shiftResidue, 1e-3);
  OscStability near, whole;
  ASSERT_EQ(testing::CheckBothWays(near, whole), 0);
  const double w0 = common::kTwoPi * near.f1;
  EXPECT_TRUE(testing::SameExponents(near, whole, 1e-6 * w0)) << testing::Listed(near) << "whole\n"
                                                              << testing::Listed(whole);
}

} // namespace
} // namespace qjeng
