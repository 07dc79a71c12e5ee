// The one-tone diode examples end to end: qjeng ends each with result 10, and the lines hbdump
// prints meet closed forms and reference solutions (testdata/hb_truth.csv), Kirchhoff's law at the
// port and the power balance of the rectifiers; wrong command lines and files end with result 30.
// The negative-resistance oscillator (osc_negres.ckt, analysis kind 2) meets its own harmonic-balance
// truth, the tank's resonance and the describing function of its limiter, and a transient peer;
// the common-emitter amplifier of the circuit-file guide (ce_amp.ckt) meets ngspice's harmonics.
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
#include "tools/outdump/testing/outdump_records.h"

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
  double f1 = 0.0; // the frequency of line 1
  std::vector<std::pair<double, double>> path;
  std::vector<C> v, i;
};

Dump RunHbdump(const std::string &ckt, const std::string &opts = kTol, int kind = 5) {
  int status = 0;
  const std::string out =
      RunCommand(std::string(HBDUMP_BIN) + " " + opts + ckt + " " + std::to_string(kind) + " 2>&1", status);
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
    else if (word == "line" && (w >> a >> k >> k >> m) && a == 1)
      d.f1 = m;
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
// "result: 10" and no message but, where the example's plan keeps too few orders (truncated), the
// warning that says so; both converge (reason 101) and their lines 0..lines agree within what
// hbtol = 1e-10 A leaves across the port's 50 ohms (2e-9 V; 1e-7 V and 2e-9 A allowed). Returns
// the Krylov path's dump.
Dump ExpectBothPathsAgree(const std::string &example, const std::string &tag, int lines,
                          bool truncated = false) {
  const std::string krylov = Example(example, "CTRL\n  newton 0\nEND\n", tag + "_krylov.ckt");
  const std::string newton = Example(example, "CTRL\n  newton 1\nEND\n", tag + "_dense.ckt");
  int status = 0;
  const std::string out =
      RunCommand(std::string(QJENG_BIN) + " " + kTol + "nonlinear " + krylov + " 5 </dev/null 2>&1", status);
  EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  const std::string plan = "the lines of the two highest orders that ";
  const size_t warning = out.find("Warning");
  if (truncated) {
    EXPECT_EQ(out.find("Warning: Device port 1: " + plan), warning) << out;
    EXPECT_EQ(out.find("Warning", warning + 1), std::string::npos) << out;
  } else {
    EXPECT_EQ(warning, std::string::npos) << out;
  }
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
// path (newton 1), and both meet the closed form; its fifteen harmonics are told that the larger
// line of their two highest orders passes 1e-3 of the largest (by 3 %; the lines move by half that
// against 31 harmonics).
TEST(HbExamples, KrylovPathReachesTheNewtonState) {
  const auto t = Truth();
  const Dump k = ExpectBothPathsAgree("diode_rect.ckt", "diode", kLines, true);
  for (int l = 0; l <= 5; ++l) {
    const auto [vr, vi] = t.at({"diode_rect", "v", l});
    EXPECT_LT(std::abs(k.v[static_cast<size_t>(l)] - C(vr, vi)), 1e-4) << l;
  }
  ExpectKirchhoff(k, 1.0);
  ExpectPowerBalance(k, 1.0);
}

// The two-tone mixer (twelve lines) on both paths: the Newton-Krylov path converges to the dense
// path's state. Its Jacobian holds every sum and difference of two lines (mixing order 6 for lines
// of order 3); without them the Krylov steps miss the state and the path stalls. Its plan keeps too
// few orders for a diode driven with 1 V (INTM 3), and the run says so.
TEST(HbExamples, KrylovPathReachesTheNewtonStateOfTheMixer) {
  const Dump k = ExpectBothPathsAgree("diode_mixer.ckt", "mixer", 12, true);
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

// The records outdump prints of a results file: per record id, its items in file order (a C16 as
// one complex value, every other item as its real value).
std::map<std::string, std::vector<std::vector<C>>> ReadResults(const std::string &out) {
  int status = 0;
  const std::string text = RunCommand(std::string(OUTDUMP_BIN) + " " + out + " 2>&1", status);
  EXPECT_EQ(status, 0) << text;
  return outdump_test::Records(text);
}

// The rectifier's results file, from the run's last block: the port sits at the diode's node, so
// its voltage (P6, from the linear subnetwork's side) is the diode's terminal value (P5) at every
// line, its current (P8) is the reference solution's, and the diode's state group (P7) holds the
// current out of the diode, the port's current turned round. outdump walks the file to its end and
// the results reader takes it.
TEST(HbExamples, RectifierResultsFileHoldsThePortTerminals) {
  const std::string ckt = Example("diode_rect.ckt", "", "diode_rect_out.ckt");
  int status = 0;
  const std::string run =
      RunCommand(std::string(QJENG_BIN) + " " + kTol + "nonlinear " + ckt + " 5 </dev/null 2>&1", status);
  ASSERT_NE(run.find("result: 10"), std::string::npos) << run;
  const std::string out = std::filesystem::path(ckt).replace_extension(".out").string();
  auto r = ReadResults(out);
  ASSERT_FALSE(r["P6"].empty());
  const std::vector<C> &t5 = r["P5"].back(), &v = r["P6"].back(), &x = r["P7"].back(), &i = r["P8"].back();
  ASSERT_EQ(v.size(), 1u + kLines);
  ASSERT_EQ(t5.size(), v.size());
  ASSERT_EQ(x.size(), v.size());
  ASSERT_EQ(i.size(), v.size());
  const auto t = Truth();
  for (int k = 0; k <= kLines; ++k) {
    const auto j = static_cast<size_t>(k);
    EXPECT_LT(std::abs(v[j] - t5[j]), 1e-12) << k;
    EXPECT_LT(std::abs(x[j] + i[j]), 2e-6) << k;
    if (k <= 5) {
      const auto [ir, ii] = t.at({"diode_rect", "i", k});
      EXPECT_LT(std::abs(i[j] - C(ir, ii)), 2e-6) << k;
    }
  }
  RunCommand(std::string(RESDUMP_BIN) + " " + out + " >/dev/null 2>&1", status);
  EXPECT_EQ(status, 0);
}

// The linearised small-signal analysis with its noise about the biased diode's operating point
// (kind 1, first and third switches: the large signal is DC alone, the small signal at 1 GHz).
// The results file records, in its last block, the circuit port's admittance and noise
// correlation and the diode's own blocks. The diode has no capacitance: its admittance is its
// conductance g = Is/Vt exp(V/Vt) at the file's DC state V and ambient temperature T (298 K), its
// noise the shot noise 2 q I normalised to 4 k, q I / (2 k). The port sees the diode beside the bias
// branch (the 1 kOhm behind the shorted bias source), whose noise is the thermal noise T G of its
// conductance G.
TEST(HbExamples, LinearisedRunRecordsTheDiodeAdmittanceAndNoise) {
  const std::string ckt = Example("diode_dc.ckt", "", "diode_linss.ckt");
  int status = 0;
  const std::string run = RunCommand(
      std::string(QJENG_BIN) + " " + kTol + "nonlinear " + ckt + " 1 1 0 1 </dev/null 2>&1", status);
  ASSERT_NE(run.find("result: 10"), std::string::npos) << run;
  auto r = ReadResults(std::filesystem::path(ckt).replace_extension(".out").string());
  ASSERT_FALSE(r["S24"].empty());
  const double T = r["S24"][0].at(0).real();
  EXPECT_EQ(T, 298.0);
  ASSERT_FALSE(r["P5"].empty());
  const double V = r["P5"].back().at(0).real();
  const double k = 1.380622e-23, q = 1.6021917e-19, vt = k * T / q, is = 1e-14, rBias = 1000.0;
  const double g = is / vt * std::exp(V / vt), I = is * std::expm1(V / vt);
  // The last block's description: {2, 1}, the port's admittance and noise rows, the diode's.
  const std::vector<std::vector<C>> &p15 = r["P15"];
  ASSERT_GE(p15.size(), 5u);
  const size_t at = p15.size() - 5;
  ASSERT_EQ(p15[at].size(), 2u);
  EXPECT_EQ(p15[at][0].real(), 2.0);
  EXPECT_EQ(p15[at][1].real(), 1.0);
  for (size_t j = at + 1; j < p15.size(); ++j)
    ASSERT_EQ(p15[j].size(), 1u) << j;
  const C portY = p15[at + 1][0], portN = p15[at + 2][0], diodeY = p15[at + 3][0], diodeN = p15[at + 4][0];
  EXPECT_NEAR(diodeY.real(), g, 1e-9 * g);
  EXPECT_NEAR(diodeY.imag(), 0.0, 1e-12);
  EXPECT_NEAR(diodeN.real(), q * I / (2.0 * k), 1e-9 * q * I / (2.0 * k));
  const double branch = portY.real() - diodeY.real();
  EXPECT_NEAR(branch, 1.0 / rBias, 1e-4 / rBias);
  EXPECT_NEAR(portY.imag(), 0.0, 1e-12);
  EXPECT_NEAR(portN.real() - diodeN.real(), T * branch, 1e-6 * T * branch);
  // The noise pass leaves no per-output values of its own: P14 holds zeros.
  for (const std::vector<C> &v : r["P14"])
    EXPECT_EQ(v.at(0), C{});
}

// The linearised run of a load with a second, linear circuit beside the one holding the diode: a
// series resistor R as a two-port. Its entry in the description holds the block the linear solve
// stored for it, a plain admittance block (form word 2), whose rows are Y = (1/R) [[1, -1], [-1, 1]]
// and whose noise correlation is the thermal T Re(Y): T/R on the diagonal, -T/R beside it (single
// precision, so to 1e-6). The results reader walks the file to its end.
TEST(HbExamples, LinearisedRunRecordsAnotherCircuitsStoredBlock) {
  const std::filesystem::path dir = common::reftest::TestScratchDir("hb_examples");
  std::filesystem::create_directories(dir);
  const std::string ckt = (dir / "diode_series.ckt").string();
  std::ofstream(ckt) << "* A biased diode, and beside it a series resistor as a two-port\n"
                        "BLK\n  RES 1 2 R=50\n  ser: 2POR 1 2\nEND\n"
                        "BLK\n  DIOD 1 0 NAME=D1 IS=1E-14 N=1\n  BIAS 1 0 R=1000 V=5\n  dc: 1POR 1\nEND\n"
                        "FREQ\n  HARM 0\n  1GHZ\nEND\nNOUT\n  R1 1E6\nEND\n";
  int status = 0;
  const std::string run = RunCommand(
      std::string(QJENG_BIN) + " " + kTol + "nonlinear " + ckt + " 1 1 0 1 </dev/null 2>&1", status);
  ASSERT_NE(run.find("result: 10"), std::string::npos) << run;
  const std::string out = std::filesystem::path(ckt).replace_extension(".out").string();
  auto r = ReadResults(out);
  ASSERT_FALSE(r["S24"].empty());
  const double T = r["S24"][0].at(0).real(), R = 50.0;
  // The description names "ser" first, with two ports and a stored size of two.
  ASSERT_GE(r["S24"].size(), 4u);
  EXPECT_EQ(r["S24"][3], (std::vector<C>{0.0, 2.0, 2.0}));
  // The last block: the resistor's entry (head, two rows, the noise diagonal, one correlation
  // record), then the diode circuit's five records.
  const std::vector<std::vector<C>> &p15 = r["P15"];
  ASSERT_GE(p15.size(), 10u);
  const size_t at = p15.size() - 10;
  EXPECT_EQ(p15[at], (std::vector<C>{2.0, 0.0}));
  const double y[2][2] = {{1.0 / R, -1.0 / R}, {-1.0 / R, 1.0 / R}};
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(p15[at + 1 + i].size(), 2u) << i;
    for (size_t j = 0; j < 2; ++j)
      EXPECT_LT(std::abs(p15[at + 1 + i][j] - C(y[i][j], 0.0)), 1e-6 / R) << i << j;
  }
  ASSERT_EQ(p15[at + 3].size(), 2u);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_LT(std::abs(p15[at + 3][i] - C(T / R, 0.0)), 1e-6 * T / R) << i;
  ASSERT_EQ(p15[at + 4].size(), 1u);
  EXPECT_NEAR(p15[at + 4][0].real(), -T / R, 1e-6 * T / R);
  EXPECT_EQ(p15[at + 5], (std::vector<C>{2.0, 1.0}));
  RunCommand(std::string(RESDUMP_BIN) + " " + out + " >/dev/null 2>&1", status);
  EXPECT_EQ(status, 0);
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

// The common-emitter amplifier of the circuit-file guide against a transient peer (ngspice, when
// installed): the power of the first three harmonics into the 50-ohm load, as qjeng prints it
// (dBm), against the lines of ngspice's load voltage, |V|^2 / (2 R).
TEST(HbNgspice, BipolarAmplifierMatchesATransientPeer) {
  int status = 0;
  RunCommand("command -v ngspice >/dev/null 2>&1", status);
  if (status != 0)
    GTEST_SKIP() << "ngspice is not on PATH: the peer check is skipped";
  const std::string ours =
      RunCommand(std::string(QJENG_BIN) + " nonlinear " + Example("ce_amp.ckt") + " 5 2>&1", status);
  EXPECT_EQ(status, 0) << ours;
  std::vector<double> dbm(4, 1e9);
  std::istringstream in(ours);
  std::string line;
  while (std::getline(in, line)) {
    int row = 0, port = 0, k = 0;
    double value = 0.0;
    if (std::sscanf(line.c_str(), " %d OUTPUT POWER PORT %d (HARM # %d) %lf (DBM)", &row, &port, &k,
                    &value) == 4 &&
        port == 2 && k >= 1 && k <= 3)
      dbm[static_cast<size_t>(k)] = value;
  }
  const std::string peer = RunCommand("ngspice -b " + Example("ce_amp.cir") + " 2>&1", status);
  std::vector<double> volts(4, -1.0);
  std::istringstream four(peer.substr(std::min(peer.find("Fourier analysis"), peer.size())));
  while (std::getline(four, line)) {
    int k = -1;
    double f = 0.0, m = 0.0;
    if (std::sscanf(line.c_str(), " %d %lf %lf", &k, &f, &m) == 3 && k >= 1 && k <= 3)
      volts[static_cast<size_t>(k)] = m;
  }
  for (int k = 1; k <= 3; ++k) {
    const double v = volts[static_cast<size_t>(k)];
    ASSERT_GT(v, 0.0) << k << "\n" << peer;
    EXPECT_NEAR(dbm[static_cast<size_t>(k)], 10.0 * std::log10(v * v / (2.0 * kR) / 1e-3), 0.01) << k << "\n"
                                                                                                 << ours;
  }
}

// The number after `row` (and, with `then`, after the first `then` that follows it) in a report.
double ReportValue(const std::string &report, const std::string &row, const std::string &then = "") {
  size_t at = report.find(row);
  if (at != std::string::npos && !then.empty())
    at = report.find(then, at + row.size());
  if (at == std::string::npos)
    return std::nan("");
  return std::stod(report.substr(at + (then.empty() ? row : then).size()));
}

// A diode behind the measured amplifier of examples/data/amp.s2p (S rows at 1, 2 and 3 GHz, noise
// rows at 1 and 2 GHz), driven so weakly that the diode barely loads it, checked against the file's
// own numbers. Kind 5, one tone at 1 GHz: the power reaching the 50-ohm load is |S21|^2 times the
// available power, with the noise rows in the file and without them. Kind 6, the 2 GHz noise
// tone beside a 1.5 GHz drive: the conversion gain to port 2 is |S21| at 2 GHz, and the noise
// figure is the 2 GHz noise row's for a 50-ohm source, F = Fmin + 4 rn |Gopt|^2 / |1 + Gopt|^2,
// its added noise referred to the 290 K of the nonlinear noise analysis instead of the 298 K of
// the data (F - 1 scaled by 298/290; circuit-file.md, Reference temperatures).
TEST(HbExamples, MeasuredTwoPortWithNoiseRowsMeetsItsData) {
  const std::filesystem::path dir = common::reftest::TestScratchDir("hb_examples");
  std::filesystem::create_directories(dir);
  const std::filesystem::path data = std::filesystem::path(ORV_EXAMPLES) / "data" / "amp.s2p";
  std::filesystem::copy_file(data, dir / "amp.s2p", std::filesystem::copy_options::overwrite_existing);
  {
    std::ifstream in(data);
    std::ofstream out(dir / "amp_no_noise.s2p");
    bool noise = false;
    for (std::string line; std::getline(in, line);) {
      noise = noise || line.find("noise") != std::string::npos;
      if (!noise)
        out << line << "\n";
    }
  }
  const auto circuit = [&](const std::string &name, const std::string &file, const std::string &freq,
                           const std::string &source, const std::string &outputs) {
    const std::filesystem::path ckt = dir / name;
    std::ofstream(ckt) << "BLK\n  TWO 1 2 AMP\n  DIOD 2 0 NAME=D1 IS=1E-14 N=1\n  det: 2POR 1 2\nEND\n"
                       << "FREQ\n"
                       << freq << "END\nNEXC\n  " << source << "\nEND\nNOUT\n  R1 50 R2 50\n"
                       << outputs << "END\nDATA\n  AMP: FILE=" << file << "\nEND\n";
    return ckt.string();
  };
  constexpr double kAvailable = 1e-7; // -40 dBm
  constexpr double kS21At1GHz = 3.20, kS21At2GHz = 2.80;
  for (const std::string file : {"amp.s2p", "amp_no_noise.s2p"}) {
    SCOPED_TRACE(file);
    const std::string ckt =
        circuit("measured_" + file + ".ckt", file, "  HARM 3\n  1GHZ\n", "P1 <H1> -40 DBM", "  PO2<H1>\n");
    int status = 0;
    const std::string run = RunCommand(std::string(QJENG_BIN) + " " + kTol + "trace --nonlinear 5 " + ckt +
                                           " spectrum PO2 </dev/null 2>&1",
                                       status);
    ASSERT_NE(run.find("result: 10"), std::string::npos) << run;
    const size_t at = run.find("\n1e+09 ");
    ASSERT_NE(at, std::string::npos) << run;
    EXPECT_NEAR(std::stod(run.substr(at + 7)), kS21At1GHz * kS21At1GHz * kAvailable,
                1e-4 * kS21At1GHz * kS21At1GHz * kAvailable)
        << run;
  }
  const std::string noisy =
      circuit("measured_noise.ckt", "amp.s2p", "  HARM 3 1\n  TONE 1 1.5GHZ\n  TONE 2 2GHZ\n",
              "P1 <H1+H0> -40 DBM", "  NF 21 <H0+H1, H0+H1> DB\n  CG 21 <H0+H1, H0+H1> DB\n");
  int status = 0;
  const std::string run =
      RunCommand(std::string(QJENG_BIN) + " " + kTol + "nonlinear " + noisy + " 6 </dev/null 2>&1", status);
  ASSERT_NE(run.find("result: 10"), std::string::npos) << run;
  const C gopt = Polar(0.35, 70.0);
  const double fmin = std::pow(10.0, 1.5 / 10.0), rn = 0.22;
  const double f = fmin + 4.0 * rn * std::norm(gopt) / std::norm(1.0 + gopt);
  const double referred = 1.0 + (f - 1.0) * 298.0 / 290.0;
  const std::string port2 = "PORT  2 (HARM #  0  1)";
  EXPECT_NEAR(ReportValue(run, "NOISE FIGURE", port2), 10.0 * std::log10(referred), 0.005) << run;
  EXPECT_NEAR(ReportValue(run, "S.SIG. CONV. GAIN", port2), 20.0 * std::log10(kS21At2GHz), 0.005) << run;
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

// ---- the negative-resistance oscillator

// The circuit of osc_negres.ckt: the tank node's linear conductance (500 Ohm, the -12 mS controlled
// source, its 1e12 Ohm input, the port's 1 MOhm), its L and C, and the limiter: two antiparallel
// branches of 1 Ohm and a diode.
constexpr double kOscG = 1.0 / 500.0 - 0.012 + 1e-12 + 1e-6;
constexpr double kOscL = 5e-9, kOscC = 400e-12, kLimiterR = 1.0;

// The current of 1 Ohm in series with the diode at voltage v across both: R i + Vt ln(1 + i / Is) = v,
// by bisection (the left side rises with i).
double LimiterBranch(double v) {
  const double vt = 1.380622e-23 * 298.0 / 1.6021917e-19, is = 1e-14;
  double lo = v >= 0.0 ? 0.0 : -is, hi = v >= 0.0 ? v / kLimiterR : 0.0;
  for (int i = 0; i < 200 && hi - lo > 0.0; ++i) {
    const double mid = 0.5 * (lo + hi);
    (kLimiterR * mid + vt * std::log1p(mid / is) < v ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// The limiter's describing function at amplitude A: the fundamental of its current under
// A cos(wt), over A.
double LimiterConductance(double a) {
  constexpr int kSamples = 2000;
  double sum = 0.0;
  for (int m = 0; m < kSamples; ++m) {
    const double c = std::cos(2.0 * common::kPi * (m + 0.5) / kSamples);
    sum += (LimiterBranch(a * c) - LimiterBranch(-a * c)) * c;
  }
  return 2.0 * sum / kSamples / a;
}

// The oscillator solved by hbdump, and the tank node's line 1: the first diode's port voltage plus
// 1 Ohm times the current into it.
Dump RunOscillator() { return RunHbdump(Example("osc_negres.ckt"), kTol, 2); }
C TankLine(const Dump &d) { return d.v[1] + kLimiterR * d.i[1]; }

TEST(OscExample, QjengEndsWithResultTen) {
  int status = 0;
  const std::string out = RunCommand(std::string(QJENG_BIN) + " " + kTol + "nonlinear " +
                                         Example("osc_negres.ckt") + " 2 </dev/null 2>&1",
                                     status);
  EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
}

// hbdump's frequency of line 1, the tank node's fundamental and the first diode's lines against
// the harmonic-balance solve of hb_truth.py (odd lines up to 31).
TEST(OscExample, MeetsItsHarmonicBalanceTruth) {
  const auto t = Truth();
  const Dump d = RunOscillator();
  const double f = t.at({"osc_negres", "f", 1}).first;
  EXPECT_NEAR(d.f1, f, 5e-5 * f);
  const double tank = t.at({"osc_negres", "v_tank", 1}).first;
  EXPECT_NEAR(std::abs(TankLine(d)), tank, 1e-3 * tank);
  const double v1 = t.at({"osc_negres", "v", 1}).first;
  EXPECT_NEAR(std::abs(d.v[1]), v1, 1e-3 * v1);
  EXPECT_NEAR(d.v[0].real(), t.at({"osc_negres", "v", 0}).first, 1e-3 * v1);
  // The reference state's fundamental is real and non-negative.
  EXPECT_GE(d.v[1].real(), 0.0);
  EXPECT_LT(std::abs(d.v[1].imag()), 1e-9);
}

// Closed forms: the oscillation sits near the tank's resonance 1 / (2 pi sqrt(L C)) (the
// harmonics pull it down by less than 1e-3), and its amplitude near where the limiter's describing
// function cancels the net negative conductance (first order: within 3e-3).
TEST(OscExample, MeetsTheResonanceAndTheDescribingFunction) {
  const Dump d = RunOscillator();
  const double f0 = 1.0 / (2.0 * common::kPi * std::sqrt(kOscL * kOscC));
  EXPECT_NEAR(d.f1, f0, 1e-3 * f0);
  EXPECT_LT(d.f1, f0);
  double lo = 0.1, hi = 2.0;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (LimiterConductance(mid) + kOscG < 0.0 ? lo : hi) = mid;
  }
  EXPECT_NEAR(std::abs(TankLine(d)), lo, 3e-3 * lo);
}

// The oscillator against a transient peer (ngspice, when installed): the frequency from the
// rising zero crossings of the tank node over its last 200 ns within 1e-4, the fundamental over
// those whole periods within 5e-3.
TEST(OscNgspice, OscillatorMatchesATransientPeer) {
  int status = 0;
  RunCommand("command -v ngspice >/dev/null 2>&1", status);
  if (status != 0)
    GTEST_SKIP() << "ngspice is not on PATH: the peer check is skipped";
  const Dump d = RunOscillator();
  const std::filesystem::path deck = Example("osc_negres.cir");
  const std::string out = RunCommand(
      "cd " + deck.parent_path().string() + " && ngspice -b " + deck.filename().string() + " 2>&1", status);
  std::ifstream data(deck.parent_path() / "osc_negres.dat");
  std::vector<std::pair<double, double>> wave;
  for (double time = 0.0, v = 0.0; data >> time >> v;)
    wave.emplace_back(time, v);
  std::vector<double> rising;
  for (size_t j = 1; j < wave.size(); ++j) {
    const auto [t0, v0] = wave[j - 1];
    const auto [t1, v1] = wave[j];
    if (v0 < 0.0 && v1 >= 0.0)
      rising.push_back(t0 - v0 * (t1 - t0) / (v1 - v0));
  }
  ASSERT_GE(rising.size(), 10u) << out;
  const double start = rising.front(), end = rising.back();
  const double f = static_cast<double>(rising.size() - 1) / (end - start);
  EXPECT_NEAR(d.f1, f, 1e-4 * f);
  // The fundamental over the whole periods by the trapezoid rule.
  C sum{};
  for (size_t j = 1; j < wave.size(); ++j) {
    const auto [t0, v0] = wave[j - 1];
    const auto [t1, v1] = wave[j];
    if (t0 < start || t1 > end)
      continue;
    sum += 0.5 * (t1 - t0) *
           (v0 * std::polar(1.0, -2.0 * common::kPi * f * t0) +
            v1 * std::polar(1.0, -2.0 * common::kPi * f * t1));
  }
  const double peer = 2.0 * std::abs(sum) / (end - start);
  EXPECT_NEAR(std::abs(TankLine(d)), peer, 5e-3 * peer);
}

} // namespace
