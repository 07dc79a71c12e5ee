// The noise of device stages without drive, through the real programs, against ngspice's .noise and
// .ac analyses of the same stages at their DC operating point (testdata/device_noise: the circuits,
// the ngspice decks and truth.csv, which truth.py made from them; the test does not need ngspice):
// a bipolar transistor with its base resistance, a JFET, a level-1 MOSFET and a junction diode, each
// with BIAS elements, at 10 and 100 MHz; and the bipolar transistor without shot noise (SN=0, no KF)
// against ngspice's figure without the transistor's shot-noise entries: the base, emitter and
// collector resistances inside the transistor keep their thermal noise.
//
// - The harmonic-balance form (hbdump, noise analysis, the noise figure row from port 1 to port 2 at
//   the second tone): the noise figure equals ngspice's with the source at 290 K (the temperature
//   of a port whose temperature is not given) and the gain beside it is |S21|^2.
// - The linearised form (qjeng with the linearised small-signal analysis, then the NF and S21
//   responses over its results file): the noise figure equals ngspice's referred to 298 K, the
//   reference of the linear road's noise parameters, and S21 is ngspice's.
// - The FET families, which ngspice does not model, agree in both forms.
// - A small drive of the first tone at the input moves the harmonic-balance figure continuously
//   from its undriven value.
// - The outer part of a bipolar transistor's split base-collector capacitance is a varactor outside
//   the transistor, driven or not.
// - The noise temperature NT of a passive network is (F - 1) times the temperature F refers to,
//   on the linear road and on the linearised one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using common::reftest::RunCommand;

const fs::path kData = fs::path(DEVICE_NOISE_DIR);
constexpr double kNfTolerance = 0.05;   // dB, the figures
constexpr double kGainTolerance = 0.01; // dB
const char *const kStages[] = {"ce", "jfet", "mos", "diode", "ce_sn0"};

struct Truth {
  double nf290 = 0.0, nf298 = 0.0, gain = 0.0;
};

// truth.csv by stage and frequency.
std::map<std::string, std::map<double, Truth>> ReadTruth() {
  std::map<std::string, std::map<double, Truth>> rows;
  std::ifstream in(kData / "truth.csv");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#')
      continue;
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream w(line);
    std::string stage;
    double f = 0.0;
    Truth t;
    if (w >> stage >> f >> t.nf290 >> t.nf298 >> t.gain)
      rows[stage][f] = t;
  }
  return rows;
}

// The stage's circuit up to its FREQ block, and the blocks a run adds to it.
std::string Blocks(const std::string &stage) {
  std::ifstream in(kData / (stage + ".ckt"));
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  return text.substr(0, text.find("FREQ\n"));
}

fs::path Written(const std::string &name, const std::string &text) {
  return common::reftest::WriteScratchFile("device_noise", name, text);
}

std::string Hz(double f) {
  std::ostringstream s;
  s << f << "HZ";
  return s.str();
}

// The harmonic-balance form at f of the circuit `blocks` (written as NAME_hb.ckt): the noise row's
// gain and noise figure (dB), from hbdump with `harmonics` of the first tone (f1) and the error
// tolerance hbtol; drive is the first tone's amplitude at port 1 (volts, 0 for none).
struct NoiseRow {
  double gain = NAN, nf = NAN;
  std::string text;
};
NoiseRow HarmonicBalanceOf(const std::string &name, const std::string &blocks, double f, double drive,
                           double f1, int harmonics = 3, const std::string &hbtol = "1e-12") {
  std::ostringstream c;
  c << blocks << "FREQ\n  HARM " << harmonics << " 1\n  TONE 1 " << Hz(f1) << "\n  TONE 2 " << Hz(f)
    << "\nEND\n";
  if (drive > 0.0)
    c << "NEXC\n  V1 <H1+H0> " << drive << "\nEND\n";
  c << "NOUT\n  nf 21 <H0+H1, H0+H1> db\nEND\n";
  const fs::path file = Written(name + "_hb.ckt", c.str());
  int status = 0;
  NoiseRow r;
  r.text = RunCommand(std::string(HBDUMP_BIN) + " --opt hbtol=" + hbtol + " '" + file.string() + "' 1 1 2>&1",
                      status);
  std::istringstream in(r.text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string word;
    int row = 0, kind = 0;
    double fo = 0.0, fi = 0.0;
    if ((w >> word) && word == "noise" && (w >> row >> kind >> fo >> fi >> r.gain >> r.nf))
      break;
  }
  return r;
}
NoiseRow HarmonicBalance(const std::string &stage, double f, double drive = 0.0, double f1 = 1e9) {
  return HarmonicBalanceOf(stage, Blocks(stage), f, drive, f1);
}

// The points (x, y) of the trace that `qjeng trace --results` prints.
std::map<double, double> TracePoints(const std::string &out) {
  std::map<double, double> points;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    double x = 0.0, y = 0.0;
    if (w >> x >> y)
      points[x] = y;
  }
  return points;
}

// The linearised form of the circuit `blocks` (written as NAME_lin.ckt) over the first tone's sweep
// f0, f1 (step f1 - f0), its operating point solved to hbtol: its noise figure and S21 (dB) by
// frequency, read back by `qjeng trace --results`, and what the runs printed.
struct LinearisedPoints {
  std::map<double, double> nf, s21;
  std::string text;
};
LinearisedPoints Linearised(const std::string &name, const std::string &blocks, double f0, double f1,
                            const std::string &hbtol = "1e-12") {
  const fs::path file = Written(name + "_lin.ckt", blocks + "FREQ\n  HARM 1\n  STEP " + Hz(f0) + " " +
                                                       Hz(f1) + " " + Hz(f1 - f0) + "\nEND\n");
  int status = 0;
  LinearisedPoints p;
  p.text = RunCommand(std::string(QJENG_BIN) + " --opt hbtol=" + hbtol + " nonlinear '" + file.string() +
                          "' 1 1 0 1 </dev/null 2>&1",
                      status);
  fs::path results = file;
  results.replace_extension(".out");
  const auto trace = [&](const std::string &response) {
    const std::string out = RunCommand(std::string(QJENG_BIN) + " trace --results '" + results.string() +
                                           "' tone1 '" + response + "' 2>&1",
                                       status);
    p.text += out;
    return TracePoints(out);
  };
  p.nf = trace("DB(NF)");
  p.s21 = trace("DB(S21)");
  return p;
}

TEST(DeviceNoise, HarmonicBalanceFormEqualsNgspiceAtTheDcPoint) {
  const auto truth = ReadTruth();
  ASSERT_EQ(truth.size(), std::size(kStages));
  for (const char *stage : kStages)
    for (const auto &[f, t] : truth.at(stage)) {
      SCOPED_TRACE(std::string(stage) + " at " + Hz(f));
      const NoiseRow r = HarmonicBalance(stage, f);
      ASSERT_FALSE(std::isnan(r.nf)) << r.text;
      EXPECT_NEAR(r.nf, t.nf290, kNfTolerance) << r.text;
      EXPECT_NEAR(r.gain, t.gain, kGainTolerance) << r.text;
    }
}

TEST(DeviceNoise, LinearisedFormEqualsNgspiceAtTheDcPoint) {
  const auto truth = ReadTruth();
  for (const char *stage : kStages) {
    const auto &rows = truth.at(stage);
    // One run over the frequencies of truth.csv as the first tone's sweep.
    const LinearisedPoints p = Linearised(stage, Blocks(stage), rows.begin()->first, rows.rbegin()->first);
    ASSERT_NE(p.text.find("result: 10"), std::string::npos) << stage << "\n" << p.text;
    for (const auto &[f, t] : rows) {
      SCOPED_TRACE(std::string(stage) + " at " + Hz(f));
      ASSERT_EQ(p.nf.count(f), 1u) << p.text;
      EXPECT_NEAR(p.nf.at(f), t.nf298, kNfTolerance) << p.text;
      ASSERT_EQ(p.s21.count(f), 1u) << p.text;
      EXPECT_NEAR(p.s21.at(f), t.gain, kGainTolerance) << p.text;
    }
  }
}

// The FET families without drive, model noise: the harmonic-balance form's figure is the linearised
// form's, referred from 298 K to 290 K (F290 = 1 + (F298 - 1) 298 / 290), and the gains agree: a
// Curtice (family 3), a Statz (family 5) and a FET of the drain-current parameters (family 2).
TEST(DeviceNoise, FetFamiliesAgreeInBothForms) {
  const char *const fets[] = {
      "FET 1 2 0 NAME=F1 BETA=0.05 VT0=-1.5 LAMB=0.05 ALFA=2 CGS0=0.5PF CGD0=0.1PF TJ=298",
      "FET 1 2 0 NAME=F1 BETA=0.05 VT0=-1.5 ALFA=2 B=0.3 LAMB=0.05 CGS0=0.5PF "
      "CGD0=0.1PF TJ=298",
      "FET 1 2 0 NAME=F1 IDSS=0.05 VP0=-1.5 TJ=298"};
  constexpr double f = 1e9;
  for (const char *fet : fets) {
    SCOPED_TRACE(fet);
    const std::string blocks = std::string("BLK\n  ") + fet +
                               "\n  BIAS 1 0 R=10000 V=-0.5\n  BIAS 2 0 R=100 V=3\n  CAP 4 1 C=1UF\n"
                               "  CAP 2 5 C=1UF\n  fs: 2POR 4 5\nEND\n";
    const NoiseRow hb = HarmonicBalanceOf("fet", blocks, f, 0.0, 3 * f);
    ASSERT_FALSE(std::isnan(hb.nf)) << hb.text;
    const LinearisedPoints lin = Linearised("fet", blocks, 1e8, f);
    ASSERT_NE(lin.text.find("result: 10"), std::string::npos) << lin.text;
    ASSERT_EQ(lin.nf.count(f), 1u);
    ASSERT_EQ(lin.s21.count(f), 1u);
    const double F298 = std::pow(10.0, lin.nf.at(f) / 10.0);
    EXPECT_NEAR(hb.nf, 10.0 * std::log10(1.0 + (F298 - 1.0) * 298.0 / 290.0), 0.01) << hb.text;
    EXPECT_NEAR(hb.gain, lin.s21.at(f), 0.01) << hb.text;
  }
}

// A bipolar stage whose base-collector capacitance XCJC splits, against the same stage written with
// XCJC = 1 and CJC XCJC inside the transistor, the outer part (1 - XCJC) CJC outside it as a
// varactor from its base terminal to its collector (a diode of the same depletion law that carries
// no current): one circuit written two ways. Driven hard enough at the first tone that the outer
// capacitance swings over its period (the noise of every sideband mixes through it), the noise
// figures and gains of the harmonic-balance form agree, and so do the linearised form's.
TEST(DeviceNoise, OuterBaseCollectorCapacitanceEqualsAVaractorOutsideTheTransistor) {
  constexpr unsigned kSeed = 2026;
  std::mt19937 random(kSeed);
  const auto u = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
  constexpr double f = 1.1e9, f1 = 2e9, kTight = 1e-4; // dB
  for (int k = 0; k < 4; ++k) {
    const bool npn = k % 2 == 0;
    const double s = npn ? 1.0 : -1.0, cjc = u(0.3e-12, 1.2e-12), xcjc = u(0.1, 0.9), vjc = u(0.5, 0.9),
                 mjc = u(0.3, 0.5), fcc = u(0.3, 0.6), drive = u(0.1, 0.4);
    std::ostringstream head, tail, split, outside;
    for (std::ostringstream *o : {&head, &tail, &split, &outside})
      o->precision(9);
    head << "BLK\n  BIP 1 2 0 NAME=Q1 " << (npn ? "NPN" : "PNP")
         << " IS=2E-16 BF=120 VAF=60 CJE=1.2PF TF=25PS RB=" << u(20, 60) << " VJC=" << vjc << " MJC=" << mjc
         << " FCC=" << fcc << " TJ=298 TNOM=298";
    tail << "\n  BIAS 1 0 R=10000 V=" << s * u(0.9, 1.0) << "\n  BIAS 2 0 R=300 V=" << s * u(3, 5)
         << "\n  CAP 4 1 C=1UF\n  CAP 2 5 C=1UF\n  st: 2POR 4 5\nEND\n";
    split << head.str() << " CJC=" << cjc << " XCJC=" << xcjc << tail.str();
    outside << head.str() << " CJC=" << cjc * xcjc << " XCJC=1\n  DIOD " << (npn ? "1 2" : "2 1")
            << " NAME=D1 IS=1E-30 CJ0=" << cjc * (1.0 - xcjc) << " VJ=" << vjc << " M=" << mjc
            << " FC=" << fcc << " TJ=298 TNOM=298" << tail.str();
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", stage " + std::to_string(k) + ", drive " +
                 std::to_string(drive) + " V\n" + split.str() + outside.str());
    const NoiseRow a = HarmonicBalanceOf("split", split.str(), f, drive, f1, 5, "1e-9"),
                   b = HarmonicBalanceOf("outside", outside.str(), f, drive, f1, 5, "1e-9");
    ASSERT_FALSE(std::isnan(a.nf) || std::isnan(b.nf)) << a.text << b.text;
    EXPECT_NEAR(a.nf, b.nf, kTight) << a.text << b.text;
    EXPECT_NEAR(a.gain, b.gain, kTight) << a.text << b.text;
    const LinearisedPoints la = Linearised("split", split.str(), f, 2 * f, "1e-10"),
                           lb = Linearised("outside", outside.str(), f, 2 * f, "1e-10");
    ASSERT_EQ(la.nf.count(f) + lb.nf.count(f), 2u) << la.text << lb.text;
    EXPECT_NEAR(la.nf.at(f), lb.nf.at(f), kTight) << la.text << lb.text;
    EXPECT_NEAR(la.s21.at(f), lb.s21.at(f), kTight) << la.text << lb.text;
  }
}

// A drive of the first tone at the input converts the noise of the sidebands f1 -/+ f2 into the
// output line and moves the operating point: the figure leaves its undriven value as the drive
// squared (each doubling of the drive about four times the change), with no step at the start.
TEST(DeviceNoise, SmallDriveMovesTheFigureContinuously) {
  constexpr double f = 1e7, f1 = 1e8;
  const double undriven = HarmonicBalance("ce", f, 0.0, f1).nf;
  ASSERT_FALSE(std::isnan(undriven));
  std::vector<double> shift;
  for (const double drive : {0.005, 0.01, 0.02}) {
    const NoiseRow r = HarmonicBalance("ce", f, drive, f1);
    ASSERT_FALSE(std::isnan(r.nf)) << r.text;
    shift.push_back(r.nf - undriven);
  }
  EXPECT_GT(shift[0], 0.0);
  EXPECT_LT(shift[0], 0.01);
  for (size_t k = 1; k < shift.size(); ++k) {
    EXPECT_GT(shift[k] / shift[k - 1], 3.0) << k;
    EXPECT_LT(shift[k] / shift[k - 1], 5.0) << k;
  }
}

// Random resistive L-sections (a series resistor, then a shunt one, between 50-ohm ports) at an
// ambient temperature T: a passive network at T has F = 1 + (T / T0) (1 / GA - 1) against a source
// at T0 (298 K on both roads), so NT = (F - 1) T0 = T (1 / GA - 1), GA from the closed form of the
// section. The linear road (`qjeng trace`) and the linearised small-signal analysis of the same
// section beside a diode that carries no current (`trace --results`) each give NT = (F - 1) 298 K
// from their own F, and the closed form.
TEST(DeviceNoise, NoiseTemperatureIsTheFiguresExcessAtItsReference) {
  std::mt19937 random(171);
  std::uniform_real_distribution<double> series(5.0, 200.0), shunt(20.0, 2000.0);
  constexpr double kRef = 298.0, kRel = 1e-5;
  int n = 0;
  for (const double T : {298.0, 350.0, 250.0}) {
    const double r1 = std::round(series(random)), r2 = std::round(shunt(random));
    SCOPED_TRACE("R1 " + std::to_string(r1) + " R2 " + std::to_string(r2) + " at " + std::to_string(T));
    const double thevenin = (50.0 + r1) * r2 / (50.0 + r1 + r2);
    const double ga = std::pow(r2 / (50.0 + r1 + r2), 2.0) * 50.0 / thevenin;
    const double nt = T * (1.0 / ga - 1.0);
    std::ostringstream head;
    head << "tambient: " << T << "\nBLK\n  RES 1 2 R=" << r1 << "\n  RES 2 0 R=" << r2 << "\n";
    const std::string tag = std::to_string(n++);
    const fs::path lin = Written("nt_lin" + tag + ".ckt", head.str() + "  lsec: 2POR 1 2\nEND\n"
                                                                       "FREQ\n  STEP 1GHZ 2GHZ 1GHZ\nEND\n");
    const fs::path nl =
        Written("nt_nl" + tag + ".ckt", head.str() + "  DIOD 2 0 NAME=D1 IS=1E-30\n"
                                                     "  lsec: 2POR 1 2\nEND\n"
                                                     "FREQ\n  HARM 1\n  STEP 1GHZ 2GHZ 1GHZ\nEND\n");
    int status = 0;
    const std::string run = RunCommand(
        std::string(QJENG_BIN) + " nonlinear '" + nl.string() + "' 1 1 0 1 </dev/null 2>&1", status);
    ASSERT_NE(run.find("result: 10"), std::string::npos) << run;
    fs::path results = nl;
    results.replace_extension(".out");
    // The response's points on the linear road, or on the linearised one.
    const auto trace = [&](bool linearRoad, const std::string &response) {
      const std::string args = linearRoad
                                   ? " trace '" + lin.string() + "' freq '" + response + ";ckt=lsec'"
                                   : " trace --results '" + results.string() + "' tone1 '" + response + "'";
      return TracePoints(RunCommand(std::string(QJENG_BIN) + args + " 2>&1", status));
    };
    for (const bool linearRoad : {true, false}) {
      SCOPED_TRACE(linearRoad ? "linear" : "linearised");
      const auto F = trace(linearRoad, "NF"), NT = trace(linearRoad, "NT");
      ASSERT_EQ(F.size(), 2u);
      ASSERT_EQ(NT.size(), 2u);
      for (const auto &[f, t] : NT) {
        EXPECT_NEAR(t, (F.at(f) - 1.0) * kRef, kRel * t) << f;
        EXPECT_NEAR(t, nt, kRel * nt) << f;
      }
    }
  }
}

} // namespace
