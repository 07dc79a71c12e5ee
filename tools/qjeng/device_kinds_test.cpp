// Device kinds and analysis switches through qjeng and the real library: a user-defined device
// element (a build of the engine with a diode routine in slot 1) and a plug-in model (the test
// plug-in "diode") each with the law of the built-in diode against the built-in diode; the
// linearised admittance of the plug-in against the built-in one and of the built-in one against
// ngspice; the Nyquist variant's accumulated phase against its closed form; the bipolar excess
// phase in the linearised transadmittance against its closed form and ngspice; and the noise
// temperature options of a mixer-noise run. The results are read from the results file through
// outdump, which prints every value in full.
#include <cmath>
#include <complex>
#include <cstdio>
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

namespace {

using C = std::complex<double>;
using common::reftest::RunCommand;
namespace fs = std::filesystem;

// Saturation current exactly representable in single precision (2^-47), as the compiled circuit
// holds its values: the three routes then see the same law to the last bit.
const std::string kIs = "7.105427357601002E-15";
constexpr double kIsValue = 7.105427357601002e-15;
constexpr double kAmbient = 298.0; // K, the engine's default ambient temperature

fs::path Scratch() {
  const fs::path dir = common::reftest::TestScratchDir("device_kinds");
  fs::create_directories(dir);
  return dir;
}

// The circuit `text` written as `name` in the scratch folder.
std::string Write(const std::string &name, const std::string &text) {
  const fs::path p = Scratch() / name;
  std::ofstream(p) << text;
  return p.string();
}

std::string Qjeng(const std::string &args) {
  int status = 0;
  return RunCommand(std::string(QJENG_HOST) + " " + args + " </dev/null 2>&1", status);
}

// The records of a results file by their names (P7, P15 ...), each line's values in order.
std::map<std::string, std::vector<std::vector<C>>> ReadResults(const std::string &ckt) {
  int status = 0;
  const std::string out = fs::path(ckt).replace_extension(".out").string();
  const std::string text = RunCommand(std::string(OUTDUMP) + " " + out + " 2>&1", status);
  EXPECT_EQ(status, 0) << text;
  std::map<std::string, std::vector<std::vector<C>>> records;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string id, length, type, word;
    w >> id >> length;
    std::vector<C> items;
    while (w >> word) {
      double re = 0.0, im = 0.0;
      if (word == "I4" || word == "R8" || word == "C16" || word == "L4" || word == "CH80" || word == "CHAR4")
        type = word;
      else if (type == "C16" && std::sscanf(word.c_str(), "(%lf,%lf)", &re, &im) == 2)
        items.emplace_back(re, im);
      else if (type == "I4" || type == "R8")
        items.emplace_back(std::stod(word), 0.0);
    }
    records[id].push_back(items);
  }
  return records;
}

// The last block's P15 rows after its {ports, devices} header: the circuit ports' admittance and
// noise rows, then each device's.
std::vector<std::vector<C>> LinearisedRows(const std::string &ckt) {
  const auto r = ReadResults(ckt);
  const auto it = r.find("P15");
  if (it == r.end())
    return {};
  const std::vector<std::vector<C>> &p15 = it->second;
  size_t header = p15.size();
  for (size_t j = 0; j < p15.size(); ++j)
    if (p15[j].size() == 2 && p15[j][0].imag() == 0.0 && p15[j][0].real() >= 1.0 && j + 1 < p15.size())
      header = j;
  return header < p15.size()
             ? std::vector<std::vector<C>>(p15.begin() + static_cast<ptrdiff_t>(header) + 1, p15.end())
             : std::vector<std::vector<C>>{};
}

bool HaveNgspice() {
  int status = 0;
  RunCommand("command -v ngspice >/dev/null 2>&1", status);
  return status == 0;
}

// ngspice's thermal voltage at kAmbient: a diode (N 1) carrying 1 mA from a current source,
// V = Vt ln(I / Is + 1).
double NgspiceThermalVoltage() {
  const std::string deck = Write("vt.cir", "thermal voltage\n"
                                           "I1 0 1 1m\n"
                                           "D1 1 0 dm\n"
                                           ".model dm d is=" +
                                               kIs +
                                               "\n"
                                               ".options temp=24.85 tnom=24.85 gmin=1e-30\n"
                                               ".control\nset numdgt=15\nop\nprint v(1)\n.endc\n.end\n");
  int status = 0;
  const std::string out = RunCommand("ngspice -b " + deck + " 2>&1", status);
  const size_t at = out.find("v(1) = ");
  if (at == std::string::npos)
    return 0.0;
  return std::stod(out.substr(at + 7)) / std::log(1e-3 / kIsValue + 1.0);
}

// The diode rectifier (drive 1 V at 1 GHz behind the 50-ohm port, fifteen harmonics) with the
// diode given by `diode`.
std::string Rectifier(const std::string &name, const std::string &diode) {
  return Write(name, "* rectifier\nBLK\n  " + diode +
                         "\n  rect: 1POR 1\nEND\nFREQ\n  HARM 15\n  1GHZ\nEND\nNEXC\n  V1 <H1> 1.0\nEND\n");
}

// The diode held at its operating point by a 5 V bias through 1 kOhm, port 1 (its termination
// 1 MOhm) at its node; the large signal is DC alone, the small signal at 1 GHz.
std::string BiasedDiode(const std::string &name, const std::string &diode) {
  return Write(name, "* biased diode\nBLK\n  " + diode +
                         "\n  BIAS 1 0 R=1000 V=5\n  lin: 1POR 1\nEND\n"
                         "FREQ\n  HARM 0\n  1GHZ\nEND\nNOUT\n  R1 1E6\nEND\n");
}

const std::string kBuiltinDiode = "DIOD 1 0 NAME=D1 IS=" + kIs + " N=1";
const std::string kElementDiode = "DEV 1 0 NPRT=1 UMOD=1 T2=" + kIs + " T3=1 T4=298 NAME=D1";
const std::string kPluginDiode = "UDIODE 1 0 IS=" + kIs + " N=1 NAME=D1";
const std::string kUdm = std::string("--udm ") + UDM_PLUGINS + "/diode ";
const std::string kUsrDevLib = std::string("--lib ") + USRDEV_LIB + " ";
const std::string kTight = "--opt hbtol=1e-12 ";

TEST(DeviceKinds, ElementAndPluginGiveTheBuiltinDiodesSolution) {
  const std::string builtin = Rectifier("rect_builtin.ckt", kBuiltinDiode);
  const std::string element = Rectifier("rect_element.ckt", kElementDiode);
  const std::string plugin = Rectifier("rect_plugin.ckt", kPluginDiode);
  for (const auto &[prefix, ckt] :
       {std::pair{std::string(), builtin}, std::pair{kUsrDevLib, element}, std::pair{kUdm, plugin}}) {
    const std::string out = Qjeng(prefix + kTight + "nonlinear " + ckt + " 5");
    ASSERT_NE(out.find("result: 10"), std::string::npos) << ckt << "\n" << out;
    // The plug-in's DC curves need the ambient temperature the services give it in the DC
    // pre-analysis.
    EXPECT_EQ(out.find("DC curves"), std::string::npos) << out;
  }
  const std::vector<C> truth = ReadResults(builtin)["P5"].back();
  ASSERT_EQ(truth.size(), 16u);
  EXPECT_NEAR(truth[1].real(), 0.9, 0.01) << "the rectifier's fundamental";
  for (const std::string &ckt : {element, plugin}) {
    const std::vector<C> x = ReadResults(ckt)["P5"].back();
    ASSERT_EQ(x.size(), truth.size()) << ckt;
    for (size_t k = 0; k < x.size(); ++k)
      EXPECT_LT(std::abs(x[k] - truth[k]), 1e-9) << ckt << " line " << k;
  }
}

// A plug-in device's linearised admittance is the built-in diode's at the same operating point;
// the circuit port's admittance (the diode and the 1 kOhm bias branch) is ngspice's AC
// admittance of the same circuit about its own operating point, the peer's diode given the
// engine's thermal voltage through its emission coefficient.
TEST(DeviceKinds, LinearisedAdmittanceOfPluginAndPeer) {
  const std::string builtin = BiasedDiode("lin_builtin.ckt", "DIOD 1 0 NAME=D1 IS=1E-14 N=1");
  const std::string plugin = BiasedDiode("lin_plugin.ckt", "UDIODE 1 0 IS=1E-14 N=1 NAME=D1");
  ASSERT_NE(Qjeng(kTight + "nonlinear " + builtin + " 1 1 0 1").find("result: 10"), std::string::npos);
  ASSERT_NE(Qjeng(kUdm + kTight + "nonlinear " + plugin + " 1 1 0 1").find("result: 10"), std::string::npos);
  const auto b = LinearisedRows(builtin), p = LinearisedRows(plugin);
  ASSERT_EQ(b.size(), 4u);
  ASSERT_EQ(p.size(), 4u);
  const C portY = b[0].at(0), diodeY = b[2].at(0);
  // The built-in diode holds IS in single precision, the plug-in in double: 2e-8 apart.
  EXPECT_LT(std::abs(p[2].at(0) - diodeY), 1e-7 * std::abs(diodeY)) << "the device's admittance";
  EXPECT_LT(std::abs(p[0].at(0) - portY), 1e-7 * std::abs(portY)) << "the port's admittance";
  EXPECT_NEAR(portY.imag(), 0.0, 1e-12);

  if (!HaveNgspice())
    GTEST_SKIP() << "ngspice is not on PATH: the peer check is skipped";
  const double k = 1.380622e-23, q = 1.6021917e-19, vtEngine = k * kAmbient / q;
  const double vtPeer = NgspiceThermalVoltage();
  ASSERT_GT(vtPeer, 0.0);
  char n[64];
  std::snprintf(n, sizeof n, "%.15g", vtEngine / vtPeer);
  // The engine's DC solve sees the port's 1 MOhm termination to its grounded source; the AC
  // admittance is the network's alone: 1 / V(1) of a 1 A source less the termination's.
  const std::string deck = Write("lin_peer.cir", "biased diode\n"
                                                 "VB 2 0 DC 5\nRB 2 1 1000\nRP 1 0 1e6\n"
                                                 "D1 1 0 dm\nI1 0 1 DC 0 AC 1\n"
                                                 ".model dm d is=9.99999982451670e-15 n=" +
                                                     std::string(n) +
                                                     "\n"
                                                     ".options temp=24.85 tnom=24.85 gmin=1e-30\n"
                                                     ".control\nset numdgt=15\nac lin 1 1g 1g\n"
                                                     "print v(1)\n.endc\n.end\n");
  int status = 0;
  const std::string out = RunCommand("ngspice -b " + deck + " 2>&1", status);
  const size_t at = out.find("v(1) = ");
  ASSERT_NE(at, std::string::npos) << out;
  double re = 0.0, im = 0.0;
  ASSERT_EQ(std::sscanf(out.c_str() + at + 7, "%lf,%lf", &re, &im), 2) << out;
  const C peer = 1.0 / C(re, im) - 1e-6;
  // The peer's diode, calibrated to the engine's thermal voltage at 1 mA, settles 3 uV higher than
  // the engine's at the same law: the two admittances agree to 1.2e-4, not closer.
  EXPECT_LT(std::abs(portY - peer), 2e-4 * std::abs(peer)) << portY << " " << peer;
}

// The Nyquist variant with the default options on the undriven diode beside 2 pF swept from 1 to
// 2 GHz: the determinant of the device-port block is 1/50 + Is/Vt + j w C, and the accumulated
// phase change (in units of pi) that each step reports is its closed form at the point before.
TEST(DeviceKinds, NyquistPhaseFollowsTheDeterminant) {
  const std::string ckt = Write("nyquist.ckt", "* Nyquist\nBLK\n  DIOD 1 0 NAME=D1 IS=" + kIs +
                                                   " N=1\n  CAP 1 0 C=2PF\n  nyq: 1POR 1\nEND\n"
                                                   "FREQ\n  HARM 3\n  STEP 1GHZ 2GHZ 0.25GHZ\nEND\n");
  const std::string out = Qjeng("--steps nonlinear " + ckt + " 7 0 0 0 1");
  ASSERT_NE(out.find("result: 10"), std::string::npos) << out;
  EXPECT_EQ(out.find("not available"), std::string::npos) << out;
  const double vt = 1.380622e-23 * kAmbient / 1.6021917e-19, G = 1.0 / 50.0 + kIsValue / vt;
  const auto phase = [&](double f) { return std::atan(2.0 * common::kPi * f * 2e-12 / G) / common::kPi; };
  std::istringstream in(out);
  std::string line;
  double f = 0.0, previous = 0.0;
  int checked = 0;
  while (std::getline(in, line)) {
    double v = 0.0;
    if (std::sscanf(line.c_str(), "step tone 1 %lf", &v) == 1) {
      if (v != f)
        previous = f;
      f = v;
    } else if (std::sscanf(line.c_str(), "step measure %lf", &v) == 1 && previous > 0.0) {
      EXPECT_NEAR(v, phase(previous) - phase(1e9), 1e-6) << "at " << f;
      ++checked;
    }
  }
  EXPECT_GE(checked, 3) << out;
}

// The excess phase of a bipolar transistor (TF 20 ps, PTF 45 degrees) turns its linearised
// transadmittance at 1 GHz by the second-order Bessel response F = 3 / (3 + 3 j w td - (w td)^2),
// td = PTF pi / 180 TF, against the same transistor without it; ngspice's AC analysis turns it by
// its own delay, within 0.01 degree of it.
TEST(DeviceKinds, ExcessPhaseTurnsTheLinearisedTransadmittance) {
  const auto transistor = [&](const std::string &name, int ptf) {
    return Write(name, "* bipolar\nBLK\n  BIP 1 2 0 NPN IS=1E-16 BF=100 TF=20PS PTF=" + std::to_string(ptf) +
                           " NAME=Q1\n  BIAS 1 0 R=1 V=0.76\n  BIAS 2 0 R=10 V=3\n  amp: 2POR 1 2\nEND\n"
                           "FREQ\n  HARM 1\n  1GHZ\nEND\n");
  };
  const std::string plain = transistor("bip_ptf0.ckt", 0), turned = transistor("bip_ptf45.ckt", 45);
  for (const std::string &ckt : {plain, turned})
    ASSERT_NE(Qjeng(kTight + "nonlinear " + ckt + " 1 1 0 1").find("result: 10"), std::string::npos) << ckt;
  const auto a = LinearisedRows(plain), b = LinearisedRows(turned);
  ASSERT_EQ(a.size(), 8u);
  ASSERT_EQ(b.size(), 8u);
  const C y21 = a[1].at(0), y21x = b[1].at(0);
  ASSERT_GT(std::abs(y21), 1e-3);
  EXPECT_LT(std::abs(std::arg(y21)) * common::kDegPerRad, 1e-4) << "no excess phase without PTF";
  const double td = 45.0 / 180.0 * common::kPi * 20e-12, x = 2.0 * common::kPi * 1e9 * td;
  const C F = 3.0 / C(3.0 - x * x, 3.0 * x);
  EXPECT_NEAR(std::arg(y21x / y21) * common::kDegPerRad, std::arg(F) * common::kDegPerRad, 0.01);
  EXPECT_NEAR(std::abs(y21x / y21), std::abs(F), 1e-4);
  EXPECT_NEAR(std::arg(b[5].at(0) / a[5].at(0)) * common::kDegPerRad, std::arg(F) * common::kDegPerRad, 0.01)
      << "the device's own block";

  if (!HaveNgspice())
    GTEST_SKIP() << "ngspice is not on PATH: the peer check is skipped";
  const std::string deck = Write("bip_peer.cir", "excess phase\n"
                                                 "VB 1 0 DC 0.745 AC 1\nVC 2 0 DC 3\nQ1 2 1 0 qm\n"
                                                 ".model qm npn is=1e-16 bf=100 tf=20p ptf=45\n"
                                                 ".control\nset numdgt=15\nac lin 1 1g 1g\n"
                                                 "print vp(vc#branch)\n.endc\n.end\n");
  int status = 0;
  const std::string out = RunCommand("ngspice -b " + deck + " 2>&1", status);
  const size_t at = out.find("vp(vc#branch) = ");
  ASSERT_NE(at, std::string::npos) << out;
  // The collector current enters VC from the collector: Y21 is its negative.
  const double peer = std::remainder(std::stod(out.substr(at + 16)) * common::kDegPerRad - 180.0, 360.0);
  EXPECT_NEAR(std::arg(y21x / y21) * common::kDegPerRad, peer, 0.01);
}

// A mixer-noise run with only the RF temperature given: the port that is the mixer's input and its
// output has one given temperature, and the run ends normally; so does one with only the LO
// temperature.
TEST(DeviceKinds, OneGivenNoiseTemperatureIsNoConflict) {
  std::ifstream in(std::string(EXAMPLES) + "/hb/diode_mixer_noise.ckt");
  std::stringstream text;
  text << in.rdbuf();
  for (const std::string option : {"rftemp 1000", "lotemp 300", "iftemp 50"}) {
    std::string body = text.str();
    body.replace(body.find("noiseana on"), 11, "noiseana on\n  " + option);
    const std::string ckt = Write("mixer_" + option.substr(0, 2) + ".ckt", body);
    const std::string out = Qjeng("nonlinear " + ckt + " 1 1");
    EXPECT_NE(out.find("result: 10"), std::string::npos) << option << "\n" << out;
    EXPECT_EQ(out.find("noise temperatures"), std::string::npos) << option << "\n" << out;
  }
}

// A one-tone noise request from a circuit file: HARM N with the second tone given as the offset
// from the first (FDEV) and an "ns" row. qjeng ends with result 10; hbdump prints the row at the
// offset, with its sideband noise relative to the carrier split into phase and amplitude parts
// (rf = ph + am in power, to the four decimals hbdump prints in dB).
TEST(DeviceKinds, OneToneNoiseRunsFromACircuitFile) {
  const std::string ckt =
      Write("one_tone_noise.ckt", "* one-tone noise\nBLK\n  DIOD 1 0 NAME=D1 IS=1E-14 N=1\n"
                                  "  ns: 1POR 1\nEND\nFREQ\n  HARM 3\n  1GHZ FDEV 1MHZ\nEND\n"
                                  "NEXC\n  V1 <H1> 0.5\nEND\nNOUT\n  ns 1 <H1>\nEND\n"
                                  "CTRL\n  noiseana on\nEND\n");
  const std::string out = Qjeng("nonlinear " + ckt + " 1 1");
  ASSERT_NE(out.find("result: 10"), std::string::npos) << out;
  int status = 0;
  const std::string dump = RunCommand(std::string(HBDUMP) + " " + ckt + " 1 1 2>&1", status);
  std::istringstream in(dump);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    int row = 0, kind = 0;
    double fo = 0.0, fi = 0.0, gain = 0.0, nf = 0.0, rf = 0.0, ph = 0.0, am = 0.0;
    if (std::sscanf(line.c_str(), "noise %d %d %lf %lf %lf %lf %lf %lf %lf", &row, &kind, &fo, &fi, &gain,
                    &nf, &rf, &ph, &am) != 9)
      continue;
    ++rows;
    EXPECT_EQ(kind, 9);
    EXPECT_NEAR(fo, 1e6, 1e-3) << "the offset";
    EXPECT_GT(rf, -250.0) << line;
    EXPECT_NEAR(std::pow(10.0, rf / 10.0), std::pow(10.0, ph / 10.0) + std::pow(10.0, am / 10.0),
                1e-4 * std::pow(10.0, rf / 10.0))
        << line;
  }
  EXPECT_EQ(rows, 1) << dump;
}

// Noise figure without LO drive is the linear two-port's: port 1 (50 ohms at 290 K) reaches the
// diode's node through 20 ohms, port 2 (50 ohms, the IF termination at 0 K) loads it, and a bias
// element (R at the ambient 298 K) may stand beside it. All noise currents meet at that node, so
// F = 1 + (the 20 ohms' + the bias resistor's + the diode's shot noise) / the source's, at the
// diode's DC state that the run solved.
TEST(DeviceKinds, NoiseFigureWithoutDriveIsTheLinearTwoPorts) {
  struct Case {
    std::string bias;
    double rBias;
  };
  const Case cases[] = {{"", 0.0}, {"  BIAS 2 0 R=300 V=5\n", 300.0}, {"  BIAS 2 0 R=1E4 V=0\n", 1e4}};
  const double k = 1.380622e-23, q = 1.6021917e-19, vt = k * kAmbient / q, is = 9.9999998245167e-15;
  int n = 0;
  for (const Case &c : cases) {
    const std::string ckt =
        Write("nf" + std::to_string(n++) + ".ckt",
              "* two-port noise\nBLK\n  RES 1 2 R=20\n  DIOD 2 0 NAME=D1 IS=1E-14 N=1\n" + c.bias +
                  "  amp: 2POR 1 2\nEND\nFREQ\n  HARM 3 1\n  TONE 1 1GHZ\n  TONE 2 1.1GHZ\nEND\n"
                  "NOUT\n  nf 21 <H0+H1, H0+H1> db\nEND\nCTRL\n  noiseana on\nEND\n");
    int status = 0;
    const std::string dump =
        RunCommand(std::string(HBDUMP) + " --opt hbtol=1e-10 " + ckt + " 1 1 2>&1", status);
    double v = 0.0, nf = -250.0;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
      double fo = 0.0, fi = 0.0, gain = 0.0, x = 0.0;
      int a = 0, b = 0;
      if (std::sscanf(line.c_str(), "state 1 0 %lf", &x) == 1)
        v = x;
      else if (std::sscanf(line.c_str(), "noise %d %d %lf %lf %lf %lf", &a, &b, &fo, &fi, &gain, &x) == 6)
        nf = x;
    }
    ASSERT_NE(dump.find("result 10"), std::string::npos) << dump;
    const double source = 4.0 * k * 290.0 * 50.0 / (70.0 * 70.0);
    const double series = 4.0 * k * kAmbient * 20.0 / (70.0 * 70.0);
    const double biasNoise = c.rBias > 0.0 ? 4.0 * k * kAmbient / c.rBias : 0.0;
    const double shot = 2.0 * q * is * std::expm1(v / vt);
    const double truth = 10.0 * std::log10(1.0 + (series + biasNoise + shot) / source);
    EXPECT_NEAR(nf, truth, 0.01) << c.bias << dump;
  }
}

} // namespace
