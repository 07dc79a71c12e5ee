// The linearised small-signal analysis against the harmonic-balance small signal, through qjeng:
// random biased stages of every device family of the engine's family table, each with every
// capacitance parameter its list takes, give the same S21 and noise figure both ways (kind 1 with
// the linearised analysis and noise, read back by `trace --results`; kind 6 with the stage driven at
// 0.1 mV, its NOUT noise figure and gain). The linearised figure refers to 298 K and the nonlinear
// one to 290 K: F290 = 1 + (F298 - 1) 298 / 290. The bipolar stages' junctions are at temperatures
// away from the ambient one. A family the table gains has a stage here or is named among the
// left-out ones, with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/trace_points.h"
#include "engine/devices/dev_families.h"
#include "tools/qjeng/testing/device_stages.h"

namespace {

namespace fs = std::filesystem;
using device_stages::Draw;
using device_stages::Families;
using device_stages::Family;
using device_stages::Hz;
using device_stages::LeftOut;
using device_stages::Num;
using device_stages::Qjeng;

constexpr double kTolerance = 0.005; // dB, the gain and the noise figure
constexpr double kDrive = 1e-4;      // V, the first tone's amplitude of the harmonic-balance form
constexpr double kRefLinear = 298.0; // K, the reference of the linearised noise figure
constexpr double kRefNonlinear = 290.0;
constexpr unsigned kSeed = 184;

fs::path Written(const std::string &name, const std::string &text) {
  return common::reftest::WriteScratchFile("linearised_stages", name, text);
}

// The y value at x = f of a trace qjeng printed.
double TraceAt(const std::string &out, double f) { return common::reftest::TraceValueAt(out, f); }

class LinearisedStages : public ::testing::TestWithParam<int> {};

TEST_P(LinearisedStages, EqualHarmonicBalanceSmallSignal) {
  const int family = GetParam();
  const Family &maker = Families().at(family);
  std::mt19937 g(kSeed + static_cast<unsigned>(family));
  Draw d(g);
  for (int k = 0; k < maker.count; ++k) {
    const std::string blocks = maker.make(d, k);
    const double f = 1e6 * (50 + d.Pick(1950));
    const std::string name = "f" + std::to_string(family) + "_" + std::to_string(k);
    SCOPED_TRACE(name + " at " + Hz(f) + "\n" + blocks);

    const fs::path hb =
        Written(name + "_hb.ckt", blocks + "FREQ\n  HARM 3 1\n  TONE 1 " + Hz(3 * f) + "\n  TONE 2 " + Hz(f) +
                                      "\nEND\nNEXC\n  V1 <H1+H0> " + Num(kDrive) +
                                      "\nEND\nNOUT\n  nf 21 <H0+H1, H0+H1> db\n"
                                      "  cg 21 <H0+H1, H0+H1> db\nEND\n");
    const std::string hbOut = Qjeng("nonlinear '" + hb.string() + "' 6");
    ASSERT_NE(hbOut.find("result: 10"), std::string::npos) << hbOut;
    const double nf = common::reftest::PerformanceTableValue(hbOut, "NOISE FIGURE"),
                 gain = common::reftest::PerformanceTableValue(hbOut, "S.SIG. CONV. GAIN");
    ASSERT_FALSE(std::isnan(nf) || std::isnan(gain)) << hbOut;

    std::string linOut;
    const fs::path results = device_stages::LinearisedRun(Written(name + "_lin.ckt", ""), blocks, f, linOut);
    ASSERT_FALSE(results.empty()) << linOut;
    const std::string nfText = Qjeng("trace --results '" + results.string() + "' tone1 'DB(NF)'");
    const std::string s21Text = Qjeng("trace --results '" + results.string() + "' tone1 'DB(S21)'");
    const double nf298 = TraceAt(nfText, f), s21 = TraceAt(s21Text, f);
    ASSERT_FALSE(std::isnan(nf298)) << nfText;
    ASSERT_FALSE(std::isnan(s21)) << s21Text;
    const double F = std::pow(10.0, nf298 / 10.0);
    const double nf290 = 10.0 * std::log10(1.0 + (F - 1.0) * kRefLinear / kRefNonlinear);
    EXPECT_NEAR(s21, gain, kTolerance) << hbOut;
    EXPECT_NEAR(nf290, nf, kTolerance) << hbOut << nfText;
  }
}

INSTANTIATE_TEST_SUITE_P(Family, LinearisedStages, ::testing::ValuesIn(device_stages::CoveredFamilies()),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return "f" + std::to_string(i.param);
                         });

// The family table is the catalogue: every family with an evaluator has stages above or a reason
// here, at least 40 stages in all.
TEST(LinearisedStages, EveryFamilyOfTheTableIsDrawnOrNamed) {
  int stages = 0;
  for (const auto &[family, maker] : Families())
    stages += maker.count;
  EXPECT_GE(stages, 40);
  for (const qjeng::DevFamilySpec &spec : qjeng::DeviceFamilies()) {
    if (spec.evaluate == nullptr)
      continue;
    EXPECT_TRUE(Families().count(spec.family) + LeftOut().count(spec.family) == 1)
        << "family " << spec.family << " has an evaluator: give it a stage or name it as left out";
  }
}

} // namespace
