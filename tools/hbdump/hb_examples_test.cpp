// The one-tone diode examples end to end: qjeng ends each with result 10, and the lines hbdump
// prints meet closed forms and reference solutions (testdata/hb_truth.csv), Kirchhoff's law at the
// port and the power balance of the rectifiers; wrong command lines and files end with result 30.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

using C = std::complex<double>;
using common::reftest::RunCommand;
constexpr double kR = 50.0; // the port's reference resistance
constexpr int kLines = 15;  // harmonics of the examples
const std::string kTol = "--opt hbtol=1e-10 ";

// A copy of the example in the test's scratch folder: the run writes its files beside it.
// With extra, a copy named copyName with those lines appended.
std::string Example(const std::string &name, const std::string &extra = "",
                    const std::string &copyName = "") {
  const std::filesystem::path dir = common::reftest::TestScratchDir("hb_examples");
  std::filesystem::create_directories(dir);
  const std::filesystem::path copy = dir / (copyName.empty() ? name : copyName);
  std::filesystem::copy_file(std::filesystem::path(ORV_EXAMPLES) / "hb" / name, copy,
                             std::filesystem::copy_options::overwrite_existing);
  if (!extra.empty())
    std::ofstream(copy, std::ios::app) << extra;
  return copy.string();
}

C Polar(double magnitude, double degrees) { return std::polar(magnitude, degrees * common::kPi / 180.0); }

// What hbdump prints of a solved point: its result and reason words, the path lines (value and
// norm per sweep step) and the voltage and current lines of the device port.
struct Dump {
  int result = -1, reason = -1, steps = -1;
  std::vector<std::pair<double, double>> path;
  std::vector<C> v, i;
};

Dump RunHbdump(const std::string &ckt, const std::string &opts = kTol) {
  int status = 0;
  const std::string out = RunCommand(std::string(HBDUMP_BIN) + " " + opts + ckt + " 5 2>&1", status);
  Dump d;
  d.v.assign(kLines + 1, C{});
  d.i.assign(kLines + 1, C{});
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string word;
    w >> word;
    int a = 0, k = 0;
    double m = 0.0, p = 0.0;
    if (word == "result")
      w >> d.result;
    else if (word == "reason")
      w >> d.reason >> word >> d.steps;
    else if (word == "path" && (w >> a >> m >> p))
      d.path.emplace_back(m, p);
    else if ((word == "state" || word == "current") && (w >> a >> k >> m >> p) && a == 1 && k >= 0 &&
             k <= kLines)
      (word == "state" ? d.v : d.i)[static_cast<size_t>(k)] = Polar(m, p);
  }
  EXPECT_EQ(d.result, 10) << out;
  return d;
}

// The reference rows: (file, quantity, line) -> (a, b).
std::map<std::tuple<std::string, std::string, int>, std::pair<double, double>> Truth() {
  std::map<std::tuple<std::string, std::string, int>, std::pair<double, double>> t;
  std::ifstream in(HB_TRUTH_CSV);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("file,", 0) == 0)
      continue;
    std::istringstream w(line);
    std::string file, quantity, k, a, b;
    std::getline(w, file, ',');
    std::getline(w, quantity, ',');
    std::getline(w, k, ',');
    std::getline(w, a, ',');
    std::getline(w, b, ',');
    t[{file, quantity, std::stoi(k)}] = {std::stod(a), std::stod(b)};
  }
  return t;
}

// The port current into the diode is what the 50 Ohm source leaves: (E_k - V_k) / R per line.
void ExpectKirchhoff(const Dump &d, double amplitude) {
  for (int k = 0; k <= kLines; ++k) {
    const C e = k == 1 ? C(amplitude) : C{};
    EXPECT_LT(std::abs(d.i[static_cast<size_t>(k)] - (e - d.v[static_cast<size_t>(k)]) / kR), 1e-8) << k;
  }
}

// The source's power goes into the resistor and the diode: 1/2 Re(E_1 I_1*) equals
// R (I_0^2 + 1/2 sum |I_k|^2) + V_0 I_0 + 1/2 sum Re(V_k I_k*).
void ExpectPowerBalance(const Dump &d, double amplitude) {
  const double source = 0.5 * std::real(amplitude * std::conj(d.i[1]));
  double resistor = kR * std::norm(d.i[0]);
  double diode = std::real(d.v[0] * std::conj(d.i[0]));
  for (int k = 1; k <= kLines; ++k) {
    resistor += 0.5 * kR * std::norm(d.i[static_cast<size_t>(k)]);
    diode += 0.5 * std::real(d.v[static_cast<size_t>(k)] * std::conj(d.i[static_cast<size_t>(k)]));
  }
  EXPECT_NEAR(source, resistor + diode, 1e-7);
}

TEST(HbExamples, QjengEndsEachWithResultTen) {
  for (const char *f : {"diode_rect.ckt", "diode_cap.ckt", "diode_dc.ckt", "diode_sweep.ckt"}) {
    int status = 0;
    const std::string out = RunCommand(
        std::string(QJENG_BIN) + " " + kTol + "nonlinear " + Example(f) + " 5 </dev/null 2>&1", status);
    EXPECT_NE(out.find("result: 10"), std::string::npos) << f << "\n" << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << f << "\n" << out;
  }
}

TEST(HbExamples, RectifierMeetsItsClosedForm) {
  const auto t = Truth();
  const Dump d = RunHbdump(Example("diode_rect.ckt"));
  EXPECT_EQ(d.reason, 101);
  for (int k = 0; k <= 5; ++k) {
    const auto [vr, vi] = t.at({"diode_rect", "v", k});
    const auto [ir, ii] = t.at({"diode_rect", "i", k});
    EXPECT_LT(std::abs(d.v[static_cast<size_t>(k)] - C(vr, vi)), 1e-4) << k;
    EXPECT_LT(std::abs(d.i[static_cast<size_t>(k)] - C(ir, ii)), 2e-6) << k;
  }
  ExpectKirchhoff(d, 1.0);
  ExpectPowerBalance(d, 1.0);
}

TEST(HbExamples, CapacitiveRectifierMeetsItsSteadyState) {
  const auto t = Truth();
  const Dump d = RunHbdump(Example("diode_cap.ckt"));
  EXPECT_EQ(d.reason, 101);
  for (int k = 0; k <= 3; ++k) {
    const auto [magnitude, degrees] = t.at({"diode_cap", "v_polar", k});
    const C v = d.v[static_cast<size_t>(k)];
    EXPECT_NEAR(std::abs(v), magnitude, 1e-5) << k;
    // The reference angles carry two decimals.
    // 1e-5 V across the line's angle, beside the half-digit of the reference's two decimals.
    const double allowed = 0.005 + 1e-5 / magnitude * 180.0 / common::kPi;
    EXPECT_LT(std::abs(std::remainder(std::arg(v) * 180.0 / common::kPi - degrees, 360.0)), allowed) << k;
  }
  ExpectKirchhoff(d, 1.0);
  ExpectPowerBalance(d, 1.0);
}

TEST(HbExamples, DcOperatingPointMeetsItsClosedForm) {
  const auto t = Truth();
  const Dump d = RunHbdump(Example("diode_dc.ckt"));
  const double v = d.v[0].real(), i = d.i[0].real();
  EXPECT_NEAR(v, t.at({"diode_dc", "v", 0}).first, 1e-6 * t.at({"diode_dc", "v", 0}).first);
  EXPECT_NEAR(i, t.at({"diode_dc", "i", 0}).first, 1e-6 * t.at({"diode_dc", "i", 0}).first);
  // Kirchhoff at the Thevenin form of 5 V behind 1 kOhm loaded by 1 MOhm.
  const double r1 = 1000.0, r2 = 1e6;
  EXPECT_NEAR(i, (5.0 * r2 / (r1 + r2) - v) / (r1 * r2 / (r1 + r2)), 1e-10);
}

TEST(HbExamples, LevelSweepMeetsTheRectifierAtEveryPoint) {
  const auto t = Truth();
  const Dump d = RunHbdump(Example("diode_sweep.ckt"));
  EXPECT_EQ(d.reason, 101);
  EXPECT_EQ(d.steps, 5);
  ASSERT_EQ(d.path.size(), 5u);
  for (int p = 1; p <= 5; ++p) {
    const auto [value, norm] = d.path[static_cast<size_t>(p - 1)];
    EXPECT_NEAR(value, 0.2 * p, 1e-6) << p;
    const double want = t.at({"diode_sweep", "norm", p}).first;
    EXPECT_NEAR(norm, want, 1e-4 * want) << p;
  }
  // The lines printed are the last point's: the rectifier's own.
  ExpectKirchhoff(d, 1.0);
}

// An example on both Newton paths (CTRL newton 0 and newton 1): qjeng ends the Krylov copy with
// "result: 10" and no message, both converge (reason 101) and their lines 0..lines agree within
// what hbtol = 1e-10 A leaves across the port's 50 ohms (2e-9 V; 1e-7 V and 2e-9 A allowed).
// Returns the Krylov path's dump.
Dump ExpectBothPathsAgree(const std::string &example, const std::string &tag, int lines) {
  const std::string krylov = Example(example, "CTRL\n  newton 0\nEND\n", tag + "_krylov.ckt");
  const std::string newton = Example(example, "CTRL\n  newton 1\nEND\n", tag + "_dense.ckt");
  int status = 0;
  const std::string out =
      RunCommand(std::string(QJENG_BIN) + " " + kTol + "nonlinear " + krylov + " 5 </dev/null 2>&1", status);
  EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
  const Dump k = RunHbdump(krylov), d = RunHbdump(newton);
  EXPECT_EQ(k.reason, 101);
  EXPECT_EQ(d.reason, 101);
  for (int l = 0; l <= lines; ++l) {
    const auto u = static_cast<size_t>(l);
    EXPECT_LT(std::abs(k.v[u] - d.v[u]), 1e-7) << tag << " " << l;
    EXPECT_LT(std::abs(k.i[u] - d.i[u]), 2e-9) << tag << " " << l;
  }
  return k;
}

// CTRL newton 0 takes the Newton-Krylov path: the rectifier reaches the state of the dense Newton
// path (newton 1), and both meet the closed form.
TEST(HbExamples, KrylovPathReachesTheNewtonState) {
  const auto t = Truth();
  const Dump k = ExpectBothPathsAgree("diode_rect.ckt", "diode", kLines);
  for (int l = 0; l <= 5; ++l) {
    const auto [vr, vi] = t.at({"diode_rect", "v", l});
    EXPECT_LT(std::abs(k.v[static_cast<size_t>(l)] - C(vr, vi)), 1e-4) << l;
  }
  ExpectKirchhoff(k, 1.0);
  ExpectPowerBalance(k, 1.0);
}

// The two-tone mixer (twelve lines) on both paths: the Newton-Krylov path converges to the dense
// path's state. Its Jacobian holds every sum and difference of two lines (mixing order 6 for lines
// of order 3); without them the Krylov steps miss the state and the path stalls.
TEST(HbExamples, KrylovPathReachesTheNewtonStateOfTheMixer) {
  const Dump k = ExpectBothPathsAgree("diode_mixer.ckt", "mixer", 12);
  EXPECT_GT(std::abs(k.v[9]), 0.01); // the third harmonic of the drive (line 9) is well driven
}

// The host sees the phases of the run in order: DC pre-analysis, display curves, DC operating
// point, harmonic balance.
TEST(HbExamples, RunShowsItsPhasesInOrder) {
  int status = 0;
  const std::string out = RunCommand(std::string(QJENG_BIN) + " --steps " + kTol + "nonlinear " +
                                         Example("diode_rect.ckt") + " 5 </dev/null 2>&1",
                                     status);
  std::vector<int> phases;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    int p = 0;
    if (std::sscanf(line.c_str(), "step phase %d", &p) == 1 && (phases.empty() || phases.back() != p))
      phases.push_back(p);
  }
  ASSERT_GE(phases.size(), 4u) << out;
  EXPECT_EQ(std::vector<int>(phases.begin(), phases.begin() + 4), (std::vector<int>{5, 4, 0, 2})) << out;
  EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
}

// The variables file holds one group (DC and the fifteen lines), the F record and END; a second
// run that starts from it lands on the same lines.
TEST(HbExamples, VariablesFileRestartsTheRun) {
  const std::string ckt = Example("diode_rect.ckt");
  const Dump first = RunHbdump(ckt);
  std::ifstream var(std::filesystem::path(ckt).replace_extension(".var"));
  std::vector<std::string> records;
  for (std::string line; std::getline(var, line);)
    records.push_back(line);
  ASSERT_EQ(records.size(), 1u + 1u + kLines + 2u);
  EXPECT_EQ(records.front().rfind("V", 0), 0u);
  EXPECT_EQ(records[records.size() - 2].rfind("F", 0), 0u);
  EXPECT_EQ(records.back(), "END");
  const Dump second = RunHbdump(ckt, kTol + "--opt prevsol=1 ");
  for (int k = 0; k <= kLines; ++k)
    EXPECT_LT(std::abs(second.v[static_cast<size_t>(k)] - first.v[static_cast<size_t>(k)]), 1e-7) << k;
}

// The display file holds the diode's 30-point curve up to IMAX, each point on the diode law.
TEST(HbExamples, DisplayCurveFollowsTheDiodeLaw) {
  const std::string ckt = Example("diode_rect.ckt");
  RunHbdump(ckt);
  std::ifstream dsp(std::filesystem::path(ckt).replace_extension(".dsp"));
  std::vector<std::string> words;
  for (std::string w; dsp >> w;)
    words.push_back(w);
  // The curve follows its count words "30 1 30".
  size_t at = 0;
  for (size_t j = 0; j + 2 < words.size(); ++j)
    if (words[j] == "30" && words[j + 1] == "1" && words[j + 2] == "30")
      at = j + 3;
  ASSERT_GT(at, 0u);
  ASSERT_GE(words.size(), at + 60);
  const double vt = 1.380622e-23 * 298.0 / 1.6021917e-19, is = 1e-14;
  for (size_t p = 0; p < 30; ++p) {
    const double v = std::stod(words[at + 2 * p]), i = std::stod(words[at + 2 * p + 1]);
    const double law = is * std::expm1(v / vt);
    EXPECT_NEAR(i, law, std::max(1e-4 * std::abs(law), 1e-12)) << p;
    if (p == 29) {
      EXPECT_NEAR(i, 0.01, 1e-6);
    }
  }
}

// Whether the run showed phase 4: the DC pre-analysis reports it, in a block of its own, only when
// it computes the curves.
bool CurvesComputed(const std::string &steps) {
  const bool phase4 = steps.find("step phase 4\n") != std::string::npos;
  EXPECT_EQ(phase4, steps.find("step begin\nstep phase 4\nstep end\n") != std::string::npos) << steps;
  return phase4;
}

std::string Contents(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A second run of the unchanged circuit keeps its display file (the same bytes, the same file,
// untouched), computes no curves and shows no phase 4; a diode parameter changed by 1e-4 relative rewrites
// the file.
TEST(HbExamples, SecondRunKeepsTheDisplayFileOfAnUnchangedCircuit) {
  const std::string ckt = Example("diode_rect.ckt");
  const std::filesystem::path dsp = std::filesystem::path(ckt).replace_extension(".dsp");
  const auto run = [&ckt] {
    int status = 0;
    const std::string out = RunCommand(
        std::string(QJENG_BIN) + " --steps " + kTol + "nonlinear " + ckt + " 5 </dev/null 2>&1", status);
    EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
    return out;
  };
  EXPECT_TRUE(CurvesComputed(run()));
  const std::string written = Contents(dsp);
  const auto writtenAt = std::filesystem::last_write_time(dsp);
  ASSERT_FALSE(written.empty());

  EXPECT_FALSE(CurvesComputed(run()));
  EXPECT_EQ(Contents(dsp), written);
  EXPECT_EQ(std::filesystem::last_write_time(dsp), writtenAt);

  std::string circuit = Contents(ckt);
  const size_t at = circuit.find("IS=1E-14");
  ASSERT_NE(at, std::string::npos);
  circuit.replace(at, 8, "IS=1.0001E-14");
  std::ofstream(ckt, std::ios::binary | std::ios::trunc) << circuit;
  EXPECT_TRUE(CurvesComputed(run()));
  const std::string rewritten = Contents(dsp);
  EXPECT_NE(rewritten, written);
  EXPECT_NE(rewritten.find(" 0.100010E-13"), std::string::npos) << "the changed IS is recorded";
}

// The capacitive rectifier against a transient peer (ngspice, when installed): the magnitudes of
// lines 0..5 of the diode voltage within 1e-3 of the fundamental.
TEST(HbNgspice, CapacitiveRectifierMatchesATransientPeer) {
  int status = 0;
  RunCommand("command -v ngspice >/dev/null 2>&1", status);
  if (status != 0)
    GTEST_SKIP() << "ngspice is not on PATH: the peer check is skipped";
  const Dump d = RunHbdump(Example("diode_cap.ckt"));
  const std::string out = RunCommand("ngspice -b " + Example("diode_cap.cir") + " 2>&1", status);
  std::vector<double> peer(6, -1.0);
  std::istringstream in(out.substr(std::min(out.find("Fourier analysis"), out.size())));
  std::string line;
  while (std::getline(in, line)) {
    int k = -1;
    double f = 0.0, m = 0.0;
    if (std::sscanf(line.c_str(), " %d %lf %lf", &k, &f, &m) == 3 && k >= 0 && k <= 5)
      peer[static_cast<size_t>(k)] = std::abs(m);
  }
  ASSERT_GT(peer[1], 0.0) << out;
  for (int k = 0; k <= 5; ++k)
    EXPECT_NEAR(std::abs(d.v[static_cast<size_t>(k)]), peer[static_cast<size_t>(k)], 1e-3 * peer[1]) << k;
}

// Wrong options, control lines and kinds: each run ends with its message and result 30.
TEST(HbExamples, BadInputEndsWithResultThirty) {
  struct Case {
    std::string args, message;
  };
  const std::string rect = Example("diode_rect.ckt");
  const std::string newton = Example("diode_rect.ckt", "CTRL\n  newton 5\nEND\n", "diode_newton.ckt");
  const std::filesystem::path missing = std::filesystem::path(rect).parent_path() / "missing.ckt";
  for (const Case &c :
       {Case{"--opt maxiter=0 nonlinear " + rect + " 5", "maxiter: the value must be greater than 0"},
        Case{"nonlinear " + newton + " 5", "newton: the value must lie from 0 to 1"},
        Case{"nonlinear " + rect + " 2", "An oscillator analysis needs an oscillator analysis type"}}) {
    int status = 0;
    const std::string out = RunCommand(std::string(QJENG_BIN) + " " + c.args + " </dev/null 2>&1", status);
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << "\n" << out;
    EXPECT_NE(out.find("result: 30"), std::string::npos) << c.args << "\n" << out;
  }
  // A missing file is refused by the host before the engine runs.
  int status = 0;
  const std::string out =
      RunCommand(std::string(QJENG_BIN) + " nonlinear " + missing.string() + " 5 </dev/null 2>&1", status);
  EXPECT_NE(out.find("cannot open " + missing.string()), std::string::npos) << out;
  EXPECT_NE(status, 0);
}

} // namespace
