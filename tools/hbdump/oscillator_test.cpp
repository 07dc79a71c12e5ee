// The oscillator search through hbdump and qjeng on a bipolar Colpitts of the tests' own
// (testdata/oscillator, with the transient peer's deck and numbers): the oscillation is found in
// every range that holds it, down to +-1 %, at the peer's frequency and amplitude, although at a
// small amplitude its probe brackets 278 MHz, 13 % above it; so is the same circuit retuned to
// 175.35 MHz in the ranges about that frequency that once ended with no oscillation; one found
// outside the range is kept and said; a range that holds none says why and what to change, and the
// advice works.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using common::reftest::RunCommand;

const fs::path kData = fs::path(OSCILLATOR_DIR);
// The harmonic-balance frequency and amplitude against the transient peer's: the peer measures the
// period over 49 whole periods to about 1e-6, and the fundamental within about 1e-4.
constexpr double kFreqTolerance = 2e-5;
constexpr double kAmplitudeTolerance = 1e-3;

std::map<std::string, double> Truth() {
  std::map<std::string, double> truth;
  std::ifstream in(kData / "truth.csv");
  for (std::string line; std::getline(in, line);) {
    const size_t comma = line.find(',');
    if (line.empty() || line[0] == '#' || comma == std::string::npos)
      continue;
    truth[line.substr(0, comma)] = std::stod(line.substr(comma + 1));
  }
  return truth;
}

// The tank inductor of colpitts.ckt, and the one that retunes it to 175.35 MHz (truth.csv's
// entries with the suffix "_retuned").
const std::string kInductor = "L=80NH";
const std::string kRetunedInductor = "L=162.5NH";

// colpitts.ckt copied with its search range set to lo..hi MHz, the CTRL lines given and its tank
// inductor set as given.
fs::path Colpitts(const std::string &name, double lo, double hi, const std::string &ctrl = "",
                  const std::string &inductor = kInductor) {
  std::ifstream in(kData / "colpitts.ckt");
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  const std::string range = "?150MHZ? ?400MHZ?";
  const size_t at = s.find(range);
  EXPECT_NE(at, std::string::npos);
  char mine[64];
  std::snprintf(mine, sizeof mine, "?%.6gMHZ? ?%.6gMHZ?", lo, hi);
  s.replace(at, range.size(), mine);
  const size_t tank = s.find(kInductor);
  EXPECT_NE(tank, std::string::npos);
  s.replace(tank, kInductor.size(), inductor);
  if (!ctrl.empty())
    s += "CTRL\n" + ctrl + "END\n";
  const fs::path dir = common::reftest::TestScratchDir("oscillator");
  fs::create_directories(dir);
  const fs::path file = dir / (name + ".ckt");
  std::ofstream(file) << s;
  return file;
}

// What hbdump printed of an oscillator run: the result, the frequency, the collector-emitter
// state's fundamental and the whole text.
struct OscRun {
  int exit = -1, result = -1;
  double f = 0.0, vce1 = 0.0;
  std::string text;
};
OscRun Hbdump(const fs::path &file) {
  int status = 0;
  OscRun r;
  r.text = RunCommand(std::string(HBDUMP_BIN) + " " + file.string() + " 2 2>&1 </dev/null", status);
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream in(r.text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string word;
    int a = -1, b = -1, c = -1;
    w >> word;
    if (word == "result")
      w >> r.result;
    else if (word == "line" && w >> a >> b >> c && a == 1 && b == 1 && c == 0)
      w >> r.f;
    else if (word == "state" && w >> a >> b && a == 2 && b == 1)
      w >> r.vce1;
  }
  return r;
}

std::string Qjeng(const fs::path &file, int &exit, const std::string &flags = "") {
  int status = 0;
  const std::string out = RunCommand(
      std::string(QJENG_BIN) + " " + flags + "nonlinear " + file.string() + " 2 2>&1 </dev/null", status);
  exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// suffix selects the tuning's entries of truth.csv: "" or "_retuned".
void ExpectThePeersOscillation(const OscRun &r, const std::string &suffix = "") {
  const std::map<std::string, double> truth = Truth();
  ASSERT_EQ(truth.size(), 4u);
  const double f = truth.at("frequency" + suffix), vce1 = truth.at("vce1" + suffix);
  EXPECT_EQ(r.exit, 0) << r.text;
  EXPECT_EQ(r.result, 10) << r.text;
  EXPECT_NEAR(r.f, f, kFreqTolerance * f) << r.text;
  EXPECT_NEAR(r.vce1, vce1, kAmplitudeTolerance * vce1) << r.text;
}

struct Range {
  const char *name;
  double lo, hi; // relative to the oscillation, or in MHz for the retuned circuit
};
void ExpectFoundIn(std::initializer_list<Range> ranges) {
  const double f0 = Truth().at("frequency") / 1e6;
  for (const Range c : ranges) {
    SCOPED_TRACE(c.name);
    const OscRun r = Hbdump(Colpitts(c.name, c.lo * f0, c.hi * f0));
    ExpectThePeersOscillation(r);
    EXPECT_EQ(r.text.find("Warning"), std::string::npos) << r.text;
  }
}

// Five ranges about the oscillation, from +-1 % to one reaching 30 % above it; none holds the
// small-signal bracket but the widest. qjeng ends the narrowest one as a completed run, and its
// probe solves (one step report each) stay few: the refinement from the bracket to the oscillation
// takes some 130, where a refinement that went round in circles spent its whole move budget (780).
TEST(OscillatorSearch, FindsTheColpittsInNarrowRanges) {
  ExpectFoundIn({{"pm1", 0.99, 1.01}, {"pm5", 0.95, 1.05}});
  const double f0 = Truth().at("frequency") / 1e6;
  int exit = -1;
  const std::string out = Qjeng(Colpitts("pm1", 0.99 * f0, 1.01 * f0), exit, "--steps ");
  EXPECT_EQ(exit, 0) << out;
  EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
  EXPECT_EQ(out.find("No oscillation"), std::string::npos) << out;
  int probeSolves = 0;
  for (size_t at = out.find("step probev "); at != std::string::npos; at = out.find("step probev ", at + 1))
    ++probeSolves;
  EXPECT_GT(probeSolves, 20);
  EXPECT_LT(probeSolves, 300);
}
TEST(OscillatorSearch, FindsTheColpittsInRangesReachingPastIt) {
  ExpectFoundIn({{"below", 0.8, 1.02}, {"above", 0.98, 1.3}, {"pm10", 0.9, 1.1}});
}

// The Colpitts retuned to 175.35 MHz, in absolute ranges (MHz) about it from -6 % / +5.5 % down to
// -0.8 % / +1 %, one reaching 43 % below it, and a wide one; at a small amplitude its probe
// brackets 206 MHz (the design scan's estimate), 17 % above the oscillation and outside them all.
void ExpectRetunedFoundIn(std::initializer_list<Range> ranges) {
  for (const Range c : ranges) {
    SCOPED_TRACE(c.name);
    const OscRun r = Hbdump(Colpitts(c.name, c.lo, c.hi, "", kRetunedInductor));
    ExpectThePeersOscillation(r, "_retuned");
    EXPECT_EQ(r.text.find("Warning"), std::string::npos) << r.text;
  }
}
TEST(OscillatorSearch, FindsTheRetunedColpittsInNarrowRanges) {
  ExpectRetunedFoundIn({{"r165", 165.0, 185.0}, {"r170", 170.0, 180.0}, {"r174", 174.0, 177.0}});
}
TEST(OscillatorSearch, FindsTheRetunedColpittsInWideRanges) {
  ExpectRetunedFoundIn({{"r100", 100.0, 180.0}, {"r150", 150.0, 200.0}});
}

// A range beside the oscillation: the search follows the bracket it found beyond the range to the
// oscillation, keeps it and says that it lies outside.
TEST(OscillatorSearch, SaysWhenTheOscillationLiesOutsideItsRange) {
  const OscRun r = Hbdump(Colpitts("beside", 300.0, 310.0));
  ExpectThePeersOscillation(r);
  EXPECT_NE(r.text.find("Warning: The search range of the FREQ block is 3e+08 Hz to 3.1e+08 Hz, and the "
                        "oscillation was found outside it, at 2.4635e+08 Hz"),
            std::string::npos)
      << r.text;
}

// Ranges that hold no oscillation say why: below 150 MHz the circuit has no gain at all. At 200 to
// 205 MHz the oscillation lies within the 25 % the search sweeps beyond the range: found from its
// small-signal mode and said to lie outside. The probe's search at a small amplitude (oscvext 0.01)
// meets the gain there but not its bracket, and says so; raising the probe amplitude, as it
// advises, brings the bracket within reach.
TEST(OscillatorSearch, SaysWhyNoneWasFoundAndTheAdviceWorks) {
  int exit = -1;
  std::string out = Qjeng(Colpitts("low", 100.0, 150.0), exit);
  EXPECT_EQ(exit, 1) << out;
  EXPECT_NE(out.find("Error: No oscillation was found between"), std::string::npos) << out;
  EXPECT_NE(out.find("Information: The admittance the probe sees kept a positive real part"),
            std::string::npos)
      << out;

  const OscRun near = Hbdump(Colpitts("near", 200.0, 205.0));
  ExpectThePeersOscillation(near);
  EXPECT_NE(near.text.find("oscillation was found outside it"), std::string::npos) << near.text;

  out = Qjeng(Colpitts("small_probe", 200.0, 205.0, "  oscvext 0.01\n"), exit);
  EXPECT_EQ(exit, 1) << out;
  EXPECT_NE(out.find("Error: No oscillation was found between"), std::string::npos) << out;
  EXPECT_NE(out.find("Information: The circuit shows gain from"), std::string::npos) << out;
  EXPECT_NE(out.find("raise the probe amplitude with oscvext"), std::string::npos) << out;

  const OscRun r = Hbdump(Colpitts("advised", 200.0, 205.0, "  oscvext 0.2\n"));
  ExpectThePeersOscillation(r);
  EXPECT_NE(r.text.find("oscillation was found outside it"), std::string::npos) << r.text;
}

} // namespace
