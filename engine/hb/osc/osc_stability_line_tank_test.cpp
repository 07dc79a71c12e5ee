// The stability check on an oscillation that is not stable: the Colpitts oscillator with a line tank
// of testdata/line_tank_colpitts.ckt, whose search meets a periodic solution at 201.48 MHz that
// ngspice's transient leaves, held on it and released, within 50 periods, for an oscillation near
// 204 MHz whose third harmonic outweighs its fundamental (tools/qjeng/unstable_oscillation_test.cpp
// runs the peer). The check finds the mode that grows at the third harmonic's sideband, at the same
// rate whatever the order of the plan.
#include "engine/hb/osc/osc_stability.h"

#include <gtest/gtest.h>

#include <array>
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

std::string Circuit(const std::string &harm) {
  const char *root = std::getenv("ORV_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(root != nullptr ? root : ".") / "engine/hb/osc/testdata" /
                   "line_tank_colpitts.ckt");
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  const size_t at = s.find("harm 15");
  if (at != std::string::npos)
    s.replace(at, 7, "harm " + harm);
  return s;
}

// What the check as the search makes it names against the whole pencil at every offset: the same
// exponents, or every one of them (and more: at a high order the line's resonances put many
// exponents beside the axis, some of whose starts the whole pencil's way follows astray).
enum class Order { kSame, kHolds };

void Check(const char *harm, Order order) {
  const testing::OscRun run = testing::RunOscillator("line_tank", Circuit(harm));
  ASSERT_FALSE(run.verdicts.empty()) << run.result << run.said;
  const OscStability &found = run.verdicts.front();
  ASSERT_TRUE(found.checked);
  EXPECT_NEAR(found.f1, 201.48e6, 0.01e6);
  EXPECT_FALSE(found.stable) << testing::Listed(found);
  ASSERT_FALSE(found.exponents.empty());
  const FloquetExponent &grows = found.exponents.front();
  // A quarter more each period, near 3 f1 + 15 MHz; the same at HARM 15 and 31 within 0.1 %.
  EXPECT_EQ(std::abs(grows.harmonic), 3);
  EXPECT_NEAR(grows.multiplier, 1.276, 0.005);
  EXPECT_NEAR(grows.frequency, 619.8e6, 0.5e6);
  EXPECT_LT(found.shiftResidue, 1e-4);
  // Said, and kept where the range holds no stable one.
  EXPECT_NE(run.said.find("is not a stable limit cycle"), std::string::npos) << run.said;
  EXPECT_EQ(run.result, 10);
  // The whole pencil at every offset finds the same exponents on the solution the run kept (the
  // check as the search makes it takes only the few eigenvalues near each offset).
  OscStability near, whole;
  ASSERT_EQ(testing::CheckBothWays(near, whole), 0);
  const double w0 = common::kTwoPi * near.f1;
  if (order == Order::kSame)
    EXPECT_TRUE(testing::SameExponents(near, whole, 1e-6 * w0)) << testing::Listed(near) << "whole\n"
                                                                << testing::Listed(whole);
  else
    EXPECT_TRUE(testing::HoldsExponents(near, whole, 1e-6 * w0)) << testing::Listed(near) << "whole\n"
                                                                 << testing::Listed(whole);
}

// At 27 harmonics the line's resonances put a dozen exponents near the axis, most of them on high
// sidebands; the mode that grows is the same.
TEST(OscStability, LineTankColpittsSolutionGrowsAtItsThirdHarmonic) {
  const std::array<std::pair<const char *, Order>, 2> cases = {{{"9", Order::kSame}, {"27", Order::kHolds}}};
  for (const auto &[harm, order] : cases) {
    SCOPED_TRACE(std::string("harm ") + harm);
    Check(harm, order);
  }
}

} // namespace
} // namespace qjeng
