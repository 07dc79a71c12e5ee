// The device models as a SPICE user writes them, through hbdump (the nonlinear analysis of qjeng),
// against ngspice: each parameter of the SPICE models (the diode, the bipolar transistor, the
// MOSFET of levels 1 to 3, the JFET and the Statz FET, both polarities), set one at a time on a
// device driven at 1 GHz, gives the port currents' DC value and first two harmonics of ngspice's
// transient (testdata/spice_params/truth.csv, which truth.py made; the test does not need ngspice),
// and the same device given by a model card of SPICE's kind (d, npn, pnp, nmos, pmos, njf, pjf,
// nmf) solves to the same currents.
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
// A device by card against the same device inline.
constexpr double kSameRoute = 1e-9;
constexpr double kSameFloor = 1e-18; // A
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
  std::string card; // the model card's kind word and the element line without its polarity word
  std::string cardElement;
};
const std::map<std::string, Kind> &Kinds() {
  const std::string diode = "DIOD 1 0 NAME=D1", bip = "BIP 1 2 0 NAME=Q1",
                    mos = "FET 1 2 0 3 NAME=M1 L=1E-6 W=2E-5", jfet = "JFET 1 2 0 NAME=J1",
                    fet = "FET 1 2 0 NAME=F1";
  static const std::map<std::string, Kind> kinds = {
      {"diode", {diode, {{1, 100, 1.81}}, false, "d", diode}},
      {"diode_rev", {diode, {{1, 100, -12.0}}, false, "d", diode}},
      {"diode_hot", {diode, {{1, 100, 1.81}}, true, "d", diode}},
      {"npn", {bip + " NPN", {{1, 50, 1.55}, {2, 100, 3.0}}, false, "npn", bip}},
      {"pnp", {bip + " PNP", {{1, 50, -1.55}, {2, 100, -3.0}}, false, "pnp", bip}},
      {"npn_hot", {bip + " NPN", {{1, 50, 1.4}, {2, 100, 3.0}}, true, "npn", bip}},
      {"nmos", {mos + " NMOS", {{1, 50, 4.0}, {2, 100, 4.0}, {3, 10, -1.0}}, false, "nmos", mos}},
      {"pmos", {mos + " PMOS", {{1, 50, -4.0}, {2, 100, -4.0}, {3, 10, 1.0}}, false, "pmos", mos}},
      {"njf", {jfet + " NJF", {{1, 50, -1.0}, {2, 100, 4.0}}, false, "njf", jfet}},
      {"pjf", {jfet + " PJF", {{1, 50, 1.0}, {2, 100, -4.0}}, false, "pjf", jfet}},
      {"statz", {fet, {{1, 50, -1.0}, {2, 100, 4.0}}, false, "nmf", fet}},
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

// The device's values on its element line, or on a model card of SPICE's kind that the element names.
enum class Route { kInline, kCard };

// The case's circuit: the device with its values, its supplies, port 1 at node 1 driven with 0.05 V
// behind 50 ohms at 1 GHz.
std::string Circuit(const Case &c, Route route) {
  const Kind &k = Kinds().at(c.kind);
  const std::string hot = k.hot ? " TJ=350 TNOM=298" : "";
  std::ostringstream s;
  s << "* " << c.name << "\nBLK\n  ";
  if (route == Route::kInline)
    s << k.element << " " << c.engine << hot << "\n";
  else
    s << k.cardElement << " MOD=dm" << hot << "\n";
  for (const Supply &b : k.supplies)
    s << "  BIAS " << b.node << " 0 R=" << b.r << " V=" << b.v << "\n";
  s << "  dut: 1POR 1\nEND\n";
  if (route == Route::kCard)
    s << "DATA\n  .model dm " << k.card << " (" << c.engine << ")\nEND\n";
  s << "FREQ\n  HARM 10\n  1GHZ\nEND\nNEXC\n  V1 <H1> 0.05\nEND\n";
  return s.str();
}

// hbdump's port currents of the solved case (into the device), by port and line.
struct Solved {
  std::map<std::pair<int, int>, double> current; // (port, line) -> magnitude, DC signed
  std::string text;
};
Solved Solve(const fs::path &dir, const Case &c, Route route) {
  const fs::path ckt = dir / (c.name + (route == Route::kCard ? "_card.ckt" : ".ckt"));
  std::ofstream(ckt) << Circuit(c, route);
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

// The cases of the kinds given whose names begin with one of the prefixes given (all of them when
// none is), solved side by side.
void CompareKinds(const std::vector<std::string> &kinds, const std::vector<std::string> &names = {}) {
  const auto named = [&](const std::string &name) {
    return names.empty() || std::any_of(names.begin(), names.end(),
                                        [&](const std::string &n) { return name.rfind(n, 0) == 0; });
  };
  std::vector<Case> cases;
  for (Case &c : ReadTruth())
    if (std::find(kinds.begin(), kinds.end(), c.kind) != kinds.end() && named(c.name))
      cases.push_back(std::move(c));
  ASSERT_FALSE(cases.empty());
  const fs::path dir = common::reftest::TestScratchDir("spice_params");
  fs::create_directories(dir);
  std::vector<std::future<Solved>> runs, cards;
  for (const Case &c : cases) {
    runs.push_back(std::async(std::launch::async, Solve, dir, c, Route::kInline));
    cards.push_back(std::async(std::launch::async, Solve, dir, c, Route::kCard));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    const Solved s = runs[i].get();
    const Solved card = cards[i].get();
    SCOPED_TRACE(c.name + " (SPICE " + c.spice + "; here " + c.engine + ")");
    // The card gives the device the element's values: the same solution to the solver's tolerance.
    ASSERT_EQ(card.current.size(), s.current.size()) << card.text;
    for (const auto &[at, value] : s.current)
      EXPECT_NEAR(card.current.at(at), value, kSameRoute * std::abs(value) + kSameFloor)
          << "by card: port " << at.first << " line " << at.second;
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

TEST(SpiceParams, Diode) { CompareKinds({"diode", "diode_rev", "diode_hot"}); }
TEST(SpiceParams, BipolarTransport) {
  CompareKinds({"npn"},
               {"q_base", "q_is", "q_bf", "q_nf", "q_vaf", "q_ikf", "q_ise", "q_br", "q_nr", "q_isc"});
}
TEST(SpiceParams, BipolarResistancesAndCharges) {
  CompareKinds({"npn", "npn_hot"}, {"q_rb", "q_irb", "q_re", "q_rc", "q_cj", "q_vj", "q_mj", "q_t", "q_x",
                                    "q_i", "q_p", "q_fc", "q_hot", "q_eg"});
}
TEST(SpiceParams, BipolarPnp) { CompareKinds({"pnp"}); }
TEST(SpiceParams, NmosLevel1) { CompareKinds({"nmos"}, {"m1_"}); }
TEST(SpiceParams, NmosLevels2And3) { CompareKinds({"nmos"}, {"m2_", "m3_"}); }
TEST(SpiceParams, Pmos) { CompareKinds({"pmos"}); }
TEST(SpiceParams, Jfet) { CompareKinds({"njf", "pjf"}); }
TEST(SpiceParams, Statz) { CompareKinds({"statz"}); }

} // namespace
