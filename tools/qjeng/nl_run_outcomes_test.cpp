// How a harmonic-balance run tells its outcome, through qjeng as a user runs it: a sweep cut short
// by its point limit (CTRL maxnstep) warns with the limit, its last point and its end, and exits
// 4, in every kind that sweeps, while a sweep whose last point is the limit's exits 0; a nonlinear
// optimisation's audit says that its goals are met once, and only where the saved values meet
// them, and never saves values further from the goals than its start; a bias element without a DC
// path is named; a trace of an unswept tone says how to sweep it; cross-coupled LC pairs
// oscillate at ngspice's frequency, fed directly or through capacitors, with the probe a user sets
// or without.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "tools/qjeng/testing/settled_wave.h"

namespace {

namespace fs = std::filesystem;
using common::reftest::ProgramRun;

constexpr int kExitUnconverged = 4;

std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of the test holding the circuit x.ckt.
fs::path Folder(const std::string &name, const std::string &circuit) {
  const fs::path dir = common::reftest::TestScratchDir("nl_run_outcomes") / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "x.ckt", std::ios::binary) << circuit;
  return dir;
}

ProgramRun Qjeng(const fs::path &dir, const std::string &args) {
  return common::reftest::RunProgramIn(dir.string(), QJENG_HOST, args);
}

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

// The diode of examples/hb/diode_nyquist.ckt, its drive frequency swept over five points.
std::string DiodeSweep(const std::string &control) {
  return "blk\n  diod 1 0 name=d1 is=1e-14 n=1 imax=0.01\n  sweep: 1por 1\nend\n"
         "freq\n  harm 15\n  step 1ghz 2ghz 0.25ghz\nend\nnexc\n  v1 <h1> 0.5\nend\n" +
         control;
}
std::string MaxNStep(int n) { return "ctrl\n  maxnstep " + std::to_string(n) + "\nend\n"; }

// Every kind of run that sweeps, cut short at 3 points of its 5 or more: the warning names the
// limit, the points stored and the sweep's end, and the run exits 4 with its results as far as it
// got (result 10). The plain sweep stops at its third value, 1.5 GHz.
struct LimitCase {
  const char *name;
  const char *kind;
  const char *lastPoint; // the last stored point as the warning shows it, empty where it varies
};
const LimitCase kLimitCases[] = {
    {"harmonic_balance", "5", "1.5e+09"},
    {"linearised", "1 0 0 1", "1.5e+09"},
    {"stability_nyquist", "7 0 0 0 1", ""},
    {"stability_dc_tracking", "7 0 0 0 0 1", ""},
};

TEST(NlRunOutcomes, SweepCutShortByItsPointLimitWarnsAndExitsFour) {
  for (const LimitCase &c : kLimitCases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = Folder(c.name, DiodeSweep(MaxNStep(3)));
    const ProgramRun r = Qjeng(dir, std::string("nonlinear x.ckt ") + c.kind);
    EXPECT_EQ(r.exit, kExitUnconverged) << r.out << r.err;
    EXPECT_NE(r.out.find("result: 10"), std::string::npos) << r.out;
    const std::regex warning(
        "Warning: The sweep stopped at its point limit, maxnstep 3, after 3 stored points: "
        "the last at ([^,]+), short of the sweep's end at 2e\\+09; raise maxnstep in the "
        "CTRL block \\(it takes up to 1001\\)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, warning)) << r.err;
    if (*c.lastPoint != '\0') {
      EXPECT_EQ(m[1].str(), c.lastPoint);
    }
  }
}

// The Nyquist form of the stability sweep halves its step where the phase turns fast: over a
// series resonance its 1000 steps of 20 MHz take more than the 1001 points a sweep holds, and the
// warning says that no more are taken.
TEST(NlRunOutcomes, NyquistSweepBeyondTheMostPointsWarns) {
  const fs::path dir =
      Folder("nyquist_most", "blk\n  diod 1 0 name=d1 is=1e-14 n=1 imax=0.01\n  ind 1 2 l=10nh\n"
                             "  cap 2 0 c=1pf\n  res 2 0 r=1\n  sweep: 1por 1\nend\n"
                             "freq\n  harm 15\n  step 1mhz 20ghz 20mhz\nend\n"
                             "nexc\n  v1 <h1> 0.5\nend\n");
  const ProgramRun r = Qjeng(dir, "nonlinear x.ckt 7 0 0 0 1");
  EXPECT_EQ(r.exit, kExitUnconverged) << r.out << r.err;
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(r.err, m,
                        std::regex("The sweep stopped at its point limit of 1001 points, the most a sweep "
                                   "takes: the last at ([-0-9.e+]+), short of the sweep's end at 2e\\+10")))
      << r.err;
  EXPECT_LT(std::stod(m[1].str()), 2e10);
}

// A sweep whose last point is the limit's has reached its stop value: no warning, exit 0.
TEST(NlRunOutcomes, SweepEndingAtItsPointLimitCompletes) {
  const fs::path dir = Folder("at_limit", DiodeSweep(MaxNStep(5)));
  const ProgramRun r = Qjeng(dir, "nonlinear x.ckt 5");
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("point limit"), std::string::npos) << r.err;
}

// --- Nonlinear optimisation.

const std::string kMetSentence = "THE OPTIMIZATION STOPS BECAUSE ALL SPECIFICATIONS ARE MET";

// A diode behind a resistor R (the variable) on a 2 V source at port 1, as in
// examples/optim/diode_drive.ckt; `more` adds a second port behind R2 from the diode.
std::string DriveCircuit(double r1, double r2, const std::string &goals) {
  char values[160];
  std::snprintf(values, sizeof values,
                "blk\n  res 1 2 r=?1 %.6g 1000?\n  diod 2 0 name=d1 is=1e-14 n=1\n  res 2 3 r=?1 %.6g 1000?\n"
                "  two: 2por 1 3\nend\n",
                r1, r2);
  return values + std::string("freq\n  harm 7\n  1ghz\nend\nnexc\n  v1 <h1> 2.0\nend\n") + goals;
}

// The resistances of a circuit file as saved, in their order.
std::vector<double> Resistances(const std::string &file) {
  std::vector<double> r;
  const std::regex value("r=\\?1 ([-0-9.eE+]+) 1000\\?");
  for (std::sregex_iterator it(file.begin(), file.end(), value), end; it != end; ++it)
    r.push_back(std::stod((*it)[1].str()));
  return r;
}

// The port-2 powers (W) at harmonics 1 and 2 that a harmonic-balance run gives at r1, r2.
std::pair<double, double> PortTwoPowers(const std::string &name, double r1, double r2) {
  const fs::path dir = Folder(name, DriveCircuit(r1, r2, "nout\n  po2<h1>\n  po2<h2>\nend\n"));
  const ProgramRun r = Qjeng(dir, "nonlinear x.ckt 5");
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  double p[2] = {NAN, NAN};
  const std::regex row("OUTPUT POWER +PORT +2 \\(HARM # +([12])\\) +([-0-9.E+]+) +\\(MW\\)");
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), row), end; it != end; ++it)
    p[std::stoi((*it)[1].str()) - 1] = 1e-3 * std::stod((*it)[2].str());
  return {p[0], p[1]};
}

// The objective of the goals as the pages weigh them: each miss times its weight, over the largest
// goal value, squared and summed.
struct PowerGoals {
  double h1, h2, w2;
  std::string Block() const {
    char text[120];
    std::snprintf(text, sizeof text, "nopt\n  po2<h1> %.6g\n  po2<h2> %.6g w %.6g\nend\n", h1, h2, w2);
    return text;
  }
  double Objective(std::pair<double, double> p) const {
    const double s = std::max(h1, h2);
    const double a = (p.first - h1) / s, b = w2 * (p.second - h2) / s;
    return a * a + b * b;
  }
};

// The audit says that the goals are met once, at the end, where the saved values meet them, and
// never where they do not: a reachable power of at least 8 mW from the 10 mW the source offers,
// and 5 W from it.
TEST(NlRunOutcomes, OptimisationAuditSaysMetOnlyWhereMet) {
  struct Case {
    const char *name;
    const char *goal;
    double least; // W, the goal's value; met when the power reaches it
  };
  for (const Case &c :
       {Case{"reachable", "po1<h1> 0.008 gt", 0.008}, Case{"beyond_source", "po1<h1> 5", 5.0}}) {
    SCOPED_TRACE(c.name);
    const fs::path dir = Folder(c.name, DriveCircuit(100, 50, std::string("nopt\n  ") + c.goal + "\nend\n"));
    const ProgramRun r = Qjeng(dir, "bbopt x.ckt 0 20");
    ASSERT_EQ(r.exit, 0) << r.out << r.err;
    const std::vector<double> saved = Resistances(Read(dir / "x.ckt"));
    ASSERT_EQ(saved.size(), 2u);
    // The port-1 power at the saved values, from a run of its own.
    const fs::path check =
        Folder(std::string(c.name) + "_check", DriveCircuit(saved[0], saved[1], "nout\n  po1<h1>\nend\n"));
    const ProgramRun v = Qjeng(check, "nonlinear x.ckt 5");
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(v.out, m, std::regex("OUTPUT POWER +PORT +1 \\(HARM # +1\\) +([-0-9.E+]+)")))
        << v.out;
    const bool met = 1e-3 * std::stod(m[1].str()) >= c.least * (1.0 - 1e-4);
    EXPECT_EQ(Count(Read(dir / "x.aud"), kMetSentence), met ? 1u : 0u) << m[1].str() << " mW";
    EXPECT_EQ(met, c.least < 1.0);
  }
}

// Goals of very different sizes (2 mW and 20 uW) weighted as the pages say (the smaller by the
// ratio of the two) are both approached: each ends closer to its value than the start.
TEST(NlRunOutcomes, GoalsOfVeryDifferentSizesBothApproached) {
  const PowerGoals goals{0.002, 0.00002, 100.0};
  const fs::path dir = Folder("two_goals", DriveCircuit(20, 200, goals.Block()));
  const ProgramRun r = Qjeng(dir, "bbopt x.ckt 0 50");
  ASSERT_EQ(r.exit, 0) << r.out << r.err;
  const std::vector<double> saved = Resistances(Read(dir / "x.ckt"));
  ASSERT_EQ(saved.size(), 2u);
  const auto start = PortTwoPowers("two_goals_start", 20, 200);
  const auto end = PortTwoPowers("two_goals_end", saved[0], saved[1]);
  EXPECT_LT(std::abs(end.first - goals.h1), 1e-2 * goals.h1) << end.first;
  EXPECT_LT(std::abs(end.second - goals.h2), 1e-2 * goals.h2) << end.second;
  EXPECT_LT(std::abs(end.first - goals.h1), std::abs(start.first - goals.h1));
  EXPECT_LT(std::abs(end.second - goals.h2), std::abs(start.second - goals.h2));
}

// From random starts, the saved values are never further from the goals (the objective as the
// pages define it, from the powers of runs of their own) than the start.
TEST(NlRunOutcomes, SavedPointNeverWorseThanStart) {
  const PowerGoals goals{0.002, 0.00002, 1.0};
  const std::pair<double, double> starts[] = {{20, 200}, {3.7, 812}, {640, 12}, {95, 95}, {1.5, 33}};
  int k = 0;
  for (const auto &[r1, r2] : starts) {
    SCOPED_TRACE(r1);
    const std::string name = "start" + std::to_string(k++);
    const fs::path dir = Folder(name, DriveCircuit(r1, r2, goals.Block()));
    const ProgramRun r = Qjeng(dir, "bbopt x.ckt 0 30");
    ASSERT_EQ(r.exit, 0) << r.out << r.err;
    const std::vector<double> saved = Resistances(Read(dir / "x.ckt"));
    ASSERT_EQ(saved.size(), 2u);
    const double before = goals.Objective(PortTwoPowers(name + "_start", r1, r2));
    const double after = goals.Objective(PortTwoPowers(name + "_end", saved[0], saved[1]));
    EXPECT_LE(after, before * (1.0 + 1e-3)) << saved[0] << " " << saved[1];
  }
}

// --- Names and hints.

// A bias element without a DC path to the devices (behind a capacitor; shorted to ground by a
// stub on its node, the two-port file's second bias element) is named by its element, not as a
// port the file lacks.
TEST(NlRunOutcomes, BiasElementWithoutDcPathIsNamed) {
  struct Case {
    const char *name, *elements, *element, *port;
  };
  const Case cases[] = {
      {"capacitor", "  bias 3 0 r=1 v=1\n  cap 3 2 c=1nf\n", "Bias_1", "Source port 3"},
      {"stub",
       "  bias 5 0 r=1 v=1\n  res 5 2 r=1koh\n  bias 3 0 r=1 v=1\n  sst 3 0 z=50 e=90 f=1ghz\n"
       "  res 3 2 r=100\n",
       "Bias_2", "Source port 4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir =
        Folder(std::string("bias_") + c.name,
               std::string("blk\n") + c.elements +
                   "  res 1 2 r=50\n  diod 2 0 name=d1 is=1e-14 n=1\n  res 2 4 r=50\n"
                   "  b: 2por 1 4\nend\nfreq\n  harm 5\n  1ghz\nend\nnexc\n  v1 <h1> 0.5\nend\n");
    const ProgramRun r = Qjeng(dir, "nonlinear x.ckt 5");
    EXPECT_EQ(r.exit, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(std::string("Warning: The bias element ") + c.element +
                         " has no DC path to the nonlinear devices"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(c.port), std::string::npos) << r.err;
    EXPECT_EQ(Count(r.err, "Warning: The bias element"), 1u) << r.err; // the other one has its path
  }
}

// A trace of a linearised run at one frequency over its frequency says how to sweep it.
TEST(NlRunOutcomes, TraceOfAnUnsweptToneNamesStep) {
  const fs::path dir =
      Folder("unswept", "blk\n  diod 1 0 name=d1 is=1e-14 n=1\n  res 1 2 r=50\n  ls: 2por 1 2\n"
                        "end\nfreq\n  harm 3\n  1ghz\nend\nnexc\n  v1 <h1> 0.1\nend\n");
  ASSERT_EQ(Qjeng(dir, "nonlinear x.ckt 1 0 0 1").exit, 0);
  const ProgramRun r = Qjeng(dir, "trace --results x.out freq S21");
  EXPECT_NE(
      r.err.find("Tone 1 was not swept: the results hold one value of it; a STEP line of the FREQ block"),
      std::string::npos)
      << r.err;
}

// --- Oscillators against a peer's transient.

// Cross-coupled bipolar pairs with LC tanks: the oscillator search (kind 2) reaches the oscillation
// inside its range, at the frequency of ngspice's transient steady state (zero crossings of the
// collector voltage over its last microseconds).
struct PairCase {
  std::string name;
  std::string circuit; // our circuit file
  std::string deck;    // the same for ngspice, writing v(1) to osc.dat
};

// The supply and the two collector tanks of a pair (L nH, L pF, R kOhm from vcc volts), in the
// circuit file's block and in ngspice's deck.
std::string PairTanks(const std::string &vcc, const std::string &l, const std::string &r) {
  std::string circuit = "blk\n  bias 5 0 r=1 v=" + vcc + "\n";
  for (const char *node : {"1", "2"})
    circuit += std::string("  ind 5 ") + node + " l=" + l + "nh\n  cap 5 " + node + " c=" + l +
               "pf\n  res 5 " + node + " r=" + r + "koh\n";
  return circuit;
}
std::string PairTanksDeck(const std::string &vcc, const std::string &l, const std::string &r) {
  std::string deck = "* pair\nVCC 5 0 " + vcc + "\n";
  for (const char *node : {"1", "2"})
    deck += std::string("L") + node + " 5 " + node + " " + l + "n\nC" + node + " 5 " + node + " " + l +
            "p\nR" + node + " 5 " + node + " " + r + "k\n";
  return deck;
}

// The pair with its bases fed through 10 pF and biased at 2 V: tanks of L nH, C pF and R kOhm from
// vcc volts, searched over lo to hi MHz; probe the lines that place and set the search's probe.
PairCase Capacitive(const std::string &name, const std::string &vcc, const std::string &l,
                    const std::string &r, const std::string &lo, const std::string &hi,
                    const std::string &probe = "", const std::string &ctrl = "") {
  const std::string rest =
      "  cap 1 7 c=10pf\n  cap 2 8 c=10pf\n  bias 7 0 r=10koh v=2\n  bias 8 0 r=10koh v=2\n"
      "  bip 8 1 3 name=q1 npn is=1e-16 bf=100 cje=1pf cjc=1pf\n"
      "  bip 7 2 3 name=q2 npn is=1e-16 bf=100 cje=1pf cjc=1pf\n  res 3 0 r=1koh\n"
      "  res 1 6 r=1e6\n";
  std::string circuit = PairTanks(vcc, l, r);
  circuit +=
      rest + probe + "  osc: 1por 6\nend\nfreq\n  harm 9\n  ?" + lo + "mhz? ?" + hi + "mhz?\nend\n" + ctrl;
  const double v = std::stod(vcc);
  std::string deck = PairTanksDeck(vcc, l, r);
  deck += "CC1 1 7 10p\nCC2 2 8 10p\nVB1 71 0 2\nRB1 71 7 10k\nVB2 81 0 2\nRB2 81 8 10k\nQ1 1 8 3 QN\n"
          "Q2 2 7 3 QN\nRT 3 0 1k\nRP 1 0 1meg\n.model QN NPN(IS=1e-16 BF=100 CJE=1p CJC=1p)\n.ic v(1)=" +
          std::to_string(v + 0.1) + " v(2)=" + std::to_string(v - 0.1) +
          "\n.tran 0.05n 4u 3u 0.05n uic\n.control\nrun\nwrdata osc.dat v(1)\n.endc\n.end\n";
  return {name, circuit, deck};
}

// The pair with the bases on the other collectors: tanks of L nH, L pF and R kOhm from vcc volts,
// searched over lo to hi MHz with harm harmonics. The collector-base junctions clamp the swing
// (collectors within 0.42 V of vcc at every supply); from 5 V they switch hard enough that 9
// harmonics leave the oscillation's highest lines not negligible, and 25 meet the peer.
PairCase Direct(const std::string &name, const std::string &vcc, const std::string &l, const std::string &r,
                const std::string &lo, const std::string &hi, const std::string &harm = "9") {
  std::string circuit = PairTanks(vcc, l, r);
  circuit += "  bip 2 1 3 name=q1 npn is=1e-16 bf=100 cje=1pf cjc=1pf\n"
             "  bip 1 2 3 name=q2 npn is=1e-16 bf=100 cje=1pf cjc=1pf\n  res 3 0 r=1koh\n  res 1 6 r=1e6\n"
             "  osc: 1por 6\nend\nfreq\n  harm " +
             harm + "\n  ?" + lo + "mhz? ?" + hi + "mhz?\nend\n";
  const double v = std::stod(vcc);
  std::string deck = PairTanksDeck(vcc, l, r);
  // The emitters start near their bias: from 0 V the first step of a 5 V pair fails.
  deck += "Q1 1 2 3 QN\nQ2 2 1 3 QN\nRT 3 0 1k\nRP 1 0 1meg\n.model QN NPN(IS=1e-16 BF=100 CJE=1p CJC=1p)\n"
          ".ic v(1)=" +
          std::to_string(v + 0.1) + " v(2)=" + std::to_string(v - 0.1) + " v(3)=" + std::to_string(v - 0.8) +
          "\n.tran 0.05n 4u 3u 0.05n uic\n.control\nrun\nwrdata osc.dat v(1)\n.endc\n.end\n";
  return {name, circuit, deck};
}

const std::vector<PairCase> kPairs = {
    Direct("direct", "3", "100", "1", "30", "80"),
    // Hard-switched from 5 V (ngspice: 69.23 and 47.53 MHz with a step of 0.01 ns).
    Direct("direct_5v_5k_68", "5", "68", "5", "37", "118", "25"),
    Direct("direct_5v_5k_100", "5", "100", "5", "25", "80", "25"),
    Capacitive("capacitive", "5", "47", "1", "60", "160"),
    // 5 kOhm tanks from 3 V: so high a loop gain that the reference port's admittance never turns
    // real in the range; the first pass starts from the frequency where the other ports swing most.
    Capacitive("capacitive_5k_68_plain", "3", "68", "5", "37", "118"),
    Capacitive("capacitive_5k_47_plain", "3", "47", "5", "54", "171"),
    // The same with the reference on a collector (oscptr): the first pass from there, and with the
    // probe's amplitude set too (oscvext 1 V), the probe's search.
    Capacitive("capacitive_5k_68", "3", "68", "5", "37", "118", "  oscptr 1\n"),
    Capacitive("capacitive_5k_47", "3", "47", "5", "54", "171", "  oscptr 1\n", "ctrl\n  oscvext 1\nend\n"),
    // Pairs of high loop gain at 25 and 18 harmonics: found at three and carried up.
    Direct("direct_3v_5k_47", "3", "47", "5", "54", "171", "25"),
    Direct("direct_5v_5k_47", "5", "47", "5", "54", "171", "25"),
    Direct("direct_3v_5k_68_harm18", "3", "68", "5", "37", "118", "18"),
    Direct("direct_3v_5k_68_harm25", "3", "68", "5", "37", "118", "25"),
    Direct("direct_3v_5k_100_harm25", "3", "100", "5", "25", "80", "25"),
};

void PrintTo(const PairCase &c, std::ostream *os) { *os << c.name; }

// The lowest non-zero frequency of a spectrum trace (rows of frequency, real and imaginary part).
double FundamentalLine(const std::string &trace) {
  double lowest = NAN;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    double f = 0.0, re = 0.0, im = 0.0;
    if (row >> f >> re >> im && f > 0.0 && !(f >= lowest))
      lowest = f;
  }
  return lowest;
}

class CrossCoupledPair : public ::testing::TestWithParam<PairCase> {};

TEST_P(CrossCoupledPair, OscillatesAtThePeersFrequency) {
  if (!common::reftest::OnSearchPath("ngspice"))
    GTEST_SKIP() << "ngspice is not installed";
  const PairCase &c = GetParam();
  const fs::path dir = Folder(std::string("pair_") + c.name, c.circuit);
  std::ofstream(dir / "osc.cir") << c.deck;
  const ProgramRun peer = common::reftest::RunProgramIn(dir.string(), "ngspice", "-b osc.cir");
  // ngspice's batch mode exits 1 after a .control block's run; the waveform tells.
  std::ifstream rows(dir / "osc.dat");
  const double truth = settled_wave::SettledLine(rows).f;
  ASSERT_TRUE(std::isfinite(truth)) << peer.out << peer.err;
  const ProgramRun r = Qjeng(dir, "--steps nonlinear x.ckt 2");
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  // The oscillation's frequency as the results file holds it: the fundamental's line of the port
  // voltage's spectrum.
  const ProgramRun spectrum = Qjeng(dir, "trace --results x.out spectrum V1");
  ASSERT_EQ(spectrum.exit, 0) << spectrum.out << spectrum.err;
  const double found = FundamentalLine(spectrum.out);
  EXPECT_NEAR(found, truth, 5e-3 * truth) << spectrum.out;
  // The steps end at the solve with the frequency unknown, at the frequency found, not at the
  // probe's last trial before it.
  const size_t at = r.out.rfind("step tone 1 ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_NEAR(std::stod(r.out.substr(at + 12)), found, 1e-5 * found);
}

// The warning of a plan that keeps too few harmonics names an order, and at that order the warning
// is gone: a pair whose collector-base junctions clamp the swing, with 9 harmonics and then with
// the number advised; where the lines' fall would need more than the 31 the spectrum holds, the
// warning only says to raise the order.
TEST(NlRunOutcomes, TruncationWarningAdvisesAnOrderThatSuffices) {
  const PairCase nine = Direct("advice", "2", "68", "1", "37", "118");
  const ProgramRun r = Qjeng(Folder("trunc_9", nine.circuit), "nonlinear x.ckt 2");
  EXPECT_EQ(r.exit, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m,
                                std::regex("HARM 9 keeps carry [^\\n]*raise the order( to about HARM "
                                           "([0-9]+), where the lines, falling as the order to the "
                                           "power -[0-9.]+ over the upper half)?")))
      << r.err;
  if (!m[1].matched)
    return;
  const std::string advised = m[2].str();
  EXPECT_GT(std::stoi(advised), 9);
  const PairCase raised = Direct("advice", "2", "68", "1", "37", "118", advised);
  const ProgramRun again = Qjeng(Folder("trunc_" + advised, raised.circuit), "nonlinear x.ckt 2");
  EXPECT_EQ(again.exit, 0) << again.err;
  EXPECT_EQ(again.err.find("keeps carry"), std::string::npos) << again.err;
}

INSTANTIATE_TEST_SUITE_P(Pairs, CrossCoupledPair, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<PairCase> &info) {
                           return std::string(info.param.name);
                         });

// An oscillator search whose frequency scan meets its point limit before the end of its range
// says so, with the frequency where the scan stopped (beyond the range's lower end) and the end.
TEST(NlRunOutcomes, OscillatorScanCutShortByItsPointLimitSaysWhere) {
  const fs::path dir = Folder("osc_limit", kPairs[3].circuit + "ctrl\n  maxnstep 3\nend\n");
  const ProgramRun r = Qjeng(dir, "nonlinear x.ckt 2");
  EXPECT_EQ(r.exit, 1) << r.out << r.err;
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(r.err, m,
                        std::regex("The oscillator search's frequency scan stopped at its point limit, "
                                   "maxnstep 3, at ([-0-9.e+]+) Hz, short of its end at 1.6e\\+08 Hz: "
                                   "raise maxnstep in the CTRL block")))
      << r.err;
  EXPECT_GT(std::stod(m[1].str()), 6e7);
}

} // namespace
