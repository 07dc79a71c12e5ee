// Devices in the regions a forward-biased stage never reaches, through qjeng against ngspice (run
// when installed; each case skipped without it):
// - MOSFETs whose drain falls below their source (levels 1 to 3, NMOS and PMOS, random): the DC
//   drain current and the linearised S21 and noise figure of a stage at 100 kHz (where the gate
//   charges, modelled differently by the two, are far below the resistances) against ngspice's
//   `op`, `.ac` and `.noise`;
// - switch cells (the gate biased, the drain driven about zero volts, one tone) and mixer cells (an
//   LO on the gate, RF on the drain, two tones) in harmonic balance: every line of the drain current
//   above -80 dBc against the Fourier sums of a fine, settled ngspice transient;
// - the level-2 MOSFET with velocity saturation and no body effect at several bulk voltages;
// - bipolar stages biased into saturation: the noise figure of the linearised analysis and of the
//   nonlinear noise analysis against ngspice's `.noise`, the 50-ohm source referred to 298 K and
//   290 K, the load noiseless.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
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
using common::reftest::NgspiceCelsius;
using common::reftest::OnSearchPath;
using common::reftest::PrintedValues;
using common::reftest::RunCommand;

// The Celsius temperature at which ngspice's thermal voltage is ours at the stages' 298 K.
constexpr double kTj = 298.0;
double NgCelsius() { return NgspiceCelsius(kTj); }

class Draw {
public:
  explicit Draw(unsigned seed) : g_(seed) {}
  double U(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g_); }
  double Log(double a, double b) { return std::exp(U(std::log(a), std::log(b))); }

private:
  std::mt19937 g_;
};

std::string Num(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6G", x);
  return b;
}

fs::path Written(const std::string &name, const std::string &text) {
  return common::reftest::WriteScratchFile("device_regions", name, text);
}

std::string Qjeng(const std::string &args) {
  int status = 0;
  return RunCommand(std::string(QJENG_HOST) + " " + args + " </dev/null 2>&1", status);
}

std::string Ngspice(const std::string &name, const std::string &deck) {
  return common::reftest::RunNgspice(Written(name + ".cir", deck).string());
}

double Printed(const std::string &out, const std::string &name) {
  return common::reftest::PrintedValueOf(out, name);
}

double Db(double a, double b) { return 20.0 * std::log10(a / b); }

// The lines of a response of FILE's harmonic-balance run by frequency in hertz (rounded to kHz).
std::map<long, C> Lines(const fs::path &file, const std::string &response) {
  const std::string out =
      Qjeng("--opt hbtol=1e-12 trace --nonlinear 5 '" + file.string() + "' spectrum '" + response + "'");
  EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
  std::map<long, C> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    double f = 0.0, re = 0.0, im = 0.0;
    if (line.rfind("trace", 0) != 0 && (w >> f >> re >> im))
      lines[std::lround(f / 1e3)] = C(re, im);
  }
  return lines;
}

// The value at x = f of a trace over the linearised analysis's results of FILE.
double ResultsTrace(const fs::path &file, const std::string &response, double f) {
  fs::path results = file;
  results.replace_extension(".out");
  const std::string out = Qjeng("trace --results '" + results.string() + "' tone1 '" + response + "'");
  const double y = common::reftest::TraceValueAt(out, f);
  EXPECT_FALSE(std::isnan(y)) << out;
  return y;
}

// ---- MOSFETs ----------------------------------------------------------------------------------

// One random MOSFET as both simulators take it: our element's parameters and ngspice's card.
struct Mos {
  std::string ours, card, element; // element: ngspice's m1 (drain d, gate 1, source 0, bulk)
  double s = 1.0;                  // +1 NMOS, -1 PMOS
  std::string bulk = "3";          // the bulk's node: its own, or the source's
  double vt = 0.0;                 // the threshold's magnitude at zero bulk bias
};

// The bulk held at v through 1 ohm: our BIAS element's line and ngspice's.
std::string Bulk(double v) { return "  BIAS 3 0 R=1 V=" + Num(v) + "\n"; }
std::string NgBulk(double v) { return "vbk b 0 " + Num(v) + "\nrbk b 3 1\n"; }

// W and L small enough that the gate charge stays far below the resistances at the frequencies
// used; levels 2 and 3 with their oxide (ngspice's default otherwise differs from ours).
Mos RandomMos(Draw &d, int level, bool n, bool oxide) {
  Mos m;
  m.s = n ? 1.0 : -1.0;
  const double vt = m.vt = d.U(0.4, 1.0), kp = d.Log(2e-5, 1e-4), gama = d.U(0.0, 0.6), phi = d.U(0.6, 0.8);
  const double w = d.Log(1e-5, 5e-5), l = d.Log(1e-6, 3e-6), tox = d.Log(2e-8, 8e-8);
  const double lamb = level == 3 ? 0.0 : d.U(0.0, 0.05);
  m.ours = std::string(n ? "NMOS" : "PMOS") + " LVL=" + std::to_string(level) + " W=" + Num(w) +
           " L=" + Num(l) + " VT0=" + Num(vt) + " KP=" + Num(kp) + " GAMA=" + Num(gama) + " PHI=" + Num(phi) +
           " LAMB=" + Num(lamb);
  m.card = std::string(n ? "nmos" : "pmos") + " level=" + std::to_string(level) + " vto=" + Num(m.s * vt) +
           " kp=" + Num(kp) + " gamma=" + Num(gama) + " phi=" + Num(phi) + " lambda=" + Num(lamb);
  if (oxide || level > 1) {
    m.ours += " TOX=" + Num(tox);
    m.card += " tox=" + Num(tox);
  }
  if (level == 3) {
    const double thet = d.U(0.0, 0.1), eta = d.U(0.0, 0.1), kapa = d.U(0.1, 0.5);
    m.ours += " THET=" + Num(thet) + " ETA=" + Num(eta) + " KAPA=" + Num(kapa);
    m.card += " theta=" + Num(thet) + " eta=" + Num(eta) + " kappa=" + Num(kapa);
  }
  m.ours += " TJ=298 TNOM=298";
  m.element = "m1 d 1 0 3 mm w=" + Num(w) + " l=" + Num(l);
  return m;
}

std::string NgHead(const Mos &m, int level) {
  return "stage\n.options temp=" + Num(NgCelsius()) + " tnom=" + Num(NgCelsius()) +
         " reltol=1e-7 abstol=1e-16 vntol=1e-10 gmin=1e-30" + (level == 3 ? " badmos3" : "") +
         "\n.model mm " + m.card + "\n" + m.element + "\n";
}

TEST(DeviceRegions, MosfetDrainBelowSourceEqualsNgspiceInDcAndLinearised) {
  if (!OnSearchPath("ngspice"))
    GTEST_SKIP() << "ngspice is not installed: the reversed MOSFETs are not compared with it";
  constexpr double f = 1e5;
  Draw d(1141);
  int n = 0;
  for (int level = 1; level <= 3; ++level)
    for (const bool nType : {true, false}) {
      const Mos m = RandomMos(d, level, nType, true);
      // The bulk below the drain's supply: both junctions reverse biased (levels 2 and 3 continue
      // their body term differently from ngspice's under a forward-biased bulk).
      const double vg = m.s * d.U(0.8, 2.5), vd = -m.s * d.U(0.3, 2.0), rd = d.Log(200.0, 2000.0);
      const double vb = vd - m.s * d.U(0.1, 1.0);
      const std::string blocks = "BLK\n  FET 1 2 0 3 NAME=M1 " + m.ours + "\n" + Bulk(vb) +
                                 "  BIAS 1 0 R=10000 V=" + Num(vg) + "\n  BIAS 2 0 R=" + Num(rd) +
                                 " V=" + Num(vd) +
                                 "\n  CAP 4 1 C=1UF\n  CAP 2 5 C=1UF\n  st: 2POR 4 5\nEND\n";
      SCOPED_TRACE(blocks);
      const fs::path dc = Written("rev" + std::to_string(n) + "_dc.ckt",
                                  blocks + "FREQ\n  HARM 1\n  " + Num(f) + "HZ\nEND\n");
      const std::map<long, C> id = Lines(dc, "Id(M1)");
      const fs::path lin = Written("rev" + std::to_string(n) + "_lin.ckt",
                                   blocks + "FREQ\n  HARM 1\n  STEP " + Num(f) + "HZ " + Num(2 * f) + "HZ " +
                                       Num(f) + "HZ\nEND\n");
      const std::string run = Qjeng("nonlinear '" + lin.string() + "' 1 1 0 1");
      ASSERT_NE(run.find("result: 10"), std::string::npos) << run;
      const double s21 = ResultsTrace(lin, "DB(S21)", f), nf = ResultsTrace(lin, "DB(NF)", f);

      const std::string out =
          Ngspice("rev" + std::to_string(n),
                  NgHead(m, level) + NgBulk(vb) + "vs s 0 dc 0 ac 1\nrs s 4 50\nc1 4 1 1u\nvg g 0 " +
                      Num(vg) + "\nrg g 1 10000\nvdd dd 0 " + Num(vd) + "\nrd dd 2 " + Num(rd) +
                      "\nvmd 2 d 0\nc2 2 5 1u\nrl 5 0 50 noisy=0\n.control\n"
                      "set numdgt=12\nop\nprint i(vmd) v(2)\nac lin 1 " +
                      Num(f) + " " + Num(f) + "\nprint db(2*v(5))\nnoise v(5) vs lin 1 " + Num(f) + " " +
                      Num(f) + " 1\nsetplot noise1\nprint onoise_spectrum onoise_rs\n.endc\n.end\n");
      const double id0 = Printed(out, "i(vmd)"), vds = Printed(out, "v(2)"),
                   peer = Printed(out, "db(2*v(5))");
      // The noise figure with the source at 298 K (ngspice's densities at its 298 K, the load
      // noiseless).
      const double N = std::pow(Printed(out, "onoise_spectrum"), 2),
                   S = std::pow(Printed(out, "onoise_rs"), 2);
      EXPECT_NEAR(nf, 10.0 * std::log10(N / S), 0.02) << out;
      ASSERT_FALSE(std::isnan(id0) || std::isnan(peer)) << out;
      EXPECT_LT(m.s * vds, 0.0) << "the drain is below the source";
      ASSERT_EQ(id.count(0), 1u);
      EXPECT_NEAR(id.at(0).real(), id0, 0.005 * std::abs(id0)) << out;
      EXPECT_NEAR(s21, peer, 0.02) << out;
      ++n;
    }
}

// The settled lines of an ngspice transient: node or current NAME written by `wrdata` over
// [start, start + period] at step h, its Fourier sums at the frequencies asked (hertz).
std::map<long, double> TransientLines(const std::string &name, const std::string &deck,
                                      const std::string &what, double start, double period, double h,
                                      const std::vector<double> &freqs) {
  const fs::path data = common::reftest::TestScratchDir("device_regions") / (name + ".txt");
  Ngspice(name, deck + ".control\ntran " + Num(h) + " " + Num(start + period) + " " + Num(start) + " " +
                    Num(h) + "\nlinearize " + what + "\nwrdata '" + data.string() + "' " + what +
                    "\n.endc\n.end\n");
  std::vector<std::pair<double, double>> samples;
  std::ifstream wave(data);
  for (double t = 0.0, v = 0.0; wave >> t >> v;)
    samples.emplace_back(t, v);
  std::map<long, double> lines;
  if (samples.size() < 100)
    return lines;
  samples.pop_back(); // the window's end is its start one period later
  for (const double fk : freqs) {
    C sum = 0.0;
    for (const auto &[t, v] : samples)
      sum += v * std::polar(1.0, -2.0 * common::kPi * fk * (t - samples.front().first));
    lines[std::lround(fk / 1e3)] =
        (fk == 0.0 ? 1.0 : 2.0) * std::abs(sum) / static_cast<double>(samples.size());
  }
  return lines;
}

// Every line of ours above -80 dBc against the peer's, within 0.05 dB.
void CompareLines(const std::map<long, C> &ours, const std::map<long, double> &peer) {
  double top = 0.0;
  for (const auto &[k, v] : ours)
    top = std::max(top, std::abs(v));
  int compared = 0;
  for (const auto &[k, v] : ours) {
    if (std::abs(v) < top * 1e-4)
      continue;
    ASSERT_EQ(peer.count(k), 1u) << k << " kHz";
    EXPECT_NEAR(Db(std::abs(v), peer.at(k)), 0.0, 0.05) << k << " kHz, " << Db(std::abs(v), top) << " dBc";
    ++compared;
  }
  EXPECT_GE(compared, 3);
}

std::vector<double> Frequencies(const std::map<long, C> &lines) {
  std::vector<double> f;
  for (const auto &[k, v] : lines)
    f.push_back(1e3 * static_cast<double>(k));
  return f;
}

TEST(DeviceRegions, MosfetSwitchAndMixerCellsEqualNgspiceTransient) {
  if (!OnSearchPath("ngspice"))
    GTEST_SKIP() << "ngspice is not installed: the MOSFET cells are not compared with it";
  Draw d(1142);
  struct Cell {
    int level;
    bool n, mixer;
  };
  // The first is the fixed case: a level-1 switch at zero drain bias, the gate at 2 V, the drain
  // driven with 0.3 V at 100 MHz.
  const Cell cells[] = {{1, true, false}, {2, false, false}, {3, true, false},
                        {1, false, true}, {2, true, true},   {3, false, true}};
  int n = 0;
  for (const Cell &cell : cells) {
    const std::string name = "cell" + std::to_string(n);
    Mos m = RandomMos(d, cell.level, cell.n, false);
    if (n == 0)
      m = {"NMOS LVL=1 VT0=0.7 KP=5E-5 W=20E-6 L=1E-6 TJ=298 TNOM=298",
           "nmos level=1 vto=0.7 kp=5e-5",
           "m1 d 1 0 0 mm w=20u l=1u",
           1.0,
           "0",
           0.7};
    const double vg = m.s * (n == 0 ? 2.0 : cell.mixer ? m.vt + d.U(1.2, 1.6) : d.U(1.2, 2.5));
    std::ostringstream c;
    // The mixer's gate bias: 2 vg through 50 ohms beside the LO port's 50 ohms.
    const double rg = cell.mixer ? 50.0 : 1000.0, vbias = cell.mixer ? 2.0 * vg : vg;
    // Level 1 with the bulk on the source, as a switch is built; levels 2 and 3 with the bulk held
    // below the drain's swing.
    if (cell.level == 1 && m.bulk == "3") {
      m.bulk = "0";
      m.element.replace(m.element.find(" 0 3 mm"), 7, " 0 0 mm");
    }
    const double vbulk = -m.s * 1.5;
    c << "BLK\n  FET 1 2 0 " << m.bulk << " NAME=M1 " << m.ours << "\n"
      << (m.bulk == "3" ? Bulk(vbulk) : "") << "  BIAS 1 0 R=" << Num(rg) << " V=" << Num(vbias);
    std::string deck = NgHead(m, cell.level) + (m.bulk == "3" ? NgBulk(vbulk) : "") + "vg g 0 " + Num(vbias) +
                       "\nrg g 1 " + Num(rg) + "\nvmd 2 d 0\n";
    std::map<long, C> ours;
    double period = 0.0, h = 0.0;
    if (!cell.mixer) {
      const double f = n == 0 ? 1e8 : 1e6, a = n == 0 ? 0.3 : d.U(0.3, 1.0);
      c << "\n  RES 2 3 R=100\n  sw: 2POR 2 3\nEND\nFREQ\n  HARM 10\n  " << Num(f)
        << "HZ\nEND\nNEXC\n  V1 <H1> " << Num(2.0 * a) << "\nEND\n";
      deck += "vs s 0 dc 0 sin(0 " + Num(2.0 * a) + " " + Num(f) + ")\nrs s 2 50\nr23 2 3 100\nrl 3 0 50\n";
      SCOPED_TRACE(c.str());
      ours = Lines(Written(name + ".ckt", c.str()), "Id(M1)");
      period = 1.0 / f;
      h = period / 4000.0;
    } else {
      // LO at 10 MHz on the gate (port 2, beside the bias, which halves it), a small RF at 11 MHz on
      // the drain (port 1): nine LO harmonics, the RF's first order. The LO keeps the channel on, so
      // that the spectrum's 31 lines hold every product above -80 dBc.
      const double lo = d.U(0.2, 0.6), rf = d.U(0.01, 0.03);
      c << "\n  RES 2 3 R=100\n  RES 3 0 R=50\n  mx: 2POR 2 1\nEND\nFREQ\n  HARM 9 1\n  TONE 1 10MHZ\n  TONE "
           "2 "
           "11MHZ\nEND\nNEXC\n  V2 <H1+H0> "
        << Num(2.0 * lo) << "\n  V1 <H0+H1> " << Num(2.0 * rf) << "\nEND\n";
      deck += "vs s 0 dc 0 sin(0 " + Num(2.0 * rf) + " 11e6)\nrs s 2 50\nr23 2 3 100\nr3 3 0 50\n" +
              "vlo lo 0 dc 0 sin(0 " + Num(2.0 * lo) + " 10e6)\nrlo lo 1 50\n";
      SCOPED_TRACE(c.str());
      ours = Lines(Written(name + ".ckt", c.str()), "Id(M1)");
      period = 1e-6;
      h = period / 20000.0;
    }
    SCOPED_TRACE(c.str());
    ASSERT_GE(ours.size(), 3u);
    const std::map<long, double> peer =
        TransientLines(name, deck, "i(vmd)", 2.0 * period, period, h, Frequencies(ours));
    CompareLines(ours, peer);
    ++n;
  }
}

// ---- the level-2 MOSFET without body effect ---------------------------------------------------

TEST(DeviceRegions, LevelTwoVelocitySaturationWithoutBodyEffectEqualsNgspice) {
  if (!OnSearchPath("ngspice"))
    GTEST_SKIP() << "ngspice is not installed: the level-2 card is not compared with it";
  // The operating point of the gate at 2.39 V through 10 kOhm and the drain at 3.33 V through
  // 224 ohm (vgs 2.39 V, vds 2.7834 V), held by sources of 1 mOhm: ngspice's own quartic
  // turns to NaN at some of the biases its Newton steps visit, so it takes the point from ideal
  // sources.
  for (const double vb : {0.0, -0.001, -0.5, 0.2}) {
    SCOPED_TRACE("vbs " + Num(vb));
    const std::string blocks = "BLK\n  FET 1 2 0 3 NAME=M1 NMOS LVL=2 VT0=0.9 KP=5.5E-5 TOX=2E-8 VMAX=77690 "
                               "W=4E-5 L=6.7E-7 TJ=298 TNOM=298\n  BIAS 1 0 R=1E-3 V=2.39\n  BIAS 2 0 R=1E-3 "
                               "V=2.7834\n  BIAS 3 0 R=1E-3 V=" +
                               Num(vb) + "\n  CAP 4 1 C=1UF\n  CAP 2 5 C=1UF\n  st: 2POR 4 5\nEND\n";
    const std::map<long, C> id =
        Lines(Written("lvl2.ckt", blocks + "FREQ\n  HARM 1\n  1MHZ\nEND\n"), "Id(M1)");
    ASSERT_EQ(id.count(0), 1u);
    const std::string out =
        Ngspice("lvl2", "lvl2\n.options temp=" + Num(NgCelsius()) + " tnom=" + Num(NgCelsius()) +
                            "\n.model mm nmos level=2 vto=0.9 kp=5.5e-5 tox=2e-8 vmax=77690\n"
                            "m1 2 1 0 3 mm w=4e-5 l=6.7e-7\nvg 1 0 2.39\nvd 2 0 2.7834\nvb 3 0 " +
                            Num(vb) + "\n.control\nset numdgt=12\nop\nprint @m1[id]\n.endc\n.end\n");
    const double peer = Printed(out, "@m1[id]");
    ASSERT_FALSE(std::isnan(peer)) << out;
    // Velocity saturation holds the current well below the 3.64 mA it would reach without it.
    EXPECT_LT(id.at(0).real(), 2.6e-3);
    EXPECT_NEAR(id.at(0).real(), peer, 1e-6 * peer) << out;
  }
}

// ---- bipolar stages in saturation ----------------------------------------------------------------

TEST(DeviceRegions, SaturatedBipolarNoiseFigureEqualsNgspice) {
  if (!OnSearchPath("ngspice"))
    GTEST_SKIP() << "ngspice is not installed: the saturated bipolar stages are not compared with it";
  constexpr double f = 1e7;
  Draw d(1143);
  for (int k = 0; k < 6; ++k) {
    const bool npn = k % 2 == 0;
    const double s = npn ? 1.0 : -1.0;
    const double is = d.Log(1e-17, 1e-15), bf = d.U(50, 200), br = d.U(1, 10), vaf = d.U(30, 100),
                 rb = d.U(5, 80), cje = d.Log(2e-13, 2e-12), cjc = d.Log(1e-13, 1e-12),
                 tf = d.Log(5e-12, 1e-10), tr = d.Log(1e-10, 3e-9);
    // The base driven hard through its bias resistor; the collector's resistor large enough that
    // the base-collector junction is forward biased: from moderate saturation (Vce near 0.1 V) to
    // deep (a few millivolts).
    const double vb = s * d.U(1.2, 3.0), rbias = d.U(2000, 8000), vc = s * d.U(3.0, 6.0),
                 rc = d.Log(600, 8000);
    const std::string params = "IS=" + Num(is) + " BF=" + Num(bf) + " BR=" + Num(br) + " VAF=" + Num(vaf) +
                               " RB=" + Num(rb) + " CJE=" + Num(cje) + " CJC=" + Num(cjc) + " TF=" + Num(tf) +
                               " TR=" + Num(tr);
    const std::string blocks = "BLK\n  BIP 1 2 0 NAME=Q1 " + std::string(npn ? "NPN " : "PNP ") + params +
                               " TJ=298 TNOM=298\n  BIAS 1 0 R=" + Num(rbias) + " V=" + Num(vb) +
                               "\n  BIAS 2 0 R=" + Num(rc) + " V=" + Num(vc) +
                               "\n  CAP 4 1 C=1UF\n  CAP 2 5 C=1UF\n  st: 2POR 4 5\nEND\n";
    SCOPED_TRACE(blocks);
    const std::string out =
        Ngspice("sat" + std::to_string(k),
                "sat\n.options temp=" + Num(NgCelsius()) + " tnom=" + Num(NgCelsius()) +
                    "\nvs s 0 dc 0 ac 1\nrs s 4 50\n" + "c1 4 1 1u\nvb b 0 " + Num(vb) + "\nrb1 b 1 " +
                    Num(rbias) + "\nq1 2 1 0 qq\nvc c 0 " + Num(vc) + "\nrc c 2 " + Num(rc) +
                    "\nc2 2 5 1u\nrl 5 0 50 noisy=0\n.model qq " + (npn ? "npn" : "pnp") + "(" + params +
                    ")\n.control\nset numdgt=12\nop\nprint v(2) v(1)\nnoise v(5) vs lin 1 " + Num(f) + " " +
                    Num(f) + " 1\nsetplot noise1\nprint onoise_spectrum onoise_rs\n.endc\n.end\n");
    const double total = Printed(out, "onoise_spectrum"), source = Printed(out, "onoise_rs");
    const double vce = s * Printed(out, "v(2)"), vbc = s * (Printed(out, "v(1)") - Printed(out, "v(2)"));
    ASSERT_FALSE(std::isnan(total) || std::isnan(source) || std::isnan(vce)) << out;
    EXPECT_GT(vbc, 0.5) << "the stage is in saturation";
    // The figure with the source at T0, from ngspice's densities at its 298 K.
    const auto nf = [&](double t0) {
      const double N = total * total, S = source * source;
      return 10.0 * std::log10((N - S + S * t0 / kTj) / (S * t0 / kTj));
    };

    const fs::path lin =
        Written("sat" + std::to_string(k) + "_lin.ckt", blocks + "FREQ\n  HARM 1\n  STEP " + Num(f) + "HZ " +
                                                            Num(2 * f) + "HZ " + Num(f) + "HZ\nEND\n");
    const std::string run = Qjeng("nonlinear '" + lin.string() + "' 1 1 0 1");
    ASSERT_NE(run.find("result: 10"), std::string::npos) << run;
    EXPECT_NEAR(ResultsTrace(lin, "DB(NF)", f), nf(kTj), 0.05) << out;

    const fs::path hb =
        Written("sat" + std::to_string(k) + "_hb.ckt",
                blocks + "FREQ\n  HARM 3 1\n  TONE 1 " + Num(3 * f) + "HZ\n  TONE 2 " + Num(f) +
                    "HZ\nEND\nNEXC\n  V1 <H1+H0> 1E-4\nEND\nNOUT\n  nf 21 <H0+H1, H0+H1> db\nEND\n");
    const std::string hbOut = Qjeng("nonlinear '" + hb.string() + "' 6");
    ASSERT_NE(hbOut.find("result: 10"), std::string::npos) << hbOut;
    const size_t at = hbOut.find("NOISE FIGURE");
    ASSERT_NE(at, std::string::npos) << hbOut;
    const size_t line = hbOut.find('\n', at);
    std::istringstream w(hbOut.substr(line + 1, hbOut.find('\n', line + 1) - line - 1));
    double value = NAN;
    for (std::string word; w >> word && word != "(DB)";)
      try {
        value = std::stod(word);
      } catch (...) {
      }
    EXPECT_NEAR(value, nf(290.0), 0.05) << hbOut << out;
  }
}

} // namespace
