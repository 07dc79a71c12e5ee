// Our linear analysis and an outside SPICE simulator on the 10-section ladders at 11 points: the
// same |S21| (within the six decimals lindump prints) and the same angle (within its two).
// Skipped when the simulator is not installed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"

#include "bench/linear/ladder_files.h"

namespace {

using common::kPi;

using common::reftest::OnSearchPath;
using common::reftest::RunCommand;

struct Point {
  double mag = 0.0, deg = 0.0;
};

// Frequency (rounded to Hz) -> S21 from lindump's block of the circuit.
std::map<long long, Point> OursOf(const std::string &out, const std::string &head) {
  std::map<long long, Point> r;
  std::istringstream in(out);
  std::string line;
  bool inBlock = false;
  while (std::getline(in, line)) {
    if (line.rfind("sparams ", 0) == 0) {
      inBlock = line == head;
      continue;
    }
    double f = 0, m11 = 0, a11 = 0, m21 = 0, a21 = 0;
    if (inBlock && std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &f, &m11, &a11, &m21, &a21) == 5)
      r[std::llround(f)] = {m21, a21};
  }
  return r;
}

// The simulator's result file: frequency, |S21|, angle in radians.
std::map<long long, Point> TheirsOf(const std::string &path) {
  std::map<long long, Point> r;
  std::ifstream in(path);
  double f = 0, m = 0, a = 0;
  while (in >> f >> m >> a)
    r[std::llround(f)] = {m, a * 180.0 / kPi};
  return r;
}

double AngleGap(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

TEST(LadderMatch, SameS21AsTheOutsideSimulator) {
  if (!OnSearchPath("ngspice"))
    GTEST_SKIP() << "ngspice is not installed: the S21 comparison with it is skipped";
  char dirTemplate[] = "/tmp/ladder_match_XXXXXX";
  const char *dir = mkdtemp(dirTemplate);
  ASSERT_NE(dir, nullptr);
  int status = 0;
  for (const auto kind : {bench::LadderKind::Lumped, bench::LadderKind::Lines}) {
    const bench::Ladder l{kind, 10, 11};
    ASSERT_EQ(bench::LadderProblem(l), "");
    const std::string base = std::string(dir) + "/" + bench::LadderTopName(l);
    std::ofstream(base + ".ckt") << bench::LadderCircuit(l);
    std::ofstream(base + ".cir") << bench::LadderNetlist(l, base + ".s21");
    const std::string ours = RunCommand(std::string(LINDUMP_BIN) + " " + base + ".ckt 2>&1", status);
    ASSERT_EQ(status, 0) << ours;
    const std::string log = RunCommand("ngspice -b " + base + ".cir 2>&1", status);
    ASSERT_EQ(status, 0) << log;
    std::string name = bench::LadderTopName(l);
    for (char &c : name)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string head = "sparams " + name + " 2";
    const auto a = OursOf(ours, head), b = TheirsOf(base + ".s21");
    ASSERT_EQ(a.size(), 11u) << ours;
    ASSERT_EQ(b.size(), 11u) << log;
    for (const auto &[f, p] : a) {
      ASSERT_TRUE(b.count(f)) << f;
      EXPECT_NEAR(p.mag, b.at(f).mag, 2e-6) << head << " at " << f;
      EXPECT_LE(AngleGap(p.deg, b.at(f).deg), 0.01) << head << " at " << f;
    }
    for (const char *ext : {".ckt", ".cir", ".s21"})
      std::remove((base + ext).c_str());
  }
  rmdir(dir);
}

} // namespace
