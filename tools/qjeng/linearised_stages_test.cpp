// The linearised small-signal analysis against the harmonic-balance small signal, through qjeng:
// random biased stages of every device family of the engine's family table, each with every
// capacitance parameter its list takes, give the same S21 and noise figure both ways (kind 1 with
// the linearised analysis and noise, read back by `trace --results`; kind 6 with the stage driven at
// 0.1 mV, its NOUT noise figure and gain). The linearised figure refers to 298 K and the nonlinear
// one to 290 K: F290 = 1 + (F298 - 1) 298 / 290. The bipolar stages' junctions are at temperatures
// away from the ambient one. A family the table gains has a stage here or is
// named among the left-out ones, with the reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/trace_points.h"
#include "engine/devices/dev_families.h"

namespace {

namespace fs = std::filesystem;
using common::reftest::RunCommand;

constexpr double kTolerance = 0.005; // dB, the gain and the noise figure
constexpr double kDrive = 1e-4;      // V, the first tone's amplitude of the harmonic-balance form
constexpr double kRefLinear = 298.0; // K, the reference of the linearised noise figure
constexpr double kRefNonlinear = 290.0;
constexpr unsigned kSeed = 184;

// Draws of one stage.
class Draw {
public:
  explicit Draw(std::mt19937 &g) : g_(g) {}
  double U(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g_); }
  double Log(double a, double b) { return std::exp(U(std::log(a), std::log(b))); }
  bool Coin() { return U(0.0, 1.0) < 0.5; }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(g_); }

private:
  std::mt19937 &g_;
};

std::string Num(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4G", x);
  return b;
}

// The stage around a device on input node 1 and output node 2: BIAS elements feed both, 1 uF
// capacitors couple the ports (4 and 5); `extra` lines go before the port line.
std::string Stage(const std::string &device, double vIn, double rIn, double vOut, double rOut,
                  const std::string &extra = "") {
  return "BLK\n  " + device + "\n  BIAS 1 0 R=" + Num(rIn) + " V=" + Num(vIn) +
         "\n  BIAS 2 0 R=" + Num(rOut) + " V=" + Num(vOut) + "\n" + extra +
         "  CAP 4 1 C=1UF\n  CAP 2 5 C=1UF\n  st: 2POR 4 5\nEND\n";
}

std::string Mosfet(Draw &d, int level, bool n) {
  const double s = n ? 1.0 : -1.0, vt = d.U(0.4, 1.0), w = d.Log(1e-5, 2e-4);
  std::string p = std::string(n ? "NMOS" : "PMOS") + " LVL=" + std::to_string(level) + " W=" + Num(w) +
                  " L=" + Num(d.Log(5e-7, 5e-6)) + " VT0=" + Num(vt) + " KP=" + Num(d.Log(2e-5, 1e-4)) +
                  " LAMB=" + Num(d.U(0.0, 0.05)) + " GAMA=" + Num(d.U(0.0, 0.5)) +
                  " PHI=" + Num(d.U(0.6, 0.8)) + " TOX=" + Num(d.Log(1e-8, 5e-8)) +
                  " CGS0=" + Num(d.Log(1e-11, 1e-9)) + " CGD0=" + Num(d.Log(1e-11, 1e-9)) +
                  " CGB0=" + Num(d.Log(1e-11, 1e-9)) + " CBD=" + Num(d.Log(1e-14, 1e-12)) +
                  " CBS=" + Num(d.Log(1e-14, 1e-12)) + " CJ=" + Num(d.Log(1e-4, 1e-3)) +
                  " CJSW=" + Num(d.Log(1e-10, 1e-9)) + " AD=" + Num(2e-6 * w) + " AS=" + Num(2e-6 * w) +
                  " PD=" + Num(2 * w + 4e-6) + " PS=" + Num(2 * w + 4e-6) + " PB=" + Num(d.U(0.6, 0.9)) +
                  " MJ=" + Num(d.U(0.3, 0.5)) + " MJSW=" + Num(d.U(0.3, 0.5)) + " FC=" + Num(d.U(0.3, 0.5)) +
                  " RD=" + Num(d.U(0.0, 20.0)) + " RS=" + Num(d.U(0.0, 10.0));
  if (level == 3)
    p += " THET=" + Num(d.U(0.0, 0.1)) + " ETA=" + Num(d.U(0.0, 0.05)) + " XQC=" + Num(d.Coin() ? 0.4 : 0.6);
  // The bulk on a node of its own, held by a BIAS element, or on the source.
  const bool bulk = d.Coin();
  const std::string device =
      std::string("FET 1 2 0 ") + (bulk ? "3" : "0") + " NAME=M1 " + p + " TJ=298 TNOM=298";
  const std::string extra = bulk ? "  BIAS 3 0 R=1000 V=" + Num(-s * d.U(0.0, 2.0)) + "\n" : "";
  return Stage(device, s * (vt + d.U(0.3, 1.5)), 1e4, s * d.U(2.0, 5.0), d.Log(200.0, 2000.0), extra);
}

std::string Bipolar(Draw &d, bool npn, bool lateral) {
  const double s = npn ? 1.0 : -1.0;
  std::string p = std::string(lateral ? "LPNP"
                              : npn   ? "NPN"
                                      : "PNP") +
                  " IS=" + Num(d.Log(1e-17, 1e-15)) + " BF=" + Num(d.U(50, 200)) +
                  " VAF=" + Num(d.U(20, 100)) + " CJE=" + Num(d.Log(2e-13, 2e-12)) +
                  " CJC=" + Num(d.Log(1e-13, 1e-12)) + " TF=" + Num(d.Log(5e-12, 3e-10)) +
                  " TR=" + Num(d.Log(1e-10, 1e-8)) + " RB=" + Num(d.U(0, 80)) + " RE1=" + Num(d.U(0, 3)) +
                  " RC2=" + Num(d.U(0, 20)) + " XCJC=" + Num(d.U(0.3, 1)) + " VJE=" + Num(d.U(0.6, 0.9)) +
                  " MJE=" + Num(d.U(0.3, 0.5)) + " VJC=" + Num(d.U(0.5, 0.8)) + " MJC=" + Num(d.U(0.3, 0.5)) +
                  " FCC=" + Num(d.U(0.3, 0.6)) + " XTF=" + Num(d.U(0, 3)) + " ITF=" + Num(d.Log(1e-3, 0.1)) +
                  " VTF=" + Num(d.U(1, 5));
  std::string nodes = "1 2 3";
  std::string extra = "  RES 3 0 R=" + Num(d.U(5, 30)) + "\n";
  if (lateral) {
    p += " CJS=" + Num(d.Log(2e-13, 2e-12)) + " VJS=" + Num(d.U(0.5, 0.8)) + " MJS=" + Num(d.U(0.3, 0.5));
    nodes += " 6";
    extra += "  BIAS 6 0 R=100 V=-8\n";
  }
  // The junction away from the ambient 298 K: the base resistance's noise is at its temperature in
  // both forms.
  return Stage("BIP " + nodes + " NAME=Q1 " + p + " TJ=" + Num(d.U(250, 400)) + " TNOM=298",
               s * d.U(0.75, 1.2), 1e4, s * d.U(3, 6), d.Log(200, 1000), extra);
}

std::string Jfet(Draw &d, bool n) {
  const double s = n ? 1.0 : -1.0, vt = -d.U(1.0, 3.0);
  const std::string p =
      std::string(n ? "NJF" : "PJF") + " VT0=" + Num(s * vt) + " BETA=" + Num(d.Log(1e-4, 5e-3)) +
      " LAMB=" + Num(d.U(0, 0.05)) + " CGS=" + Num(d.Log(2e-13, 2e-12)) + " CGD=" + Num(d.Log(1e-13, 1e-12)) +
      " PB=" + Num(d.U(0.6, 1)) + " FC=" + Num(d.U(0.3, 0.5)) + " IS=" + Num(d.Log(1e-15, 1e-13)) +
      " RD=" + Num(d.U(0, 20)) + " RS=" + Num(d.U(0, 10));
  return Stage("JFET 1 2 0 NAME=J1 " + p + " TJ=298 TNOM=298", s * vt * d.U(0.2, 0.7), 1e4, s * d.U(3, 6),
               d.Log(200, 2000));
}

// A diode in series between the ports, forward or reverse biased.
std::string Diode(Draw &d, int family) {
  std::string p;
  if (family == 1)
    p = "JS=" + Num(d.Log(1e-15, 1e-13)) + " ALFA=" + Num(d.U(30, 38)) + " CT0=" + Num(d.Log(1e-13, 2e-12)) +
        " FI=" + Num(d.U(0.6, 0.9)) + " GAMA=" + Num(d.U(0.3, 0.5)) + " CD0=" + Num(d.Log(1e-16, 1e-14)) +
        " AFAC=" + Num(d.U(20, 35)) + " R0=" + Num(d.U(0, 10)) + " T=" + Num(d.Log(1e-13, 1e-11));
  else
    p = "IS=" + Num(d.Log(1e-15, 1e-12)) + " N=" + Num(d.U(1, 1.5)) + " CJ0=" + Num(d.Log(1e-13, 2e-12)) +
        " VJ=" + Num(d.U(0.5, 1)) + " M=" + Num(d.U(0.3, 0.5)) + " FC=" + Num(d.U(0.3, 0.5)) +
        " TT=" + Num(d.Log(1e-11, 1e-9));
  if (family == 14)
    p += " RMAX=" + Num(d.U(5, 30)) + " K1=" + Num(d.Log(1e-4, 1e-2)) + " K2=" + Num(d.U(0.5, 1.5));
  else if (family == 13)
    p += " RS=" + Num(d.U(0, 10));
  const bool forward = d.U(0, 1) < 0.6;
  return Stage("DIOD 1 2 NAME=D1 " + p + " TJ=298 TNOM=298", forward ? d.U(1, 3) : -d.U(1, 5),
               d.Log(300, 3000), 0.0, 1000);
}

// The GaAs FETs: their own current laws, with every capacitance parameter of the list.
std::string GaasFet(Draw &d, const std::string &law) {
  const std::string caps = " CGS0=" + Num(d.Log(2e-13, 1e-12)) + " CGD0=" + Num(d.Log(2e-14, 2e-13)) +
                           " VBI=" + Num(d.U(0.6, 1.0));
  return Stage("FET 1 2 0 NAME=F1 " + law + caps + " TJ=298", -d.U(0.1, 0.6), 1e4, d.U(2, 4), d.Log(50, 300));
}
std::string Materka(Draw &d) {
  return GaasFet(d, "IDSS=" + Num(d.Log(0.02, 0.1)) + " VP0=" + Num(-d.U(1, 2.5)) +
                        " C10=" + Num(d.Log(1e-13, 5e-13)) + " K1=" + Num(d.U(1, 1.5)) +
                        " C1S=" + Num(d.Log(1e-14, 1e-13)) + " CF0=" + Num(d.Log(1e-14, 1e-13)) +
                        " KF=" + Num(d.U(1, 1.5)));
}
std::string Curtice(Draw &d, bool cubic) {
  const std::string caps = " CGS1=" + Num(d.Log(1e-14, 1e-13)) + " CGD1=" + Num(d.Log(1e-15, 2e-14)) +
                           " FCC=" + Num(d.U(0.3, 0.5));
  if (cubic)
    return GaasFet(d, "A0=" + Num(d.U(0.03, 0.08)) + " A1=" + Num(d.U(0.02, 0.05)) + " A2=" +
                          Num(-d.U(0, 0.01)) + " A3=" + Num(-d.U(0, 0.003)) + " GAMA=" + Num(d.U(1, 2)) +
                          " BETA=" + Num(d.U(0, 0.03)) + " VDS0=" + Num(d.U(2, 4)) + caps);
  return GaasFet(d, "BETA=" + Num(d.Log(0.01, 0.1)) + " VT0=" + Num(-d.U(0.8, 2)) +
                        " LAMB=" + Num(d.U(0, 0.1)) + " ALFA=" + Num(d.U(1, 3)) + caps);
}
std::string Statz(Draw &d, bool tom) {
  const std::string common = "BETA=" + Num(d.Log(0.01, 0.1)) + " VT0=" + Num(-d.U(0.8, 2)) +
                             " ALFA=" + Num(d.U(1, 3)) + " IS=" + Num(d.Log(1e-15, 1e-13));
  if (tom)
    return GaasFet(d, common + " Q=" + Num(d.U(1.5, 2.5)) + " DELT=" + Num(d.U(0, 0.3)) +
                          " GAMA=" + Num(d.U(0, 0.1)));
  return GaasFet(d, common + " B=" + Num(d.U(0.1, 0.5)) + " LAMB=" + Num(d.U(0, 0.1)));
}

// Every form of a family's stage in turn (the levels, polarities and laws its lists hold).
using Maker = std::function<std::string(Draw &, int)>;
struct Family {
  int count; // stages drawn
  Maker make;
};
const std::map<int, Family> &Families() {
  static const std::map<int, Family> f = {
      {1, {4, [](Draw &d, int) { return Diode(d, 1); }}},
      {2, {4, [](Draw &d, int) { return Materka(d); }}},
      {3, {4, [](Draw &d, int k) { return Curtice(d, k % 2 == 1); }}},
      {4, {4, [](Draw &d, int k) { return Bipolar(d, k % 2 == 0, false); }}},
      {5, {4, [](Draw &d, int k) { return Statz(d, k % 2 == 1); }}},
      {9, {6, [](Draw &d, int k) { return Mosfet(d, 1 + k % 3, k < 3); }}},
      {12, {4, [](Draw &d, int) { return Bipolar(d, false, true); }}},
      {13, {4, [](Draw &d, int) { return Diode(d, 13); }}},
      {14, {4, [](Draw &d, int) { return Diode(d, 14); }}},
      {17, {4, [](Draw &d, int k) { return Jfet(d, k % 2 == 0); }}},
  };
  return f;
}

// The families with an evaluator that have no stage here, and why.
const std::map<int, const char *> &LeftOut() {
  static const std::map<int, const char *> f = {
      {6, "the laser diode is refused at set-up as not available"},
      {7, "the LED is refused at set-up as not available"},
      {8, "the PIN photodetector is refused at set-up as not available"},
      {16, "the reader refuses the physics-based MESFET's list as not available"},
      {18, "a voltage probe holds no charge"},
      {19, "a current probe holds no charge"},
      {24, "the oscillator probe holds no charge"},
  };
  return f;
}

fs::path Written(const std::string &name, const std::string &text) {
  return common::reftest::WriteScratchFile("linearised_stages", name, text);
}

std::string Hz(double f) {
  std::ostringstream s;
  s << f << "HZ";
  return s.str();
}

std::string Qjeng(const std::string &args) {
  int status = 0;
  return RunCommand(std::string(QJENG_HOST) + " " + args + " </dev/null 2>&1", status);
}

// The y value at x = f of a trace qjeng printed.
double TraceAt(const std::string &out, double f) { return common::reftest::TraceValueAt(out, f); }

class LinearisedStages : public ::testing::TestWithParam<int> {};

TEST_P(LinearisedStages, EqualHarmonicBalanceSmallSignal) {
  const int family = GetParam();
  const Family &maker = Families().at(family);
  std::mt19937 g(kSeed + static_cast<unsigned>(family));
  Draw d(g);
  for (int k = 0; k < maker.count; ++k) {
    const std::string blocks = maker.make(d, k);
    const double f = 1e6 * (50 + d.Pick(1950));
    const std::string name = "f" + std::to_string(family) + "_" + std::to_string(k);
    SCOPED_TRACE(name + " at " + Hz(f) + "\n" + blocks);

    const fs::path hb =
        Written(name + "_hb.ckt", blocks + "FREQ\n  HARM 3 1\n  TONE 1 " + Hz(3 * f) + "\n  TONE 2 " + Hz(f) +
                                      "\nEND\nNEXC\n  V1 <H1+H0> " + Num(kDrive) +
                                      "\nEND\nNOUT\n  nf 21 <H0+H1, H0+H1> db\n"
                                      "  cg 21 <H0+H1, H0+H1> db\nEND\n");
    const std::string hbOut = Qjeng("nonlinear '" + hb.string() + "' 6");
    ASSERT_NE(hbOut.find("result: 10"), std::string::npos) << hbOut;
    const double nf = common::reftest::PerformanceTableValue(hbOut, "NOISE FIGURE"),
                 gain = common::reftest::PerformanceTableValue(hbOut, "S.SIG. CONV. GAIN");
    ASSERT_FALSE(std::isnan(nf) || std::isnan(gain)) << hbOut;

    const fs::path lin = Written(name + "_lin.ckt", blocks + "FREQ\n  HARM 1\n  STEP " + Hz(f) + " " +
                                                        Hz(2 * f) + " " + Hz(f) + "\nEND\n");
    const std::string linOut = Qjeng("nonlinear '" + lin.string() + "' 1 1 0 1");
    ASSERT_NE(linOut.find("result: 10"), std::string::npos) << linOut;
    fs::path results = lin;
    results.replace_extension(".out");
    const std::string nfText = Qjeng("trace --results '" + results.string() + "' tone1 'DB(NF)'");
    const std::string s21Text = Qjeng("trace --results '" + results.string() + "' tone1 'DB(S21)'");
    const double nf298 = TraceAt(nfText, f), s21 = TraceAt(s21Text, f);
    ASSERT_FALSE(std::isnan(nf298)) << nfText;
    ASSERT_FALSE(std::isnan(s21)) << s21Text;
    const double F = std::pow(10.0, nf298 / 10.0);
    const double nf290 = 10.0 * std::log10(1.0 + (F - 1.0) * kRefLinear / kRefNonlinear);
    EXPECT_NEAR(s21, gain, kTolerance) << hbOut;
    EXPECT_NEAR(nf290, nf, kTolerance) << hbOut << nfText;
  }
}

std::vector<int> Covered() {
  std::vector<int> v;
  for (const auto &[family, maker] : Families())
    v.push_back(family);
  return v;
}

INSTANTIATE_TEST_SUITE_P(Family, LinearisedStages, ::testing::ValuesIn(Covered()),
                         [](const ::testing::TestParamInfo<int> &i) {
                           return "f" + std::to_string(i.param);
                         });

// The family table is the catalogue: every family with an evaluator has stages above or a reason
// here, at least 40 stages in all.
TEST(LinearisedStages, EveryFamilyOfTheTableIsDrawnOrNamed) {
  int stages = 0;
  for (const auto &[family, maker] : Families())
    stages += maker.count;
  EXPECT_GE(stages, 40);
  for (const qjeng::DevFamilySpec &spec : qjeng::DeviceFamilies()) {
    if (spec.evaluate == nullptr)
      continue;
    EXPECT_TRUE(Families().count(spec.family) + LeftOut().count(spec.family) == 1)
        << "family " << spec.family << " has an evaluator: give it a stage or name it as left out";
  }
}

} // namespace
