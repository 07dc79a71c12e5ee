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
#include <regex>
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

std::map<std::string, std::vector<Truth>> ReadTruth(const char *file = "truth.csv") {
  std::map<std::string, std::vector<Truth>> rows;
  std::ifstream in(kData / file);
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
  int result = -1, iterations = -1, exit = -1;
  std::map<int, double> lineFreq;                  // line -> Hz
  std::map<std::pair<int, int>, double> stateLine; // (state, line) -> peak amplitude
  std::string text;
};

// The stage's circuit file with the first "from" of each edit replaced by its "to", solved with the
// options given.
Solution SolveEdited(const std::string &stage, const std::string &opts,
                     const std::vector<std::pair<std::string, std::string>> &edits) {
  const fs::path dir = common::reftest::TestScratchDir("small_drive");
  fs::create_directories(dir);
  const fs::path ckt = dir / (stage + ".ckt");
  std::ifstream in0(kData / (stage + ".ckt"));
  std::string circuit((std::istreambuf_iterator<char>(in0)), std::istreambuf_iterator<char>());
  for (const auto &[from, to] : edits)
    if (const size_t at = from.empty() ? std::string::npos : circuit.find(from); at != std::string::npos)
      circuit.replace(at, from.size(), to);
  std::ofstream(ckt) << circuit;
  int status = 0;
  Solution s;
  s.text = RunCommand(std::string(HBDUMP_BIN) + " " + opts + ckt.string() + " 5 2>&1", status);
  s.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
Solution Solve(const std::string &stage, const std::string &opts = "", const std::string &from = "",
               const std::string &to = "") {
  return SolveEdited(stage, opts, {{from, to}});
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

// Stages whose transistor comes from a model card in SPICE's names (NPN, NJF, NMOS): each run
// equals the same stage with the parameters written on the element line in the element's names,
// and its drain or collector lines DC to H3 meet a transient peer's
// (testdata/small_drive/card_truth.csv) within 0.01 dB.
TEST(HbSmallDrive, ModelCardsEqualTheirElementsAndMeetTheTransientPeer) {
  struct Case {
    std::string stage, card, inlineParams;
  };
  const std::vector<Case> cases = {
      {"ce_card", "MOD=QN", "NPN IS=1E-16 BF=100 VAF=50 CJE=1PF TF=10PS CJC=0.5PF TNOM=298"},
      {"jfet_card", "MOD=JM",
       "NJF VT0=-2 BETA=1E-3 LAMB=0.02 CGS=1PF CGD=0.5PF PB=0.8 FC=0.5 IS=1E-14 TNOM=298"},
      {"mos_card", "MOD=NM", "NMOS LVL=1 VT0=0.7 KP=2E-5 LAMB=0.02 CGS0=1E-9 CGD0=2E-10 TNOM=298"}};
  const auto truth = ReadTruth("card_truth.csv");
  ASSERT_EQ(truth.size(), cases.size());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stage);
    const Solution card = Solve(c.stage);
    ASSERT_EQ(card.result, 10) << card.text;
    const Solution written = Solve(c.stage, "", c.card, c.inlineParams);
    ASSERT_EQ(written.result, 10) << written.text;
    ASSERT_EQ(written.stateLine.size(), card.stateLine.size()) << written.text;
    for (const auto &[at, amplitude] : written.stateLine)
      EXPECT_NEAR(card.stateLine.at(at), amplitude, 1e-12 * (1.0 + amplitude))
          << at.first << " " << at.second;
    const std::vector<Truth> &rows = truth.at(c.stage);
    ASSERT_EQ(rows.size(), 4u);
    for (const Truth &t : rows) {
      const int line = static_cast<int>(std::lround(t.freq / 1e8));
      ASSERT_NEAR(card.lineFreq.at(line), t.freq, 1e-6 * t.freq) << card.text;
      EXPECT_NEAR(20.0 * std::log10(card.stateLine.at({t.state, line}) / t.amplitude), 0.0, kDbTolerance)
          << "line " << line;
    }
  }
}

// Stages driven hard, far into their diodes' exponentials: Newton at the default options gets
// there in a few tens of iterations (damped far from the solution, quadratic near it), to the
// solution of a run held to a far tighter tolerance; the clipper's lines also meet its closed form
// (testdata/small_drive/clipper_truth.csv). A limit given below that is kept, and the run stops
// there with the warning that names the option.
TEST(HbSmallDrive, HardDrivenStagesConvergeInAFewIterations) {
  struct Case {
    std::string stage, from, to;
    double level; // the clipper's drive, 0 for the other stages
  };
  const std::vector<Case> cases = {{"clipper", "<H1> 1.0", "<H1> 1.0", 1.0},
                                   {"clipper", "<H1> 1.0", "<H1> 5.0", 5.0},
                                   {"limiter", "<H1> 0.3", "<H1> 5.0", 0.0},
                                   {"ce_stage", "<H1> 0.01", "<H1> 1.0", 0.0}};
  std::vector<std::vector<double>> truth; // level, harmonic, amplitude, dB
  std::ifstream in(kData / "clipper_truth.csv");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line.rfind("level,", 0) == 0)
      continue;
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream w(line);
    std::vector<double> row(4);
    if (w >> row[0] >> row[1] >> row[2] >> row[3])
      truth.push_back(row);
  }
  ASSERT_EQ(truth.size(), 4u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stage + " " + c.to);
    const Solution s = Solve(c.stage, "", c.from, c.to);
    ASSERT_EQ(s.result, 10) << s.text;
    EXPECT_GE(s.iterations, 1) << s.text;
    EXPECT_LE(s.iterations, kMostIterations) << s.text;
    EXPECT_EQ(s.text.find("not converged"), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find("The run stopped"), std::string::npos) << s.text;
    const Solution tight = Solve(c.stage, "--opt hbtol=1e-12 ", c.from, c.to);
    ASSERT_EQ(tight.stateLine.size(), s.stateLine.size()) << tight.text;
    for (const auto &[at, amplitude] : tight.stateLine)
      EXPECT_NEAR(s.stateLine.at(at), amplitude, 1e-7 * (1.0 + amplitude)) << at.first << " " << at.second;
    for (const std::vector<double> &t : truth)
      if (t[0] == c.level) {
        EXPECT_NEAR(20.0 * std::log10(s.stateLine.at({1, static_cast<int>(t[1])}) / t[2]), 0.0, t[3])
            << "line " << t[1];
      }
  }
  const Solution capped = Solve("ce_stage", "--opt maxiter=5 ", "<H1> 0.01", "<H1> 1.0");
  EXPECT_EQ(capped.result, 10) << capped.text;
  EXPECT_EQ(capped.iterations, 5) << capped.text;
  EXPECT_NE(capped.text.find("raise maxiter (now 5)"), std::string::npos) << capped.text;
}

// A common-emitter stage driven at 1 V from its DC point: Newton's first steps overshoot the base
// junction's exponential by orders of magnitude, and only the damping search gets it going. At 20,
// 25 and 31 harmonics the run converges without a convergence warning, and its collector lines
// H1 to H3 meet a transient peer (testdata/small_drive/hard_truth.csv) within 0.05 dB.
TEST(HbSmallDrive, HardDrivenStageConvergesAtEveryHarmonicCount) {
  constexpr double kHardDbTolerance = 0.05;
  const std::vector<Truth> truth = ReadTruth("hard_truth.csv")["ce_hard"];
  ASSERT_EQ(truth.size(), 3u);
  for (const char *harmonics : {"HARM 20", "HARM 25", "HARM 31"}) {
    SCOPED_TRACE(harmonics);
    const Solution s = Solve("ce_hard", "", "HARM 20", harmonics);
    ASSERT_EQ(s.result, 10) << s.text;
    EXPECT_LE(s.iterations, kMostIterations) << s.text;
    EXPECT_EQ(s.text.find("not converged"), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find("The run stopped"), std::string::npos) << s.text;
    for (const Truth &t : truth) {
      const int line = static_cast<int>(std::lround(t.freq / 1e8));
      ASSERT_NEAR(s.lineFreq.at(line), t.freq, 1e-6 * t.freq) << s.text;
      EXPECT_NEAR(20.0 * std::log10(s.stateLine.at({t.state, line}) / t.amplitude), 0.0, kHardDbTolerance)
          << "line " << line;
    }
  }
}

// A common-emitter stage whose base junction clips 2 V at 10 MHz (testdata/small_drive/ce_clip):
// at 15 and 20 harmonics Newton cannot lower the error from the start values, and the run reaches
// the point through the drive level, as a sweep of the drive a user writes (1 V, then 2 V) does,
// to the same lines; it says so. At 31 harmonics it converges from the start values, and its
// collector lines meet a transient peer within 0.05 dB.
TEST(HbSmallDrive, ClippingStageIsReachedThroughItsDrive) {
  for (const char *harmonics : {"HARM 15", "HARM 20"}) {
    SCOPED_TRACE(harmonics);
    const Solution s = Solve("ce_clip", "", "HARM 20", harmonics);
    ASSERT_EQ(s.result, 10) << s.text;
    EXPECT_EQ(s.text.find("not converged"), std::string::npos) << s.text;
    EXPECT_EQ(s.text.find("The run stopped"), std::string::npos) << s.text;
    EXPECT_NE(s.text.find("Information: Newton could not bring the first point within hbtol from the start "
                          "values at its full drive; the run reached it through the drive level instead"),
              std::string::npos)
        << s.text;
    const std::string plan = "\n  10MHZ\nEND\nNEXC\n  V1 <H1> ";
    const Solution bySweep =
        Solve("ce_clip", "", "HARM 20" + plan + "2.0", std::string(harmonics) + plan + "STEP 1.0 2.0 1.0");
    ASSERT_EQ(bySweep.result, 10) << bySweep.text;
    ASSERT_EQ(bySweep.stateLine.size(), s.stateLine.size()) << bySweep.text;
    for (const auto &[at, amplitude] : bySweep.stateLine)
      EXPECT_NEAR(s.stateLine.at(at), amplitude, 1e-7 * (1.0 + amplitude)) << at.first << " " << at.second;
  }
  const std::vector<Truth> truth = ReadTruth("hard_truth.csv")["ce_clip"];
  ASSERT_EQ(truth.size(), 3u);
  const Solution s = Solve("ce_clip", "", "HARM 20", "HARM 31");
  ASSERT_EQ(s.result, 10) << s.text;
  EXPECT_EQ(s.text.find("The run stopped"), std::string::npos) << s.text;
  for (const Truth &t : truth) {
    const int line = static_cast<int>(std::lround(t.freq / 1e7));
    ASSERT_NEAR(s.lineFreq.at(line), t.freq, 1e-6 * t.freq) << s.text;
    EXPECT_NEAR(20.0 * std::log10(s.stateLine.at({t.state, line}) / t.amplitude), 0.0, 0.05)
        << "line " << line;
  }
}

// The same stage pushed into saturation (the base held at 3 V, 2 kOhm from 5 V, slower and larger
// junctions) with five harmonics: neither Newton from the start values nor the run's steps of the
// drive level reach it. The run says both, solves the point once more at its full drive, and its
// warning keeps the advice of a drive sweep; hbdump exits 4.
TEST(HbSmallDrive, AStageTheDriveStepsCannotReachKeepsItsAdvice) {
  const Solution s = SolveEdited("ce_clip", "",
                                 {{"HARM 20", "HARM 5"},
                                  {"V=0.8", "V=3"},
                                  {"CJE=1PF TF=10PS", "CJE=5PF TF=50PS"},
                                  {"R=470 V=9", "R=2KOH V=5"}});
  EXPECT_EQ(s.exit, 4) << s.text;
  EXPECT_EQ(s.result, 10) << s.text;
  EXPECT_NE(
      s.text.find("Information: Newton could not bring the first point within hbtol from the start values "
                  "at its full drive, and the run's own steps of the drive level"),
      std::string::npos)
      << s.text;
  EXPECT_NE(
      s.text.find("where Newton could not lower it any further: a higher maxiter will not help; raise "
                  "hbtol to accept this accuracy, or reach the point through a sweep from an easier one"),
      std::string::npos)
      << s.text;
}

// The bound a truncation warning told at `at` names: how far the results may be off, as a share
// of the port's largest line.
double ToldBound(const std::string &text, size_t at) {
  const std::string lead = "may be off by up to about ";
  const size_t bound = text.find(lead, at);
  return bound == std::string::npos ? 0.0 : std::stod(text.substr(bound + lead.size()));
}

// A plan that keeps too few orders is told once per run: where the lines of its two highest orders
// put the bound of the truncation's move above 1e-3 of a device port's largest line, the warning
// gives the port, that bound and the plan's limit (and, where one more order would not fit the 31
// lines, says so), and the lines are indeed off a transient peer by more than 0.01 dB, though
// within that bound of the port's largest line.
// The same two-tone stage at 5 mV is told nothing, and its lines meet the peer within 0.01 dB
// (LinesMeetATransientPeerAtTheDefaultOptions).
TEST(HbSmallDrive, APlanThatKeepsTooFewOrdersIsTold) {
  const std::string told = "the lines of the two highest orders that ";
  const Solution weak = Solve("ce_two_tone");
  ASSERT_EQ(weak.result, 10) << weak.text;
  EXPECT_EQ(weak.text.find(told), std::string::npos) << weak.text;

  struct Case {
    const char *stage, *truth;
    std::vector<std::pair<std::string, std::string>> edits;
    double unit; // the line spacing of the truth's frequencies
    const char *says;
  };
  const std::vector<Case> cases = {
      {"ce_two_tone",
       "ce_two_tone_strong",
       {{"<H1+H0> 0.005", "<H1+H0> 0.1"}, {"<H0+H1> 0.005", "<H0+H1> 0.1"}},
       1e7,
       "Warning: Device port 2 (one more order would need 42 lines, more than the 31 the spectrum holds): "
       "the lines of the two highest orders that INTM 5 keeps carry "},
      {"ce_clip",
       "ce_clip",
       {{"HARM 20", "HARM 15"}},
       1e7,
       "Warning: Device port 2: the lines of the two highest orders that HARM 15 keeps carry "}};
  const std::map<std::string, std::vector<Truth>> truth = ReadTruth("hard_truth.csv");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.truth);
    const Solution s = SolveEdited(c.stage, "", c.edits);
    ASSERT_EQ(s.result, 10) << s.text;
    const size_t at = s.text.find(c.says);
    ASSERT_NE(at, std::string::npos) << s.text;
    EXPECT_EQ(s.text.find(told, at + std::string(c.says).size()), std::string::npos) << "told once";
    const double share = ToldBound(s.text, at);
    EXPECT_GT(share, 1e-3);
    double largest = 0.0, worstDb = 0.0;
    std::map<double, int> lineAt; // frequency -> line
    for (const auto &[line, f] : s.lineFreq)
      lineAt[std::round(f / c.unit)] = line;
    for (const auto &[key, amplitude] : s.stateLine)
      if (key.first == 2 && key.second >= 1)
        largest = std::max(largest, amplitude);
    for (const Truth &t : truth.at(c.truth)) {
      const double v = s.stateLine.at({t.state, lineAt.at(std::round(t.freq / c.unit))});
      worstDb = std::max(worstDb, std::abs(20.0 * std::log10(v / t.amplitude)));
      EXPECT_LE(std::abs(v - t.amplitude), share * largest) << t.freq;
    }
    EXPECT_GT(worstDb, 0.01);
  }
}

// The bound the warning names holds: a diode driven hard (diode_driven.ckt, 1.7 V) solved with 5
// to 21 harmonics moves its lines against the solution with 31 by no more than the bound times the
// port's largest line, and where nothing is told, by less than 1e-3 of it. The 31 harmonics meet
// ngspice's transient within 1.3e-4 of the largest line (the highest line kept being 2.5e-4 of it).
TEST(HbSmallDrive, TruncationBoundHoldsAgainstThirtyOneHarmonics) {
  const Solution full = Solve("diode_driven");
  ASSERT_EQ(full.result, 10) << full.text;
  double largest = 0.0;
  for (const auto &[key, amplitude] : full.stateLine)
    if (key.first == 1 && key.second >= 1)
      largest = std::max(largest, amplitude);
  for (const int harm : {5, 7, 9, 11, 15, 21}) {
    SCOPED_TRACE(harm);
    const Solution s = Solve("diode_driven", "", "HARM 31", "HARM " + std::to_string(harm));
    ASSERT_EQ(s.result, 10) << s.text;
    const size_t at = s.text.find("the lines of the two highest orders that HARM ");
    const double bound = at == std::string::npos ? 1e-3 : ToldBound(s.text, at);
    double moved = 0.0;
    for (int line = 1; line <= harm; ++line)
      moved = std::max(moved, std::abs(s.stateLine.at({1, line}) - full.stateLine.at({1, line})));
    EXPECT_LE(moved, bound * largest) << s.text;
  }
  // The order advised at HARM 5 is told nothing.
  const Solution five = Solve("diode_driven", "", "HARM 31", "HARM 5");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(five.text, m, std::regex("raise the order to about HARM ([0-9]+)")))
      << five.text;
  const Solution advised = Solve("diode_driven", "", "HARM 31", "HARM " + m[1].str());
  EXPECT_EQ(advised.text.find("keeps carry"), std::string::npos) << advised.text;
}

// Once per run: the diode stage at HARM 4, driven at 0.1, 0.2, 0.3 and 0.4 V, is told at each
// drive run alone; the sweep over the same four drives is told once, with its first point's share.
TEST(HbSmallDrive, ASweepIsToldOnce) {
  const std::string told =
      "Warning: Device port 1: the lines of the two highest orders that HARM 4 keeps carry ";
  const auto share = [&](const Solution &s) {
    const size_t at = s.text.find(told);
    EXPECT_NE(at, std::string::npos) << s.text;
    EXPECT_EQ(s.result, 10) << s.text;
    return at == std::string::npos ? 0.0 : ToldBound(s.text, at);
  };
  double first = 0.0;
  for (const char *drive : {"0.1", "0.2", "0.3", "0.4"}) {
    SCOPED_TRACE(drive);
    const double alone = share(
        SolveEdited("diode_stage", "", {{"HARM 10", "HARM 4"}, {"<H1> 0.01", std::string("<H1> ") + drive}}));
    EXPECT_GT(alone, 1e-3);
    if (first == 0.0)
      first = alone;
  }
  const Solution sweep =
      SolveEdited("diode_stage", "", {{"HARM 10", "HARM 4"}, {"<H1> 0.01", "<H1> STEP 0.1 0.4 0.1"}});
  EXPECT_NEAR(share(sweep), first, 1e-6 * first);
  EXPECT_EQ(sweep.text.find("the lines of the two highest orders", sweep.text.find(told) + told.size()),
            std::string::npos)
      << sweep.text;
}

// An undriven MOSFET stage converges on its DC point without a warning: the bulk junction's port,
// held at 0 V, and the gate's carry only round-off on their lines, which the per-line test holds
// to the circuit's floor rather than to themselves. The point is the square law's in the linear
// region: Id = KP W/L ((Vgs - VT0) Vds - Vds^2 / 2) (1 + LAMB Vds) with Vgs = 5 V and
// Vds = 2 V - 100 kOhm Id.
TEST(HbSmallDrive, AnUndrivenStageConvergesWithoutAWarning) {
  const Solution s = Solve("mos_stage");
  ASSERT_EQ(s.result, 10) << s.text;
  EXPECT_LE(s.iterations, 4) << s.text;
  EXPECT_EQ(s.text.find("Warning"), std::string::npos) << s.text;
  constexpr double kBeta = 2e-5 * 1e-4 / 1e-5, kVt = 0.7, kLambda = 0.02, kVgs = 5.0;
  double low = 0.0, high = 2.0; // the drain voltage, by bisection of the load line
  for (int i = 0; i < 100; ++i) {
    const double vds = 0.5 * (low + high);
    const double id = kBeta * ((kVgs - kVt) * vds - 0.5 * vds * vds) * (1.0 + kLambda * vds);
    (vds > 2.0 - 1e5 * id ? high : low) = vds;
  }
  EXPECT_NEAR(s.stateLine.at({1, 0}), kVgs, 1e-9) << s.text;
  EXPECT_NEAR(s.stateLine.at({2, 0}), low, 1e-9) << s.text;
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
