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
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "tools/outdump/testing/outdump_records.h"

namespace {

using C = std::complex<double>;
using common::reftest::OnSearchPath;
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
  return outdump_test::Records(text);
}

// A whole number of the header (a noise row of two ports may hold a real value above 1 too).
bool IsCount(C v) { return v.imag() == 0.0 && v.real() == std::round(v.real()); }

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
    if (p15[j].size() == 2 && j + 1 < p15.size() && IsCount(p15[j][0]) && IsCount(p15[j][1]) &&
        p15[j][0].real() >= 1.0)
      header = j;
  return header < p15.size()
             ? std::vector<std::vector<C>>(p15.begin() + static_cast<ptrdiff_t>(header) + 1, p15.end())
             : std::vector<std::vector<C>>{};
}

// The peer at the engine's ambient temperature, without its junction conductance, and with its
// Newton tolerances tight: at its defaults (reltol 1e-3, vntol 1 uV) it leaves a forward-biased
// diode's operating point a few microvolts from the solution, 1e-4 of its small-signal
// conductance.
const std::string kPeerOptions =
    ".options temp=24.85 tnom=24.85 gmin=1e-30 reltol=1e-12 vntol=1e-15 abstol=1e-20\n";

// ngspice's thermal voltage at kAmbient: a diode (N 1) carrying 1 mA from a current source,
// V = Vt ln(I / Is + 1).
double NgspiceThermalVoltage() {
  const std::string deck = Write("vt.cir", "thermal voltage\n"
                                           "I1 0 1 1m\n"
                                           "D1 1 0 dm\n"
                                           ".model dm d is=" +
                                               kIs + "\n" + kPeerOptions +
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
// 1 MOhm) at node `port`, `series` between that node and the diode's (node 1) when the port is
// not node 1; the large signal is DC alone (one harmonic, no source), the small signal at 1 GHz.
std::string BiasedDiode(const std::string &name, const std::string &diode, int port = 1,
                        const std::string &series = "") {
  return Write(name, "* biased diode\nBLK\n  " + diode + "\n  BIAS 1 0 R=1000 V=5\n" + series +
                         "  lin: 1POR " + std::to_string(port) +
                         "\nEND\nFREQ\n  HARM 1\n  1GHZ\nEND\nNOUT\n  R1 1E6\nEND\n");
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

// A plug-in device's linearised admittance is the built-in diode's at the same operating point,
// and so is the circuit port's; that port admittance (the diode and the 1 kOhm bias branch) is
// ngspice's AC admittance of the same circuit about its own operating point, the peer's diode
// given the engine's thermal voltage through its emission coefficient. Where the port sits at the
// diode's own node the engine joins the two through 2 microohms (the port is dependent on the
// device's), which moves the port admittance by G^2 2e-6 (3e-7 here); behind 10 ohms it is exact.
TEST(DeviceKinds, LinearisedAdmittanceOfPluginAndPeer) {
  struct Case {
    std::string name;
    int port;
    std::string series, peerSeries;
    double tolerance; // relative, against the peer
  };
  const Case cases[] = {{"shared", 1, "", "RP 1 0 1e6\nI1 0 1 DC 0 AC 1\n", 1e-6},
                        {"series", 2, "  RES 2 1 R=10\n", "RS 3 1 10\nRP 3 0 1e6\nI1 0 3 DC 0 AC 1\n", 1e-9}};
  const bool peer = OnSearchPath("ngspice");
  char n[64] = "";
  if (peer) {
    const double vtEngine = 1.380622e-23 * kAmbient / 1.6021917e-19, vtPeer = NgspiceThermalVoltage();
    ASSERT_GT(vtPeer, 0.0);
    std::snprintf(n, sizeof n, "%.15g", vtEngine / vtPeer);
  }
  for (const Case &c : cases) {
    const std::string builtin =
        BiasedDiode("lin_builtin_" + c.name + ".ckt", kBuiltinDiode, c.port, c.series);
    const std::string plugin = BiasedDiode("lin_plugin_" + c.name + ".ckt", kPluginDiode, c.port, c.series);
    ASSERT_NE(Qjeng(kTight + "nonlinear " + builtin + " 1 1 0 1").find("result: 10"), std::string::npos);
    ASSERT_NE(Qjeng(kUdm + kTight + "nonlinear " + plugin + " 1 1 0 1").find("result: 10"),
              std::string::npos);
    const auto b = LinearisedRows(builtin), p = LinearisedRows(plugin);
    ASSERT_EQ(b.size(), 4u) << c.name;
    ASSERT_EQ(p.size(), 4u) << c.name;
    const C portY = b[0].at(0), diodeY = b[2].at(0);
    EXPECT_LT(std::abs(p[2].at(0) - diodeY), 1e-9 * std::abs(diodeY))
        << c.name << ": the device's admittance";
    EXPECT_LT(std::abs(p[0].at(0) - portY), 1e-9 * std::abs(portY)) << c.name << ": the port's admittance";
    EXPECT_NEAR(portY.imag(), 0.0, 1e-12);
    if (!peer)
      continue;
    // The engine's DC solve sees the port's 1 MOhm termination to its grounded source; the AC
    // admittance is the network's alone: 1 / V of a 1 A source at the port less the termination's.
    const std::string deck =
        Write("lin_peer_" + c.name + ".cir",
              "biased diode\nVB 2 0 DC 5\nRB 2 1 1000\nD1 1 0 dm\n" + c.peerSeries + ".model dm d is=" + kIs +
                  " n=" + n + "\n" + kPeerOptions + ".control\nset numdgt=15\nac lin 1 1g 1g\nprint v(" +
                  (c.port == 1 ? "1" : "3") + ")\n.endc\n.end\n");
    int status = 0;
    const std::string out = RunCommand("ngspice -b " + deck + " 2>&1", status);
    const size_t at = out.find(") = ");
    ASSERT_NE(at, std::string::npos) << out;
    double re = 0.0, im = 0.0;
    ASSERT_EQ(std::sscanf(out.c_str() + at + 4, "%lf,%lf", &re, &im), 2) << out;
    const C truth = 1.0 / C(re, im) - 1e-6;
    EXPECT_LT(std::abs(portY - truth), c.tolerance * std::abs(truth))
        << c.name << " " << portY << " " << truth;
  }
  if (!peer)
    GTEST_SKIP() << "ngspice is not on PATH: the peer check is skipped";
}

// The analysis refuses a user-defined device element: its ports are auxiliary ports with no
// linearised block, and the run ends with the refusal instead of a port matrix without the device.
TEST(DeviceKinds, LinearisedAnalysisRefusesUserDeviceElements) {
  const std::string ckt = BiasedDiode("lin_element.ckt", kElementDiode);
  const std::string out = Qjeng(kUsrDevLib + kTight + "nonlinear " + ckt + " 1 0 0 1");
  EXPECT_NE(out.find("result: 30"), std::string::npos) << out;
  EXPECT_NE(out.find("linearised small-signal analysis cannot handle user-defined devices"),
            std::string::npos)
      << out;
  EXPECT_NE(Qjeng(kUsrDevLib + kTight + "nonlinear " + ckt + " 1").find("result: 10"), std::string::npos)
      << "the same circuit without the analysis";
}

// The shipped engine's user routine slots are empty: the element naming slot 1 is refused with the
// slot and the element's name, where the build with a routine in slot 1 solves it.
TEST(DeviceKinds, ElementNamingAnEmptySlotIsRefused) {
  const std::string ckt = Rectifier("rect_empty_slot.ckt", kElementDiode);
  const std::string out = Qjeng(kTight + "nonlinear " + ckt + " 5");
  EXPECT_NE(out.find("Error: The user-defined device D1 names user routine slot 1, which is empty"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("result: 30"), std::string::npos) << out;
  EXPECT_EQ(out.find("singular"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(fs::path(ckt).replace_extension(".out")));
  EXPECT_NE(Qjeng(kUsrDevLib + kTight + "nonlinear " + ckt + " 5").find("result: 10"), std::string::npos);
}

// The Nyquist variant with the default options on the undriven diode beside 2 pF swept from 1 to
// 2 GHz: the determinant of the device-port block is 1/50 + Is/Vt + j w C; the accumulated phase
// change (in units of pi) that each step reports is its closed form at that step's frequency, and
// the determinant that the results file keeps is the closed form compressed about its reference.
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
  double f = 0.0;
  int checked = 0;
  while (std::getline(in, line)) {
    double v = 0.0;
    if (std::sscanf(line.c_str(), "step tone 1 %lf", &v) == 1) {
      f = v;
    } else if (std::sscanf(line.c_str(), "step measure %lf", &v) == 1 && f > 0.0) {
      EXPECT_NEAR(v, phase(f) - phase(1e9), 1e-6) << "at " << f;
      ++checked;
    }
  }
  EXPECT_GE(checked, 5) << out;

  // Each point's determinant, compressed about the reference that the linearised port matrix at
  // 1 Hz gives (|G + j 2 pi 2 pF|): its magnitude log10(|D| / R0) + 1, its angle kept. The results
  // file holds it as the output values after the error's.
  const auto r = ReadResults(ckt);
  const auto &values = r.at("P3"), &freqs = r.at("P4");
  ASSERT_EQ(values.size(), 3 * freqs.size());
  const double cap = static_cast<float>(2e-12); // as the compiled circuit holds it
  const double R0 = std::abs(C(G, 2.0 * common::kPi * cap));
  for (size_t k = 0; k < freqs.size(); ++k) {
    const double w = 2.0 * common::kPi * freqs[k].at(0).real();
    const C D(G, w * cap);
    const C truth = std::polar(std::log10(std::abs(D) / R0) + 1.0, std::arg(D));
    const C z(values[3 * k + 1].at(0).real(), values[3 * k + 2].at(0).real());
    EXPECT_LT(std::abs(z - truth), 1e-9) << "at " << freqs[k].at(0).real() << ": " << z << " " << truth;
  }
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

  if (!OnSearchPath("ngspice"))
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

// The LO temperature is the noise temperature of the LO port's termination: in a diode mixer
// whose LO arrives at port 2 through 100 ohms (RF and IF at port 1), its noise reaches the output
// as any resistor's does, so the noise factor grows linearly in it: F(2900 K) - F(0) is ten times
// F(290 K) - F(0). Without the option the port is at 290 K.
TEST(DeviceKinds, LoTemperatureHeatsTheLoPortsTermination) {
  const auto factor = [&](const std::string &option) {
    const std::string ckt =
        Write("lotemp" + std::to_string(option.size()) + ".ckt",
              "* mixer\nBLK\n  DIOD 1 0 NAME=D1 IS=1E-14 N=1 IMAX=0.01\n  RES 2 1 R=100\n"
              "  mix: 2POR 1 2\nEND\nFREQ\n  HARM 3 1\n  TONE 1 1GHZ\n  TONE 2 1.1GHZ\nEND\n"
              "NEXC\n  V2 <H1+H0> 5.0\nEND\nNOUT\n  nf 11 <-H1+H1, H0+H1> db\nEND\n"
              "CTRL\n  noiseana on\n" +
                  option + "END\n");
    int status = 0;
    const std::string dump = RunCommand(std::string(HBDUMP) + " " + ckt + " 1 1 2>&1", status);
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
      int a = 0, b = 0;
      double fo = 0.0, fi = 0.0, gain = 0.0, nf = 0.0;
      if (std::sscanf(line.c_str(), "noise %d %d %lf %lf %lf %lf", &a, &b, &fo, &fi, &gain, &nf) == 6)
        return std::pow(10.0, nf / 10.0);
    }
    ADD_FAILURE() << option << dump;
    return 0.0;
  };
  const double unset = factor(""), cold = factor("  lotemp 0\n"), standard = factor("  lotemp 290\n"),
               hot = factor("  lotemp 2900\n");
  EXPECT_NEAR(unset, standard, 1e-4 * standard);
  EXPECT_GT(standard - cold, 0.05 * cold) << "the LO port's noise is visible";
  EXPECT_NEAR((hot - cold) / (standard - cold), 10.0, 0.01);
}

// A one-tone noise request from a circuit file: HARM N with the second tone given as the offset
// from the first (FDEV) and an "ns" row. qjeng ends with result 10 and prints the row; hbdump
// prints it at the offset, with its sideband noise relative to the carrier split into phase and amplitude
// parts (rf = ph + am in power, to the four decimals hbdump prints in dB).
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
    // qjeng's performance table prints the row in dBc/Hz, as its unit says.
    const size_t at = out.find("LOWER SIDEBAND NOISE SPECTRUM  PORT 1 (HARM # 1)");
    ASSERT_NE(at, std::string::npos) << out;
    double printed = 0.0;
    ASSERT_EQ(std::sscanf(out.c_str() + at + 48, "%lf (DBC/HZ)", &printed), 1) << out.substr(at);
    EXPECT_NEAR(printed, rf, 1e-3) << out.substr(at);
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
  const Case cases[] = {{"", 0.0},
                        {"  BIAS 2 0 R=300 V=5\n", 300.0},
                        {"  BIAS 2 0 R=1E4 V=0\n", 1e4},
                        {"  BIAS 2 0 R=1E6 V=0\n", 1e6},
                        {"  BIAS 2 0 R=1E9 V=0\n", 1e9}};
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

// A device whose model comes from a card equals the same device written on its element line, for
// every card kind: SPICE's (d, npn, pnp, nmos, pmos, njf, pjf, nmf) in SPICE's names, which the
// card maps to the element's (cjo to cj0, re to re1, vto to vt0, cgs of nmf to cgs0, ...), and the
// element keywords (diod, bip, jfet, the GaAs FETs of fet) in the element's names. Each stage is
// biased, driven at 100 MHz and solved by qjeng; every value of the results file is the same.
struct CardCase {
  std::string element, kind, card, written, gate, drain;
};
void ExpectCardsEqualTheirElements(std::span<const CardCase> cases, const std::string &prefix) {
  int n = 0;
  for (const CardCase &c : cases) {
    SCOPED_TRACE(c.kind + " " + c.card);
    const std::string body = "  BIAS 1 0 " + c.gate + "\n  BIAS 2 0 " + c.drain +
                             "\n  CAP 3 1 C=10PF\n  st: 1POR 3\nEND\nFREQ\n  HARM 3\n  100MHZ\nEND\n"
                             "NEXC\n  V1 <H1> 0.1\nEND\n";
    const std::string tag = prefix + std::to_string(++n);
    const std::string card =
        Write("card" + tag + ".ckt", "* card\nBLK\n  " + c.element + " NAME=X1 MOD=MM\n" + body +
                                         "DATA\n  .MODEL MM " + c.kind + " (" + c.card + ")\nEND\n");
    const std::string written = Write("written" + tag + ".ckt", "* written\nBLK\n  " + c.element +
                                                                    " NAME=X1 " + c.written + "\n" + body);
    for (const std::string &ckt : {card, written}) {
      const std::string out = Qjeng("nonlinear " + ckt + " 5");
      ASSERT_NE(out.find("result: 10"), std::string::npos) << ckt << "\n" << out;
      EXPECT_EQ(out.find("Warning: "), out.find("Warning: Source port 1 has no DC path")) << out;
    }
    const auto want = ReadResults(written);
    const auto got = ReadResults(card);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size());
    for (const auto &[record, rows] : want) {
      ASSERT_EQ(got.at(record).size(), rows.size()) << record;
      for (size_t j = 0; j < rows.size(); ++j)
        for (size_t k = 0; k < rows[j].size() && k < got.at(record)[j].size(); ++k)
          EXPECT_LE(std::abs(got.at(record)[j][k] - rows[j][k]), 1e-12 * (1.0 + std::abs(rows[j][k])))
              << record << " row " << j << " value " << k;
    }
  }
}

TEST(DeviceKinds, SpiceModelCardsEqualTheElementWrittenInline) {
  const CardCase cases[] = {
      {"DIOD 1 0", "d", "IS=2E-14 N=1.05 RS=5 CJO=1PF PB=0.7 MJ=0.4 TT=20PS BV=8 IBV=1E-6",
       "IS=2E-14 N=1.05 RS=5 CJ0=1PF VJ=0.7 M=0.4 TT=20PS BV=8 IBV=1E-6", "V=1 R=1000", "V=0 R=1E6"},
      {"BIP 1 2 0", "npn",
       "IS=1E-16 BF=100 VAF=50 RB=20 RE=1.5 RC=4 CJE=1PF PE=0.8 ME=0.4 CJC=0.5PF TF=10PS FC=0.6",
       "NPN IS=1E-16 BF=100 VAF=50 RB=20 RE1=1.5 RC2=4 CJE=1PF VJE=0.8 MJE=0.4 CJC=0.5PF TF=10PS FCC=0.6",
       "V=2.5 R=1E5", "V=5 R=1000"},
      {"BIP 1 2 0", "pnp", "IS=1E-16 BF=80 VAF=40 RE=2 RC=3 CJE=1PF CJC=0.5PF TF=10PS",
       "PNP IS=1E-16 BF=80 VAF=40 RE1=2 RC2=3 CJE=1PF CJC=0.5PF TF=10PS", "V=-2.5 R=1E5", "V=-5 R=1000"},
      {"FET 1 2 0 0", "nmos",
       "LEVEL=2 VTO=0.7 KP=5E-5 GAMMA=0.4 PHI=0.65 LAMBDA=0.02 CGSO=1E-9 CGDO=2E-10 UCRIT=2E4 UEXP=0.1 "
       "TOX=1E-7 "
       "W=1E-4 L=1E-5",
       "NMOS LVL=2 VT0=0.7 KP=5E-5 GAMA=0.4 PHI=0.65 LAMB=0.02 CGS0=1E-9 CGD0=2E-10 UCRT=2E4 UEXP=0.1 "
       "TOX=1E-7 "
       "W=1E-4 L=1E-5",
       "V=1.5 R=1E4", "V=5 R=1E4"},
      {"FET 1 2 0 0", "pmos", "VTO=0.7 KP=2E-5 LAMBDA=0.02 W=1E-4 L=1E-5",
       "PMOS VT0=0.7 KP=2E-5 LAMB=0.02 W=1E-4 L=1E-5", "V=-1.5 R=1E4", "V=-5 R=1E4"},
      {"JFET 1 2 0", "njf", "VTO=-2 BETA=1E-3 LAMBDA=0.02 CGS=1PF CGD=0.5PF PB=0.8 IS=1E-14",
       "NJF VT0=-2 BETA=1E-3 LAMB=0.02 CGS=1PF CGD=0.5PF PB=0.8 IS=1E-14", "V=-0.5 R=1E4", "V=8 R=1000"},
      {"JFET 1 2 0", "pjf", "VTO=-2 BETA=1E-3 LAMBDA=0.02 CGS=1PF", "PJF VT0=-2 BETA=1E-3 LAMB=0.02 CGS=1PF",
       "V=0.5 R=1E4", "V=-8 R=1000"},
      {"FET 1 2 0", "nmf",
       "LEVEL=1 VTO=-2 BETA=0.01 B=0.3 ALPHA=2 LAMBDA=0.05 CGS=0.5PF CGD=0.1PF PB=0.8 IS=1E-14",
       "VT0=-2 BETA=0.01 B=0.3 ALFA=2 LAMB=0.05 CGS0=0.5PF CGD0=0.1PF VBI=0.8 IS=1E-14", "V=-0.5 R=1E4",
       "V=3 R=100"},
  };
  ExpectCardsEqualTheirElements(cases, "spice");
}

TEST(DeviceKinds, ElementKeywordCardsEqualTheElementWrittenInline) {
  const CardCase cases[] = {
      {"DIOD 1 0", "diod", "JS=1E-12 ALFA=38 R0=2 CT0=1PF FI=0.75", "JS=1E-12 ALFA=38 R0=2 CT0=1PF FI=0.75",
       "V=1 R=1000", "V=0 R=1E6"},
      {"BIP 1 2 0", "bip", "NPN IS=1E-16 BF=80 RE1=2", "NPN IS=1E-16 BF=80 RE1=2", "V=2.5 R=1E5",
       "V=5 R=1000"},
      {"JFET 1 2 0", "jfet", "NJF VT0=-2 BETA=1E-3", "NJF VT0=-2 BETA=1E-3", "V=-0.5 R=1E4", "V=8 R=1000"},
      {"FET 1 2 0", "fet", "IDSS=0.05 VP0=-2 GAMA=0.1 E=2 SL=0.15", "IDSS=0.05 VP0=-2 GAMA=0.1 E=2 SL=0.15",
       "V=-0.5 R=1E4", "V=3 R=100"},
      {"FET 1 2 0", "fet", "A0=0.05 A1=0.04 A2=-0.01 GAMA=1.5 BETA=0.01 VDS0=4 CGS0=0.5PF",
       "A0=0.05 A1=0.04 A2=-0.01 GAMA=1.5 BETA=0.01 VDS0=4 CGS0=0.5PF", "V=-0.5 R=1E4", "V=3 R=100"},
      {"FET 1 2 0", "fet", "Q=2 DELT=0.1 BETA=0.05 VT0=-2", "Q=2 DELT=0.1 BETA=0.05 VT0=-2", "V=-0.5 R=1E4",
       "V=3 R=100"},

  };
  ExpectCardsEqualTheirElements(cases, "element");
}

// The example of a model card runs as the same diode written on its line.
TEST(DeviceKinds, TheModelCardExampleEqualsItsDiodeWrittenInline) {
  std::ifstream in(std::string(EXAMPLES) + "/models.ckt");
  std::stringstream text;
  text << in.rdbuf();
  std::string body = text.str();
  const std::string card = Write("models.ckt", body);
  body.replace(body.find("mod=m1"), 6, "is=2e-14 n=1.05");
  const std::string written = Write("models_written.ckt", body);
  std::vector<std::string> outs;
  for (const std::string &ckt : {card, written}) {
    outs.push_back(Qjeng("nonlinear " + ckt + " 5"));
    ASSERT_NE(outs.back().find("result: 10"), std::string::npos) << outs.back();
  }
  // The performance tables, the harmonic-balance error row and the outputs, are the same.
  EXPECT_EQ(outs[0].substr(outs[0].find("E L E C T R I C A L")),
            outs[1].substr(outs[1].find("E L E C T R I C A L")));
  EXPECT_EQ(ReadResults(card)["P5"], ReadResults(written)["P5"]);
}

} // namespace
