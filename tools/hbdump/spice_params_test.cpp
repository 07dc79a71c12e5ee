// The device models as a SPICE user writes them, through hbdump (the nonlinear analysis of qjeng),
// against ngspice: each parameter of the SPICE models (the diode, the bipolar transistor, the
// MOSFET of levels 1 to 3, the JFET and the Statz FET, both polarities), set one at a time on a
// device driven at 1 GHz, gives the port currents' DC value and first two harmonics of ngspice's
// transient (testdata/spice_params/truth.csv, which truth.py made; the test does not need ngspice).
// Each case gives the device in SPICE's names and in the engine's, where a default or a convention
// differs written as docs/coming-from-spice.md says (a PMOS threshold above zero, IBV and ITF given,
// the band gap at the device temperature, half of DELTA at level 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using common::reftest::RunCommand;

const fs::path kData = fs::path(SPICE_PARAMS_DIR);
// The transient's own error and the single precision of the circuit's values stay far below this.
constexpr double kRel = 5e-3;
// The excess phase (PTF) is the second-order Bessel response line by line here and a discrete form
// in the peer's transient: the collector's second harmonic 1 % apart, as the docs say.
const std::map<std::string, double> kCaseTolerance = {{"q_ptf", 0.015}};
// A line below this fraction of the case's largest is the transient's noise, not compared.
constexpr double kFloor = 1e-3;

struct Supply {
  int node;
  double r, v;
};
// A kind of device as the test circuit holds it: the element line before its values, the supplies
// (as truth.py's decks have them), whether it runs hot (350 K, its TNOM at 298 K).
struct Kind {
  std::string element;
  std::vector<Supply> supplies;
  bool hot = false;
};
const std::map<std::string, Kind> &Kinds() {
  static const std::map<std::string, Kind> kinds = {
      {"diode", {"DIOD 1 0 NAME=D1", {{1, 100, 1.81}}}},
      {"diode_rev", {"DIOD 1 0 NAME=D1", {{1, 100, -12.0}}}},
      {"diode_hot", {"DIOD 1 0 NAME=D1", {{1, 100, 1.81}}, true}},
      {"npn", {"BIP 1 2 0 NAME=Q1 NPN", {{1, 50, 1.55}, {2, 100, 3.0}}}},
      {"pnp", {"BIP 1 2 0 NAME=Q1 PNP", {{1, 50, -1.55}, {2, 100, -3.0}}}},
      {"npn_hot", {"BIP 1 2 0 NAME=Q1 NPN", {{1, 50, 1.4}, {2, 100, 3.0}}, true}},
      {"nmos", {"FET 1 2 0 3 NAME=M1 NMOS L=1E-6 W=2E-5", {{1, 50, 4.0}, {2, 100, 4.0}, {3, 10, -1.0}}}},
      {"pmos", {"FET 1 2 0 3 NAME=M1 PMOS L=1E-6 W=2E-5", {{1, 50, -4.0}, {2, 100, -4.0}, {3, 10, 1.0}}}},
      {"njf", {"JFET 1 2 0 NAME=J1 NJF", {{1, 50, -1.0}, {2, 100, 4.0}}}},
      {"pjf", {"JFET 1 2 0 NAME=J1 PJF", {{1, 50, 1.0}, {2, 100, -4.0}}}},
      {"statz", {"FET 1 2 0 NAME=F1", {{1, 50, -1.0}, {2, 100, 4.0}}}},
  };
  return kinds;
}

struct Lines {
  double dc = 0.0, h1 = 0.0, h2 = 0.0;
};
struct Case {
  std::string name, kind, spice, engine;
  std::vector<Lines> ports;
};

// truth.csv: one row per case and port, in port order.
std::vector<Case> ReadTruth() {
  std::vector<Case> cases;
  std::ifstream in(kData / "truth.csv");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string> f;
    std::istringstream w(line);
    for (std::string cell; std::getline(w, cell, ',');)
      f.push_back(cell);
    if (f.size() != 8)
      continue;
    if (cases.empty() || cases.back().name != f[0])
      cases.push_back({f[0], f[1], f[2], f[3], {}});
    cases.back().ports.push_back({std::stod(f[5]), std::stod(f[6]), std::stod(f[7])});
  }
  return cases;
}

// The case's circuit: the device with its values, its supplies, port 1 at node 1 driven with 0.05 V
// behind 50 ohms at 1 GHz.
std::string Circuit(const Case &c) {
  const Kind &k = Kinds().at(c.kind);
  std::ostringstream s;
  s << "* " << c.name << "\nBLK\n  " << k.element << " " << c.engine << (k.hot ? " TJ=350 TNOM=298" : "")
    << "\n";
  for (const Supply &b : k.supplies)
    s << "  BIAS " << b.node << " 0 R=" << b.r << " V=" << b.v << "\n";
  s << "  dut: 1POR 1\nEND\nFREQ\n  HARM 10\n  1GHZ\nEND\nNEXC\n  V1 <H1> 0.05\nEND\n";
  return s.str();
}

// hbdump's port currents of the solved case (into the device), by port and line.
struct Solved {
  std::map<std::pair<int, int>, double> current; // (port, line) -> magnitude, DC signed
  std::string text;
};
Solved Solve(const fs::path &dir, const Case &c) {
  const fs::path ckt = dir / (c.name + ".ckt");
  std::ofstream(ckt) << Circuit(c);
  int status = 0;
  Solved s;
  s.text = RunCommand(std::string(HBDUMP_BIN) + " --opt hbtol=1e-12 " + ckt.string() + " 5 2>&1", status);
  std::istringstream in(s.text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string word;
    int port = 0, h = 0;
    double value = 0.0, phase = 0.0;
    if (w >> word >> port >> h >> value >> phase && word == "current")
      s.current[{port, h}] = (h == 0 && std::abs(phase) > 90.0) ? -value : value;
  }
  return s;
}

// Every case of the kinds whose names begin with `prefix`, solved side by side.
void CompareKinds(const std::string &prefix) {
  std::vector<Case> cases;
  for (Case &c : ReadTruth())
    if (c.kind.rfind(prefix, 0) == 0)
      cases.push_back(std::move(c));
  ASSERT_FALSE(cases.empty());
  const fs::path dir = common::reftest::TestScratchDir("spice_params");
  fs::create_directories(dir);
  std::vector<std::future<Solved>> runs;
  for (const Case &c : cases)
    runs.push_back(std::async(std::launch::async, Solve, dir, c));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    const Solved s = runs[i].get();
    SCOPED_TRACE(c.name + " (SPICE " + c.spice + "; here " + c.engine + ")");
    double largest = 0.0;
    for (const Lines &l : c.ports)
      largest = std::max({largest, std::abs(l.dc), l.h1, l.h2});
    for (size_t p = 0; p < c.ports.size(); ++p) {
      const Lines &want = c.ports[p];
      const int port = static_cast<int>(p) + 1;
      const std::pair<const char *, double> lines[] = {{"dc", want.dc}, {"h1", want.h1}, {"h2", want.h2}};
      for (int h = 0; h < 3; ++h) {
        const double truth = lines[h].second;
        if (std::abs(truth) < kFloor * largest)
          continue;
        const auto got = s.current.find({port, h});
        ASSERT_NE(got, s.current.end()) << s.text;
        const auto looser = kCaseTolerance.find(c.name);
        const double rel = looser == kCaseTolerance.end() ? kRel : looser->second;
        EXPECT_NEAR(got->second, truth, rel * std::abs(truth)) << "port " << port << " " << lines[h].first;
      }
    }
  }
}

// Values that read as SPICE habits under this engine's conventions are warned at their field through
// qjeng (the line, its echo and a caret under the value's name), and the run goes on; the same
// devices written as the docs say run without a word.
TEST(SpiceParams, HabitsAreWarnedAtTheirField) {
  struct Habit {
    std::string element, top;   // the device line, a line before the circuit block
    std::string warning, field; // the warning's beginning ("" none), the word the caret is under
  };
  const std::vector<Habit> habits = {
      {"FET 1 2 0 0 NAME=M1 PMOS VT0=-1 KP=2E-5", "", "VT0 is -1 on a PMOS", "VT0"},
      {"FET 1 2 0 0 NAME=M1 PMOS VT0=1 KP=2E-5", "", "", ""},
      {"DIOD 1 0 NAME=D1 IS=1E-14", "tambient: 350", "D1 takes its parameters at its own temperature, 350 K",
       "DIOD"},
      {"DIOD 1 0 NAME=D1 IS=1E-14 TNOM=298", "tambient: 350", "", ""},
      {"DIOD 1 0 NAME=D1 IS=1E-14 TNOM=27", "", "TNOM is 27 K, below 200 K", "TNOM"},
      {"DIOD 1 0 NAME=D1 IS=1E-14 BV=6", "", "BV is 6 V and IBV is 1e-10 A", "BV"},
      {"DIOD 1 0 NAME=D1 IS=1E-14 BV=6 IBV=1E-3", "", "", ""},
      {"FET 1 2 0 0 NAME=M1 NMOS LVL=3 VT0=0.7 KP=2E-5 ETA=0.02", "", "A level-3 MOSFET without TOX", "LVL"},
      {"FET 1 2 0 0 NAME=M1 NMOS LVL=3 VT0=0.7 KP=2E-5 ETA=0.02 TOX=1E-7", "", "", ""},
      {"BIP 1 2 0 NAME=Q1 NPN XTF=3 TF=10PS", "", "XTF is 3 but ITF is 1e30 A", "XTF"},
      {"BIP 1 2 0 NAME=Q1 NPN XTF=3 TF=10PS ITF=0", "", "", ""},
  };
  const fs::path dir = common::reftest::TestScratchDir("spice_habits");
  fs::create_directories(dir);
  for (size_t i = 0; i < habits.size(); ++i) {
    const Habit &h = habits[i];
    SCOPED_TRACE(h.element);
    const fs::path ckt = dir / ("habit" + std::to_string(i) + ".ckt");
    std::ofstream(ckt) << "* habit\n"
                       << h.top << "\nBLK\n  " << h.element
                       << "\n  BIAS 1 0 R=50 V=1\n  BIAS 2 0 R=100 V=3\n  dut: 1POR 1\nEND\nFREQ\n  HARM 2\n"
                          "  1GHZ\nEND\nNEXC\n  V1 <H1> 0.01\nEND\n";
    int status = 0;
    const std::string out =
        RunCommand(std::string(QJENG_BIN) + " nonlinear " + ckt.string() + " 5 </dev/null 2>&1", status);
    EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
    const std::string at = ckt.string() + ":4: Warning: ";
    if (h.warning.empty()) {
      EXPECT_EQ(out.find(at), std::string::npos) << out;
      continue;
    }
    const size_t message = out.find(at + h.warning);
    ASSERT_NE(message, std::string::npos) << out;
    // The echo of the line and the caret under the value's name.
    std::istringstream lines(out.substr(message));
    std::string first, echo, caret;
    std::getline(lines, first);
    std::getline(lines, echo);
    std::getline(lines, caret);
    ASSERT_EQ(echo, at + "  " + h.element) << out;
    EXPECT_EQ(caret.find('^'), echo.find(" " + h.field) + 1) << out;
  }
}

TEST(SpiceParams, Diode) { CompareKinds("diode"); }
TEST(SpiceParams, Bipolar) { CompareKinds("npn"); }
TEST(SpiceParams, BipolarPnp) { CompareKinds("pnp"); }
TEST(SpiceParams, Nmos) { CompareKinds("nmos"); }
TEST(SpiceParams, Pmos) { CompareKinds("pmos"); }
TEST(SpiceParams, Jfet) { CompareKinds("njf"); }
TEST(SpiceParams, JfetP) { CompareKinds("pjf"); }
TEST(SpiceParams, Statz) { CompareKinds("statz"); }

} // namespace
