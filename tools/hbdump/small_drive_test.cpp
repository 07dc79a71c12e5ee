// Stages driven far below their compression (a bipolar stage at 10 mV and at two tones of 5 mV, a
// junction diode and a JFET stage at 10 mV), run by hbdump at the default options: every line that
// a transient peer resolves (testdata/small_drive/truth.csv, with the decks that made it) agrees
// within 0.01 dB, and Newton gets there in a few iterations. The absolute error norm alone stops
// these runs with their harmonics decibels off; the relative test per line must hold them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using common::reftest::RunCommand;

const fs::path kData = fs::path(SMALL_DRIVE_DIR);
constexpr double kDbTolerance = 0.01;
// Newton's steps a quadratically converging run of these stages needs at most.
constexpr int kMostIterations = 30;

struct Truth {
  int state;
  double freq, amplitude;
};

std::map<std::string, std::vector<Truth>> ReadTruth() {
  std::map<std::string, std::vector<Truth>> rows;
  std::ifstream in(kData / "truth.csv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("stage,", 0) == 0)
      continue;
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream w(line);
    std::string stage;
    Truth t{};
    if (w >> stage >> t.state >> t.freq >> t.amplitude)
      rows[stage].push_back(t);
  }
  return rows;
}

// What hbdump prints of the solved point: the frequency of each line, each state's line
// amplitudes, the result and the iterations.
struct Solution {
  int result = -1, iterations = -1;
  std::map<int, double> lineFreq;                  // line -> Hz
  std::map<std::pair<int, int>, double> stateLine; // (state, line) -> peak amplitude
  std::string text;
};

// The stage's circuit file with its first "from" replaced by "to", solved with the options given.
Solution Solve(const std::string &stage, const std::string &opts = "", const std::string &from = "",
               const std::string &to = "") {
  const fs::path dir = common::reftest::TestScratchDir("small_drive");
  fs::create_directories(dir);
  const fs::path ckt = dir / (stage + ".ckt");
  std::ifstream in0(kData / (stage + ".ckt"));
  std::string circuit((std::istreambuf_iterator<char>(in0)), std::istreambuf_iterator<char>());
  if (const size_t at = from.empty() ? std::string::npos : circuit.find(from); at != std::string::npos)
    circuit.replace(at, from.size(), to);
  std::ofstream(ckt) << circuit;
  int status = 0;
  Solution s;
  s.text = RunCommand(std::string(HBDUMP_BIN) + " " + opts + ckt.string() + " 5 2>&1", status);
  std::istringstream in(s.text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string word, key;
    int a = 0, k = 0;
    double m = 0.0;
    w >> word;
    if (word == "result")
      w >> s.result;
    else if (word == "reason") {
      while (w >> key && key != "iterations") {
      }
      w >> s.iterations;
    } else if (word == "line" && (w >> a >> k >> k >> m))
      s.lineFreq[a] = m;
    else if (word == "state" && (w >> a >> k >> m))
      s.stateLine[{a, k}] = m;
  }
  return s;
}

TEST(HbSmallDrive, LinesMeetATransientPeerAtTheDefaultOptions) {
  const auto truth = ReadTruth();
  ASSERT_EQ(truth.size(), 4u);
  for (const auto &[stage, rows] : truth) {
    SCOPED_TRACE(stage);
    const Solution s = Solve(stage);
    ASSERT_EQ(s.result, 10) << s.text;
    EXPECT_GE(s.iterations, 1) << s.text;
    EXPECT_LE(s.iterations, kMostIterations) << s.text;
    for (const Truth &t : rows) {
      int line = -1;
      for (const auto &[k, f] : s.lineFreq)
        if (std::abs(f - t.freq) <= 1e-6 * t.freq)
          line = k;
      ASSERT_GE(line, 1) << t.freq << "\n" << s.text;
      const auto at = s.stateLine.find({t.state, line});
      ASSERT_NE(at, s.stateLine.end()) << t.freq << "\n" << s.text;
      EXPECT_NEAR(20.0 * std::log10(at->second / t.amplitude), 0.0, kDbTolerance) << t.freq << "\n" << s.text;
    }
  }
}

// The bipolar stage driven at 1 V: the damped Newton run creeps (about a tenth of its error per
// 20 iterations) before its last quadratic steps and needs more than maxiter's default of 400.
// Left at its default (as the options record hands it), the budget grows while the error falls and
// the run reaches the solution that a run with a larger fixed limit gives; a limit given at another
// value is kept, and the run stops there with the warning that names the option.
TEST(HbSmallDrive, ADefaultBudgetGrowsWhileTheErrorFalls) {
  const std::string drive = "<H1> 0.01", heavy = "<H1> 1.0";
  const Solution grown = Solve("ce_stage", "", drive, heavy);
  const Solution fixed = Solve("ce_stage", "--opt maxiter=3000 ", drive, heavy);
  const Solution capped = Solve("ce_stage", "--opt maxiter=399 ", drive, heavy);
  ASSERT_EQ(grown.result, 10) << grown.text;
  EXPECT_GT(grown.iterations, 400) << grown.text;
  EXPECT_EQ(grown.text.find("raise maxiter"), std::string::npos) << grown.text;
  ASSERT_EQ(fixed.iterations, grown.iterations) << fixed.text;
  for (const auto &[at, amplitude] : fixed.stateLine)
    EXPECT_NEAR(grown.stateLine.at(at), amplitude, 1e-9 * (1.0 + amplitude)) << at.first << " " << at.second;
  EXPECT_EQ(capped.result, 10) << capped.text;
  EXPECT_EQ(capped.iterations, 399) << capped.text;
  EXPECT_NE(capped.text.find("raise maxiter (now 399)"), std::string::npos) << capped.text;
}

// Antiparallel diodes put two device ports across one node pair: the subnetwork joins them through a
// tiny resistance, so each port's share of the current is round-off and its mismatch never settles
// relative to the lines. Below conduction (0.1 V across the diodes, currents near 1e-13 A) the
// solution is the divider's: E/3 on the fundamental, and a run that says it converged without a
// warning in a few steps; above it the states settle as well, without the warning.
TEST(HbSmallDrive, ParallelDevicePortsSettleOnTheirStates) {
  const Solution below = Solve("limiter");
  ASSERT_EQ(below.result, 10) << below.text;
  EXPECT_LE(below.iterations, 3) << below.text;
  EXPECT_EQ(below.text.find("Warning"), std::string::npos) << below.text;
  const double drive = static_cast<float>(0.3); // the level as the circuit store holds it
  EXPECT_NEAR(below.stateLine.at({1, 1}), drive / 3.0, 1e-9) << below.text;
  const Solution above = Solve("limiter", "", "<H1> 0.3", "<H1> 1.0");
  ASSERT_EQ(above.result, 10) << above.text;
  EXPECT_LE(above.iterations, 10) << above.text;
  EXPECT_EQ(above.text.find("Warning"), std::string::npos) << above.text;
}

} // namespace
