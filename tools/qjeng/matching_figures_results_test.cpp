// The simultaneous-match figures (GMS, GML, ZMS, ZML, YMS, YML) and the available gain at the
// optimum noise source (GFMN) read back from the results file of a harmonic-balance run with its
// linearised small-signal analysis (qjeng nonlinear, then qjeng trace --results), for a lossy
// two-port inside the analysed circuit, with real and complex port terminations.
//
// The truth is independent of the engine: the two-port's S at 50 ohms from its chain matrix, the
// textbook simultaneous-match reflections, and the power-wave reflection (Z - Zr) / (Z + conj Zr)
// of a termination at a port referred to Zr. The match terminations are properties of the two-port
// alone, so they do not move with the port terminations. The two-port is passive and at the
// temperature of the noise figure, so its noise factor is 1 / GA for any source: the optimum noise
// source is the source match and GFMN is the maximum available gain, whatever the terminations.
// A lossless net and a totally reflecting one leave the figures whose closed form is 0/0 or
// infinite without a value, with the warning that says why.
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/trace_points.h"

namespace {

using common::reftest::RunCommand;
namespace fs = std::filesystem;
using Cd = std::complex<double>;

constexpr double kZ0 = 50.0;
const std::vector<double> kFreqs = {1e9, 2e9};

// 20 ohms and 5 nH in series, 2 pF parallel with 300 ohms to ground, 3 nH in series: the two-port
// net, used by the analysed circuit beside a diode (a harmonic-balance run needs a device).
fs::path ResultsFile() {
  const fs::path dir = common::reftest::TestScratchDir("matching_figures_results");
  const fs::path ckt = dir / "net.ckt";
  std::ofstream(ckt) << "* a lossy two-port beside a diode\nBLK\n  RES 1 2 R=20\n  IND 2 3 L=5NH\n"
                     << "  CAP 3 0 C=2PF\n  RES 3 0 R=300\n  IND 3 4 L=3NH\n  net: 2POR 1 4\nEND\n"
                     << "BLK\n  net 1 2\n  DIOD 2 0 NAME=D1 IS=1E-14 N=1 CJ0=1PF\n  top: 2POR 1 2\nEND\n"
                     << "FREQ\n  HARM 0\n  STEP 1GHZ 2GHZ 1GHZ\nEND\n";
  int status = 0;
  const std::string run = RunCommand(std::string(QJENG_HOST) + " --opt hbtol=1e-12 nonlinear '" +
                                         ckt.string() + "' 1 1 0 1 </dev/null 2>&1",
                                     status);
  EXPECT_NE(run.find("result: 10"), std::string::npos) << run;
  return fs::path(ckt).replace_extension(".out");
}

// The points of a response of the subcircuit net_1 from the results file.
std::vector<Cd> Trace(const fs::path &results, const std::string &response) {
  int status = 0;
  const std::string out = RunCommand(std::string(QJENG_HOST) + " trace --results '" + results.string() +
                                         "' freq '" + response + ";ckt=net_1' 2>&1",
                                     status);
  EXPECT_EQ(status, 0) << response << "\n" << out;
  const std::vector<Cd> v = common::reftest::TracePoints(out);
  EXPECT_EQ(v.size(), kFreqs.size()) << response << "\n" << out;
  return v;
}

struct SParams {
  Cd s11, s12, s21, s22;
};

// S at 50 ohms from the chain matrix of series 20 + jwL1, shunt jwC + 1/300, series jwL2.
SParams NetAt(double f) {
  const double w = 2.0 * common::kPi * f;
  const Cd z1(20.0, w * 5e-9), y(1.0 / 300.0, w * 2e-12), z2(0.0, w * 3e-9);
  // [1 z1; 0 1] [1 0; y 1] [1 z2; 0 1]
  const Cd a = 1.0 + z1 * y, b = (1.0 + z1 * y) * z2 + z1, c = y, d = y * z2 + 1.0;
  const Cd den = a + b / kZ0 + c * kZ0 + d;
  return {(a + b / kZ0 - c * kZ0 - d) / den, 2.0 * (a * d - b * c) / den, 2.0 / den,
          (-a + b / kZ0 - c * kZ0 + d) / den};
}

// Textbook simultaneous-match reflection at 50 ohms of the port with Sa (the other port Sb).
Cd MatchReflection(const SParams &s, Cd sa, Cd sb) {
  const Cd delta = s.s11 * s.s22 - s.s12 * s.s21;
  const double b = 1.0 + std::norm(sa) - std::norm(sb) - std::norm(delta);
  const Cd c = sa - delta * std::conj(sb);
  return (b - std::sqrt(b * b - 4.0 * std::norm(c))) / (2.0 * c);
}
Cd Impedance(Cd gamma) { return kZ0 * (1.0 + gamma) / (1.0 - gamma); }

// Maximum available gain |S21 / S12| (K - sqrt(K^2 - 1)) in dB.
double MaxGainDb(const SParams &s) {
  const Cd delta = s.s11 * s.s22 - s.s12 * s.s21;
  const double k =
      (1.0 - std::norm(s.s11) - std::norm(s.s22) + std::norm(delta)) / (2.0 * std::abs(s.s12 * s.s21));
  return 10.0 * std::log10(std::abs(s.s21 / s.s12) * (k - std::sqrt(k * k - 1.0)));
}

// The power-wave reflection of a termination z at a port referred to zr.
Cd PowerWave(Cd z, Cd zr) { return (z - zr) / (z + std::conj(zr)); }

void ExpectRelative(Cd got, Cd want, const std::string &what) {
  EXPECT_LT(std::abs(got - want), 1e-5 * std::abs(want)) << what << ": " << got << " against " << want;
}

struct Terms {
  const char *text;
  Cd z1, z2;
};

TEST(MatchingFiguresResults, MatchTerminationsAndGainAtFminWhateverThePortTerminations) {
  const fs::path results = ResultsFile();
  ASSERT_TRUE(fs::exists(results));
  for (const Terms &t : {Terms{"", kZ0, kZ0}, Terms{";z1=25,z2=(30+j10)", 25.0, Cd(30.0, 10.0)},
                         Terms{";z1=(40-j30),z2=75", Cd(40.0, -30.0), 75.0},
                         Terms{";z1=(20+j45),z2=(60-j5)", Cd(20.0, 45.0), Cd(60.0, -5.0)}}) {
    const std::string at = t.text;
    const std::vector<Cd> gms = Trace(results, "GMS" + at), gml = Trace(results, "GML" + at),
                          zms = Trace(results, "ZMS" + at), zml = Trace(results, "ZML" + at),
                          yms = Trace(results, "YMS" + at), yml = Trace(results, "YML" + at),
                          gfmn = Trace(results, "GFMN" + at);
    ASSERT_EQ(gfmn.size(), kFreqs.size());
    for (size_t i = 0; i < kFreqs.size(); ++i) {
      const SParams s = NetAt(kFreqs[i]);
      const Cd source = Impedance(MatchReflection(s, s.s11, s.s22));
      const Cd load = Impedance(MatchReflection(s, s.s22, s.s11));
      const std::string where = at + " at " + std::to_string(kFreqs[i]);
      ExpectRelative(zms[i], source, "ZMS" + where);
      ExpectRelative(zml[i], load, "ZML" + where);
      ExpectRelative(yms[i], 1.0 / source, "YMS" + where);
      ExpectRelative(yml[i], 1.0 / load, "YML" + where);
      // GMS and GML are the same terminations as power-wave reflections at their own port.
      EXPECT_LT(std::abs(gms[i] - PowerWave(source, t.z1)), 1e-5) << "GMS" << where;
      EXPECT_LT(std::abs(gml[i] - PowerWave(load, t.z2)), 1e-5) << "GML" << where;
      EXPECT_NEAR(gfmn[i].real(), MaxGainDb(s), 1e-5 * std::fabs(MaxGainDb(s))) << "GFMN" << where;
    }
  }
}

// A measured two-port in the linearised small-signal sweep of a circuit whose plan is DC alone
// (HARM 0): the sweep solves it at each small-signal frequency, where its Touchstone file has a
// point, and its S-parameters read back from the results file are the file's (before, the data
// were never interpolated there and the run stopped: "The format code of the N-port data is not a
// matrix kind (1 to 6)"). The linear analysis of the same block gives the same numbers.
TEST(MatchingFiguresResults, MeasuredTwoPortInTheLinearisedSweepIsItsFilesData) {
  const fs::path dir = common::reftest::TestScratchDir("matching_figures_results");
  // S11, S21, S12, S22 in magnitude and angle at 1, 2 and 3 GHz.
  const std::vector<std::vector<double>> rows = {{0.50, -30, 3.20, 150, 0.05, 60, 0.60, -20},
                                                 {0.45, -60, 2.80, 120, 0.07, 50, 0.55, -40},
                                                 {0.40, -90, 2.40, 90, 0.09, 40, 0.50, -60}};
  {
    std::ofstream f(dir / "amp.s2p");
    f << "# GHZ S MA R 50\n";
    for (size_t i = 0; i < rows.size(); ++i) {
      f << i + 1;
      for (double v : rows[i])
        f << " " << v;
      f << "\n";
    }
  }
  std::ofstream(dir / "lin.ckt")
      << "BLK\n  TWO 1 2 AMP\n  net: 2POR 1 2\nEND\n"
      << "BLK\n  net 1 2\n  DIOD 2 0 NAME=D1 IS=1E-14 N=1 CJ0=1PF\n  top: 2POR 1 2\nEND\n"
      << "DATA\n  AMP: FILE=amp.s2p\nEND\nFREQ\n  HARM 0\n  STEP 1GHZ 3GHZ 1GHZ\nEND\n";
  std::ofstream(dir / "plain.ckt") << "BLK\n  TWO 1 2 AMP\n  net: 2POR 1 2\nEND\n"
                                   << "DATA\n  AMP: FILE=amp.s2p\nEND\nFREQ\n  STEP 1GHZ 3GHZ 1GHZ\nEND\n";
  int status = 0;
  const std::string run = RunCommand(std::string(QJENG_HOST) + " nonlinear '" + (dir / "lin.ckt").string() +
                                         "' 1 0 0 1 </dev/null 2>&1",
                                     status);
  ASSERT_EQ(status, 0) << run;
  EXPECT_NE(run.find("result: 10"), std::string::npos) << run;
  const char *names[] = {"S11", "S21", "S12", "S22"};
  for (size_t e = 0; e < 4; ++e) {
    const std::string out =
        RunCommand(std::string(QJENG_HOST) + " trace --results '" + (dir / "lin.out").string() + "' freq '" +
                       names[e] + ";ckt=net_1' 2>&1",
                   status);
    const std::vector<Cd> linearised = common::reftest::TracePoints(out);
    const std::string plainOut =
        RunCommand(std::string(QJENG_HOST) + " trace '" + (dir / "plain.ckt").string() + "' freq '" +
                       names[e] + ";ckt=net' 2>&1",
                   status);
    const std::vector<Cd> plain = common::reftest::TracePoints(plainOut);
    ASSERT_EQ(linearised.size(), rows.size()) << out;
    ASSERT_EQ(plain.size(), rows.size()) << plainOut;
    for (size_t i = 0; i < rows.size(); ++i) {
      const Cd want = std::polar(rows[i][2 * e], rows[i][2 * e + 1] * common::kPi / 180.0);
      EXPECT_LT(std::abs(linearised[i] - want), 1e-6 * std::abs(want))
          << names[e] << " at " << i + 1 << " GHz";
      EXPECT_LT(std::abs(plain[i] - want), 1e-6 * std::abs(want)) << names[e] << " at " << i + 1 << " GHz";
    }
  }
}

// A lossless reciprocal net (5 nH in series, 2 pF to ground, a 40-degree line), a net whose port 1
// is a lossless one-port with nothing between the ports (a shorted 30-degree line at port 1, 75
// ohms at port 2), and the same with port 1 a short (a shorted line of 180 degrees at 1 GHz, whose
// admittance is unbounded at both points), each beside a diode, through the results file of the
// linearised analysis: the figures whose closed form is 0/0 or infinite there are the undefined
// value with the warning that says why, judged at the precision of the results' values; K of the
// lossless net is 1, the total reflection's GA and GMAX are 0, and the short's S11 is -1 with port
// 2's S22 (75 - 50) / (75 + 50) beside it, its impedances and the voltage gains from the source 0.
TEST(MatchingFiguresResults, FiguresWithoutAValueOfLosslessAndTotallyReflectingNets) {
  const fs::path dir = common::reftest::TestScratchDir("matching_figures_results");
  struct Net {
    const char *name, *body;
    std::vector<std::pair<const char *, const char *>> none; // response, why
    std::vector<std::pair<const char *, double>> values;
  };
  const char *kFinite = "its closed form has no finite value", *kNoiseless = "adds no noise",
             *kNothing = "transmits nothing from port 1 to port 2", *kNoY = "does not determine it";
  const Net nets[] = {
      {"lossless",
       "  IND 1 2 L=5NH\n  CAP 2 0 C=2PF\n  KEZ 2 3 Z=60 E=40 F=1GHZ\n  net: 2POR 1 3\n",
       {{"UPG", kFinite}, {"GMS", kFinite}, {"ZML", kFinite}, {"GOPT", kNoiseless}, {"GFMN", kNoiseless}},
       {{"K", 1.0}, {"GA", 1.0}, {"NF", 1.0}}},
      {"reflecting",
       "  SST 1 0 Z=50 E=30 F=1GHZ\n  RES 2 0 R=75\n  net: 2POR 1 2\n",
       {{"VSWR1", kFinite},
        {"GP", kFinite},
        {"UPG", kFinite},
        {"GML", kFinite},
        {"NF", kNothing},
        {"RN", kNothing}},
       {{"GA", 0.0}, {"GMAX", 0.0}, {"VSWR2", 1.5}}},
      {"shorted",
       "  SST 1 0 Z=50 E=180 F=1GHZ\n  RES 2 0 R=75\n  net: 2POR 1 2\n",
       {{"VGIO", kFinite},
        {"VSWR1", kFinite},
        {"GP", kFinite},
        {"Y11", kNoY},
        {"NF", kNothing},
        {"GOPT", kNothing}},
       {{"S11", -1.0}, {"S22", 0.2}, {"Z11", 0.0}, {"Z22", 75.0}, {"VGSL", 0.0}, {"VGIN", 0.0}, {"GA", 0.0}}},
  };
  for (const Net &net : nets) {
    const fs::path ckt = dir / (std::string(net.name) + ".ckt");
    std::ofstream(ckt) << "BLK\n"
                       << net.body << "END\n"
                       << "BLK\n  net 1 2\n  DIOD 2 0 NAME=D1 IS=1E-14 N=1 CJ0=1PF\n  top: 2POR 1 2\nEND\n"
                       << "FREQ\n  HARM 0\n  STEP 1GHZ 2GHZ 1GHZ\nEND\n";
    int status = 0;
    const std::string run = RunCommand(
        std::string(QJENG_HOST) + " nonlinear '" + ckt.string() + "' 1 1 0 1 </dev/null 2>&1", status);
    ASSERT_NE(run.find("result: 10"), std::string::npos) << run;
    const fs::path results = fs::path(ckt).replace_extension(".out");
    for (const auto &[response, why] : net.none) {
      const std::string out = RunCommand(std::string(QJENG_HOST) + " trace --results '" + results.string() +
                                             "' freq '" + response + ";ckt=net_1' 2>&1",
                                         status);
      const std::vector<Cd> v = common::reftest::TracePoints(out);
      ASSERT_EQ(v.size(), kFreqs.size()) << net.name << " " << response << "\n" << out;
      for (const Cd &x : v)
        EXPECT_EQ(x.real(), 4e36) << net.name << " " << response << "\n" << out;
      EXPECT_NE(out.find(why), std::string::npos) << net.name << " " << response << "\n" << out;
    }
    for (const auto &[response, want] : net.values)
      for (const Cd &x : Trace(results, response))
        EXPECT_NEAR(x.real(), want, 1e-5) << net.name << " " << response;
  }
}

} // namespace
