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

Solution Solve(const std::string &stage) {
  const fs::path dir = common::reftest::TestScratchDir("small_drive");
  fs::create_directories(dir);
  const fs::path ckt = dir / (stage + ".ckt");
  fs::copy_file(kData / (stage + ".ckt"), ckt, fs::copy_options::overwrite_existing);
  int status = 0;
  Solution s;
  s.text = RunCommand(std::string(HBDUMP_BIN) + " " + ckt.string() + " 5 2>&1", status);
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

} // namespace
