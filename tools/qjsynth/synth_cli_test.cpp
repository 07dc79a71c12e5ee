// qjsynth end to end: each answer script of examples/synth piped into it shows, in order, the
// lines of its .expect file; and the command line's usage, unknown options and missing files.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "engine/synthesis/testkit/ladder_check.h"

namespace {

using common::reftest::RunCommand;
namespace fs = std::filesystem;

const fs::path kExamples = fs::path(ORV_EXAMPLES) / "synth";

// The run writes its audit file beside the circuit, so it runs on a copy in the test's folder.
std::string CircuitCopy() {
  const fs::path dir = common::reftest::TestScratchDir("synth_cli");
  fs::create_directories(dir);
  const fs::path copy = dir / "run.ckt";
  fs::copy_file(kExamples / "run.ckt", copy, fs::copy_options::overwrite_existing);
  return copy.string();
}

std::vector<std::string> Lines(const fs::path &file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

// Screen lines of questions stay open and the answers are not shown, so the expected lines are
// looked for one after the other in the whole output.
void ExpectInOrder(const std::string &out, const std::vector<std::string> &expected,
                   const std::string &what) {
  size_t at = 0;
  for (const std::string &e : expected) {
    const size_t found = out.find(e, at);
    ASSERT_NE(found, std::string::npos) << what << ": missing, in order, \"" << e << "\"\n" << out;
    at = found + e.size();
  }
}

TEST(SynthCli, AnswerScriptsShowTheirLines) {
  struct Script {
    const char *name;
    const char *mode; // the STANDALONE argument; empty for the circuit mode
    int exitStatus;
  };
  const Script scripts[] = {
      {"continue", "", 0},          {"lct_options", "1", 0}, {"stub_parasitic", "1", 0},
      {"lumped_parasitic", "1", 0}, {"no_answer", "1", 0},   {"lct2", "1", 0},
      {"cp_gbw", "1", 0},
  };
  for (const Script &s : scripts) {
    int status = 0;
    const fs::path in = kExamples / (std::string(s.name) + ".in");
    const std::string out = RunCommand(
        std::string(QJSYNTH_BIN) + " " + CircuitCopy() + " " + s.mode + " <" + in.string() + " 2>&1", status);
    EXPECT_EQ(status == 0 ? 0 : 1, s.exitStatus) << s.name << "\n" << out;
    ExpectInOrder(out, Lines(kExamples / (std::string(s.name) + ".expect")), s.name);
  }
}

// A whole lumped lowpass from the first question to the written circuit file, which lands beside
// the circuit copy.
TEST(SynthCli, LowpassIsExtractedSavedAndWritten) {
  const std::string circuit = CircuitCopy();
  const fs::path dir = fs::path(circuit).parent_path();
  fs::remove(dir / "lp2.ckt");
  int status = 0;
  const fs::path in = kExamples / "lowpass2.in";
  const std::string out = RunCommand("cd " + dir.string() + " && " + std::string(QJSYNTH_BIN) + " " +
                                         circuit + " 1 <" + in.string() + " 2>&1",
                                     status);
  EXPECT_EQ(status, 0) << out;
  ExpectInOrder(out, Lines(kExamples / "lowpass2.expect"), "lowpass2");
  std::ifstream written(dir / "lp2.ckt");
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  ExpectInOrder(text,
                {"IND   1   2 L=   6.7150NH", "CAP   2   0 C=   1.9781PF",
                 "STEP     0.00GHZ       1.00GHZ   0.100GHZ", "PRI a    R1=  50.000 R2=  67.768  S"},
                "lp2.ckt");
  // The written ladder transmits the 0.1 dB Chebyshev gain 1/(1 + ε²(2w − 1)²), w = (f/F2)², to
  // the four decimals the file keeps.
  const std::optional<qjeng::Ladder> ladder = qjeng::LadderFromCircuitText(text);
  ASSERT_TRUE(ladder) << text;
  const double eps2 = std::pow(10.0, 0.01) - 1.0;
  for (int k = 0; k < 20; ++k) {
    const double f = 0.07 * k + 0.03, w = f * f;
    EXPECT_NEAR(std::norm(qjeng::LadderAt(*ladder, f).s21), 1.0 / (1.0 + eps2 * (2 * w - 1) * (2 * w - 1)),
                1e-4)
        << f;
  }
  // The engine's circuit reader takes the file back with its element values.
  const std::string walk =
      RunCommand(std::string(CCDUMP_BIN) + " --walk " + (dir / "lp2.ckt").string() + " 2>&1", status);
  EXPECT_EQ(status, 0) << walk;
  ExpectInOrder(
      walk,
      {"ind nodes (1,1) (2,2) variant 1 [1 6.715e-09]", "cap nodes (2,2) (0,0) variant 1 [1 1.9781e-12]"},
      "ccdump --walk lp2.ckt");
}

// Five designs carried to a written file: an LC transformer, a lumped bandpass absorbing a shunt
// capacitor, a distributed bandpass absorbing a series open stub, a lumped bandpass whose load a
// Norton transformation moved to 100 ohms, and the distributed bandpass edited by a transform and
// an exchange of the distributed editor. Each file, read by the ladder
// checker with the parasitic in front, transmits within the design's ripple and loss in the band.
TEST(SynthCli, DesignsTransmitWithinTheirRippleInTheBand) {
  struct Design {
    const char *name;
    const char *file;
    double rippleDb, milDb;
  };
  const Design designs[] = {{"lct2_full", "lct2.ckt", 0.11615, 0.0},
                            {"cp_bp", "cp_bp.ckt", 0.10620, 0.0},
                            {"os_bp", "os_bp.ckt", 0.25065, 0.44751},
                            {"norton_bp", "norton_bp.ckt", 0.1, 0.0},
                            {"kuroda", "kuroda.ckt", 0.25065, 0.44751}};
  for (const Design &d : designs) {
    const std::string circuit = CircuitCopy();
    const fs::path dir = fs::path(circuit).parent_path();
    fs::remove(dir / d.file);
    int status = 0;
    const fs::path in = kExamples / (std::string(d.name) + ".in");
    const std::string out = RunCommand("cd " + dir.string() + " && " + std::string(QJSYNTH_BIN) + " " +
                                           circuit + " 1 <" + in.string() + " 2>&1",
                                       status);
    EXPECT_EQ(status, 0) << d.name << "\n" << out;
    ExpectInOrder(out, Lines(kExamples / (std::string(d.name) + ".expect")), d.name);
    std::ifstream written(dir / d.file);
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    const std::optional<qjeng::Ladder> ladder = qjeng::LadderFromCircuitText(text);
    ASSERT_TRUE(ladder) << d.name << "\n" << text;
    // Four decimals of the written values allow a little beyond the design's own bounds.
    const double lo = std::pow(10.0, -(d.rippleDb + d.milDb) / 10.0) - 2e-3;
    const double hi = std::pow(10.0, -d.milDb / 10.0) + 2e-3;
    double best = 0.0;
    for (int k = 0; k <= 40; ++k) {
      const double f = 1.0 + k / 40.0;
      const double g = std::norm(qjeng::LadderAt(*ladder, f).s21);
      EXPECT_GE(g, lo) << d.name << " f = " << f;
      EXPECT_LE(g, hi) << d.name << " f = " << f;
      best = std::max(best, g);
    }
    EXPECT_GT(best, hi - 1e-2) << d.name; // the band reaches the top of the ripple
  }
  // The LC transformer at DC: a lumped lowpass ladder joins 50 ohms to 200 ohms directly.
  const std::string circuit = CircuitCopy();
  std::ifstream written(fs::path(circuit).parent_path() / "lct2.ckt");
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  const std::optional<qjeng::Ladder> lct = qjeng::LadderFromCircuitText(text);
  ASSERT_TRUE(lct);
  EXPECT_NEAR(std::norm(qjeng::LadderAt(*lct, 1e-6).s21), 0.64, 1e-6);
}

TEST(SynthCli, CommandLine) {
  int status = 0;
  std::string out = RunCommand(std::string(QJSYNTH_BIN) + " --help 2>&1", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("usage: qjsynth FILE [STANDALONE]"), std::string::npos) << out;

  for (const char *args : {"--bogus x.ckt", "", "x.ckt 1 2", "x.ckt one"}) {
    out = RunCommand(std::string(QJSYNTH_BIN) + " " + args + " </dev/null 2>&1", status);
    EXPECT_NE(status, 0) << args;
    EXPECT_NE(out.find("usage: qjsynth"), std::string::npos) << args << "\n" << out;
  }

  // A missing circuit file is named on standard error before any run; exit 1.
  const std::string missing = (fs::path(::testing::TempDir()) / "no_such_dir" / "none.ckt").string();
  out = RunCommand(std::string(QJSYNTH_BIN) + " " + missing + " </dev/null 2>/dev/null", status);
  EXPECT_EQ(status, 1 << 8) << out;
  EXPECT_EQ(out, "");
  out = RunCommand(std::string(QJSYNTH_BIN) + " " + missing + " </dev/null 2>&1 >/dev/null", status);
  EXPECT_NE(out.find("cannot open " + missing), std::string::npos) << out;
  // A network from scratch needs FILE's directory only, and says so as a missing file is said.
  out = RunCommand(std::string(QJSYNTH_BIN) + " " + missing + " 1 </dev/null 2>&1 >/dev/null", status);
  EXPECT_EQ(status, 1 << 8) << out;
  EXPECT_EQ(out, "qjsynth: cannot open " + missing + ": No such file or directory\n");
  out = RunCommand(std::string(QJSYNTH_BIN) + " " + ::testing::TempDir() + " 1 </dev/null 2>&1 >/dev/null",
                   status);
  EXPECT_EQ(status, 1 << 8) << out;
  EXPECT_NE(out.find(": it is a directory"), std::string::npos) << out;
}

} // namespace

// Values a circuit file cannot hold: a band edge far beyond the synthesis's 999 GHz is refused
// where it is typed (the answers after it fit no question, and the end of the input quits the
// synthesis as "cmd" does), and a network whose inductance rounds to 0.0000 nH (terminations of
// 0.01 ohm over a band to 800 GHz) is not written, an error; no file is left.
TEST(SynthCli, ValuesACircuitFileCannotHoldAreRefused) {
  const std::string circuit = CircuitCopy();
  const fs::path dir = fs::path(circuit).parent_path();
  const std::vector<std::string> script = Lines(kExamples / "lowpass2.in");
  struct Case {
    const char *terminations, *band, *said;
    bool failed;
  };
  const Case cases[] = {
      {"50 50", "1 99999999999", "F1 and F2 must lie within 0 to 99999 GHz.  Please re-enter.", false},
      {"0.01 0.01", "0 800",
       "The circuit file lp2.ckt is not written: an inductance L (nH) = 0.16788E-05 of the synthesized "
       "network",
       true},
  };
  for (const Case &c : cases) {
    fs::remove(dir / "lp2.ckt");
    std::string answers;
    for (const std::string &line : script)
      answers += (line == "50 50" ? c.terminations : line == "0 1" ? c.band : line) + "\n";
    const fs::path in = dir / "absurd.in";
    std::ofstream(in) << answers;
    int status = 0;
    const std::string out = RunCommand("cd " + dir.string() + " && " + std::string(QJSYNTH_BIN) + " " +
                                           circuit + " 1 <" + in.string() + " 2>&1",
                                       status);
    EXPECT_EQ(status != 0, c.failed) << c.band << "\n" << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << c.band << "\n" << out;
    EXPECT_NE(out.find(c.failed ? "result: 30" : "result: 10"), std::string::npos) << c.band << "\n" << out;
    EXPECT_FALSE(fs::exists(dir / "lp2.ckt")) << c.band;
  }
}
