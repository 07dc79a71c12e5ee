// Device cases settled through qjeng against the reference that decides them:
// - a MOSFET's intrinsic gate charge in triode and below its threshold with the bulk biased, against
//   ngspice's `.ac` of the same stage (examples/spice, run when ngspice is installed): in triode the
//   gate and drain admittances agree, below the threshold the bulk's (the gate-bulk capacitance of
//   both models), where the gate-source one ramps otherwise;
// - a Statz FET with its gate diode in forward conduction against ngspice's `nmf` (run when
//   installed) at the thermal voltage ngspice's model holds whatever its temperature, 300.15 K:
//   DC and the small-signal gate and drain currents agree;
// - a bipolar stage with base resistance and a transit time or a base-collector capacitance,
//   driven at 1 GHz: the collector current's second harmonic equals the second-order closed form
//   of small drive, and the base resistance written as a resistor outside the device gives the
//   same lines;
// - two JFETs of one circuit (a cascade), one tone and two tones, against ngspice's transient run
//   long enough to settle (run when installed).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/numeric/constants.h"
#include "common/testing/ngspice_temperature.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/trace_points.h"

namespace {

namespace fs = std::filesystem;
using C = std::complex<double>;
using common::reftest::kNgBoltzmann;
using common::reftest::kNgCharge;
using common::reftest::NgspiceCelsius;
using common::reftest::OnSearchPath;
using common::reftest::OurThermalVoltage;
using common::reftest::PrintedValues;
using common::reftest::RunCommand;

// The temperature ngspice's MESFET takes.
constexpr double kNgMesfetTemp = 300.15;
constexpr double kTj = 298.0;

// The Celsius temperature at which ngspice's thermal voltage is ours at kTj.
double NgCelsius() { return NgspiceCelsius(kTj); }

fs::path Written(const std::string &name, const std::string &text) {
  return common::reftest::WriteScratchFile("device_truth", name, text);
}

// The spectrum of a response of FILE's one-tone run solved to hbtol (line k at index k).
std::vector<C> Spectrum(const fs::path &file, const std::string &response, const char *hbtol = "1e-13") {
  int status = 0;
  const std::string out =
      RunCommand(std::string(QJENG_HOST) + " --opt hbtol=" + hbtol + " trace --nonlinear 5 '" +
                     file.string() + "' spectrum '" + response + "' </dev/null 2>&1",
                 status);
  EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
  return common::reftest::TracePoints(out);
}

// The lines of a two-tone run's response by frequency in MHz.
std::map<long, double> TwoToneLines(const fs::path &file, const std::string &response) {
  int status = 0;
  const std::string out = RunCommand(std::string(QJENG_HOST) + " --opt hbtol=1e-13 trace --nonlinear 5 '" +
                                         file.string() + "' spectrum '" + response + "' </dev/null 2>&1",
                                     status);
  std::map<long, double> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    double f = 0.0, re = 0.0, im = 0.0;
    if (line.rfind("trace", 0) != 0 && (w >> f >> re >> im))
      lines[std::lround(f / 1e6)] = std::hypot(re, im);
  }
  return lines;
}

std::string Ngspice(const std::string &name, const std::string &deck) {
  return common::reftest::RunNgspice(Written(name + ".cir", deck).string());
}

double Printed(const std::string &out, const std::string &name) {
  return common::reftest::PrintedValueOf(out, name);
}

double Db(double a, double b) { return 20.0 * std::log10(a / b); }

// --- The Statz FET's forward gate.

TEST(DeviceTruth, StatzForwardGateEqualsNgspiceAtItsThermalVoltage) {
  if (!OnSearchPath("ngspice"))
    GTEST_SKIP() << "ngspice is not installed: the Statz FET's forward gate is not compared with it";
  // Our device temperature whose thermal voltage is ngspice's at 300.15 K; TNOM the same, so that
  // nothing scales.
  const double t =
      kNgMesfetTemp * (kNgBoltzmann / kNgCharge) / (common::kBoltzmannDevice / common::kChargeDevice);
  constexpr double a = 1e-3; // V, the small drive at port 1
  std::ostringstream c;
  c.precision(12);
  c << "BLK\n  FET 1 2 0 NAME=F1 VT0=-1 BETA=0.01 B=0.3 ALFA=2 VBI=1 IS=1E-14 CGS0=0.3PF CGD0=0.05PF TJ=" << t
    << " TNOM=" << t
    << "\n  BIAS 1 0 R=100 V=1\n  BIAS 2 0 R=100 V=3\n  CAP 4 1 C=1UF\n  CAP 2 5 C=1UF\n  st: 2POR 4 5\nEND\n"
       "FREQ\n  HARM 4\n  1GHZ\nEND\nNEXC\n  V1 <H1> "
    << a << "\nEND\n";
  const fs::path file = Written("statz.ckt", c.str());
  const std::vector<C> ig = Spectrum(file, "Ig(F1)"), id = Spectrum(file, "Id(F1)");
  ASSERT_GE(ig.size(), 2u);
  ASSERT_GE(id.size(), 2u);
  // ngspice at any temperature (its MESFET takes 300.15 K for its gate diodes).
  const std::string out =
      Ngspice("statz", "statz\n.options temp=24.85 tnom=24.85\nvs s 0 dc 0 ac 1e-3\n"
                       "rs s 4 50\nc1 4 1 1u\nvb vb 0 1\nrb vb 1 100\nvmg 1 g 0\nvd vd 0 3\n"
                       "rd vd 2 100\nvmd 2 d 0\nc2 2 5 1u\nrl 5 0 50\nz1 d g 0 zm\n"
                       ".model zm nmf level=1 vto=-1 beta=0.01 b=0.3 alpha=2 pb=1 is=1e-14 "
                       "cgs=0.3p cgd=0.05p\n.control\nset numdgt=12\nop\n"
                       "print i(vmg) i(vmd)\nac lin 1 1e9 1e9\n"
                       "print mag(i(vmg)) mag(i(vmd))\n.endc\n.end\n");
  const double ig0 = Printed(out, "i(vmg)"), id0 = Printed(out, "i(vmd)");
  const double ig1 = Printed(out, "mag(i(vmg))"), id1 = Printed(out, "mag(i(vmd))");
  ASSERT_FALSE(std::isnan(ig0) || std::isnan(id0) || std::isnan(ig1) || std::isnan(id1)) << out;
  EXPECT_GT(ig0, 1e-3); // the gate conducts forward
  EXPECT_NEAR(ig[0].real(), ig0, 1e-5 * ig0);
  EXPECT_NEAR(id[0].real(), id0, 1e-5 * id0);
  EXPECT_NEAR(Db(std::abs(ig[1]), ig1), 0.0, 1e-4);
  EXPECT_NEAR(Db(std::abs(id[1]), id1), 0.0, 1e-4);
}

// --- A MOSFET's intrinsic gate charge.

// The first line of a response of FILE's one-tone run, in its folder.
C FirstLine(const fs::path &file, const std::string &response) {
  const std::vector<C> v = Spectrum(file, response, "1e-12");
  return v.size() >= 2 ? v[1] : C(NAN, NAN);
}

TEST(DeviceTruth, MosfetGateChargeEqualsNgspiceInTriodeAndBelowThreshold) {
  if (!OnSearchPath("ngspice"))
    GTEST_SKIP() << "ngspice is not installed: the MOSFET's gate charge is not compared with it";
  const fs::path examples = fs::path(EXAMPLES) / "spice";
  struct Case {
    const char *name;
    std::vector<std::pair<const char *, const char *>> currents; // ours, ngspice's
  } cases[] = {{"mos_triode", {{"Ig(M1)", "mag(i(vmg))"}, {"Id(M1)", "mag(i(vd))"}}},
               {"mos_sub", {{"Ib(M1)", "mag(i(vbk))"}}}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const auto read = [&](const char *ext) {
      std::ifstream in(examples / (std::string(k.name) + ext));
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    };
    const std::string out = Ngspice(k.name, read(".cir"));
    const double vg = Printed(out, "mag(v(g))");
    ASSERT_FALSE(std::isnan(vg)) << out;
    // A copy in the scratch folder: the run writes its results beside the circuit.
    const fs::path file = Written(std::string(k.name) + ".ckt", read(".ckt"));
    const double ourVg = std::abs(FirstLine(file, "Vgs(M1)"));
    for (const auto &[ours, theirs] : k.currents) {
      const double peer = Printed(out, theirs);
      ASSERT_FALSE(std::isnan(peer)) << out;
      // The admittances from the gate: the two gate voltages differ where the gate-source
      // capacitances do.
      EXPECT_NEAR(Db(std::abs(FirstLine(file, ours)) / ourVg, peer / vg), 0.0, 0.001) << ours;
    }
  }
}

// --- The bipolar base resistance with a transit time or a base-collector capacitance.

struct BipolarCase {
  const char *params; // the element's capacitance parameters
  double tf, cjc;
};

// The stage: port 1 (50 ohms, open-circuit amplitude a) through 1 uF to the base, held at 0.909 V
// through 1 kOhm; the base resistance; the collector fed from 5 V through 100 ohms and through 1 uF
// to port 2. Its collector current's first and second harmonics at small drive: the DC point by
// Newton, then the second-order (Volterra) solution of the internal base and the collector nodes
// with the exponential law, the diffusion charge TF Ic and the junction charge of CJC.
std::array<double, 2> ClosedForm(const BipolarCase &k, double a, double f) {
  constexpr double is = 4.76e-16, bf = 170.0, rb = 79.26, rBias = 1000.0, vBias = 0.909, rc = 100.0,
                   vcc = 5.0;
  constexpr double vjc = 0.75, mjc = 0.33, cCouple = 1e-6, r0 = 50.0;
  const double vt = OurThermalVoltage(kTj);
  double v = 0.8;
  for (int i = 0; i < 60; ++i) {
    const double e = std::exp(v / vt);
    const double g = (vBias - v) / (rBias + rb) - is * (e - 1.0) / bf;
    const double dg = -1.0 / (rBias + rb) - is * e / (bf * vt);
    v -= g / dg;
  }
  const double ic = is * (std::exp(v / vt) - 1.0), vbc = v - (vcc - rc * ic);
  const double gm = (ic + is) / vt, gm2 = gm / (2.0 * vt), gpi = gm / bf;
  const double cb = k.cjc * std::pow(1.0 - vbc / vjc, -mjc);
  const double cp = k.cjc * mjc / vjc * std::pow(1.0 - vbc / vjc, -mjc - 1.0);
  // The source side seen from the internal base at s, and the collector load.
  const auto zSource = [&](C s) {
    const C zs = r0 + 1.0 / (s * cCouple);
    return 1.0 / (1.0 / zs + 1.0 / rBias) + rb;
  };
  const auto gLoad = [&](C s) { return 1.0 / rc + 1.0 / (r0 + 1.0 / (s * cCouple)); };
  using M = std::array<std::array<C, 2>, 2>;
  const auto Y = [&](C s) {
    return M{{{1.0 / zSource(s) + gpi + s * k.tf * gm + s * cb, -s * cb}, {gm - s * cb, gLoad(s) + s * cb}}};
  };
  const auto solve = [](const M &m, std::array<C, 2> r) {
    const C det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    return std::array<C, 2>{(r[0] * m[1][1] - m[0][1] * r[1]) / det, (m[0][0] * r[1] - m[1][0] * r[0]) / det};
  };
  const C s1(0.0, 2.0 * common::kPi * f), s2 = 2.0 * s1;
  const C zs1 = r0 + 1.0 / (s1 * cCouple);
  const C u = a * rBias / (rBias + zs1); // the Thevenin source at node 1 ...
  const C zth = 1.0 / (1.0 / zs1 + 1.0 / rBias);
  const std::array<C, 2> v1 = solve(Y(s1), {u / (zth + rb), 0.0}); // ... as a current into the base
  const C xb = v1[0] * v1[0] / 2.0, xbc = (v1[0] - v1[1]) * (v1[0] - v1[1]) / 2.0;
  const std::array<C, 2> n = {(gm2 / bf + s2 * k.tf * gm2) * xb + s2 * cp / 2.0 * xbc,
                              gm2 * xb - s2 * cp / 2.0 * xbc};
  const std::array<C, 2> v2 = solve(Y(s2), {-n[0], -n[1]});
  const C ic1 = gm * v1[0] - s1 * cb * (v1[0] - v1[1]);
  const C ic2 = gm * v2[0] + gm2 * xb - s2 * (cb * (v2[0] - v2[1]) + cp / 2.0 * xbc);
  return {std::abs(ic1), std::abs(ic2)};
}

std::string BipolarStage(const BipolarCase &k, double a, bool outside) {
  std::ostringstream c;
  c << "BLK\n  BIP " << (outside ? "6" : "1") << " 2 0 NAME=Q1 NPN IS=4.76E-16 BF=170"
    << (outside ? "" : " RB=79.26") << " " << k.params << " TJ=298 TNOM=298\n"
    << (outside ? "  RES 1 6 R=79.26\n" : "")
    << "  BIAS 1 0 R=1000 V=0.909\n  BIAS 2 0 R=100 V=5\n  CAP 4 1 C=1UF\n  CAP 2 5 C=1UF\n  st: 2POR 4 "
       "5\nEND\n"
       "FREQ\n  HARM 8\n  1GHZ\nEND\nNEXC\n  V1 <H1> "
    << a << "\nEND\n";
  return c.str();
}

TEST(DeviceTruth, BipolarBaseResistanceEqualsTheSmallDriveClosedForm) {
  const BipolarCase cases[] = {
      {"TF=30PS", 30e-12, 0.0}, {"CJC=0.47PF", 0.0, 0.47e-12}, {"CJC=0.47PF TF=30PS", 30e-12, 0.47e-12}};
  for (const BipolarCase &k : cases)
    for (const double a : {0.02, 0.005}) {
      SCOPED_TRACE(std::string(k.params) + " at " + std::to_string(a) + " V");
      const std::vector<C> inside = Spectrum(Written("bip.ckt", BipolarStage(k, a, false)), "Ic(Q1)");
      const std::vector<C> outside = Spectrum(Written("bipx.ckt", BipolarStage(k, a, true)), "Ic(Q1)");
      ASSERT_GE(inside.size(), 3u);
      ASSERT_GE(outside.size(), 3u);
      for (size_t line = 0; line < 3; ++line)
        EXPECT_NEAR(std::abs(inside[line] - outside[line]), 0.0, 1e-7 * std::abs(inside[line])) << line;
      const std::array<double, 2> truth = ClosedForm(k, a, 1e9);
      // The closed form leaves out terms of the drive's fourth power: at 20 mV within 0.1 dB, at 5 mV
      // within 0.01 dB.
      const double tolerance = a > 0.01 ? 0.1 : 0.01;
      EXPECT_NEAR(Db(std::abs(inside[1]), truth[0]), 0.0, tolerance);
      EXPECT_NEAR(Db(std::abs(inside[2]), truth[1]), 0.0, tolerance);
    }
}

// --- Two JFETs of one circuit.

const char *const kJfet1 = "VT0=-2 BETA=1E-3 LAMB=0.02 CGS=1PF CGD=0.5PF PB=0.8 IS=1E-14 RD=10 RS=5";
const char *const kJfet2 = "VT0=-1.5 BETA=2E-3 LAMB=0.04 CGS=0.7PF CGD=0.3PF PB=0.9 IS=1E-13 RD=5 RS=3";
const char *const kNgJfet1 = "vto=-2 beta=1e-3 lambda=0.02 cgs=1p cgd=0.5p pb=0.8 is=1e-14 rd=10 rs=5";
const char *const kNgJfet2 = "vto=-1.5 beta=2e-3 lambda=0.04 cgs=0.7p cgd=0.3p pb=0.9 is=1e-13 rd=5 rs=3";

// The cascade: the first JFET's gate on port 1, its drain fed through 500 ohms and driving the
// second's gate; the second with 1 kOhm in its source, fed through 300 ohms, into port 2 through
// 10 pF (the peer's transient settles in a few nanoseconds).
std::string Cascade(const std::string &freq, const std::string &nexc) {
  return std::string("BLK\n  JFET 1 2 0 NAME=J1 ") + kJfet1 + " TJ=298 TNOM=298\n  BIAS 2 0 R=500 V=6\n" +
         "  JFET 2 4 3 NAME=J2 " + kJfet2 +
         " TJ=298 TNOM=298\n  RES 3 0 R=1000\n  BIAS 4 0 R=300 V=12\n  CAP 4 5 C=10PF\n  cs: 2POR 1 5\nEND\n"
         "FREQ\n" +
         freq + "END\nNEXC\n" + nexc + "END\n";
}
std::string NgCascade(const std::string &sources, const std::string &control) {
  std::ostringstream d;
  d.precision(12);
  d << "cascade\n.options temp=" << NgCelsius() << " tnom=" << NgCelsius() << "\n"
    << sources
    << "j1 2 1 0 ja\nvb2 vb2 0 6\nrb2 vb2 2 500\nj2 4 2 3 jb\nr3 3 0 1000\nvb4 vb4 0 12\nrb4 vb4 4 300\n"
       "c4 4 5 10p\nrl 5 0 50\n.model ja njf "
    << kNgJfet1 << "\n.model jb njf " << kNgJfet2 << "\n.control\n"
    << control << ".endc\n.end\n";
  return d.str();
}

TEST(DeviceTruth, TwoJfetsEqualNgspiceSettled) {
  if (!OnSearchPath("ngspice"))
    GTEST_SKIP() << "ngspice is not installed: the JFET cascade is not compared with it";
  // One tone of 0.1 V at 1 GHz: the last 10 of 60 periods at 1 ps.
  const std::vector<C> ours =
      Spectrum(Written("jj.ckt", Cascade("  HARM 12\n  1GHZ\n", "  V1 <H1> 0.1\n")), "V2");
  ASSERT_GE(ours.size(), 4u);
  const std::string one = Ngspice("jj", NgCascade("vs s 0 dc 0 sin(0 0.1 1e9)\nrs s 1 50\n",
                                                  "set numdgt=10\ntran 1p 60n 50n 1p\nfourier 1e9 v(5)\n"));
  std::map<int, double> peer;
  std::istringstream in(one);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    int k = 0;
    double f = 0.0, mag = 0.0;
    if ((w >> k >> f >> mag) && k >= 1 && k <= 3 && std::abs(f - 1e9 * k) < 1.0)
      peer[k] = mag;
  }
  ASSERT_EQ(peer.size(), 3u) << one;
  for (int k = 1; k <= 3; ++k)
    EXPECT_NEAR(Db(std::abs(ours[static_cast<size_t>(k)]), peer[k]), 0.0, 0.002) << "line " << k;

  // Two tones of 50 mV at 1 and 1.01 GHz: the last beat period (100 ns) of 300 ns at 1 ps, its lines
  // by a discrete Fourier sum of the peer's linearised samples.
  const std::map<long, double> tones =
      TwoToneLines(Written("jj2.ckt", Cascade("  INTM 5\n  TONE 1 1GHZ\n  TONE 2 1.01GHZ\n",
                                              "  V1 <H1+H0> 0.05\n  V1 <H0+H1> 0.05\n")),
                   "V2");
  const fs::path data = common::reftest::TestScratchDir("device_truth") / "jj2.txt";
  Ngspice("jj2", NgCascade("vs s 0 dc 0 sin(0 0.05 1e9)\nvs2 s2 s 0 sin(0 0.05 1.01e9)\nrs s2 1 50\n",
                           "tran 1p 300n 200n 1p\nlinearize v(5)\nwrdata '" + data.string() + "' v(5)\n"));
  std::vector<std::pair<double, double>> samples;
  std::ifstream wave(data);
  for (double t = 0.0, v = 0.0; wave >> t >> v;)
    samples.emplace_back(t, v);
  ASSERT_GT(samples.size(), 1000u);
  samples.pop_back(); // the window's end is its start one period later
  for (const long mhz : {990L, 1000L, 1010L, 1020L, 2010L, 3010L}) {
    C sum = 0.0;
    for (const auto &[t, v] : samples)
      sum += v * std::polar(1.0, -2.0 * common::kPi * 1e6 * static_cast<double>(mhz) *
                                     (t - samples.front().first));
    const double mag = 2.0 * std::abs(sum) / static_cast<double>(samples.size());
    ASSERT_EQ(tones.count(mhz), 1u) << mhz;
    EXPECT_NEAR(Db(tones.at(mhz), mag), 0.0, 0.01) << mhz << " MHz";
  }
}

} // namespace
