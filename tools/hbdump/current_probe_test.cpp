// A current probe end to end. In series with a diode the probe leaves the harmonic-balance
// solution as it is without the probe, and its state is the diode's current (hbdump); in series
// with two resistors it carries the closed-form current. Ip(P1), read from the results file of a
// qjeng run, is that current. A subcircuit that holds the probe and a diode gives, rebuilt from
// the results file, the small-signal responses of the same stage analysed alone and of its closed
// form. In a noise or small-signal mixer run the probe is a short whose state is its current, as
// in the large-signal solve: the figures and gains are those of the circuit without it.
#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/trace_points.h"

namespace {

using C = std::complex<double>;
using common::reftest::RunCommand;
constexpr int kLines = 5;
const std::string kTol = "--opt hbtol=1e-12 ";

std::string Write(const std::string &name, const std::string &text) {
  const std::filesystem::path dir = common::reftest::TestScratchDir("current_probe");
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / name;
  std::ofstream(file) << text;
  return file.string();
}

C Polar(double magnitude, double degrees) { return std::polar(magnitude, degrees * common::kPi / 180.0); }

// hbdump's lines of a solved point: per state and per device port its phasors on lines 0..5.
struct Dump {
  int result = -1;
  std::map<int, std::vector<C>> state, current;
};

Dump RunHbdump(const std::string &ckt) {
  int status = 0;
  const std::string out = RunCommand(std::string(HBDUMP_BIN) + " " + kTol + ckt + " 5 2>&1", status);
  Dump d;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string word;
    int a = 0, k = 0;
    double m = 0.0, p = 0.0;
    w >> word;
    if (word == "result") {
      w >> d.result;
    } else if ((word == "state" || word == "current") && (w >> a >> k >> m >> p) && k >= 0 && k <= kLines) {
      std::vector<C> &v = (word == "state" ? d.state : d.current)[a];
      v.resize(kLines + 1);
      v[static_cast<size_t>(k)] = Polar(m, p);
    }
  }
  EXPECT_EQ(d.result, 10) << out;
  return d;
}

// Lines 0..5 of a and b agree to `tol` of the largest magnitude among them.
void ExpectSameLines(const std::vector<C> &a, const std::vector<C> &b, double tol, const std::string &what) {
  ASSERT_EQ(a.size(), static_cast<size_t>(kLines + 1)) << what;
  ASSERT_EQ(b.size(), a.size()) << what;
  double scale = 0.0;
  for (const C &v : b)
    scale = std::max(scale, std::abs(v));
  ASSERT_GT(scale, 0.0) << what;
  for (size_t k = 0; k < a.size(); ++k)
    EXPECT_LE(std::abs(a[k] - b[k]), tol * scale) << what << " line " << k;
}

std::string Rectifier(const std::string &elements, const std::string &extra = "") {
  return "* a diode rectifier driven at 1 GHz through 50 ohms\nBLK\n" + elements +
         "  rect: 1POR 1\nEND\nFREQ\n  HARM 5\n  1GHZ\nEND\nNEXC\n  V1 <H1> 1.0\nEND\n" + extra;
}
const std::string kDiode = "  DIOD 3 0 NAME=D1 IS=1E-14 N=1\n";
const std::string kProbe = "  IPRB 2 3 NAME=P1\n";

// The diode's voltage and current with the probe between the source resistor and the diode are
// those without it (the diode then at node 2), whichever element comes first and with the
// derivatives by differences (anader 0); the probe's state is the diode's current.
TEST(CurrentProbe, InSeriesWithADiodeCarriesItsCurrent) {
  const Dump plain =
      RunHbdump(Write("plain.ckt", Rectifier("  RES 1 2 R=50\n  DIOD 2 0 NAME=D1 IS=1E-14 N=1\n")));
  ASSERT_EQ(plain.state.count(1), 1u);
  struct Case {
    std::string name, elements, extra;
    int probe, diode; // device numbers
  };
  for (const Case &c :
       {Case{"first.ckt", "  RES 1 2 R=50\n" + kProbe + kDiode, "", 1, 2},
        Case{"last.ckt", "  RES 1 2 R=50\n" + kDiode + kProbe, "", 2, 1},
        Case{"differenced.ckt", "  RES 1 2 R=50\n" + kProbe + kDiode, "CTRL\n  anader 0\nEND\n", 1, 2}}) {
    SCOPED_TRACE(c.name);
    const Dump d = RunHbdump(Write(c.name, Rectifier(c.elements, c.extra)));
    ASSERT_EQ(d.state.count(c.probe), 1u);
    ASSERT_EQ(d.state.count(c.diode), 1u);
    ASSERT_EQ(d.current.count(c.diode), 1u);
    ExpectSameLines(d.state.at(c.diode), plain.state.at(1), 1e-6, "diode voltage");
    ExpectSameLines(d.current.at(c.diode), plain.current.at(1), 1e-6, "diode current");
    ExpectSameLines(d.state.at(c.probe), d.current.at(c.diode), 1e-6, "probe current");
    ExpectSameLines(d.current.at(c.probe), d.state.at(c.probe), 1e-12, "the probe's port current");
  }
}

// Between two 50 ohm resistors behind the 50 ohm source the probe carries E / 150 at the drive's
// line and nothing at the others.
TEST(CurrentProbe, InSeriesWithResistorsCarriesTheLoopCurrent) {
  const Dump d = RunHbdump(Write("divider.ckt", Rectifier("  RES 1 2 R=50\n" + kProbe + "  RES 3 0 R=50\n")));
  ASSERT_EQ(d.state.count(1), 1u);
  std::vector<C> expected(kLines + 1);
  expected[1] = 1.0 / 150.0;
  ExpectSameLines(d.state.at(1), expected, 1e-9, "loop current");
}

// A block whose windings tie its probe's node to its port (trf 2 1 1 2), instanced three times on
// the port's node: each probe carries the current of its 50 ohms, a third of the source's
// current into 50/3 ohms beside 1 Gohm.
TEST(CurrentProbe, ProbesTiedToTheirPortByWindingsCarryTheirShare) {
  const Dump d = RunHbdump(Write("tied.ckt", "BLK\n  TRF 2 1 1 2 N=2\n" + kProbe +
                                                 "  RES 3 0 R=50\n  tie: 1POR 1\nEND\n"
                                                 "BLK\n  RES 1 0 R=1E9\n  tie 1\n  tie 1\n  tie 1\n"
                                                 "  top: 1POR 1\nEND\n"
                                                 "FREQ\n  HARM 5\n  1GHZ\nEND\nNEXC\n  V1 <H1> 1.0\nEND\n"));
  const double load = 1.0 / (3.0 / 50.0 + 1e-9);
  std::vector<C> expected(kLines + 1);
  expected[1] = load / (50.0 + load) / 50.0;
  for (int probe = 1; probe <= 3; ++probe) {
    ASSERT_EQ(d.state.count(probe), 1u) << probe;
    ExpectSameLines(d.state.at(probe), expected, 1e-9, "probe " + std::to_string(probe));
  }
}

// A results file's trace: the values of the points (real and imaginary parts) in order.
std::vector<C> Trace(const std::string &results, const std::string &axis, const std::string &response) {
  int status = 0;
  const std::string out = RunCommand(std::string(QJENG_BIN) + " trace --results " + results + " " + axis +
                                         " '" + response + "' 2>&1",
                                     status);
  EXPECT_EQ(status, 0) << response << "\n" << out;
  const std::vector<C> v = common::reftest::TracePoints(out);
  EXPECT_FALSE(v.empty()) << response << "\n" << out;
  return v;
}

// Ip(P1) of the results file is the probe's current as hbdump gives it, and the diode's current
// Ia(D1) read the same way.
TEST(CurrentProbe, IpReadsTheProbesCurrent) {
  const std::string ckt = Write("ip.ckt", Rectifier("  RES 1 2 R=50\n" + kProbe + kDiode));
  int status = 0;
  const std::string run =
      RunCommand(std::string(QJENG_BIN) + " " + kTol + "nonlinear " + ckt + " 1 </dev/null 2>&1", status);
  ASSERT_NE(run.find("result: 10"), std::string::npos) << run;
  const std::string out = std::filesystem::path(ckt).replace_extension(".out").string();
  const std::vector<C> ip = Trace(out, "spectrum", "Ip(P1)"), ia = Trace(out, "spectrum", "Ia(D1)");
  const Dump d = RunHbdump(ckt);
  ASSERT_EQ(d.state.count(1), 1u);
  ExpectSameLines(ip, d.state.at(1), 1e-6, "Ip(P1) against the state");
  ExpectSameLines(ip, ia, 1e-6, "Ip(P1) against Ia(D1)");
}

// The stage: 20 ohms, the probe, the diode to ground (unbiased: 1 pF of junction capacitance and
// a conductance below 1e-12 S), 30 ohms to port 2 and, as a three-port, 40 ohms to port 3.
std::string Stage(int ports) {
  return "  RES 1 2 R=20\n" + kProbe + "  DIOD 3 0 NAME=D1 IS=1E-14 N=1 CJ0=1PF\n  RES 3 4 R=30\n" +
         (ports == 3 ? "  RES 3 5 R=40\n  stage: 3POR 1 4 5\n" : "  stage: 2POR 1 4\n") + "END\n";
}
const std::string kSweep = "FREQ\n  HARM 0\n  STEP 1GHZ 3GHZ 1GHZ\nEND\n";

// Runs the linearised small-signal analysis of a file; its results file.
std::string Linearised(const std::string &name, const std::string &text) {
  const std::string ckt = Write(name, text);
  int status = 0;
  const std::string run = RunCommand(
      std::string(QJENG_BIN) + " " + kTol + "nonlinear " + ckt + " 1 0 0 1 </dev/null 2>&1", status);
  EXPECT_NE(run.find("result: 10"), std::string::npos) << name << "\n" << run;
  return std::filesystem::path(ckt).replace_extension(".out").string();
}

void ExpectSamePoints(const std::vector<C> &a, const std::vector<C> &b, double tol, const std::string &what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_LE(std::abs(a[i] - b[i]), tol * std::abs(b[i])) << what << " point " << i;
}

// The stage as a subcircuit of the analysed circuit is rebuilt around its ports from the results
// file (its stored linear part, the diode's linearised admittance, the probe's nodes merged); the
// same stage analysed alone has its port matrix computed whole. Both agree to the single precision
// the stored block keeps, and the two-port's Y matches the closed form of 20 ohms in series with
// 30 ohms shunted by the junction's 1 pF.
TEST(CurrentProbe, SubcircuitHoldingTheProbeIsRebuiltAsAnalysedAlone) {
  const std::string inside =
      Linearised("inside.ckt", "* the stage inside\nBLK\n" + Stage(2) +
                                   "BLK\n  stage 1 2\n  top: 2POR 1 2\nEND\n" + kSweep);
  const std::string alone = Linearised("alone.ckt", "* the stage alone\nBLK\n" + Stage(2) + kSweep);
  for (const char *response : {"Y11", "Y12", "Y21", "Y22", "S21", "S11"}) {
    const std::vector<C> rebuilt = Trace(inside, "freq", std::string(response) + ";ckt=stage_1");
    ExpectSamePoints(rebuilt, Trace(alone, "freq", response), 1e-6, response);
    ExpectSamePoints(rebuilt, Trace(inside, "freq", response), 1e-6, std::string(response) + " of the top");
  }
  const std::vector<C> y11 = Trace(inside, "freq", "Y11;ckt=stage_1"),
                       y21 = Trace(inside, "freq", "Y21;ckt=stage_1");
  ASSERT_EQ(y11.size(), 3u);
  ASSERT_EQ(y21.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const double w = 2.0 * common::kPi * 1e9 * (i + 1);
    const C y3 = 1.0 / 30.0 + C(0.0, w * 1e-12), z = 20.0 + 1.0 / y3;
    ExpectSamePoints({y11[static_cast<size_t>(i)]}, {1.0 / z}, 1e-6, "Y11 closed form");
    ExpectSamePoints({y21[static_cast<size_t>(i)]}, {-(1.0 / y3) / z / 30.0}, 1e-6, "Y21 closed form");
  }
}

// As a three-port, the two-port figures of ports 1 and 2 (port 3 ended in 50 ohms) and the
// three-port's own entries come out as for the stage alone.
TEST(CurrentProbe, ThreePortSubcircuitHoldingTheProbe) {
  const std::string inside =
      Linearised("inside3.ckt", "* the stage inside\nBLK\n" + Stage(3) +
                                    "BLK\n  stage 1 2 3\n  top: 3POR 1 2 3\nEND\n" + kSweep);
  const std::string alone = Linearised("alone3.ckt", "* the stage alone\nBLK\n" + Stage(3) + kSweep);
  for (const char *response : {"ABCD12", "H21", "GT", "S31", "Z23"})
    ExpectSamePoints(Trace(inside, "freq", std::string(response) + ";ckt=stage_1"),
                     Trace(alone, "freq", response), 1e-6, response);
}

// The numbers that precede " (DB)" in a run's text, in order: the dB rows of qjeng's performance
// table.
std::vector<double> DbRows(const std::string &text) {
  std::vector<double> v;
  for (size_t at = text.find("(DB)"); at != std::string::npos; at = text.find("(DB)", at + 1)) {
    const size_t begin = text.find_last_of(')', at - 1);
    v.push_back(std::strtod(text.c_str() + begin + 1, nullptr));
  }
  return v;
}

// hbdump's noise lines: per row its gain and noise figure (dB).
std::vector<std::pair<double, double>> NoiseRows(const std::string &text) {
  std::vector<std::pair<double, double>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string word;
    int row = 0, kind = 0;
    double fo = 0.0, fi = 0.0, gain = 0.0, nf = 0.0;
    if ((w >> word) && word == "noise" && (w >> row >> kind >> fo >> fi >> gain >> nf))
      rows.emplace_back(gain, nf);
  }
  return rows;
}

// A current probe in the noise and small-signal mixer runs, against the same circuit without it
// (the probe's nodes joined): a transistor amplifier's two-tone noise run (kind 6) with the probe in
// series with its output, whose performance table's noise figure and conversion gain are the
// plain circuit's within 0.001 dB, and, through hbdump, the probe at the transistor's collector, a
// diode mixer's small-signal conversion gain and its noise figure with the probe before the diode.
TEST(CurrentProbe, NoiseAndMixerRunsSeeTheCircuitWithoutIt) {
  const std::string amp = "* a transistor amplifier\nBLK\n  CAP 1 2 C=10PF\n  BIAS 2 0 R=100KOH V=2.5\n"
                          "  BIP 2 @C 0 NAME=Q1 NPN IS=1E-16 BF=100 VAF=50 CJE=1PF TF=10PS CJC=0.5PF\n"
                          "  BIAS 3 0 R=1KOH V=5\n  CAP 3 @O C=10PF\n@P  amp: 2POR 1 4\nEND\n"
                          "FREQ\n  HARM 5 1\n  TONE 1 100MHZ\n  TONE 2 101MHZ\nEND\n"
                          "NEXC\n  P1 <H1+H0> -20 DBM\nEND\nNOUT\n  nf 21 <H0+H1, H0+H1> db\n"
                          "  cg 21 <H0+H1, H0+H1> db\nEND\n";
  const std::string mixer =
      "* a diode mixer\nBLK\n@P  DIOD @D 0 NAME=D1 IS=1E-14 N=1 IMAX=0.01\n  mix: 1POR 1\n"
      "END\nFREQ\n  HARM 3 1\n  TONE 1 1GHZ\n  TONE 2 1.1GHZ\nEND\n"
      "NEXC\n  V1 <H1+H0> 1.0\n  V1 <H0+H1> 1E-6\nEND\n"
      "NOUT\n  @R 11 <-H1+H1, H0+H1> db\nEND\n";
  // The text with each @-mark replaced.
  const auto with = [](std::string text, const std::map<std::string, std::string> &marks) {
    for (const auto &[mark, value] : marks)
      for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), value);
    return text;
  };
  int status = 0;
  const auto qjeng = [&](const std::string &name, const std::string &text) {
    return RunCommand(std::string(QJENG_BIN) + " " + kTol + "nonlinear " + Write(name, text) +
                          " 6 </dev/null 2>&1",
                      status);
  };
  const std::string plainAmp = qjeng("amp.ckt", with(amp, {{"@C", "3"}, {"@O", "4"}, {"@P", ""}}));
  const std::string probedAmp =
      qjeng("amp_probe.ckt", with(amp, {{"@C", "3"}, {"@O", "5"}, {"@P", "  IPRB 5 4 NAME=P1\n"}}));
  ASSERT_NE(plainAmp.find("result: 10"), std::string::npos) << plainAmp;
  ASSERT_NE(probedAmp.find("result: 10"), std::string::npos) << probedAmp;
  const std::vector<double> plainRows = DbRows(plainAmp), probedRows = DbRows(probedAmp);
  ASSERT_EQ(plainRows.size(), 2u) << plainAmp;
  ASSERT_EQ(probedRows.size(), 2u) << probedAmp;
  for (size_t k = 0; k < plainRows.size(); ++k)
    EXPECT_NEAR(probedRows[k], plainRows[k], 1e-3) << k << "\n" << probedAmp;

  struct Case {
    const char *name;
    std::string plain, probed, kind;
  };
  const Case cases[] = {{"at the collector", with(amp, {{"@C", "3"}, {"@O", "4"}, {"@P", ""}}),
                         with(amp, {{"@C", "7"}, {"@O", "4"}, {"@P", "  IPRB 7 3 NAME=P1\n"}}), "1 1"},
                        {"mixer gain", with(mixer, {{"@P", ""}, {"@D", "1"}, {"@R", "cg"}}),
                         with(mixer, {{"@P", "  IPRB 1 2 NAME=P1\n"}, {"@D", "2"}, {"@R", "cg"}}), "1 0 1"},
                        {"mixer noise", with(mixer, {{"@P", ""}, {"@D", "1"}, {"@R", "nf"}}),
                         with(mixer, {{"@P", "  IPRB 1 2 NAME=P1\n"}, {"@D", "2"}, {"@R", "nf"}}), "1 1"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto hbdump = [&](const std::string &name, const std::string &text) {
      return RunCommand(std::string(HBDUMP_BIN) + " " + kTol + Write(name, text) + " " + c.kind + " 2>&1",
                        status);
    };
    const std::string plain = hbdump("plain_noise.ckt", c.plain),
                      probed = hbdump("probed_noise.ckt", c.probed);
    const auto a = NoiseRows(plain), b = NoiseRows(probed);
    ASSERT_EQ(a.size(), 1u) << plain;
    ASSERT_EQ(b.size(), 1u) << probed;
    EXPECT_NEAR(b[0].first, a[0].first, 1e-3) << probed;
    EXPECT_NEAR(b[0].second, a[0].second, 1e-3) << probed;
    EXPECT_GT(b[0].first, -200.0) << probed;
  }
}

} // namespace
