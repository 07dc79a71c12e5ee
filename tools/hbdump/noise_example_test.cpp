// The small-signal mixer and mixer-noise examples end to end: qjeng ends each with result 10, and
// the "noise" lines hbdump prints meet independent truths: the small-signal conversion gain equals
// the power ratio of a full two-tone harmonic-balance solve of the same circuit with its 1 uV signal,
// and the noise figure of the mixer is that of a conversion that adds noise. The one-tone noise rows of
// a matched pad are the closed form of additive thermal noise on a carrier. The noise responses of a
// run's results file trace as the run's tables print them.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

using common::reftest::RunCommand;

constexpr double kSignal = 1e-6; // the example's signal source, volts (peak)

// A copy of the example in the test's scratch folder: the run writes its files beside it.
std::string Example(const std::string &name) {
  const std::filesystem::path dir = common::reftest::TestScratchDir("noise_example");
  std::filesystem::create_directories(dir);
  const std::filesystem::path copy = dir / name;
  std::filesystem::copy_file(std::filesystem::path(ORV_EXAMPLES) / "hb" / name, copy,
                             std::filesystem::copy_options::overwrite_existing);
  return copy.string();
}

// A circuit of the test's own in the scratch folder.
std::string Written(const std::string &name, const std::string &text) {
  const std::filesystem::path dir = common::reftest::TestScratchDir("noise_example");
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / name;
  std::ofstream(file) << text;
  return file.string();
}

struct NoiseLine {
  int row = 0, kind = 0;
  double fo = 0.0, fi = 0.0, gain = 0.0, nf = 0.0, rf = 0.0, ph = 0.0, am = 0.0;
};

struct Dump {
  int result = -1, reason = -1;
  std::vector<NoiseLine> noise;
  double ifVoltage = -1.0;                 // magnitude of the port voltage at the line f2 - f1
  double dcVoltage = 0.0, dcCurrent = 0.0; // the device port's DC values (current into the device)
  std::string text;
};

Dump RunHbdump(const std::string &args) {
  int status = 0;
  Dump d;
  d.text = RunCommand(std::string(HBDUMP_BIN) + " " + args + " 2>&1", status);
  std::istringstream in(d.text);
  int ifLine = -1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string word;
    w >> word;
    if (word == "result") {
      w >> d.result;
    } else if (word == "reason") {
      w >> d.reason;
    } else if (word == "noise") {
      NoiseLine n;
      if (w >> n.row >> n.kind >> n.fo >> n.fi >> n.gain >> n.nf >> n.rf >> n.ph >> n.am)
        d.noise.push_back(n);
    } else if (word == "line") {
      int i = 0, k1 = 0, k2 = 0;
      if ((w >> i >> k1 >> k2) && k1 == -1 && k2 == 1)
        ifLine = i;
    } else if (word == "state") {
      int s = 0, h = 0;
      double m = 0.0;
      if ((w >> s >> h >> m) && s == 1 && h == ifLine)
        d.ifVoltage = m;
      if (s == 1 && h == 0)
        d.dcVoltage = m;
    } else if (word == "current") {
      int p = 0, h = -1;
      double m = 0.0;
      if ((w >> p >> h >> m) && p == 1 && h == 0)
        d.dcCurrent = m;
    }
  }
  return d;
}

TEST(NoiseExamples, QjengEndsEachWithResultTen) {
  for (const char *run : {"diode_mixer_ss.ckt 1 0 1", "diode_mixer_noise.ckt 1 1"}) {
    std::istringstream w(run);
    std::string file, switches;
    w >> file;
    std::getline(w, switches);
    int status = 0;
    const std::string out = RunCommand(std::string(QJENG_BIN) + " --opt hbtol=1e-10 nonlinear " +
                                           Example(file) + switches + " </dev/null 2>&1",
                                       status);
    EXPECT_NE(out.find("result: 10"), std::string::npos) << run << "\n" << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << run << "\n" << out;
  }
}

// The small-signal mixer's gain from 1.1 GHz to 0.1 GHz against the two-tone solve of the same file
// (the mixer plan: drive harmonics 0..3 with the signal's sidebands, the lines the small-signal
// analysis couples): the power into the 50-ohm termination at 0.1 GHz over the signal's available
// power, 4 |V_IF|^2 / |E|^2, within 0.01 dB.
TEST(NoiseExamples, SmallSignalGainMatchesTheTwoToneSolve) {
  const std::string ckt = Example("diode_mixer_ss.ckt");
  const Dump ss = RunHbdump("--opt hbtol=1e-10 " + ckt + " 1 0 1");
  ASSERT_EQ(ss.result, 10) << ss.text;
  ASSERT_EQ(ss.noise.size(), 1u) << ss.text;
  const NoiseLine &n = ss.noise[0];
  EXPECT_EQ(n.kind, 10);
  EXPECT_NEAR(n.fo, 1e8, 1e-3);
  EXPECT_NEAR(n.fi, 1.1e9, 1e-3);
  EXPECT_EQ(n.nf, -250.0);

  // The plain run solves the signal with the drive (the mixer row is not worked there).
  const Dump full = RunHbdump("--opt hbtol=1e-7 " + ckt + " 5");
  ASSERT_EQ(full.result, 10) << full.text;
  EXPECT_EQ(full.reason, 101) << full.text;
  EXPECT_TRUE(full.noise.empty());
  ASSERT_GT(full.ifVoltage, 0.0) << full.text;
  const double twoTone = 10.0 * std::log10(4.0 * full.ifVoltage * full.ifVoltage / (kSignal * kSignal));
  EXPECT_NEAR(n.gain, twoTone, 0.01);
}

// The mixer's noise: the noise figure row and its gain. The input termination at 290 K reaches the
// output through every sideband and the diode adds its own noise, so F > 1; the conversion is that of
// the small-signal mixer (the diode's temperature differs between the two runs by a few kelvin).
TEST(NoiseExamples, MixerNoiseFigureOfTheDiode) {
  const Dump d = RunHbdump("--opt hbtol=1e-10 " + Example("diode_mixer_noise.ckt") + " 1 1");
  ASSERT_EQ(d.result, 10) << d.text;
  ASSERT_EQ(d.noise.size(), 1u) << d.text;
  const NoiseLine &n = d.noise[0];
  EXPECT_EQ(n.kind, 8);
  EXPECT_NEAR(n.fo, 1e8, 1e-3);
  EXPECT_NEAR(n.fi, 1.1e9, 1e-3);
  EXPECT_GT(n.nf, 0.0);
  EXPECT_LT(n.nf, 30.0);
  const Dump ss = RunHbdump("--opt hbtol=1e-10 " + Example("diode_mixer_ss.ckt") + " 1 0 1");
  ASSERT_EQ(ss.noise.size(), 1u) << ss.text;
  EXPECT_NEAR(n.gain, ss.noise[0].gain, 0.2);
  // The three carrier-noise levels belong to one-tone rows only.
  EXPECT_EQ(n.rf, -250.0);
}

// A diode held at DC bias by its port's source alone, no drive: a time-invariant device, so the small-
// signal mixer gives the plain small-signal answer. The same-frequency row (1.1 GHz at port 1 to port
// 1) is the port current per source voltage of the diode linearised at its solved point, Z = 1 / (R +
// 1 / gd) with gd = (I + Is) / Vt, G = 4 R^2 |Z|^2; the row across sidebands converts nothing.
TEST(NoiseExamples, DiodeAtBiasGivesTheLinearisedAnswer) {
  const std::string ckt = Written("diode_bias_ss.ckt", R"(* A diode at 0.8 V DC behind 50 ohms, no drive
BLK
  DIOD 1 0 NAME=D1 IS=1E-14 N=1 IMAX=0.01
  bias: 1POR 1
END
FREQ
  HARM 3 1
  TONE 1 1GHZ
  TONE 2 1.1GHZ
END
NEXC
  V1 <H0+H0> 0.8
END
NOUT
  cg 11 <H0+H1, H0+H1> db
  cg 11 <-H1+H1, H0+H1> db
END
)");
  const Dump d = RunHbdump("--opt hbtol=1e-12 " + ckt + " 1 0 1");
  ASSERT_EQ(d.result, 10) << d.text;
  ASSERT_EQ(d.noise.size(), 2u) << d.text;
  constexpr double R = 50.0, Is = 1e-14;
  const double vt = 1.380622e-23 * 298.0 / 1.6021917e-19;
  // The solved point is the diode law's.
  EXPECT_NEAR(d.dcCurrent, Is * std::expm1(d.dcVoltage / vt), 1e-9);
  EXPECT_NEAR(d.dcCurrent, (0.8 - d.dcVoltage) / R, 1e-9);
  const double gd = (d.dcCurrent + Is) / vt;
  const double Z = 1.0 / (R + 1.0 / gd);
  EXPECT_NEAR(d.noise[0].fo, 1.1e9, 1e-3);
  EXPECT_NEAR(d.noise[0].gain, 10.0 * std::log10(4.0 * R * R * Z * Z), 1e-3);
  EXPECT_NEAR(d.noise[1].fo, 1e8, 1e-3);
  EXPECT_LT(d.noise[1].gain, -200.0);
}

// One-tone noise rows of a matched 6 dB pad (a tee of 16.61 and 66.93 ohms between 50-ohm ports)
// driven at 0 dBm: the carrier at the output is P = -6 dBm, and the noise that reaches the load is
// the pad's and the source's thermal noise, kT per hertz when both are at T: ns = kT / P, half of it
// phase and half amplitude noise (pn = an = kT / 2P). The load's own noise is left out. A diode of no
// current gives the nonlinear circuit its device. At the ambient 298 K the source port, driven,
// takes the 290 K of a temperature not given: the load sees k (T (1 - 1/L) + 290 / L) of the pad's
// loss L. The ns, pn and an rows each carry their own figure: hbdump prints each row's kind, and
// qjeng's performance table prints each under its own title with its own value.
TEST(NoiseExamples, OneToneRowsOfAMatchedPadAreTheClosedForm) {
  constexpr double kBoltzmann = 1.380622e-23, P = 1e-3 / 3.981071705534972, L = 3.981071705534972;
  const std::string pad = R"(BLK
  RES 1 2 R=16.6139
  RES 2 0 R=66.9310
  RES 2 3 R=16.6139
  DIOD 2 0 NAME=D1 IS=1E-30
  pad: 2POR 1 3
END
FREQ
  HARM 3
  1GHZ FDEV 1MHZ
END
NEXC
  P1 <H1> 0 DBM
END
NOUT
  ns 2 <H1> db
  pn 2 <H1> db
  an 2 <H1> db
END
)";
  const struct {
    const char *ambient;
    double load; // the noise temperature the load sees, kelvin
  } cases[] = {{"tambient: 290\n", 290.0}, {"", 298.0 * (1.0 - 1.0 / L) + 290.0 / L}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.load);
    const std::string file = Written("pad.ckt", std::string(c.ambient) + pad);
    const Dump d = RunHbdump("--opt hbtol=1e-12 " + file + " 1 1");
    ASSERT_EQ(d.result, 10) << d.text;
    ASSERT_EQ(d.noise.size(), 3u) << d.text;
    const double rf = 10.0 * std::log10(kBoltzmann * c.load / P);
    const double half = rf - 10.0 * std::log10(2.0);
    int status = 0;
    const std::string table =
        RunCommand(std::string(QJENG_BIN) + " nonlinear " + file + " 6 </dev/null 2>&1", status);
    ASSERT_NE(table.find("result: 10"), std::string::npos) << table;
    const struct {
      int kind;
      const char *title;
      double truth;
    } rows[] = {
        {9, "LOWER SIDEBAND NOISE SPECTRUM", rf}, {11, "PHASE NOISE", half}, {12, "AMPLITUDE NOISE", half}};
    for (size_t r = 0; r < std::size(rows); ++r) {
      const NoiseLine &n = d.noise[r];
      EXPECT_EQ(n.kind, rows[r].kind);
      EXPECT_NEAR(n.fo, 1e6, 1e-3);
      EXPECT_NEAR(n.rf, rf, 0.05) << d.text;
      EXPECT_NEAR(n.ph, half, 0.05) << d.text;
      EXPECT_NEAR(n.am, half, 0.05) << d.text;
      const double own = rows[r].kind == 9 ? n.rf : rows[r].kind == 11 ? n.ph : n.am;
      // The table's row r + 2: its title and value (dBc/Hz).
      const std::string head = "  " + std::to_string(r + 2) + "   " + rows[r].title;
      const size_t at = table.find(head);
      ASSERT_NE(at, std::string::npos) << head << "\n" << table;
      const size_t harm = table.find("(HARM # 1)", at);
      ASSERT_NE(harm, std::string::npos) << table.substr(at);
      const double printed = std::strtod(table.c_str() + harm + 10, nullptr);
      EXPECT_NEAR(printed, rows[r].truth, 0.05) << table.substr(at, 80);
      EXPECT_NEAR(printed, own, 1e-3) << table.substr(at, 80);
    }
  }
}

// The value that ends row `row` of qjeng's performance table (the number before its unit).
double TableValue(const std::string &table, int row, const std::string &unit = "(DB)") {
  const size_t at = table.find("\n  " + std::to_string(row) + "   ");
  const size_t end = at == std::string::npos ? at : table.find(unit, at);
  if (end == std::string::npos)
    return NAN;
  const size_t begin = table.rfind(')', end);
  return std::strtod(table.c_str() + begin + 1, nullptr);
}

// The rows of the last solution-path table of an audit file: step -> its numbers after the step.
std::map<int, std::vector<double>> PathRows(const std::string &audit) {
  std::map<int, std::vector<double>> rows;
  std::istringstream in(audit.substr(audit.rfind("  STEP ")));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream w(line);
    int step = 0;
    if (!(w >> step))
      continue;
    for (double v = 0.0; w >> v;)
      rows[step].push_back(v);
  }
  return rows;
}

// The conversion and noise-figure responses that `responses --results` lists for a run of the
// transistor amplifier's noise example (kind 6): at one drive and along a drive sweep, each traces
// through `trace --results` to the value of its row in the performance table (one point) and in the
// solution-path table (the sweep), whose column legend names the rows' lines as the performance
// table does.
TEST(NoiseExamples, NoiseResponsesOfTheResultsTraceAsTheTablesPrintThem) {
  const std::string example = Example("ce_amp_noise.ckt");
  std::ifstream in(example);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string drive = "P1 <H1+H0> -20 DBM";
  ASSERT_NE(text.find(drive), std::string::npos);
  for (const bool sweep : {false, true}) {
    SCOPED_TRACE(sweep ? "drive sweep" : "one point");
    std::string circuit = text;
    if (sweep)
      circuit.replace(circuit.find(drive), drive.size(), "P1 <H1+H0> STEP -30 -20 5 DBM");
    const std::string file = Written(sweep ? "amp_sweep.ckt" : "amp_point.ckt", circuit);
    int status = 0;
    const std::string table =
        RunCommand(std::string(QJENG_BIN) + " nonlinear " + file + " 6 </dev/null 2>&1", status);
    ASSERT_NE(table.find("result: 10"), std::string::npos) << table;
    const std::string results = std::filesystem::path(file).replace_extension(".out").string();
    const std::string listed = RunCommand(std::string(QJENG_BIN) + " responses --results " + results, status);
    std::vector<std::string> names;
    std::istringstream words(listed.substr(listed.find("sweep responses:")));
    for (std::string w; words >> w && w != "DATA";)
      if (w.rfind("NF", 0) == 0 || w.rfind("CG", 0) == 0)
        names.push_back(w);
    ASSERT_EQ(names.size(), 2u) << listed;
    // The table's values by output row: 2 the noise figure, 3 the conversion gain.
    std::map<int, std::vector<double>> rows;
    if (sweep) {
      std::ifstream a(std::filesystem::path(file).replace_extension(".aud"));
      const std::string audit((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
      EXPECT_NE(audit.find("F 2 - NOISE FIGURE        PORT  1 (HARM #  0  1)\n"
                           "                             PORT  2 (HARM #  0  1) (DB)"),
                std::string::npos)
          << audit;
      for (const auto &[step, v] : PathRows(audit)) {
        ASSERT_EQ(v.size(), 4u) << step;
        rows[2].push_back(v[2]);
        rows[3].push_back(v[3]);
      }
    } else {
      rows[2] = {TableValue(table, 2)};
      rows[3] = {TableValue(table, 3)};
    }
    for (const std::string &name : names) {
      SCOPED_TRACE(name);
      const std::string axis = sweep ? "'P1<H1>'" : "ITER";
      const std::string traced = RunCommand(std::string(QJENG_BIN) + " trace --results " + results + " " +
                                                axis + " 'DB(" + name + ")' 2>&1",
                                            status);
      EXPECT_EQ(status, 0) << traced;
      std::vector<double> y;
      std::istringstream t(traced);
      for (std::string line; std::getline(t, line);) {
        std::istringstream w(line);
        double x = 0.0, v = 0.0;
        if (w >> x >> v)
          y.push_back(v);
      }
      const std::vector<double> &want = rows[name.rfind("NF", 0) == 0 ? 2 : 3];
      ASSERT_EQ(y.size(), sweep ? 3u : 1u) << traced;
      ASSERT_EQ(want.size(), y.size()) << table;
      for (size_t k = 0; k < y.size(); ++k)
        EXPECT_NEAR(y[k], want[k], 1e-4 * std::max(1.0, std::abs(want[k]))) << k << "\n" << traced;
    }
  }
}

// The transistor amplifier's noise example with its NEXC line `drive` and its NOUT rows `rows`.
std::string AmplifierWith(const std::string &name, const std::string &drive, const std::string &rows) {
  std::ifstream in(Example("ce_amp_noise.ckt"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t nexc = text.find("  P1 <H1+H0> -20 DBM\n");
  text.replace(nexc, text.find('\n', nexc) + 1 - nexc, drive);
  const size_t nout = text.find("\nNOUT\n") + 6;
  text.replace(nout, text.find("END\n", nout) - nout, rows);
  return Written(name, text);
}

// A point whose harmonic-balance solution did not converge (+15 dBm with three iterations) has no
// noise figure and no conversion gain: qjeng's table prints the undefined marker in both rows, no
// number, a warning names each output with the circuit, the point and its frequency (101 MHz), and
// the run ends with exit 4 (unconverged).
TEST(NoiseExamples, UnconvergedPointPrintsNoFigure) {
  const std::string file = AmplifierWith("amp_hot.ckt", "  P1 <H1+H0> 15 DBM\n",
                                         "  nf 21 <H0+H1, H0+H1> db\n  cg 21 <H0+H1, H0+H1> db\n");
  int status = 0;
  const std::string out = RunCommand(
      std::string(QJENG_BIN) + " --opt maxiter=3 nonlinear " + file + " 6 </dev/null 2>&1", status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status << "\n" << out;
  ASSERT_NE(out.find("result: 10"), std::string::npos) << out;
  for (const int row : {2, 3}) {
    const size_t at = out.find("\n  " + std::to_string(row) + "   ");
    ASSERT_NE(at, std::string::npos) << out;
    const size_t end = out.find("(DB)", at);
    ASSERT_NE(end, std::string::npos) << out.substr(at);
    const std::string value = out.substr(out.rfind(')', end) + 1, end - out.rfind(')', end) - 1);
    EXPECT_NE(value.find("UNDEFINED"), std::string::npos) << value;
    EXPECT_EQ(value.find_first_of("0123456789"), std::string::npos) << value;
    const std::string warned = "Output " + std::to_string(row) + (row == 2 ? " (nf)" : " (cg)") +
                               " of circuit amp has no value at point 1 (1.01e+08 Hz)";
    EXPECT_NE(out.find(warned), std::string::npos) << warned << "\n" << out;
  }
}

// A NOUT row that a run does not compute is told once, with the row and the kind that computes it:
// harmonic balance alone (kind 5) computes neither the noise figure nor the conversion gain, the
// noise run (kind 6) no power row and no conversion gain but the noise figure's own; every row a
// run does compute is printed and not told.
TEST(NoiseExamples, RowsARunLeavesOutAreTold) {
  const std::string nf = "  nf 21 <H0+H1, H0+H1> db\n", cg = "  cg 21 <H0+H1, H0+H1> db\n",
                    po = "  po2<H1+H0> db\n";
  const struct {
    int kind;
    std::string rows;
    std::vector<std::string> told, printed;
  } cases[] = {
      {5, nf + cg + po, {"row 1 (nf)", "row 2 (cg)"}, {"OUTPUT POWER"}},
      {6, nf + cg + po, {"row 3 (po)"}, {"NOISE FIGURE", "S.SIG. CONV. GAIN"}},
      {6, cg + nf + "  cg 21 <H0+H1, H1+H0> db\n", {"row 3 (cg)"}, {"NOISE FIGURE", "S.SIG. CONV. GAIN"}},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string file =
        AmplifierWith("amp_rows" + std::to_string(n++) + ".ckt", "  P1 <H1+H0> -20 DBM\n", c.rows);
    int status = 0;
    const std::string out = RunCommand(std::string(QJENG_BIN) + " nonlinear " + file + " " +
                                           std::to_string(c.kind) + " </dev/null 2>&1",
                                       status);
    ASSERT_NE(out.find("result: 10"), std::string::npos) << out;
    size_t told = 0;
    for (size_t at = out.find("is not computed by this run"); at != std::string::npos;
         at = out.find("is not computed by this run", at + 1))
      ++told;
    EXPECT_EQ(told, c.told.size()) << out;
    for (const std::string &row : c.told) {
      const size_t at = out.find("NOUT " + row + " is not computed by this run; ");
      ASSERT_NE(at, std::string::npos) << row << "\n" << out;
      EXPECT_NE(out.find(row.find("po") != std::string::npos ? "(kind 5) computes it" : "(kind 6)", at),
                std::string::npos)
          << out;
    }
    for (const std::string &title : c.printed)
      EXPECT_NE(out.find(title), std::string::npos) << title << "\n" << out;
  }
}

} // namespace
