// Random biased stages of every device family of the engine's family table, as circuit blocks: a
// device between input node 1 and output node 2, BIAS elements feeding both, 1 uF capacitors
// coupling the ports (nodes 4 and 5). Each family draws the levels, polarities and laws its lists
// hold, with every capacitance parameter they take; the families with an evaluator that have no
// stage are named with the reason.
#pragma once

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

namespace device_stages {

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

inline std::string Num(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4G", x);
  return b;
}

// The stage around a device on input node 1 and output node 2: BIAS elements feed both, 1 uF
// capacitors couple the ports (4 and 5); `extra` lines go before the port line.
inline std::string Stage(const std::string &device, double vIn, double rIn, double vOut, double rOut,
                         const std::string &extra = "") {
  return "BLK\n  " + device + "\n  BIAS 1 0 R=" + Num(rIn) + " V=" + Num(vIn) +
         "\n  BIAS 2 0 R=" + Num(rOut) + " V=" + Num(vOut) + "\n" + extra +
         "  CAP 4 1 C=1UF\n  CAP 2 5 C=1UF\n  st: 2POR 4 5\nEND\n";
}

inline std::string Mosfet(Draw &d, int level, bool n) {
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

inline std::string Bipolar(Draw &d, bool npn, bool lateral) {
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

inline std::string Jfet(Draw &d, bool n) {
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
inline std::string Diode(Draw &d, int family) {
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
inline std::string GaasFet(Draw &d, const std::string &law) {
  const std::string caps = " CGS0=" + Num(d.Log(2e-13, 1e-12)) + " CGD0=" + Num(d.Log(2e-14, 2e-13)) +
                           " VBI=" + Num(d.U(0.6, 1.0));
  return Stage("FET 1 2 0 NAME=F1 " + law + caps + " TJ=298", -d.U(0.1, 0.6), 1e4, d.U(2, 4), d.Log(50, 300));
}
inline std::string Materka(Draw &d) {
  return GaasFet(d, "IDSS=" + Num(d.Log(0.02, 0.1)) + " VP0=" + Num(-d.U(1, 2.5)) +
                        " C10=" + Num(d.Log(1e-13, 5e-13)) + " K1=" + Num(d.U(1, 1.5)) +
                        " C1S=" + Num(d.Log(1e-14, 1e-13)) + " CF0=" + Num(d.Log(1e-14, 1e-13)) +
                        " KF=" + Num(d.U(1, 1.5)));
}
inline std::string Curtice(Draw &d, bool cubic) {
  const std::string caps = " CGS1=" + Num(d.Log(1e-14, 1e-13)) + " CGD1=" + Num(d.Log(1e-15, 2e-14)) +
                           " FCC=" + Num(d.U(0.3, 0.5));
  if (cubic)
    return GaasFet(d, "A0=" + Num(d.U(0.03, 0.08)) + " A1=" + Num(d.U(0.02, 0.05)) + " A2=" +
                          Num(-d.U(0, 0.01)) + " A3=" + Num(-d.U(0, 0.003)) + " GAMA=" + Num(d.U(1, 2)) +
                          " BETA=" + Num(d.U(0, 0.03)) + " VDS0=" + Num(d.U(2, 4)) + caps);
  return GaasFet(d, "BETA=" + Num(d.Log(0.01, 0.1)) + " VT0=" + Num(-d.U(0.8, 2)) +
                        " LAMB=" + Num(d.U(0, 0.1)) + " ALFA=" + Num(d.U(1, 3)) + caps);
}
inline std::string Statz(Draw &d, bool tom) {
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
inline const std::map<int, Family> &Families() {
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
inline const std::map<int, const char *> &LeftOut() {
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

// The families that have stages, in order: the parameters of a test over them.
inline std::vector<int> CoveredFamilies() {
  std::vector<int> v;
  for (const auto &[family, maker] : Families())
    v.push_back(family);
  return v;
}

// qjeng (QJENG_HOST, the test's program) with args, standard error after standard output.
inline std::string Qjeng(const std::string &args) {
  int status = 0;
  return common::reftest::RunCommand(std::string(QJENG_HOST) + " " + args + " </dev/null 2>&1", status);
}

// A frequency as a circuit file writes it in hertz.
inline std::string Hz(double f) {
  std::ostringstream s;
  s << f << "HZ";
  return s.str();
}

// The stage's linearised small-signal analysis with its noise (kind 1, switches 1 0 1) at f and 2 f,
// its circuit written as `file`: the results file, or an empty path (with qjeng's output in `out`)
// where the run did not complete.
inline std::filesystem::path LinearisedRun(const std::filesystem::path &file, const std::string &blocks,
                                           double f, std::string &out) {
  std::ofstream(file) << blocks << "FREQ\n  HARM 1\n  STEP " << Hz(f) << " " << Hz(2 * f) << " " << Hz(f)
                      << "\nEND\n";
  out = Qjeng("nonlinear '" + file.string() + "' 1 1 0 1");
  if (out.find("result: 10") == std::string::npos)
    return {};
  std::filesystem::path results = file;
  return results.replace_extension(".out");
}

} // namespace device_stages
