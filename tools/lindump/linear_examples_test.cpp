// The linear examples end to end: qjeng ends each with result 10, and every value lindump prints
// equals the closed form of the network (resistive pad, RC low-pass, quarter-wave line, line
// sections in blocks used before their definition); the circuits users reported (phase shifters
// and delays at half periods, a long line, q2 without f, floating parts, an exact shunt, a shunt
// resistor's noise) and the refusals that say what to write.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

using C = std::complex<double>;
constexpr double kZ0 = 50.0;
using common::kPi;

using common::reftest::RunCommand;

// The run writes its audit file beside the circuit file, so each example runs from a copy in the
// test's scratch folder and the source tree stays clean.
std::string Example(const char *name) {
  const std::filesystem::path dir = common::reftest::TestScratchDir("linear_examples");
  std::filesystem::create_directories(dir);
  const std::filesystem::path copy = dir / name;
  std::filesystem::copy_file(std::filesystem::path(ORV_EXAMPLES) / name, copy,
                             std::filesystem::copy_options::overwrite_existing);
  // The data files the examples name, in the folder beside them.
  std::filesystem::create_directories(dir / "data");
  std::filesystem::copy_file(std::filesystem::path(ORV_EXAMPLES) / "data" / "amp.s2p",
                             dir / "data" / "amp.s2p", std::filesystem::copy_options::overwrite_existing);
  return copy.string();
}

// S of a two-port from its chain matrix, at kZ0.
std::array<C, 4> SOfAbcd(C a, C b, C c, C d) {
  const C den = a + b / kZ0 + c * kZ0 + d;
  return {(a + b / kZ0 - c * kZ0 - d) / den, 2.0 * (a * d - b * c) / den, 2.0 / den,
          (-a + b / kZ0 - c * kZ0 + d) / den};
}

TEST(LinearExamples, QjengEndsWithResultTen) {
  for (const char *f : {"tpad.ckt", "rc_lowpass.ckt", "quarter_wave.ckt"}) {
    int status = 0;
    const std::string out =
        RunCommand(std::string(QJENG_BIN) + " linear " + Example(f) + " </dev/null 2>&1", status);
    EXPECT_NE(out.find("result: 10"), std::string::npos) << f << "\n" << out;
  }
}

// Nothing switches probes on: after a linear run the host sees none, and no probe file appears
// beside the circuit.
TEST(LinearExamples, LinearRunLeavesNoProbeData) {
  int status = 0;
  const std::string ckt = Example("tpad.ckt");
  const std::filesystem::path vp = std::filesystem::path(ckt).replace_extension(".vp");
  const std::string out = RunCommand(std::string(QJENG_BIN) + " probes " + ckt + " </dev/null 2>&1", status);
  EXPECT_NE(out.find("probes on: 0\nprobe circuits: 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(vp)));
}

TEST(LinearExamples, GoalSweepOfThePadGivesItsClosedForms) {
  int status = 0;
  const std::string out =
      RunCommand(std::string(LINDUMP_BIN) + " --goals " + Example("tpad_goals.ckt") + " 2>&1", status);
  ASSERT_EQ(status, 0) << out;
  std::istringstream in(out);
  std::string head;
  ASSERT_TRUE(std::getline(in, head));
  EXPECT_EQ(head, "goals 9");
  // Per frequency |S21|, its angle and |S21| in dB of the matched pad (S21 = 2/3).
  const std::array<double, 3> truth = {2.0 / 3.0, 0.0, 20.0 * std::log10(2.0 / 3.0)};
  for (size_t k = 0; k < 9; ++k) {
    double v = 0.0;
    ASSERT_TRUE(in >> v) << out;
    EXPECT_NEAR(v, truth[k % 3], 1e-5) << k;
  }
}

using Rows = std::map<std::string, std::vector<std::string>>;

// The rows lindump prints for each circuit, by the circuit's name; warnings are passed over.
Rows LindumpRows(const std::string &file) {
  int status = 0;
  const std::string out = RunCommand(std::string(LINDUMP_BIN) + " " + file + " 2>&1", status);
  EXPECT_EQ(status, 0) << file << "\n" << out;
  Rows rows;
  std::istringstream in(out);
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.rfind("sparams ", 0) == 0)
      name = line.substr(8, line.find(' ', 8) - 8);
    else if (!name.empty() && line.rfind("Warning", 0) != 0 && line.rfind("#", 0) != 0)
      rows[name].push_back(line);
  }
  return rows;
}

// Each row against the truth at the row's frequency within the given tolerances (magnitudes;
// angles in degrees, compared where the magnitude stands clear of its tolerance).
void ExpectNear(const std::vector<std::string> &rows, const std::function<std::array<C, 4>(double)> &truth,
                double magTol, double angTol, const std::string &what) {
  ASSERT_FALSE(rows.empty()) << what;
  for (const std::string &line : rows) {
    std::istringstream row(line);
    double f = 0.0;
    row >> f;
    const auto s = truth(f);
    for (size_t k = 0; k < 4; ++k) {
      double mag = 0.0, ang = 0.0;
      ASSERT_TRUE(row >> mag >> ang) << line;
      EXPECT_NEAR(mag, std::abs(s[k]), magTol) << what << " " << line;
      if (std::abs(s[k]) > 10.0 * magTol) {
        EXPECT_NEAR(std::remainder(ang - std::arg(s[k]) * 180.0 / kPi, 360.0), 0.0, angTol)
            << what << " " << line;
      }
    }
  }
}

// Each row of a circuit against the closed form of its network at the row's frequency.
void ExpectClosedForm(const std::vector<std::string> &rows,
                      const std::function<std::array<C, 4>(double)> &truth, const std::string &what) {
  EXPECT_EQ(rows.size(), 3u) << what;
  ExpectNear(rows, truth, 1e-5, 0.01, what);
}

// Chain matrices of a cascade: a series inductance, then shunt admittances.
struct Abcd {
  C a = 1.0, b = 0.0, c = 0.0, d = 1.0;
  Abcd Then(const Abcd &n) const {
    return {a * n.a + b * n.c, a * n.b + b * n.d, c * n.a + d * n.c, c * n.b + d * n.d};
  }
  std::array<C, 4> S() const { return SOfAbcd(a, b, c, d); }
};
Abcd Series(C z) { return {1.0, z, 0.0, 1.0}; }
Abcd Shunt(C y) { return {1.0, 0.0, y, 1.0}; }
C Jw(double f) { return C(0.0, 2.0 * kPi * f); }
// The section of the example: 2 nH in series, 1 pF to ground.
Abcd Section(double f) { return Series(Jw(f) * 2e-9).Then(Shunt(Jw(f) * 1e-12)); }

std::string WriteScratch(const std::string &name, const std::string &text) {
  const std::filesystem::path dir = common::reftest::TestScratchDir("linear_examples");
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / name;
  std::ofstream(file) << text;
  return file.string();
}

// lindump OPTION FILE, which must end with status 0: its output, read past its first line (head).
std::istringstream LindumpAfterHead(const std::string &option, const std::string &file, std::string &head,
                                    std::string &out) {
  int status = 0;
  out = RunCommand(std::string(LINDUMP_BIN) + " " + option + " " + file + " 2>&1", status);
  EXPECT_EQ(status, 0) << out;
  std::istringstream in(out);
  std::getline(in, head);
  return in;
}

TEST(LinearExamples, BlocksUsedBeforeTheirDefinitionGiveTheClosedForms) {
  // The example's top circuit uses SEC before the block that defines SEC.
  const Rows forward = LindumpRows(Example("sections.ckt"));
  ExpectClosedForm(
      forward.at("SEC"), [](double f) { return Section(f).S(); }, "SEC");
  ExpectClosedForm(
      forward.at("TOP"), [](double f) { return Section(f).Then(Shunt(1.0 / 50.0)).S(); }, "TOP");

  // The same file with the two blocks exchanged prints the same rows.
  std::ifstream in(std::filesystem::path(ORV_EXAMPLES) / "sections.ckt");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  const auto first = std::find(lines.begin(), lines.end(), "blk");
  const auto end1 = std::find(first, lines.end(), "end") + 1;
  const auto end2 = std::find(std::find(end1, lines.end(), "blk"), lines.end(), "end") + 1;
  ASSERT_NE(end2, lines.end() + 1);
  std::rotate(first, end1, end2);
  std::string text;
  for (const std::string &l : lines)
    text += l + "\n";
  EXPECT_EQ(LindumpRows(WriteScratch("sections_defined_first.ckt", text)), forward);

  // Three levels, each block using the one after it.
  const Rows chain = LindumpRows(WriteScratch("sections_chain.ckt", "blk\n  mid 1 2\n  res 2 0 r=50\n"
                                                                    "  top: 2por 1 2\nend\nblk\n  sec 1 2\n"
                                                                    "  cap 2 0 c=2pf\n  mid: 2por 1 2\nend\n"
                                                                    "blk\n  ind 1 2 l=2nh\n  cap 2 0 c=1pf\n"
                                                                    "  sec: 2por 1 2\nend\nfreq\n  step 1ghz "
                                                                    "3ghz 1ghz\nend\n"));
  const auto mid = [](double f) { return Section(f).Then(Shunt(Jw(f) * 2e-12)); };
  ExpectClosedForm(
      chain.at("MID"), [&](double f) { return mid(f).S(); }, "MID");
  ExpectClosedForm(
      chain.at("TOP"), [&](double f) { return mid(f).Then(Shunt(1.0 / 50.0)).S(); }, "TOP");
}

// The stripline of the quarter-wave example: Cohn's exact impedance of a thin strip,
// Z0 = 30 pi / sqrt(er) K(k) / K(k'), k = sech(pi w / 2b), and the TEM phase velocity.
double EllipticK(double k) {
  double a = 1.0, b = std::sqrt(1.0 - k * k);
  for (int i = 0; i < 40; ++i) {
    const double m = 0.5 * (a + b);
    b = std::sqrt(a * b);
    a = m;
  }
  return kPi / (2.0 * a);
}
constexpr double kC0 = 299792458.0;
Abcd Line(double z, double eeff, double length, double f) {
  const double t = 2.0 * kPi * f * std::sqrt(eeff) / kC0 * length;
  return {std::cos(t), C(0.0, z * std::sin(t)), C(0.0, std::sin(t) / z), std::cos(t)};
}
Abcd Stripline(double w, double b, double er, double length, double f) {
  const double k = 1.0 / std::cosh(kPi * w / (2.0 * b)), kp = std::tanh(kPi * w / (2.0 * b));
  return Line(30.0 * kPi / std::sqrt(er) * EllipticK(k) / EllipticK(kp), er, length, f);
}

// The S table of the example's data file at its own frequencies (magnitude, angle; S11 S21 S12
// S22 as the exchange form orders them).
std::array<C, 4> AmpData(double f) {
  const std::map<int, std::array<double, 8>> table = {{1, {0.50, -30, 3.20, 150, 0.05, 60, 0.60, -20}},
                                                      {2, {0.45, -60, 2.80, 120, 0.07, 50, 0.55, -40}},
                                                      {3, {0.40, -90, 2.40, 90, 0.09, 40, 0.50, -60}}};
  const auto &r = table.at(static_cast<int>(std::lround(f / 1e9)));
  auto p = [&](int k) { return std::polar(r[2 * k], r[2 * k + 1] * kPi / 180.0); };
  return {p(0), p(2), p(1), p(3)};
}

TEST(LinearExamples, LindumpPrintsTheClosedForms) {
  struct Expect {
    const char *file;
    const char *circuit;
    std::function<std::array<C, 4>(double)> truth;
  };
  const std::vector<Expect> cases = {
      // Tee of 10, 120, 10 ohms: matched at 50 ohms, S21 = 2/3.
      {"tpad.ckt", "TPAD",
       [](double) { return Series(10.0).Then(Shunt(1.0 / 120.0)).Then(Series(10.0)).S(); }},
      {"tpad.ckt", "AMP", AmpData},
      {"rc_lowpass.ckt", "FILT",
       [](double f) {
         const C y(0.0, 2.0 * kPi * f * 1.5e-12);
         return SOfAbcd(1.0 + 50.0 * y, 50.0, y, 1.0);
       }},
      {"quarter_wave.ckt", "QW",
       [](double f) {
         const double t = kPi / 2.0 * f / 1e9;
         return SOfAbcd(std::cos(t), C(0.0, 100.0 * std::sin(t)), C(0.0, std::sin(t) / 100.0), std::cos(t));
       }},
      {"quarter_wave.ckt", "STRIP", [](double f) { return Stripline(1e-3, 2e-3, 2.2, 20e-3, f).S(); }},
  };
  for (const Expect &e : cases) {
    const Rows rows = LindumpRows(Example(e.file));
    ASSERT_TRUE(rows.count(e.circuit)) << e.file << " " << e.circuit;
    ExpectClosedForm(rows.at(e.circuit), e.truth, std::string(e.file) + " " + e.circuit);
  }
}

// Exchange-form files written at full double precision (fields of 20 characters and more), in
// real and imaginary parts and in magnitude and angle: every point is read, each value as the
// engine's single-precision data store holds it.
TEST(LinearExamples, FullPrecisionExchangeFilesGiveEveryPoint) {
  // f, then S11 S21 S12 S22 as (real, imaginary) pairs.
  const std::map<int, std::array<double, 8>> table = {
      {10,
       {-0.33557656139904546, 0.12345678901234567, 2.1234567890123451, -1.4000000000000002,
        0.012345678901234567, 0.0098765432109876543, -0.21234567890123452, 0.31234567890123456}},
      {15,
       {-0.30557656139904546, 0.22345678901234567, 1.8123456789012345, -1.5000000000000002,
        0.022345678901234567, 0.019876543210987654, -0.22234567890123452, 0.32234567890123457}},
      {20,
       {-0.28557656139904546, 0.32345678901234567, 1.7123456789012345, -1.6000000000000002,
        0.032345678901234567, 0.029876543210987654, -0.23234567890123452, 0.33234567890123457}}};
  auto truth = [&](double f) {
    const auto &r = table.at(static_cast<int>(std::lround(f / 1e8)));
    return std::array<C, 4>{C(r[0], r[1]), C(r[4], r[5]), C(r[2], r[3]), C(r[6], r[7])};
  };
  for (const bool ri : {true, false}) {
    std::ostringstream file;
    file << std::setprecision(17) << "! written at full precision\n# GHZ S " << (ri ? "RI" : "MA")
         << " R 50\n";
    for (const auto &[tenths, r] : table) {
      file << tenths / 10.0;
      for (size_t k = 0; k < 8; k += 2) {
        const C v(r[k], r[k + 1]);
        if (ri)
          file << ' ' << v.real() << ' ' << v.imag();
        else
          file << ' ' << std::abs(v) << ' ' << std::arg(v) * 180.0 / kPi;
      }
      file << '\n';
    }
    const std::string name = ri ? "full_ri" : "full_ma";
    WriteScratch(name + ".s2p", file.str());
    const Rows rows = LindumpRows(WriteScratch(
        name + ".ckt", "BLK\n  TWO 1 2 MEAS\n  amp: 2POR 1 2\nEND\nFREQ\n  STEP 1GHZ 2GHZ 0.5GHZ\nEND\n"
                       "DATA\n  MEAS: FILE=" +
                           name + ".s2p\nEND\n"));
    ASSERT_TRUE(rows.count("AMP")) << name;
    ExpectClosedForm(rows.at("AMP"), truth, name);
  }
}

// The microstrip line of the tests: Hammerstad-Jensen's static model of a thin strip, with the
// effective permittivity's dispersion of Kirschning and Jansen. The impedance's dispersion is
// left out: the rows are compared where it moves |S11| by less than 1e-3.
Abcd Microstrip(double w, double h, double er, double length, double f) {
  const double u = w / h;
  const double a = 1.0 +
                   std::log((std::pow(u, 4) + std::pow(u / 52.0, 2)) / (std::pow(u, 4) + 0.432)) / 49.0 +
                   std::log(1.0 + std::pow(u / 18.1, 3)) / 18.7;
  const double b = 0.564 * std::pow((er - 0.9) / (er + 3.0), 0.053);
  const double e0 = (er + 1.0) / 2.0 + (er - 1.0) / 2.0 * std::pow(1.0 + 10.0 / u, -a * b);
  const double fu = 6.0 + (2.0 * kPi - 6.0) * std::exp(-std::pow(30.666 / u, 0.7528));
  const double z =
      376.730313668 / (2.0 * kPi) * std::log(fu / u + std::sqrt(1.0 + 4.0 / (u * u))) / std::sqrt(e0);
  const double fn = f / 1e9 * h * 1e3; // GHz mm
  const double p1 =
      0.27488 + (0.6315 + 0.525 / std::pow(1.0 + 0.0157 * fn, 20)) * u - 0.065683 * std::exp(-8.7513 * u);
  const double p2 = 0.33622 * (1.0 - std::exp(-0.03442 * er));
  const double p3 = 0.0363 * std::exp(-4.6 * u) * (1.0 - std::exp(-std::pow(fn / 38.7, 4.97)));
  const double p4 = 1.0 + 2.751 * (1.0 - std::exp(-std::pow(er / 15.916, 8)));
  const double p = p1 * p2 * std::pow((0.1844 + p3 * p4) * fn, 1.5763);
  return Line(z, er - (er - e0) / (1.0 + p), length, f);
}

// Elements that name a DATA item (a substrate, an S table inline or in a file) take it.
TEST(DataItems, ReachTheirElements) {
  const Rows ms =
      LindumpRows(WriteScratch("data_ms.ckt", "BLK\n  KEZ 1 2 W=0.6MM P=10MM ALU\n  ms: 2POR 1 2\nEND\n"
                                              "FREQ\n  0.5GHZ 1GHZ 2GHZ\nEND\n"
                                              "DATA\n  ALU MS H 0.635MM ER 9.8\nEND\n"));
  ASSERT_TRUE(ms.count("MS"));
  ExpectNear(
      ms.at("MS"), [](double f) { return Microstrip(0.6e-3, 0.635e-3, 9.8, 10e-3, f).S(); }, 1e-3, 0.01,
      "microstrip");

  const Rows sl =
      LindumpRows(WriteScratch("data_sl.ckt", "BLK\n  KEZ 1 2 W=1MM P=20MM ROG\n  s: 2POR 1 2\nEND\n"
                                              "FREQ\n  1GHZ 3GHZ\nEND\nDATA\n  ROG SL B 2MM ER 2.2\nEND\n"));
  ASSERT_TRUE(sl.count("S"));
  ExpectNear(
      sl.at("S"), [](double f) { return Stripline(1e-3, 2e-3, 2.2, 20e-3, f).S(); }, 1e-5, 0.01, "stripline");

  // An inline S table (magnitude, angle; S11 S21 S12 S22) read at its own frequencies.
  const Rows two = LindumpRows(WriteScratch("data_two.ckt", "BLK\n  TWO 1 2 AMP\n  a: 2POR 1 2\nEND\n"
                                                            "FREQ\n  1GHZ 2GHZ\nEND\nDATA\n  AMP S\n"
                                                            "  1E9 0.5 -30 2.0 120 0.1 40 0.4 -60\n"
                                                            "  2E9 0.4 -50 1.8 100 0.12 35 0.35 -80\nEND\n"));
  ASSERT_TRUE(two.count("A"));
  ExpectNear(
      two.at("A"),
      [](double f) {
        const bool first = f < 1.5e9;
        auto p = [](double m, double a) { return std::polar(m, a * kPi / 180.0); };
        return first ? std::array<C, 4>{p(0.5, -30), p(0.1, 40), p(2.0, 120), p(0.4, -60)}
                     : std::array<C, 4>{p(0.4, -50), p(0.12, 35), p(1.8, 100), p(0.35, -80)};
      },
      1e-5, 0.01, "inline S table");

  // Coupled microstrip by width and gap: a lossless, reciprocal, symmetric four-port.
  const Rows cpl = LindumpRows(WriteScratch("data_cpl.ckt", "BLK\n  CPL 1 2 3 4 W=0.6MM S=0.3MM P=10MM ALU\n"
                                                            "  c: 4POR 1 2 3 4\nEND\nFREQ\n  1GHZ 3GHZ\nEND\n"
                                                            "DATA\n  ALU MS H 0.635MM ER 9.8\nEND\n"));
  ASSERT_TRUE(cpl.count("C"));
  for (const std::string &line : cpl.at("C")) {
    std::istringstream row(line);
    double f = 0.0;
    row >> f;
    std::array<C, 16> s;
    for (C &v : s) {
      double mag = 0.0, ang = 0.0;
      ASSERT_TRUE(row >> mag >> ang) << line;
      v = std::polar(mag, ang * kPi / 180.0);
    }
    for (size_t c = 0; c < 4; ++c) {
      double power = 0.0;
      for (size_t r = 0; r < 4; ++r) {
        power += std::norm(s[4 * r + c]);
        EXPECT_NEAR(std::abs(s[4 * r + c] - s[4 * c + r]), 0.0, 1e-5) << "reciprocity " << line;
      }
      EXPECT_NEAR(power, 1.0, 1e-4) << "no loss in column " << c << " " << line;
    }
    EXPECT_GT(std::max(std::abs(s[1]), std::abs(s[2])), 0.05) << "the lines couple: " << line;
  }
}

// A FET that names a temperature-coefficient item takes its values at the junction temperature,
// p (1 + a (T - 300) + b (T - 300)^2), the coefficients not given at their defaults; a state
// element becomes the circuit its table gives for the state.
TEST(DataItems, DeviceDataAndStateTablesReachTheirElements) {
  // The intrinsic FET of gm, Cgs and gds alone: S from Y with Y12 = 0.
  auto fet = [](double gm, double cgs, double gds) {
    return [=](double f) {
      const C y11 = kZ0 * Jw(f) * cgs, y21 = kZ0 * gm, y22 = kZ0 * gds;
      return std::array<C, 4>{(1.0 - y11) / (1.0 + y11), C(0.0), -2.0 * y21 / ((1.0 + y11) * (1.0 + y22)),
                              (1.0 - y22) / (1.0 + y22)};
    };
  };
  const Rows tc = LindumpRows(WriteScratch(
      "data_fet_tc.ckt", "BLK\n  FET 1 2 0 G=0.04 F=0 CGS=0.3PF GDS=2E-3 TJ=400 TCA\n  a: 2POR 1 2\nEND\n"
                         "BLK\n  FET 1 2 0 G=0.04 F=0 CGS=0.3PF GDS=2E-3 TJ=400 TCD\n  d: 2POR 1 2\nEND\n"
                         "FREQ\n  1GHZ 5GHZ\nEND\nDATA\n"
                         "  TCA AGM -0.002 AGDS 0 ARS 0 ARI 0 ARD 0 ARG 0 ACGS 0 ACDG 0 ACDS 0 BCGS 0\n"
                         "  TCD AGM -0.002\nEND\n"));
  ASSERT_TRUE(tc.count("A") && tc.count("D"));
  ExpectNear(tc.at("A"), fet(40e-3 * 0.8, 0.3e-12, 2e-3), 1e-5, 0.01, "gm coefficient alone");
  ExpectNear(tc.at("D"),
             fet(40e-3 * 0.8, 0.3e-12 * (1.0 + 7.53e-5 * 100 + 2.89e-7 * 1e4), 2e-3 * (1.0 - 0.223)), 1e-5,
             0.01, "defaults of the other coefficients");

  const std::string states =
      "BLK\n  RES 1 0 R=25\n  r25: 1POR 1\nEND\nBLK\n  RES 1 0 R=100\n  r100: 1POR 1\nEND\n"
      "BLK\n  STATECKT 1 STATE=% SW\n  s: 1POR 1\nEND\nFREQ\n  1GHZ\nEND\n"
      "DATA\n  SW\n  1 R25\n  2 R100\nEND\n";
  for (const auto &[state, r] : {std::pair{"1", 25.0}, std::pair{"2", 100.0}}) {
    std::string text = states;
    text.replace(text.find('%'), 1, state);
    const Rows rows = LindumpRows(WriteScratch("data_state.ckt", text));
    ASSERT_TRUE(rows.count("S")) << state;
    ASSERT_EQ(rows.at("S").size(), 1u);
    std::istringstream row(rows.at("S")[0]);
    double f = 0.0, mag = 0.0, ang = 0.0;
    ASSERT_TRUE(row >> f >> mag >> ang) << rows.at("S")[0];
    const C s11 = (r - kZ0) / (r + kZ0);
    EXPECT_NEAR(mag, std::abs(s11), 1e-5) << state;
    EXPECT_NEAR(std::remainder(ang - std::arg(s11) * 180.0 / kPi, 360.0), 0.0, 0.01) << state;
  }
  // A state the table does not hold is named with the table.
  std::string text = states;
  text.replace(text.find('%'), 1, "3");
  int status = 0;
  const std::string out =
      RunCommand(std::string(LINDUMP_BIN) + " " + WriteScratch("data_state3.ckt", text) + " 2>&1", status);
  EXPECT_NE(status, 0) << out;
  EXPECT_NE(out.find("SW"), std::string::npos) << out;
}

// Resistive pads at the reference temperature: the noise figure is the loss L, Fmin too, at the
// matched source (|Gamma opt| = 0), and Rn = Re(A B*) of the chain matrix = Z0 (L - 1/L) / 4;
// through the goal sweep and through the response route.
TEST(NoiseFigure, OfResistivePadsEqualsTheirLoss) {
  for (const double db : {3.0, 10.0, 20.0}) {
    const double k = std::pow(10.0, db / 20.0), loss = k * k;
    const double r1 = kZ0 * (k - 1.0) / (k + 1.0), r2 = 2.0 * kZ0 * k / (k * k - 1.0);
    std::ostringstream text;
    text.precision(10);
    text << "BLK\n  RES 1 2 R=" << r1 << "\n  RES 2 0 R=" << r2 << "\n  RES 2 3 R=" << r1
         << "\n  pad: 2POR 1 3\nEND\nFREQ\n  STEP 1GHZ 2GHZ 1GHZ\nEND\nSTAT\n  pad\n  NF 3\nEND\n";
    const std::string file = WriteScratch("pad" + std::to_string(static_cast<int>(db)) + ".ckt", text.str());
    int status = 0;
    const std::string goals = RunCommand(std::string(LINDUMP_BIN) + " --goals " + file + " 2>&1", status);
    ASSERT_EQ(status, 0) << goals;
    std::istringstream g(goals);
    std::string head;
    std::getline(g, head);
    EXPECT_EQ(head, "goals 2");
    for (double v = 0.0; g >> v;)
      EXPECT_NEAR(v, db, 1e-4) << db << " dB pad, goal";
    const std::string noise = RunCommand(std::string(LINDUMP_BIN) + " --noise " + file + " 2>&1", status);
    ASSERT_EQ(status, 0) << noise;
    std::istringstream n(noise);
    std::getline(n, head);
    EXPECT_EQ(head, "noise PAD");
    std::getline(n, head); // the line naming the columns
    int rows = 0;
    for (double f, fmin, nf, rn, mag, ang; n >> f >> fmin >> nf >> rn >> mag >> ang; ++rows) {
      EXPECT_NEAR(fmin, db, 1e-4) << noise;
      EXPECT_NEAR(nf, db, 1e-4) << noise;
      EXPECT_NEAR(rn, kZ0 * (loss - 1.0 / loss) / 4.0, 1e-4 * rn) << noise;
      EXPECT_NEAR(mag, 0.0, 1e-5) << noise;
    }
    EXPECT_EQ(rows, 2) << noise;
    const std::string run =
        RunCommand(std::string(QJENG_BIN) + " linear " + file + " </dev/null 2>&1", status);
    EXPECT_NE(run.find("result: 10"), std::string::npos) << run;
  }
}

// The goal values are those the optimisers evaluate, so every goal an optimisation takes is listed:
// on a series resistor R between 50-ohm ports at the reference temperature the noise factor is
// F = 1 + R / 50, the noise figure 10 log10 F and the noise temperature 290 (F - 1).
TEST(NoiseFigure, GoalsOfEveryKindTheOptimisersTake) {
  const double r = 10.0, F = 1.0 + r / kZ0;
  const std::string file = WriteScratch(
      "series_goals.ckt", "BLK\n  RES 1 2 R=10\n  two: 2POR 1 2\nEND\nFREQ\n  1GHZ 2GHZ\nEND\nOPT\n  two\n"
                          "  NF 1\n  NT 50\n  MS21 0.9\nEND\n");
  std::string head, out;
  std::istringstream in = LindumpAfterHead("--goals", file, head, out);
  EXPECT_EQ(head, "goals 6");
  for (int point = 0; point < 2; ++point) {
    double nf = 0.0, nt = 0.0, s21 = 0.0;
    in >> nf >> nt >> s21;
    EXPECT_NEAR(nf, 10.0 * std::log10(F), 1e-5) << out;
    EXPECT_NEAR(nt, 290.0 * (F - 1.0), 1e-3) << out;
    EXPECT_NEAR(s21, 2.0 * kZ0 / (2.0 * kZ0 + r), 1e-6) << out;
  }
}

// A two-port with an inline noise table: Fmin, Rn and the optimum reflection are the table's at
// its frequencies, and F at the 50-ohm source is Fmin + Rn / Gs |Ys - Yopt|^2.
TEST(NoiseFigure, OfATabulatedTwoPortFollowsItsNoiseParameters) {
  const std::string file =
      WriteScratch("noisy_two.ckt", "BLK\n  TWO 1 2 AMP\n  a: 2POR 1 2\nEND\nFREQ\n  1GHZ 2GHZ\nEND\n"
                                    "DATA\n  AMP S\n  1E9 0.5 -30 2.0 120 0.1 40 0.4 -60\n"
                                    "  2E9 0.4 -50 1.8 100 0.12 35 0.35 -80\n  NOI RN 50\n"
                                    "  1E9 1.2 0.4 45 0.25\n  2E9 1.5 0.35 70 0.22\nEND\n");
  std::string head, out;
  std::istringstream in = LindumpAfterHead("--noise", file, head, out);
  EXPECT_EQ(head, "noise A");
  std::getline(in, head); // the line naming the columns
  const std::array<std::array<double, 4>, 2> table = {{{1.2, 0.4, 45, 0.25}, {1.5, 0.35, 70, 0.22}}};
  int rows = 0;
  for (double f, fmin, nf, rn, mag, ang; in >> f >> fmin >> nf >> rn >> mag >> ang; ++rows) {
    ASSERT_LT(rows, 2) << out;
    const auto &t = table[static_cast<size_t>(rows)];
    EXPECT_NEAR(fmin, t[0], 1e-4) << out;
    EXPECT_NEAR(rn, t[3] * kZ0, 1e-4) << out;
    EXPECT_NEAR(mag, t[1], 1e-5) << out;
    EXPECT_NEAR(ang, t[2], 0.01) << out;
    const C gamma = std::polar(t[1], t[2] * kPi / 180.0);
    const C yopt = (1.0 - gamma) / (1.0 + gamma) / kZ0;
    const double ys = 1.0 / kZ0;
    const double factor = std::pow(10.0, t[0] / 10.0) + t[3] * kZ0 / ys * std::norm(ys - yopt);
    EXPECT_NEAR(nf, 10.0 * std::log10(factor), 1e-4) << out;
  }
  EXPECT_EQ(rows, 2) << out;
}

// Ideal lines of several lengths: the goal sweep's group delay is length / c, also where a point of
// the pair lies on the phase's wrap (S21 at exactly 180 or 360 degrees: 2 and 4 GHz for the line of
// 90 degrees, the pair of 2.001 GHz across 180). There the line's port admittances are near their
// poles and their single-precision store bounds the accuracy (to about 1e-3).
TEST(GroupDelay, OfIdealLinesIsTheirLengthOverC) {
  struct Case {
    double degrees; // electrical length at 1 GHz
    const char *freqs;
    double tolerance = 2e-4; // of the delay
  };
  const Case cases[] = {{90.0, "1GHZ 1.5GHZ 2.5GHZ 3GHZ"},
                        {360.252, "1.2GHZ 1.7GHZ 2.5GHZ"},
                        {1000.0, "0.3GHZ 0.75GHZ 1.1GHZ"},
                        {90.0, "2GHZ 4GHZ 2.001GHZ", 2e-3},
                        {180.0, "1GHZ 2GHZ", 2e-3}};
  for (const Case &c : cases) {
    std::ostringstream text;
    text << "BLK\n  KEZ 1 2 Z=50 E=" << c.degrees << " F=1GHZ\n  q: 2POR 1 2\nEND\nFREQ\n  " << c.freqs
         << "\nEND\nSTAT\n  q\n  GD21 0\nEND\n";
    const std::string file = WriteScratch("gd.ckt", text.str());
    int status = 0;
    const std::string out = RunCommand(std::string(LINDUMP_BIN) + " --goals " + file + " 2>&1", status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream in(out);
    std::string head;
    std::getline(in, head);
    int count = 0;
    for (double v = 0.0; in >> v; ++count)
      EXPECT_NEAR(v, c.degrees / 360.0 * 1e-9, c.tolerance * c.degrees / 360.0 * 1e-9) << c.degrees << "\n"
                                                                                       << out;
    EXPECT_GE(count, 2) << out;
  }
}

// The GD response of a run (`qjeng trace`, through the data manager) of the line of 90 degrees:
// length / c where S21 lies exactly on -180 and 0 degrees (2 and 4 GHz) and beside them.
TEST(GroupDelay, ResponseOfAnIdealLineHoldsOnThePhaseWrap) {
  const std::string file =
      WriteScratch("gd_trace.ckt", "BLK\n  KEZ 1 2 Z=50 E=90 F=1GHZ\n  q: 2POR 1 2\nEND\nFREQ\n  1.5GHZ 2GHZ "
                                   "2.001GHZ 4GHZ\nEND\nOUT\n  pri q s gd21\nEND\n");
  int status = 0;
  const std::string out =
      RunCommand(std::string(QJENG_BIN) + " trace " + file + " freq GD21 </dev/null 2>&1", status);
  ASSERT_EQ(status, 0) << out;
  std::istringstream in(out.substr(std::min(out.find("unit Sec"), out.size())));
  std::string head;
  std::getline(in, head);
  int count = 0;
  for (double f = 0.0, v = 0.0; in >> f >> v; ++count)
    EXPECT_NEAR(v, 0.25e-9, 2e-3 * 0.25e-9) << f << "\n" << out;
  EXPECT_EQ(count, 4) << out;
}

} // namespace

// Node numbers live in single-precision words, which hold every whole number up to 2^24 exactly.
// Two resistors on the two largest node numbers leave the one-port at node 1 open (|S11| = 1); one
// node further the circuit is refused, where single precision would have merged 16777217 with
// 16777216 and put 100 ohms across the port.
TEST(LinearExamples, NodeNumbersSinglePrecisionWouldMergeAreRefused) {
  const auto circuit = [](const char *node) {
    return std::string("blk\n  res 1 16777216 r=50\n  res ") + node +
           " 0 r=50\n  x: 1por 1\nend\nfreq\n  1ghz\nend\n";
  };
  const Rows open = LindumpRows(WriteScratch("nodes_exact.ckt", circuit("16777215")));
  ASSERT_EQ(open.count("X"), 1u);
  for (const std::string &line : open.at("X")) {
    std::istringstream row(line);
    double f = 0.0, mag = 0.0;
    ASSERT_TRUE(row >> f >> mag) << line;
    EXPECT_NEAR(mag, 1.0, 1e-6) << line;
  }
  int status = 0;
  const std::string out = RunCommand(std::string(QJENG_BIN) + " linear " +
                                         WriteScratch("nodes_merged.ckt", circuit("16777217")) + " 2>&1",
                                     status);
  EXPECT_NE(out.find("result: 30"), std::string::npos) << out;
  EXPECT_NE(out.find("16777217"), std::string::npos) << out;
}

namespace {

// qjeng trace FILE freq EXPR: per frequency the values it prints (one, or magnitude and angle with
// --polar).
std::vector<std::vector<double>> Trace(const std::string &file, const std::string &expr, bool polar = false) {
  int status = 0;
  const std::string out = RunCommand(std::string(QJENG_BIN) + " trace " + (polar ? "--polar " : "") + file +
                                         " freq \"" + expr + "\" 2>&1",
                                     status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
  std::vector<std::vector<double>> rows;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    std::vector<double> values;
    for (double v; row >> v;)
      values.push_back(v);
    if (values.size() >= 2 && row.eof())
      rows.push_back(values);
  }
  return rows;
}

// The first row of the circuit's lindump block: magnitude and angle (degrees) of each entry.
std::vector<double> FirstRow(const Rows &rows, const std::string &name) {
  std::vector<double> v;
  if (rows.count(name) == 0 || rows.at(name).empty())
    return v;
  std::istringstream row(rows.at(name).front());
  for (double x; row >> x;)
    v.push_back(x);
  return v;
}

} // namespace

// A resistor R in shunt at the input ahead of 1 nH, below, at and above the source's 50 ohms:
// NF = 1 + 50/R, FMIN 1, RN 0 and GOPT the short, through qjeng's trace and lindump --noise.
TEST(NoiseFigure, OfAShuntResistorAtTheInput) {
  for (const double r : {1.0, 10.0, 25.0, 40.0, 50.0, 60.0, 100.0}) {
    std::ostringstream text;
    text << "blk\n  res 1 0 r=" << r << "\n  ind 1 2 l=1nh\n  t: 2por 1 2\nend\nfreq\n  1ghz\nend\n";
    const std::string file = WriteScratch("shunt_r.ckt", text.str());
    const double f = 1.0 + kZ0 / r;
    ASSERT_EQ(Trace(file, "NF").size(), 1u);
    EXPECT_NEAR(Trace(file, "NF")[0][1], f, 1e-6 * f) << r;
    EXPECT_NEAR(Trace(file, "FMIN")[0][1], 1.0, 1e-6) << r;
    EXPECT_NEAR(Trace(file, "RN")[0][1], 0.0, 1e-6) << r;
    const std::vector<double> gopt = Trace(file, "GOPT", true)[0];
    EXPECT_NEAR(gopt[1], 1.0, 1e-6) << r;
    EXPECT_NEAR(std::abs(gopt[2]), 180.0, 1e-4) << r;
    std::string head, out;
    std::istringstream n = LindumpAfterHead("--noise", file, head, out);
    std::getline(n, head); // the line naming the columns
    double freq = 0.0, fmin = 0.0, nf = 0.0, rn = 0.0, mag = 0.0, ang = 0.0;
    ASSERT_TRUE(n >> freq >> fmin >> nf >> rn >> mag >> ang) << out;
    EXPECT_NEAR(nf, 10.0 * std::log10(f), 2e-6) << out;
    EXPECT_NEAR(fmin, 0.0, 1e-6) << out;
    EXPECT_NEAR(rn, 0.0, 1e-6) << out;
    EXPECT_NEAR(std::abs(ang), 180.0, 0.01) << out;
  }
}

// Circuits users reported, through lindump and qjeng: a phase shifter of 540 degrees and a delay
// of half a period into 1 pF reflect as the capacitor; a 3 m line into 1 kohm at 2.3 GHz gives its
// closed form with omega in double precision; an inductor and a capacitor with q2 and no f take
// Q in proportion to frequency; floating parts in a 4-port (an open one-port instance, a dangling
// probe, windings shorted on themselves) give S; an exact shunt has K = GMAX = MSG = 1.
TEST(LinearExamples, ReportedCircuitsGiveTheirClosedForms) {
  const C zc = 1.0 / (Jw(1e9) * 1e-12), gamma = (zc - kZ0) / (zc + kZ0);
  const Rows rows =
      LindumpRows(WriteScratch("reported.ckt", "blk\n  cap 5 0 c=1pf\n  psh 7 5 p=540 r0=50\n"
                                               "  shifter: 1por 7\nend\n"
                                               "blk\n  cap 5 0 c=1pf\n  dly 7 5 t=0.5ns r0=50\n"
                                               "  delay: 1por 7\nend\n"
                                               "blk\n  ind 1 2 l=1nh q2=40\n  cap 2 0 c=1pf q2=80\n"
                                               "  lossy: 2por 1 2\nend\n"
                                               "freq\n  1ghz\nend\n"));
  for (const char *name : {"SHIFTER", "DELAY"}) {
    const std::vector<double> v = FirstRow(rows, name);
    ASSERT_EQ(v.size(), 3u) << name;
    EXPECT_NEAR(v[1], std::abs(gamma), 2e-6) << name;
    EXPECT_NEAR(v[2], std::arg(gamma) * 180.0 / kPi, 0.006) << name; // printed to 0.01 degree
  }
  const double w = 2.0 * kPi * 1e9;
  const std::array<C, 4> lossy =
      Series(C(w * 1e-9 / 40.0, w * 1e-9)).Then(Shunt(C(w * 1e-12 / 80.0, w * 1e-12))).S();
  const std::vector<double> q = FirstRow(rows, "LOSSY");
  ASSERT_EQ(q.size(), 9u);
  for (size_t k = 0; k < 4; ++k)
    EXPECT_NEAR(q[1 + 2 * k], std::abs(lossy[k]), 2e-6) << k;

  const std::string line =
      WriteScratch("line3m.ckt", "blk\n  kez 1 2 z=10 p=3 k=1\n  res 2 0 r=1000\n  t: 1por 1\nend\n"
                                 "freq\n  2.3ghz\nend\n");
  const std::vector<std::vector<double>> s11 = Trace(line, "S11", true);
  ASSERT_EQ(s11.size(), 1u);
  const C want(0.5502427337, -0.7403887646);
  EXPECT_NEAR(s11[0][1], std::abs(want), 1e-6);
  EXPECT_NEAR(s11[0][2], std::arg(want) * 180.0 / kPi, 1e-4);

  const std::string floating = WriteScratch(
      "floating.ckt", "blk\n  cap 1 2 c=1pf\n  o: 1por 1\nend\n"
                      "blk\n  res 1 0 r=50\n  o 2\n  res 3 0 r=20\n  res 4 3 r=20\n  t1: 4por 1 2 3 4\nend\n"
                      "blk\n  res 1 0 r=50\n  iprb 2 5 name=p1\n  res 4 0 r=20\n  cap 3 0 c=1pf\n"
                      "  t2: 4por 1 2 3 4\nend\n"
                      "blk\n  res 1 0 r=50\n  trf 2 3 2 3 n=2\n  res 4 0 r=20\n  cap 2 5 c=1pf\n"
                      "  t3: 4por 1 2 3 4\nend\nfreq\n  1ghz\nend\n");
  const Rows open = LindumpRows(floating);
  for (const char *name : {"T1", "T2", "T3"}) {
    const std::vector<double> v = FirstRow(open, name);
    ASSERT_EQ(v.size(), 33u) << name;
    EXPECT_NEAR(v[1], 0.0, 1e-6) << name;  // S11: 50 ohms against 50
    EXPECT_NEAR(v[11], 1.0, 1e-6) << name; // S22: an open
    // S33: 20 ohms beside 20 more and port 4 (T1); 1 pF, or nothing but windings shorted on
    // themselves (T2, T3).
    EXPECT_NEAR(v[21], name[1] == '1' ? (kZ0 - 140.0 / 9.0) / (kZ0 + 140.0 / 9.0) : 1.0, 1e-6) << name;
  }

  const std::string shunt =
      WriteScratch("shunt.ckt", "blk\n  res 1 3 r=20\n  cap 3 0 c=1pf\n  kez 3 4 z=70 e=50 f=1e9 a=0.3\n"
                                "  res 4 0 r=200\n  iprb 1 2 name=p1\n  res 2 5 r=0\n  t: 2por 1 5\nend\n"
                                "freq\n  2.8ghz\n  1ghz\nend\n");
  for (const char *figure : {"K", "GMAX", "MSG"})
    for (const std::vector<double> &row : Trace(shunt, figure))
      EXPECT_NEAR(row[1], 1.0, 1e-6) << figure << " at " << row[0];
}

// A Q given with q= and no f= is refused at the element's line with what to write; a block refused
// for a node that no element touches is named once, and its instance beside a probe adds nothing.
TEST(LinearExamples, RefusedLinesSayWhatToWrite) {
  int status = 0;
  const std::string q =
      RunCommand(std::string(QJENG_BIN) + " linear " +
                     WriteScratch("q_no_f.ckt", "blk\n  ind 1 2 l=1nh q=40\n  t: 2por 1 2\nend\n"
                                                "freq\n  1ghz\nend\n") +
                     " 2>&1",
                 status);
  EXPECT_NE(q.find("q_no_f.ckt:2: Error: ind: q= is the Q at the frequency f="), std::string::npos) << q;
  EXPECT_NE(q.find("q2="), std::string::npos) << q;
  const std::string refused =
      RunCommand(std::string(QJENG_BIN) + " linear " +
                     WriteScratch("refused_block.ckt", "blk\n  res 1 0 r=50\n  sub0: 2por 1 2\nend\n"
                                                       "blk\n  res 1 2 r=10\n  iprb 2 3 name=p1\n  sub0 3 0\n"
                                                       "  t: 2por 1 2\nend\nfreq\n  1ghz\nend\n") +
                     " 2>&1",
                 status);
  EXPECT_NE(refused.find("refused_block.ckt:3: Error: This node does not occur in the circuit"),
            std::string::npos)
      << refused;
  EXPECT_EQ(refused.find("must be defined before it is used"), std::string::npos) << refused;
}
