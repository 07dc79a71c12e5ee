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
// - the noise figure of junction devices in every region, from the linearised analysis and from the
//   nonlinear noise analysis, against ngspice's `.noise` (the 50-ohm source referred to 298 K and
//   290 K, the load noiseless), within 0.02 dB: bipolar stages, NPN and PNP, in forward-active
//   operation up to 3 GHz with the base-collector capacitance split by XCJC from 0 to 1, with and
//   without the base resistance's current crowding (IRB), and in saturation; junction diodes forward,
//   reverse and in breakdown, whose shot noise follows the whole junction current.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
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

// ---- junction noise against ngspice's .noise ---------------------------------------------------

// A stage for both simulators between the 50-ohm ports: our blocks (the source's coupling capacitor
// on node 1, the load's on node 2) and the same network as ngspice's element lines and models.
struct NoiseStage {
  std::string blocks, netlist;
  double f = 0.0;                 // hertz
  std::vector<std::string> shown; // operating-point values ngspice prints (read back into `op`)
};

// The noise figure of the stage in ngspice's `.noise` (its densities at its 298 K, the source's part
// and the whole, the load noiseless), referred to a source at 298 K against ours from the linearised
// analysis and at 290 K against ours from the nonlinear noise analysis (driven with 0.1 mV at the
// signal's third harmonic), each within `tolerance` dB; the values of `shown` at the operating point.
void ExpectNgspiceNoiseFigure(const std::string &name, const NoiseStage &s, double tolerance,
                              std::map<std::string, double> &op) {
  std::string shown;
  for (const std::string &v : s.shown)
    shown += " " + v;
  const std::string out =
      Ngspice(name, "stage\n.options temp=" + Num(NgCelsius()) + " tnom=" + Num(NgCelsius()) +
                        " reltol=1e-9 abstol=1e-16 vntol=1e-12 gmin=1e-30\nvs s 0 dc 0 ac 1\nrs s 4 50\n"
                        "c1 4 1 1u\n" +
                        s.netlist + "c2 2 5 1u\nrl 5 0 50 noisy=0\n.control\nset numdgt=12\nop\nprint" +
                        shown + "\nnoise v(5) vs lin 1 " + Num(s.f) + " " + Num(s.f) +
                        " 1\nsetplot noise1\nprint onoise_spectrum onoise_rs\n.endc\n.end\n");
  for (const std::string &v : s.shown)
    op[v] = Printed(out, v);
  const double total = Printed(out, "onoise_spectrum"), source = Printed(out, "onoise_rs");
  ASSERT_FALSE(std::isnan(total) || std::isnan(source)) << out;
  const auto nf = [&](double t0) {
    const double N = total * total, S = source * source;
    return 10.0 * std::log10((N - S + S * t0 / kTj) / (S * t0 / kTj));
  };

  const fs::path lin = Written(name + "_lin.ckt", s.blocks + "FREQ\n  HARM 1\n  STEP " + Num(s.f) + "HZ " +
                                                      Num(2 * s.f) + "HZ " + Num(s.f) + "HZ\nEND\n");
  const std::string run = Qjeng("--opt hbtol=1e-12 nonlinear '" + lin.string() + "' 1 1 0 1");
  ASSERT_NE(run.find("result: 10"), std::string::npos) << run;
  EXPECT_NEAR(ResultsTrace(lin, "DB(NF)", s.f), nf(kTj), tolerance) << "linearised\n" << out;

  const fs::path hb = Written(name + "_hb.ckt", s.blocks + "FREQ\n  HARM 3 1\n  TONE 1 " + Num(3 * s.f) +
                                                    "HZ\n  TONE 2 " + Num(s.f) +
                                                    "HZ\nEND\nNEXC\n  V1 <H1+H0> 1E-4\nEND\nNOUT\n  nf 21 "
                                                    "<H0+H1, H0+H1> db\nEND\n");
  const std::string hbOut = Qjeng("--opt hbtol=1e-12 nonlinear '" + hb.string() + "' 6");
  ASSERT_NE(hbOut.find("result: 10"), std::string::npos) << hbOut;
  EXPECT_NEAR(common::reftest::PerformanceTableValue(hbOut, "NOISE FIGURE"), nf(290.0), tolerance)
      << "nonlinear noise analysis\n"
      << hbOut << out;
}

// The stage around a device from node 1 (biased from vIn through rIn) to node 2 (from vOut through
// rOut): our device's line and `extra` lines in our blocks, ngspice's lines and model in its.
NoiseStage Stage(const std::string &device, const std::string &ngDevice, double vIn, double rIn, double vOut,
                 double rOut, double f, const std::string &extra = "") {
  NoiseStage st;
  st.f = f;
  st.blocks = "BLK\n  " + device + " TJ=298 TNOM=298\n  BIAS 1 0 R=" + Num(rIn) + " V=" + Num(vIn) +
              "\n  BIAS 2 0 R=" + Num(rOut) + " V=" + Num(vOut) + "\n" + extra +
              "  CAP 4 1 C=1UF\n  CAP 2 5 C=1UF\n  st: 2POR 4 5\nEND\n";
  st.netlist = "vb b 0 " + Num(vIn) + "\nrb1 b 1 " + Num(rIn) + "\nvc c 0 " + Num(vOut) + "\nrc c 2 " +
               Num(rOut) + "\n" + ngDevice;
  st.shown = {"v(1)", "v(2)", "i(vb)"};
  return st;
}

// A model card's parameters as ngspice takes them: our names in lower case.
std::string Card(std::string params) {
  for (char &c : params)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return params;
}

// A bipolar stage: the base driven through its bias resistor, the collector through its resistor.
// In forward-active operation at 0.1, 1 or 3 GHz with the base-collector capacitance split by XCJC
// (0, 1 or between), in half of them the base resistance falling with the current (IRB, RBM), and
// in two the vertical transistor's substrate junction (family 12) held in reverse from 3 V;
// in saturation at 10 MHz, the collector's resistor large enough that the base-collector junction is
// forward biased, from moderate saturation (Vce near 0.1 V) to deep (a few millivolts).
NoiseStage BipolarStage(Draw &d, int k, bool saturated) {
  const bool npn = k % 2 == 0;
  const double s = npn ? 1.0 : -1.0;
  const double rb = d.U(5, 80);
  std::string params = "IS=" + Num(d.Log(1e-17, 1e-15)) + " BF=" + Num(d.U(50, 200)) +
                       " VAF=" + Num(d.U(30, 100)) + " RB=" + Num(rb) + " CJE=" + Num(d.Log(2e-13, 2e-12)) +
                       " CJC=" + Num(d.Log(1e-13, 1e-12)) + " TF=" + Num(d.Log(5e-12, 1e-10));
  double vb = 0.0, rbias = 1e4, vc = 0.0, rc = 0.0, f = 0.0;
  if (saturated) {
    params += " BR=" + Num(d.U(1, 10)) + " TR=" + Num(d.Log(1e-10, 3e-9));
    vb = s * d.U(1.2, 3.0);
    rbias = d.U(2000, 8000);
    vc = s * d.U(3.0, 6.0);
    rc = d.Log(600, 8000);
    f = 1e7;
  } else {
    const double xcjc = std::array{0.0, 1.0, d.U(0.0, 1.0)}[static_cast<size_t>(k % 3)];
    params += " XCJC=" + Num(xcjc) + " VJC=" + Num(d.U(0.5, 0.8)) + " MJC=" + Num(d.U(0.3, 0.5));
    if (k / 2 % 2 == 1)
      params += " IRB=" + Num(d.Log(1e-5, 1e-3)) + " RBM=" + Num(d.U(1.0, rb));
    vb = s * d.U(0.75, 1.0);
    vc = s * d.U(3.0, 6.0);
    rc = d.Log(200, 1000);
    f = std::array{1e8, 1e9, 3e9}[static_cast<size_t>(k % 3)];
  }
  const bool substrate = !saturated && k % 5 == 2;
  std::string nodes = "1 2 0", extra, ngNodes = "2 1 0", ngExtra, card = Card(params);
  if (substrate) {
    params +=
        " CJS=" + Num(d.Log(2e-13, 2e-12)) + " VJS=" + Num(d.U(0.5, 0.8)) + " MJS=" + Num(d.U(0.3, 0.5));
    card = Card(params) + " subs=1";
    nodes += " 6";
    ngNodes += " 6";
    extra = "  BIAS 6 0 R=100 V=" + Num(-3.0 * s) + "\n";
    ngExtra = "vsub sb 0 " + Num(-3.0 * s) + "\nrsub sb 6 100\n";
  }
  return Stage("BIP " + nodes + " NAME=Q1 " + std::string(npn ? "NPN " : "PNP ") + params,
               "q1 " + ngNodes + " qq\n" + ngExtra + ".model qq " + std::string(npn ? "npn" : "pnp") + "(" +
                   card + ")\n",
               vb, rbias, vc, rc, f, extra);
}

TEST(DeviceRegions, BipolarNoiseFigureEqualsNgspice) {
  if (!OnSearchPath("ngspice"))
    GTEST_SKIP() << "ngspice is not installed: the bipolar stages' noise is not compared with it";
  constexpr unsigned kSeed = 1143;
  Draw d(kSeed);
  for (const bool saturated : {false, true})
    for (int k = 0; k < (saturated ? 6 : 12); ++k) {
      const NoiseStage st = BipolarStage(d, k, saturated);
      SCOPED_TRACE("seed " + std::to_string(kSeed) + ", stage " + std::to_string(k) + "\n" + st.blocks);
      std::map<std::string, double> op;
      ExpectNgspiceNoiseFigure((saturated ? "sat" : "fwd") + std::to_string(k), st, 0.02, op);
      const double s = k % 2 == 0 ? 1.0 : -1.0, vbc = s * (op["v(1)"] - op["v(2)"]);
      if (saturated)
        EXPECT_GT(vbc, 0.5) << "the stage is in saturation";
      else
        EXPECT_LT(vbc, 0.0) << "the stage is in forward-active operation";
    }
}

// A junction diode (family 13) in series between the ports, biased forward, reverse or into
// breakdown (BV between 5 and 40 V, the current through its bias resistor from 0.1 to 3 mA) from
// its anode's bias resistor, the cathode on 1 kOhm to ground, at 10 MHz, 100 MHz or 1 GHz. In
// breakdown with the emission coefficient 1 and no transit time, where the two models differ (the
// breakdown exponent takes Vt here, not N Vt; SPICE's diffusion charge follows the breakdown
// current too).
NoiseStage DiodeStage(Draw &d, int k, double &bv) {
  const int region = k % 3; // forward, reverse, breakdown
  const bool breakdown = region == 2;
  bv = d.U(5.0, 40.0);
  const double rbias = d.Log(300.0, 3000.0);
  std::string params = "IS=" + Num(d.Log(1e-15, 1e-12)) + " N=" + Num(breakdown ? 1.0 : d.U(1.0, 1.5)) +
                       " RS=" + Num(d.U(0.0, 10.0)) + " CJ0=" + Num(d.Log(1e-13, 2e-12)) +
                       " VJ=" + Num(d.U(0.5, 1.0)) + " M=" + Num(d.U(0.3, 0.5)) +
                       " TT=" + Num(breakdown ? 0.0 : d.Log(1e-11, 1e-9));
  if (breakdown)
    params += " BV=" + Num(bv) + " IBV=" + Num(d.Log(1e-5, 1e-3));
  const double v = std::array{d.U(1.0, 3.0), -d.U(1.0, 5.0),
                              -(bv + rbias * d.Log(1e-4, 3e-3))}[static_cast<size_t>(region)];
  std::string card = Card(params);
  card.replace(card.find("cj0"), 3, "cjo");
  return Stage("DIOD 1 2 NAME=D1 " + params, "d1 1 2 dd\n.model dd d(" + card + ")\n", v, rbias, 0.0, 1000.0,
               std::array{1e7, 1e8, 1e9}[static_cast<size_t>(k / 3 % 3)]);
}

TEST(DeviceRegions, DiodeNoiseFigureEqualsNgspiceForwardReverseAndInBreakdown) {
  if (!OnSearchPath("ngspice"))
    GTEST_SKIP() << "ngspice is not installed: the diode stages' noise is not compared with it";
  constexpr unsigned kSeed = 1144;
  Draw d(kSeed);
  for (int k = 0; k < 9; ++k) {
    double bv = 0.0;
    const NoiseStage st = DiodeStage(d, k, bv);
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", stage " + std::to_string(k) + "\n" + st.blocks);
    std::map<std::string, double> op;
    ExpectNgspiceNoiseFigure("diode" + std::to_string(k), st, 0.02, op);
    const double vd = op["v(1)"] - op["v(2)"];
    if (k % 3 == 0)
      EXPECT_GT(vd, 0.3) << "forward";
    else if (k % 3 == 1)
      EXPECT_TRUE(vd < 0.0 && vd > -6.0) << "reverse";
    else
      EXPECT_TRUE(vd < -0.9 * bv && std::abs(op["i(vb)"]) > 1e-5) << "in breakdown: " << vd << " V";
  }
}

} // namespace
