// Every nonlinear circuit file of the examples and of the tests' data, run by hbdump as its
// analysis kind runs it: at the default options each converges (its error norm within hbtol)
// without a convergence warning and hbdump exits 0; cut off after one iteration, each run either
// still meets hbtol or warns and exits 4, and never one without the other. qjeng's exit status
// tells the same runs apart and prints everything a converged run prints. The linearised forms say
// that they leave an RF drive out.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"
#include "engine/core/services/netlist_kind.h"

namespace {

namespace fs = std::filesystem;

constexpr double kHbTol = 1e-6; // the default tolerance of the error norm
constexpr int kExitUnconverged = 4;

// Every nonlinear circuit file of the examples and of the tests' data that an analysis runs, with
// the analysis kind and switches it is run with.
struct Circuit {
  const char *file; // relative to the source tree
  const char *kind;
};
const std::vector<Circuit> kCircuits = {
    {"engine/api/testdata/limiter.ckt", "5"},
    {"engine/hb/osc/testdata/line_tank_colpitts.ckt", "2"},
    {"engine/hb/osc/testdata/hartley_tap_resonance.ckt", "2"},
    {"examples/first/harmonics.ckt", "5"},
    {"examples/hb/ce_amp.ckt", "5"},
    {"examples/hb/ce_amp_noise.ckt", "6"},
    {"examples/hb/diode_bias.ckt", "5"},
    {"examples/hb/diode_cap.ckt", "5"},
    {"examples/hb/diode_dc.ckt", "5"},
    {"examples/hb/diode_mixer.ckt", "5"},
    {"examples/hb/diode_mixer_noise.ckt", "6"},
    {"examples/hb/diode_mixer_ss.ckt", "1 0 1"},
    {"examples/hb/diode_nyquist.ckt", "7 0 0 0 1"},
    {"examples/hb/diode_rect.ckt", "5"},
    {"examples/hb/diode_sweep.ckt", "5"},
    {"examples/hb/diode_sweep2d.ckt", "5"},
    {"examples/hb/osc_negres.ckt", "2"},
    {"examples/hb/osc_pair.ckt", "2"},
    {"examples/models.ckt", "5"},
    {"examples/nl_sections.ckt", "5"},
    {"examples/optim/diode_drive.ckt", "4"},
    {"examples/spice/bip_area_sat.ckt", "5"},
    {"examples/spice/bip_is_sat.ckt", "5"},
    {"examples/spice/bip_nf.ckt", "5"},
    {"examples/spice/bip_nf1.ckt", "5"},
    {"examples/spice/bip2_h3.ckt", "5"},
    {"examples/spice/bip2_im5.ckt", "5"},
    {"examples/spice/bip2_im5_box.ckt", "5"},
    {"examples/spice/bv_n.ckt", "5"},
    {"examples/spice/bv_n298.ckt", "5"},
    {"examples/spice/bv_n400.ckt", "5"},
    {"examples/spice/delta_05.ckt", "5"},
    {"examples/spice/delta_1.ckt", "5"},
    {"examples/spice/diode_area_bv.ckt", "5"},
    {"examples/spice/diode_is_t.ckt", "5"},
    {"examples/spice/diode_tt_bv.ckt", "1 0 0 1"},
    {"examples/spice/fwd_body2.ckt", "5"},
    {"examples/spice/fwd_body3.ckt", "5"},
    {"examples/spice/ibv.ckt", "5"},
    {"examples/spice/ibv_1m.ckt", "5"},
    {"examples/spice/l2_short.ckt", "5"},
    {"examples/spice/l2_vmax_t.ckt", "5"},
    {"examples/spice/l2_vmax_t0.ckt", "5"},
    {"examples/spice/l2_von_705.ckt", "5"},
    {"examples/spice/l2_von_72.ckt", "5"},
    {"examples/spice/l2_von_74.ckt", "5"},
    {"examples/spice/mos_cutoff.ckt", "5"},
    {"examples/spice/mos_sub.ckt", "5"},
    {"examples/spice/mos_t298.ckt", "5"},
    {"examples/spice/mos_t350.ckt", "5"},
    {"examples/spice/mos_triode.ckt", "5"},
    {"examples/spice/mos_vmax_sat.ckt", "5"},
    {"examples/spice/mos_vmax_triode.ckt", "5"},
    {"examples/spice/nfs_65.ckt", "5"},
    {"examples/spice/nfs_72.ckt", "5"},
    {"examples/spice/nsub_phi.ckt", "5"},
    {"examples/spice/pmos_vto_m1.ckt", "5"},
    {"examples/spice/pmos_vto_p1.ckt", "5"},
    {"examples/spice/ptf.ckt", "5"},
    {"examples/spice/rb_tf.ckt", "5"},
    {"examples/spice/statz_fwd.ckt", "5"},
    {"examples/spice/statz_fwd_q.ckt", "5"},
    {"examples/spice/statz_pb.ckt", "5"},
    {"examples/spice/statz_pb1.ckt", "5"},
    {"examples/spice/t350.ckt", "5"},
    {"examples/spice/tox_1e7.ckt", "5"},
    {"examples/spice/tox_none.ckt", "5"},
    {"examples/spice/utra.ckt", "5"},
    {"examples/spice/utra_0.ckt", "5"},
    {"examples/spice/vto_derived.ckt", "5"},
    {"examples/spice/xqc_04.ckt", "5"},
    {"examples/spice/xqc_1.ckt", "5"},
    {"examples/spice/xtb_ise.ckt", "5"},
    {"examples/spice/xtb_ise0.ckt", "5"},
    {"tools/hbdump/testdata/device_noise/ce.ckt", "1 1"},
    {"tools/hbdump/testdata/device_noise/ce_sn0.ckt", "1 1"},
    {"tools/hbdump/testdata/device_noise/diode.ckt", "1 1"},
    {"tools/hbdump/testdata/device_noise/jfet.ckt", "1 1"},
    {"tools/hbdump/testdata/device_noise/mos.ckt", "1 1"},
    {"tools/hbdump/testdata/oscillator/colpitts.ckt", "2"},
    {"tools/hbdump/testdata/small_drive/ce_card.ckt", "5"},
    {"tools/hbdump/testdata/small_drive/ce_clip.ckt", "5"},
    {"tools/hbdump/testdata/small_drive/ce_hard.ckt", "5"},
    {"tools/hbdump/testdata/small_drive/ce_stage.ckt", "5"},
    {"tools/hbdump/testdata/small_drive/ce_two_tone.ckt", "5"},
    {"tools/hbdump/testdata/small_drive/clipper.ckt", "5"},
    {"tools/hbdump/testdata/small_drive/diode_driven.ckt", "5"},
    {"tools/hbdump/testdata/small_drive/diode_stage.ckt", "5"},
    {"tools/hbdump/testdata/small_drive/jfet_card.ckt", "5"},
    {"tools/hbdump/testdata/small_drive/jfet_stage.ckt", "5"},
    {"tools/hbdump/testdata/small_drive/limiter.ckt", "5"},
    {"tools/hbdump/testdata/small_drive/mos_card.ckt", "5"},
    {"tools/hbdump/testdata/small_drive/mos_stage.ckt", "5"},
};
// Nonlinear files that no analysis runs: the reader's examples of one block each.
const std::vector<std::string> kNotRunnable = {"examples/blocks/freq_harm.ckt", "examples/blocks/nexc.ckt",
                                               "examples/blocks/nexc_nout.ckt", "examples/blocks/nopt.ckt"};

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Every circuit file under the examples and the tests' data folders that neither list names is not
// a nonlinear one (as qjeng netkind tells), so that a new nonlinear file joins the runs below.
TEST(EveryCircuitFile, ThatIsNonlinearIsRunBelow) {
  const fs::path root(SOURCE_DIR);
  int checked = 0;
  for (const char *top : {"examples", "engine", "tools"}) {
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(root / top)) {
      const fs::path &p = e.path();
      if (!e.is_regular_file() || p.extension() != ".ckt")
        continue;
      const std::string rel = fs::relative(p, root).generic_string();
      if (std::string(top) != "examples" && rel.find("/testdata/") == std::string::npos)
        continue;
      const bool listed =
          std::any_of(kCircuits.begin(), kCircuits.end(), [&](const Circuit &c) { return rel == c.file; }) ||
          std::find(kNotRunnable.begin(), kNotRunnable.end(), rel) != kNotRunnable.end();
      if (listed)
        continue;
      EXPECT_NE(qjeng::NetlistKind(p.string()), 0) << rel << " is a nonlinear circuit file: run it below";
      ++checked;
    }
  }
  EXPECT_GT(checked, 10);
}

// What hbdump printed of a run.
struct Outcome {
  int exit = -1, result = -1;
  double error = -1.0;
  bool warned = false; // a warning that the run stopped unconverged
  std::string text;
};

bool ConvergenceWarning(const std::string &line) {
  if (line.rfind("Warning: ", 0) != 0)
    return false;
  for (const char *mark :
       {"has not converged", "The run stopped after", "The sweep stopped after", "A sweep point failed"})
    if (line.find(mark) != std::string::npos)
      return true;
  return false;
}

fs::path ScratchDir() {
  const fs::path dir = common::reftest::TestScratchDir("convergence");
  fs::create_directories(dir);
  return dir;
}

// hbdump run on a file.
Outcome RunHbdumpOn(const fs::path &file, const std::string &kind, const std::string &opts = "") {
  int status = 0;
  Outcome r;
  r.text = common::reftest::RunCommand(
      std::string(HBDUMP_BIN) + " " + opts + file.string() + " " + kind + " 2>&1 </dev/null", status);
  r.exit = ExitCode(status);
  std::istringstream in(r.text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string word, skip;
    w >> word;
    if (word == "result")
      w >> r.result;
    else if (word == "reason")
      w >> skip >> skip >> skip >> skip >> skip >> skip >> r.error;
    r.warned = r.warned || ConvergenceWarning(line);
  }
  return r;
}

// A copy of the file in the test's scratch folder (an optimisation writes its values back), run.
Outcome RunHbdump(const std::string &file, const std::string &kind, const std::string &opts,
                  const std::string &copyName) {
  const fs::path copy = ScratchDir() / copyName;
  fs::copy_file(fs::path(SOURCE_DIR) / file, copy, fs::copy_options::overwrite_existing);
  return RunHbdumpOn(copy, kind, opts);
}

// The lines of hbdump's output that begin with the word.
std::vector<std::string> LinesOf(const std::string &text, const std::string &word) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(word + " ", 0) == 0)
      lines.push_back(line);
  return lines;
}

// A case shows as its file.
void PrintTo(const Circuit &c, std::ostream *os) { *os << c.file << " (kind " << c.kind << ")"; }

class EveryCircuit : public ::testing::TestWithParam<Circuit> {};

TEST_P(EveryCircuit, ConvergesWithoutAWarningAndWarnsWhenCutShort) {
  const Circuit &c = GetParam();
  const Outcome r = RunHbdump(c.file, c.kind, "", "default.ckt");
  ASSERT_EQ(r.result, 10) << r.text;
  EXPECT_EQ(r.exit, 0) << r.text;
  EXPECT_FALSE(r.warned) << r.text;
  EXPECT_GE(r.error, 0.0) << r.text;
  EXPECT_LE(r.error, kHbTol) << r.text;

  const Outcome cut = RunHbdump(c.file, c.kind, "--opt maxiter=1 ", "cut.ckt");
  if (cut.result == 30) { // an optimisation refuses to start from an unconverged point
    EXPECT_EQ(std::string(c.kind), "4") << cut.text;
    return;
  }
  ASSERT_EQ(cut.result, 10) << cut.text;
  EXPECT_EQ(cut.warned, cut.exit == kExitUnconverged) << cut.text;
  EXPECT_TRUE(cut.exit == 0 || cut.exit == kExitUnconverged) << cut.text;
  if (cut.error > kHbTol) {
    EXPECT_EQ(cut.exit, kExitUnconverged) << cut.text;
  }
}

std::string CaseName(const ::testing::TestParamInfo<Circuit> &info) {
  std::string name = fs::path(info.param.file).parent_path().filename().string() + "_" +
                     fs::path(info.param.file).stem().string();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, EveryCircuit, ::testing::ValuesIn(kCircuits), CaseName);

// The files no analysis runs are refused with an error, not left unconverged.
TEST(EveryCircuitFile, ThatNoAnalysisRunsIsRefused) {
  for (const std::string &file : kNotRunnable) {
    const Outcome r = RunHbdump(file, "5", "", "refused.ckt");
    EXPECT_EQ(r.result, 30) << r.text;
    EXPECT_EQ(r.exit, 1) << r.text;
    EXPECT_FALSE(r.warned) << r.text;
  }
}

// qjeng's exit status: 0 for a converged run, 4 for one cut off at maxiter, for one whose
// tolerance lies below round-off (Newton cannot lower the error further: the warning says so
// instead of asking for more iterations), and for a sweep that stops before its last value. Each
// prints its tables and "result: 10" as a converged run does.
TEST(QjengExitStatus, TellsAConvergedRunFromOneThatStoppedUnconverged) {
  const fs::path dir = ScratchDir();
  const fs::path rect = dir / "diode_rect.ckt";
  fs::copy_file(fs::path(SOURCE_DIR) / "examples/hb/diode_rect.ckt", rect,
                fs::copy_options::overwrite_existing);
  std::string sweepText;
  {
    std::ifstream in(fs::path(SOURCE_DIR) / "examples/hb/diode_sweep.ckt");
    sweepText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string from = "STEP 0.2 1.0 0.2";
  ASSERT_NE(sweepText.find(from), std::string::npos);
  sweepText.replace(sweepText.find(from), from.size(), "STEP 0.2 5.0 4.8");
  const fs::path sweep = dir / "jump.ckt";
  std::ofstream(sweep) << sweepText;
  struct Case {
    std::string args;
    int exit;
    const char *says; // in the warning
    bool table;       // a one-point run prints its performance table
  };
  const Case cases[] = {
      {"nonlinear " + rect.string() + " 5", 0, "keeps carry", true},
      {"--opt maxiter=3 nonlinear " + rect.string() + " 5", kExitUnconverged, "raise maxiter (now 3)", true},
      {"--opt hbtol=1e-30 nonlinear " + rect.string() + " 5", kExitUnconverged,
       "a higher maxiter will not help", true},
      {"--opt maxiter=3 nonlinear " + sweep.string() + " 5", kExitUnconverged,
       "The sweep stopped after 1 accepted points", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    int status = 0;
    const std::string out =
        common::reftest::RunCommand(std::string(QJENG_BIN) + " " + c.args + " 2>&1 </dev/null", status);
    EXPECT_EQ(ExitCode(status), c.exit) << out;
    EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
    if (c.table) {
      EXPECT_NE(out.find("HARMONIC-BALANCE ERROR"), std::string::npos) << out;
    }
    if (c.says != nullptr) {
      EXPECT_NE(out.find(c.says), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    }
  }
}

// A run whose first point misses a tolerance solved nothing: whichever tolerance it missed (the
// error norm above hbtol, cut off at maxiter; or a line above hbreltol, with hbtol out of the
// way), the results file of an earlier converged run stays byte for byte and the run says so, and
// without an earlier file none is made. A trace of such a run prints no traces, none of the
// earlier run's either, and exits 4 as the run does.
TEST(UnconvergedFirstPoint, LeavesTheResultsFileAsItWasWhicheverToleranceFailed) {
  const fs::path dir = ScratchDir() / "first_point";
  fs::create_directories(dir);
  const fs::path ckt = dir / "rect.ckt";
  {
    std::ifstream in(fs::path(SOURCE_DIR) / "examples/hb/diode_rect.ckt");
    std::ofstream(ckt) << in.rdbuf() << "CTRL\n  hbreltol=1e-13\nEND\n";
  }
  const fs::path out = dir / "rect.out";
  const auto read = [&] {
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const auto qjeng = [](const std::string &args, int &exit) {
    int status = 0;
    const std::string text =
        common::reftest::RunCommand(std::string(QJENG_BIN) + " " + args + " 2>&1 </dev/null", status);
    exit = ExitCode(status);
    return text;
  };
  struct Failure {
    const char *opts;
    const char *says;
  };
  const Failure failures[] = {{"--opt maxiter=2", "times the tolerance hbtol"},
                              {"--opt hbtol=1 --opt maxiter=2", "times the tolerance hbreltol"}};
  for (const Failure &f : failures) {
    for (const bool earlier : {true, false}) {
      for (const std::string &command :
           {"nonlinear " + ckt.string() + " 5", "trace --nonlinear 5 " + ckt.string() + " spectrum V1"}) {
        SCOPED_TRACE(std::string(f.opts) + (earlier ? " over an earlier file: " : " without a file: ") +
                     command);
        fs::remove(out);
        int exit = 0;
        if (earlier) {
          qjeng("nonlinear " + ckt.string() + " 5", exit);
          ASSERT_EQ(exit, 0);
        }
        const std::string before = read();
        ASSERT_EQ(fs::exists(out), earlier);
        const std::string text = qjeng(std::string(f.opts) + " " + command, exit);
        EXPECT_EQ(exit, kExitUnconverged) << text;
        EXPECT_NE(text.find("result: 10"), std::string::npos) << text;
        EXPECT_NE(text.find(f.says), std::string::npos) << text;
        EXPECT_NE(text.find(earlier ? "rect.out is left as it was: the run solved none of its points"
                                    : "rect.out is not written: the run solved none of its points"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("trace 0"), std::string::npos) << text;
        EXPECT_EQ(text.find("Error"), std::string::npos) << text;
        EXPECT_EQ(fs::exists(out), earlier);
        EXPECT_EQ(read(), before);
      }
    }
  }
}

// The linearised forms work about the DC operating point: the Nyquist form of the stability sweep
// leaves the file's RF drive out and says so, and its solution is that of the same file without
// the drive (which warns of nothing). The harmonic-balance run of the file keeps its drive and
// does not warn.
TEST(LinearisedForms, SayTheyLeaveAnRfDriveOut) {
  const std::string file = "examples/hb/diode_nyquist.ckt";
  const std::string warning = "Warning: The RF source at port 1 (harmonic 1) is left out";
  const Outcome nyquist = RunHbdump(file, "7 0 0 0 1", "", "nyquist.ckt");
  ASSERT_EQ(nyquist.result, 10) << nyquist.text;
  EXPECT_EQ(nyquist.exit, 0) << nyquist.text;
  EXPECT_NE(nyquist.text.find(warning), std::string::npos) << nyquist.text;
  const Outcome linearised = RunHbdump(file, "1 0 0 1", "", "linearised.ckt");
  EXPECT_NE(linearised.text.find(warning), std::string::npos) << linearised.text;

  std::string text;
  {
    std::ifstream in(fs::path(SOURCE_DIR) / file);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string drive = "  V1 <H1> 0.5\n";
  ASSERT_NE(text.find(drive), std::string::npos);
  text.erase(text.find(drive), drive.size());
  const fs::path undriven = ScratchDir() / "undriven.ckt";
  std::ofstream(undriven) << text;
  const Outcome bare = RunHbdumpOn(undriven, "7 0 0 0 1");
  ASSERT_EQ(bare.result, 10) << bare.text;
  EXPECT_EQ(bare.text.find("Warning"), std::string::npos) << bare.text;
  EXPECT_EQ(LinesOf(nyquist.text, "state"), LinesOf(bare.text, "state"));
  EXPECT_EQ(LinesOf(nyquist.text, "path"), LinesOf(bare.text, "path"));

  const Outcome driven = RunHbdump(file, "5", "", "driven.ckt");
  ASSERT_EQ(driven.result, 10) << driven.text;
  EXPECT_EQ(driven.text.find("Warning"), std::string::npos) << driven.text;
}

} // namespace
