// The optimisation examples of examples/optim run through qjeng on copies in a scratch directory:
// the transcripts, the rewritten circuit files and their values against closed forms.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/numeric/constants.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

// The value after `prefix` in the file's text (the middle value of a "?lo value hi?" group).
double ValueAfter(const std::string &text, const std::string &pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern)))
    return NAN;
  return std::stod(m[1].str());
}

// Every yield estimate of a transcript, in order.
std::vector<double> Estimates(const std::string &out) {
  std::vector<double> e;
  const std::regex re("Yield Est\\.= *([0-9.]+)%");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it)
    e.push_back(std::stod((*it)[1].str()));
  return e;
}

class OptimExamples : public ::testing::Test {
protected:
  void SetUp() override {
    scratch_ = fs::temp_directory_path() / ("optim_examples_" + std::to_string(getpid()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_ / "runs");
    for (const char *name : {"lmatch.ckt", "pad6db.ckt", "yield_rs.ckt", "diode_drive.ckt"})
      fs::copy_file(fs::path(OPTIM_EXAMPLES) / name, scratch_ / "runs" / name);
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // A program with the arguments, run in the directory; its standard output and error, and its
  // exit status.
  static std::string Command(const std::string &program, const std::string &args, const fs::path &dir,
                             int &status) {
    const std::string cmd = "cd '" + dir.string() + "' && '" + program + "' " + args + " 2>&1";
    std::string out;
    status = -1;
    FILE *p = ::popen(cmd.c_str(), "r");
    if (p == nullptr)
      return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
      out.append(buf, n);
    const int st = ::pclose(p);
    status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
  }
  // qjeng with the arguments, run in the directory; its standard output and error, and the result.
  std::string Run(const std::string &args, const fs::path &dir) {
    int status = 0;
    return Command(QJENG_HOST, "--quiet " + args, dir, status);
  }
  std::string Run(const std::string &args) { return Run(args, scratch_ / "runs"); }
  std::string RunWithStatus(const std::string &args, int &status) {
    return Command(QJENG_HOST, "--quiet " + args, scratch_ / "runs", status);
  }
  std::string File(const std::string &name) { return ReadAll(scratch_ / "runs" / name); }
  std::string Original(const std::string &name) { return ReadAll(fs::path(OPTIM_EXAMPLES) / name); }
  void Fresh(const std::string &name) {
    fs::copy_file(fs::path(OPTIM_EXAMPLES) / name, scratch_ / "runs" / name,
                  fs::copy_options::overwrite_existing);
  }

  fs::path scratch_;
};

// The L-section at 1 GHz: L = 50 sqrt(3) / w, C = sqrt(3) / (200 w).
constexpr double kOmega = 2.0 * common::kPi * 1e9;
const double kL = 50.0 * std::sqrt(3.0) / kOmega * 1e9;     // nH
const double kC = std::sqrt(3.0) / (200.0 * kOmega) * 1e12; // pF

double Inductance(const std::string &text) { return ValueAfter(text, "l=\\?1nh ([0-9.eE+-]+)nh 30nh\\?"); }
double Capacitance(const std::string &text) {
  return ValueAfter(text, "c=\\?0\\.1pf ([0-9.eE+-]+)pf 5pf\\?");
}

// Every line but the variables' is the original, byte for byte.
void OtherLinesKept(const std::string &before, const std::string &after, const std::string &marker) {
  const std::vector<std::string> a = Lines(before), b = Lines(after);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].find(marker) == std::string::npos) {
      EXPECT_EQ(a[i], b[i]);
    }
  }
}

TEST_F(OptimExamples, TheLSectionMatch) {
  struct Case {
    const char *args;
    const char *stop; // a text of the transcript ("" for one of the gradient search's stops)
    double tolerance;
  };
  const Case cases[] = {
      // Forward differences bias the least-squares optimum by about 0.04 %.
      {"lmatch.ckt 0 100", "", 1e-3},
      {"lmatch.ckt 2 50", " Local minimum -- gradient search cannot improve", 1e-3},
      {"lmatch.ckt 3 30", "   Optimization terminated ", 1e-4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    Fresh("lmatch.ckt");
    const std::string out = Run(std::string("linopt ") + c.args);
    EXPECT_NE(out.find("saved: lmatch.ckt\n"), std::string::npos) << out;
    EXPECT_NE(out.find("result: 10\n"), std::string::npos) << out;
    const std::string stop = *c.stop != 0 ? c.stop : " Optimization is terminated";
    EXPECT_NE(out.find(stop), std::string::npos) << out;
    const std::string text = File("lmatch.ckt");
    EXPECT_NEAR(Inductance(text) / kL, 1.0, c.tolerance) << text;
    EXPECT_NEAR(Capacitance(text) / kC, 1.0, c.tolerance) << text;
    // The layout of the rewritten lines: five significant digits, the suffix as it stood.
    EXPECT_NE(text.find("ind 1 2 l=?1nh 13.78"), std::string::npos) << text;
    OtherLinesKept(Original("lmatch.ckt"), text, "?");
  }
}

TEST_F(OptimExamples, ARelativeDirectoryIsNotPutInFrontTwice) {
  const std::string out = Run("linopt runs/lmatch.ckt 0 100", scratch_);
  EXPECT_NE(out.find("saved: "), std::string::npos) << out;
  EXPECT_NE(out.find("result: 10\n"), std::string::npos) << out;
  EXPECT_NEAR(Inductance(File("lmatch.ckt")) / kL, 1.0, 1e-3);
  EXPECT_FALSE(fs::exists(scratch_ / "runs" / "runs"));
}

// A run that reaches its ITER limit was not interrupted: each kind stops there without a word of
// the user, the two iterations of the gradient search listed, the values saved.
TEST_F(OptimExamples, TheIterationLimitIsNoInterruption) {
  for (const char *kind : {"0", "1", "2", "3"}) {
    SCOPED_TRACE(kind);
    Fresh("pad6db.ckt");
    const std::string out = Run(std::string("linopt pad6db.ckt ") + kind + " 2");
    EXPECT_NE(out.find("result: 10\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("interrupted by user"), std::string::npos) << out;
    EXPECT_NE(out.find("saved: pad6db.ckt"), std::string::npos) << out;
    if (std::string(kind) == "0") {
      EXPECT_NE(out.find(" (     2/     2)  Obj. F.="), std::string::npos) << out;
    }
  }
}

// The 6 dB T-pad in 50 ohms: K = 10^0.3, rser = 50 (K - 1) / (K + 1), rsh = 100 K / (K^2 - 1).
TEST_F(OptimExamples, TheSixDecibelPad) {
  const double K = std::pow(10.0, 0.3);
  const double rser = 50.0 * (K - 1.0) / (K + 1.0), rsh = 100.0 * K / (K * K - 1.0);
  struct Case {
    const char *args;
    const char *text;
  };
  const Case cases[] = {
      {"pad6db.ckt 0 50", " Optimization goals have been reached"},
      {"pad6db.ckt 3 30", "All specifications are met"},
      {"pad6db.ckt 1 200", " Record of improvement"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    Fresh("pad6db.ckt");
    const std::string out = Run(std::string("linopt ") + c.args);
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_NE(out.find("result: 10\n"), std::string::npos) << out;
    const std::string text = File("pad6db.ckt");
    const double r1 = ValueAfter(text, "rser: \\?1 ([0-9.]+) 100\\?");
    const double r2 = ValueAfter(text, "rsh: \\?10 ([0-9.]+) 500\\?");
    OtherLinesKept(Original("pad6db.ckt"), text, "?");
    if (std::string(c.args).ends_with(" 1 200")) {
      // The random search only has to come nearer than the start.
      EXPECT_LT(std::fabs(r1 - rser), std::fabs(10.0 - rser)) << text;
      EXPECT_LT(std::fabs(r2 - rsh), std::fabs(120.0 - rsh)) << text;
      continue;
    }
    // The file's own term: the T-pad's closed-form S-parameters with these values.
    const double a = 1.0 + r1 / r2, b = r1 + r1 * a, cc = 1.0 / r2, z0 = 50.0;
    const double den = a + b / z0 + cc * z0 + a;
    const double s21 = 2.0 / den, s11 = (b / z0 - cc * z0) / den;
    EXPECT_LE((s21 - 0.501187) * (s21 - 0.501187) + s11 * s11, 1e-6) << r1 << " " << r2;
    EXPECT_NEAR(r1 / rser, 1.0, 5e-3);
    EXPECT_NEAR(r2 / rsh, 1.0, 5e-3);
  }
}

TEST_F(OptimExamples, TheYieldOfTheSeriesResistor) {
  {
    const std::string out = Run("yield yield_rs.ckt 0 20");
    const std::vector<double> e = Estimates(out);
    ASSERT_FALSE(e.empty()) << out;
    EXPECT_EQ(e.front(), 75.0) << out; // 15 of the 20 samples pass, counted by hand
    for (double v : e)
      EXPECT_GE(v, 75.0);
    EXPECT_EQ(e.back(), 100.0);
    EXPECT_NE(out.find(" Automatic Restart of Centering Optimization"), std::string::npos);
    EXPECT_NE(out.find("result: 10\n"), std::string::npos) << out;
    const double rs = ValueAfter(File("yield_rs.ckt"), "rs: \\?40 ([0-9.]+) 60\\?");
    EXPECT_GT(rs, 40.0);
    EXPECT_LT(rs, 47.731) << "all samples below 52.5 ohms";
  }
  {
    Fresh("yield_rs.ckt");
    const std::vector<double> e = Estimates(Run("yield yield_rs.ckt 0 20 200"));
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.front(), 71.0);
  }
  {
    // Minimax has no yield optimisation: a command line qjeng does not take, nothing run or written.
    Fresh("yield_rs.ckt");
    int status = 0;
    const std::string out = RunWithStatus("yield yield_rs.ckt 2 20", status);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find("yield takes no optimiser of kind 2 (0 gradient search, 1 random search)"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("saved:"), std::string::npos) << out;
    EXPECT_EQ(File("yield_rs.ckt"), Original("yield_rs.ckt"));
  }
  {
    // A negative count is no count at all: refused on the command line before any run.
    Fresh("yield_rs.ckt");
    int status = 0;
    const std::string out = RunWithStatus("yield yield_rs.ckt 0 5 -1", status);
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find("SAMPLES must be a whole number of at least 0, not -1"), std::string::npos) << out;
    EXPECT_EQ(out.find("saved:"), std::string::npos) << out;
    EXPECT_EQ(File("yield_rs.ckt"), Original("yield_rs.ckt"));
  }
  for (const char *samples : {"201", "1000"}) {
    // A sample count the statistical evaluation refuses: the run is refused with its message and
    // result 30, and says nothing was saved.
    SCOPED_TRACE(samples);
    Fresh("yield_rs.ckt");
    int status = 0;
    const std::string out = RunWithStatus(std::string("yield yield_rs.ckt 0 5 ") + samples, status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("The yield sample count " + std::string(samples) + " lies outside 0 to 200"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("result: 30\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("saved:"), std::string::npos) << out;
    EXPECT_EQ(File("yield_rs.ckt"), Original("yield_rs.ckt"));
  }
}

TEST_F(OptimExamples, RunsTheControlRefuses) {
  {
    // Five variables: more than the command loop admits.
    std::string text = Original("pad6db.ckt");
    text.replace(text.find("blk\n"), 4, "a1: ?1 2 3?\na2: ?1 2 3?\na3: ?1 2 3?\nblk\n");
    std::ofstream(scratch_ / "runs" / "pad5.ckt") << text;
    const std::string out = Run("linopt pad5.ckt 0 50");
    EXPECT_NE(out.find("At most 4 variables"), std::string::npos) << out;
    EXPECT_NE(out.find("result: 30\n"), std::string::npos) << out;
  }
  {
    // Without its OPT block the L-section has no goals.
    std::string text = Original("lmatch.ckt");
    text.erase(text.find("opt\n"));
    std::ofstream(scratch_ / "runs" / "nogoals.ckt") << text;
    const std::string out = Run("linopt nogoals.ckt 0 50");
    EXPECT_NE(out.find("Error:"), std::string::npos) << out;
    EXPECT_NE(out.find("result: 30\n"), std::string::npos) << out;
    EXPECT_EQ(ReadAll(scratch_ / "runs" / "nogoals.ckt"), text);
  }
}

// The OUT block's tables after a run, from "CIRCUIT:" to the result line.
std::string Tables(const std::string &out) {
  const size_t from = out.find(" CIRCUIT:");
  const size_t to = out.find("result:");
  return from == std::string::npos || to == std::string::npos || to < from ? "" : out.substr(from, to - from);
}

// The tables shown after an optimisation or a yield run are those of the circuit as it was saved:
// the same as a plain linear run of the rewritten file prints.
TEST_F(OptimExamples, TablesAfterARunShowTheSavedCircuit) {
  struct Case {
    const char *file, *out, *run;
  };
  const Case cases[] = {
      {"lmatch.ckt", "match", "linopt lmatch.ckt 0 100"}, {"lmatch.ckt", "match", "linopt lmatch.ckt 1 100"},
      {"lmatch.ckt", "match", "linopt lmatch.ckt 2 50"},  {"lmatch.ckt", "match", "linopt lmatch.ckt 3 30"},
      {"pad6db.ckt", "pad", "linopt pad6db.ckt 0 50"},    {"yield_rs.ckt", "ser", "yield yield_rs.ckt 0 20"},
      {"yield_rs.ckt", "ser", "yield yield_rs.ckt 1 20"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.run);
    std::string text = Original(c.file);
    const size_t freq = text.find("\nfreq\n");
    ASSERT_NE(freq, std::string::npos);
    text.insert(freq + 1, std::string("out\npri ") + c.out + " s\nend\n");
    std::ofstream(scratch_ / "runs" / c.file) << text;
    int status = 0;
    const fs::path dir = scratch_ / "runs";
    const std::string after = Command(QJENG_HOST, c.run, dir, status);
    EXPECT_NE(after.find("saved: "), std::string::npos) << after;
    const std::string shown = Tables(after);
    EXPECT_NE(shown.find(" CIRCUIT: "), std::string::npos) << after;
    EXPECT_EQ(shown, Tables(Command(QJENG_HOST, std::string("linear ") + c.file, dir, status)));
  }
}

// A save keeps what the file has beside its lines, a UTF-8 byte-order mark and CR LF line ends; a
// save through a link is refused, and said once; a file of the user's beside it at a name of the
// shape other programs give their temporaries (empty, or the circuit with other values, cut
// anywhere, as a killed save of the kind before would have left) stays byte for byte: only a
// temporary proven the programs' own goes (beside_files_test walks those).
TEST_F(OptimExamples, ASaveKeepsTheFilesFormAndWhatIsNotItsOwn) {
  const fs::path dir = scratch_ / "runs";
  std::string crlf = "\xEF\xBB\xBF";
  for (const std::string &line : Lines(Original("lmatch.ckt")))
    crlf += line + "\r\n";
  std::ofstream(dir / "lmatch.ckt", std::ios::binary) << crlf;
  std::string out = Run("linopt lmatch.ckt 0 100");
  // Saved once: the end of the command finds the values of the pass's end in the file already.
  EXPECT_NE(out.find("saved: lmatch.ckt\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("saved: lmatch.ckt\n"), out.rfind("saved: lmatch.ckt\n")) << out;
  const std::string saved = File("lmatch.ckt");
  EXPECT_TRUE(saved.starts_with("\xEF\xBB\xBF* L-section")) << saved;
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), std::count(saved.begin(), saved.end(), '\r'));
  EXPECT_NEAR(Inductance(saved) / kL, 1.0, 1e-3) << saved;

  Fresh("lmatch.ckt");
  fs::create_symlink("lmatch.ckt", dir / "linked.ckt");
  int status = 0;
  out = RunWithStatus("linopt linked.ckt 0 100", status);
  EXPECT_EQ(status, 1);
  const std::string refusal = "The file linked.ckt could not be written";
  ASSERT_NE(out.find(refusal), std::string::npos) << out;
  EXPECT_EQ(out.find(refusal), out.rfind(refusal)) << "said more than once:\n" << out;
  EXPECT_EQ(File("lmatch.ckt"), Original("lmatch.ckt"));

  const std::string text = Original("lmatch.ckt");
  std::string other = text;
  other.replace(other.find("10nh 30nh"), 4, "12.345nh");
  const std::map<std::string, std::string> users = {{".lmatch.ckt.Ab12Cd", ""},
                                                    {".lmatch.ckt.x9Y8z7", other.substr(0, other.size() / 2)},
                                                    {".lmatch.ckt.Notes1", "my notes\n"},
                                                    {".lmatch.ckt.Ab12", ""},
                                                    {".other.ckt.Ab12Cd", ""}};
  for (const auto &[name, content] : users)
    std::ofstream(dir / name, std::ios::binary) << content;
  Run("linopt lmatch.ckt 0 2");
  for (const auto &[name, content] : users)
    EXPECT_EQ(ReadAll(dir / name), content) << name;
}

// A kind no run has is refused as a usage error, naming the kind; nothing is run or written.
TEST_F(OptimExamples, UnknownKindsAreRefused) {
  const char *runs[] = {
      "linopt lmatch.ckt 7 50",       "linopt lmatch.ckt -1 50",     "bbopt diode_drive.ckt 4 20",
      "yield yield_rs.ckt 3 20",      "yield yield_rs.ckt 2 20",     "yield yield_rs.ckt 9 20",
      "nonlinear diode_drive.ckt 0",  "nonlinear diode_drive.ckt 9", "nonlinear diode_drive.ckt 99",
      "nonlinear diode_drive.ckt -1", "nltune diode_drive.ckt 8"};
  for (const char *run : runs) {
    SCOPED_TRACE(run);
    int status = 0;
    const std::string out = RunWithStatus(run, status);
    EXPECT_EQ(status, 2) << out;
    const std::string kind = std::string(run).substr(std::string(run).rfind(".ckt ") + 5);
    EXPECT_NE(out.find("of kind " + kind.substr(0, kind.find(' '))), std::string::npos) << out;
    EXPECT_EQ(out.find("saved:"), std::string::npos) << out;
  }
  for (const char *name : {"lmatch.ckt", "yield_rs.ckt", "diode_drive.ckt"})
    EXPECT_EQ(File(name), Original(name)) << name;
}

// A noise-figure goal of 3 dB on a series resistor between 50-ohm ports, whose noise factor at the
// reference temperature is 1 + R / 50: R = 50 (10^0.3 - 1), for the dB and the plain form of the goal.
TEST_F(OptimExamples, ANoiseFigureGoalIsReached) {
  const double r = 50.0 * (std::pow(10.0, 0.3) - 1.0);
  struct Case {
    const char *goal, *kind;
    double tolerance; // the gradient search's forward differences shift its optimum by about 0.05 %
  };
  for (const Case &c : {Case{"NF 3", "0", 1e-3}, Case{"NF 3 DB", "0", 1e-3}, Case{"NF 3", "3", 1e-4},
                        Case{"NF 3 DB", "3", 1e-4}, Case{"NF 3 DB", "2", 1e-4}}) {
    SCOPED_TRACE(std::string(c.goal) + " kind " + c.kind);
    std::ofstream(scratch_ / "runs" / "nf.ckt")
        << "* series resistor for a noise figure\nBLK\n  RES 1 2 R=?1 10 200?\n  two: 2POR 1 2\nEND\n"
        << "FREQ\n  1GHZ\nEND\nOPT\n  two\n  " << c.goal << "\nEND\n";
    const std::string out = Run(std::string("linopt nf.ckt ") + c.kind + " 50");
    EXPECT_NE(out.find("result: 10\n"), std::string::npos) << out;
    EXPECT_NEAR(ValueAfter(File("nf.ckt"), "R=\\?1 ([0-9.]+) 200\\?") / r, 1.0, c.tolerance) << out;
  }
}

// A third-order Butterworth low-pass (C-L-C, 1 GHz, 50 ohms) fitted to |S21| = (1 + (f/fc)^6)^-1/2
// at three frequencies by every optimiser: the fit is exact at the prototype's values,
// C = 1 / (2 pi fc 50) and L = 2 x 50 / (2 pi fc), so each must end there. Equal goals are the case
// where a method that linearises |deviation| stalls short of the zero.
TEST_F(OptimExamples, AnExactFitReachesTheClosedForm) {
  const double wc = 2.0 * common::kPi * 1e9;
  const double c = 1e12 / (wc * 50.0), l = 1e9 * 100.0 / wc;
  const auto s21 = [](double x) { return 1.0 / std::sqrt(1.0 + std::pow(x, 6.0)); };
  std::ostringstream text;
  text << std::fixed << std::setprecision(7) << "* third-order Butterworth low-pass\nc1: ?0.5pf 2pf 10pf?\n"
       << "l2: ?2nh 10nh 50nh?\nBLK\n  CAP 1 0 C=c1\n  IND 1 2 L=l2\n  CAP 2 0 C=c1\n  bw: 2POR 1 2\nEND\n"
       << "FREQ\n  STEP 0.5GHZ 1.5GHZ 0.5GHZ\nEND\nOPT\n  bw\n";
  for (double x : {0.5, 1.0, 1.5})
    text << "  F " << x << "GHZ\n  MS21 " << s21(x) << "\n";
  text << "END\n";
  struct Case {
    const char *kind;
    double tolerance; // the gradient search's forward differences leave it about 0.1 % away
  };
  for (const Case &k : {Case{"0", 2e-3}, Case{"2", 2e-4}, Case{"3", 2e-4}}) {
    SCOPED_TRACE(std::string("kind ") + k.kind);
    std::ofstream(scratch_ / "runs" / "bw.ckt") << text.str();
    const std::string out = Run(std::string("linopt bw.ckt ") + k.kind + " 100");
    EXPECT_NE(out.find("result: 10\n"), std::string::npos) << out;
    const std::string saved = File("bw.ckt");
    EXPECT_NEAR(ValueAfter(saved, "c1: \\?0\\.5pf ([0-9.]+)pf") / c, 1.0, k.tolerance) << out;
    EXPECT_NEAR(ValueAfter(saved, "l2: \\?2nh ([0-9.]+)nh") / l, 1.0, k.tolerance) << out;
  }
}

// Goals of different matrix forms on lines with no band between share a group, and each is still
// read in its own form: a shunt resistor R between 50-ohm ports has |S21| = 2R / (2R + 50) and
// Z21 = R, so both goals are met at R = 50 in either order (read in the first goal's form, the
// run went to 90.7 or 24.7 ohms).
TEST_F(OptimExamples, GoalsOfOtherFormsInOneGroupEachReadTheirOwn) {
  for (const std::string goals : {"ms21 0.6666667\nmz21 50\n", "mz21 50\nms21 0.6666667\n"}) {
    SCOPED_TRACE(goals);
    std::ofstream(scratch_ / "runs" / "shunt.ckt")
        << "r0: ?10 90 100?\nblk\nres 1 0 r=r0\namp: 2por 1 1\nend\nfreq\n1ghz\nend\nopt\namp\n"
        << goals << "end\n";
    const std::string out = Run("linopt shunt.ckt 0 100");
    EXPECT_NEAR(ValueAfter(File("shunt.ckt"), "r0: \\?10 ([0-9.]+) 100\\?"), 50.0, 0.05) << out;
  }
}

// A goal that names a goal table pulls the goal's own value to the table's at each frequency. A
// series resistor R between 50-ohm ports has S11 = R / (R + 100): a table of S11 = 0.2 at 0 degrees
// (magnitude and angle, as S tables are laid out) weighs (70/170 - 0.2)^2 / 0.2^2 at R = 70 and is
// met at R = 25. A series inductor has S21 = 100 / (100 + j w L): a table of its S21 at 8 nH
// weighs nothing there and draws every optimiser to 8 nH from 20 nH, its angles read as angles.
TEST_F(OptimExamples, AGoalTableSteersTheGoalsOwnValue) {
  const auto file = [](const std::string &element, const std::string &goal, const std::string &rows) {
    return "blk\n" + element + "\namp: 2por 1 2\nend\nfreq\nstep 1ghz 2ghz 0.5ghz\nend\nopt\namp\n" + goal +
           " tbl\nend\ndata\ntbl goal\n" + rows + "end\n";
  };
  const auto startObjective = [](const std::string &out) {
    return ValueAfter(out, "Obj\\. F\\.= *([0-9.E+-]+)");
  };
  const std::string series = file("res 1 2 r=?1 70 200?", "s11", "1e9 0.2 0\n2e9 0.2 0\n");
  std::ofstream(scratch_ / "runs" / "rs.ckt") << series;
  std::string out = Run("linopt rs.ckt 0 50");
  EXPECT_NEAR(startObjective(out), std::pow((70.0 / 170.0 - 0.2) / 0.2, 2.0), 1e-5) << out;

  std::ostringstream rows;
  rows << std::setprecision(9);
  for (double f : {1e9, 1.5e9, 2e9}) {
    const std::complex<double> s21 = 100.0 / std::complex<double>(100.0, 2.0 * common::kPi * f * 8e-9);
    rows << f << " " << std::abs(s21) << " " << std::arg(s21) * 180.0 / common::kPi << "\n";
  }
  std::ofstream(scratch_ / "runs" / "ls.ckt") << file("ind 1 2 l=?1nh 8nh 30nh?", "s21", rows.str());
  out = Run("linopt ls.ckt 0 50");
  EXPECT_LT(startObjective(out), 1e-9) << out;

  for (const char *kind : {"0", "2", "3"}) {
    SCOPED_TRACE(std::string("kind ") + kind);
    std::ofstream(scratch_ / "runs" / "rs.ckt") << series;
    out = Run(std::string("linopt rs.ckt ") + kind + " 50");
    EXPECT_NE(out.find("result: 10\n"), std::string::npos) << out;
    EXPECT_NEAR(ValueAfter(File("rs.ckt"), "r=\\?1 ([0-9.]+) 200\\?"), 25.0, 0.01) << out;
    std::ofstream(scratch_ / "runs" / "ls.ckt") << file("ind 1 2 l=?1nh 20nh 30nh?", "s21", rows.str());
    out = Run(std::string("linopt ls.ckt ") + kind + " 50");
    EXPECT_NE(out.find("result: 10\n"), std::string::npos) << out;
    EXPECT_NEAR(ValueAfter(File("ls.ckt"), "l=\\?1nh ([0-9.]+)nh 30nh\\?"), 8.0, 0.005) << out;
  }
}

// The diode drive's optimum, found apart from any optimiser: the port power at a fixed resistance
// from a plain harmonic-balance run (hbdump) and the diode's fundamental current I behind the
// 2 V, 50-ohm source, P = 2^2 / (8 x 50) - (2 Re I - 50 |I|^2) / 2, bisected for P = 8 mW (P rises
// with R). A run's tolerance bounds how well the port power is known: 3e-8 holds it to 1e-7 W.
class DiodeDrive : public OptimExamples {
protected:
  double PortPower(double r) {
    std::string text = Original("diode_drive.ckt");
    text.replace(text.find("R=?10 100 1000?"), 15, "R=" + std::to_string(r));
    std::ofstream(scratch_ / "fixed.ckt") << text;
    int status = 0;
    const std::string out = Command(HBDUMP, "--opt hbtol=3e-8 fixed.ckt 1", scratch_, status);
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("\ncurrent 1 1 ([0-9.eE+-]+) ([0-9.eE+-]+)\n")))
      return NAN;
    const double mag = std::stod(m[1].str()), phase = std::stod(m[2].str()) * common::kPi / 180.0;
    return 4.0 / 400.0 - 0.5 * (2.0 * mag * std::cos(phase) - 50.0 * mag * mag);
  }
  double Optimum() {
    double lo = 100.0, hi = 400.0;
    for (int k = 0; k < 24; ++k) {
      const double mid = 0.5 * (lo + hi);
      (PortPower(mid) < 0.008 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }
};

// Minimax and Levenberg-Marquardt have no goal deviations or residuals of a nonlinear circuit: the
// run is refused with a message rather than ended at a minimum it never looked for.
TEST_F(OptimExamples, ANonlinearCircuitRefusesMinimaxAndLeastSquares) {
  for (const char *run : {"bbopt diode_drive.ckt 2 20", "bbopt diode_drive.ckt 3 20"}) {
    SCOPED_TRACE(run);
    const std::string out = Run(run);
    EXPECT_NE(out.find("gradient or random search only"), std::string::npos) << out;
    EXPECT_NE(out.find("result: 30\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("saved:"), std::string::npos) << out;
    EXPECT_EQ(File("diode_drive.ckt"), Original("diode_drive.ckt"));
  }
}

// A source level marked "?" is an optimisation variable too. Behind the port a nearly linear load of
// 150 ohms (the diode sees 0.1 V and conducts picoamperes) reflects a quarter of the available power
// V^2 / 400, so giving back 0.1 mW takes V = 0.4 V, or an available 0.4 mW (-3.9794 dBm).
TEST_F(OptimExamples, ASourceLevelReachesItsClosedForm) {
  struct Case {
    const char *level, *pattern, *run;
    double truth;
  };
  const double dbm = 10.0 * std::log10(0.4);
  for (const Case &c :
       {Case{"V1 <H1> ?0.1 0.25 1?", "V1 <H1> \\?0\\.1 ([0-9.]+) 1\\?", "bbopt level.ckt 0 30", 0.4},
        Case{"V1 <H1> ?0.1 0.25 1?", "V1 <H1> \\?0\\.1 ([0-9.]+) 1\\?", "nonlinear level.ckt 4", 0.4},
        Case{"P1 <H1> ?-20 -10 0? DBM", "P1 <H1> \\?-20 ([0-9.-]+) 0\\?", "bbopt level.ckt 0 30", dbm}}) {
    SCOPED_TRACE(std::string(c.run) + " " + c.level);
    std::ofstream(scratch_ / "runs" / "level.ckt")
        << "* a source level to give back 0.1 mW\nBLK\n  RES 1 2 R=100\n  RES 2 0 R=50\n"
        << "  DIOD 2 0 NAME=D1 IS=1E-14 N=1\n  drive: 1POR 1\nEND\nFREQ\n  HARM 3\n  1GHZ\nEND\n"
        << "NEXC\n  " << c.level << "\nEND\nNOPT\n  PO1<H1> 1E-4\nEND\n";
    fs::remove(scratch_ / "runs" / "level.aud");
    const std::string out = Run(c.run);
    EXPECT_NE(out.find("result: 10\n"), std::string::npos) << out;
    EXPECT_NEAR(ValueAfter(File("level.ckt"), c.pattern) / c.truth, 1.0, 1e-4) << out;
    std::smatch m;
    const std::string report = File("level.aud");
    ASSERT_TRUE(std::regex_search(
        report, m, std::regex("OPTIMIZATION VARIABLES[^\\n]*\\n[ -]*\\n[ \\n]*1 +([0-9.eE+-]+)")))
        << report;
    EXPECT_NEAR(std::stod(m[1].str()) / c.truth, 1.0, 1e-4);
  }
}

// The numbers after `pattern` (one capture each) throughout the text, in order.
std::vector<double> AllAfter(const std::string &text, const std::string &pattern) {
  std::vector<double> v;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    v.push_back(std::stod((*it)[1].str()));
  return v;
}

TEST_F(DiodeDrive, BothNonlinearOptimisationsReachTheGoal) {
  const double truth = Optimum();
  ASSERT_GT(truth, 100.0);
  ASSERT_LT(truth, 400.0);
  // The port power of the file's start value, 100 ohms, apart from any optimiser (mW).
  const double startPower = 1e3 * PortPower(100.0);
  for (const char *run : {"--opt hbtol=3e-8 --opt verbose=4 bbopt diode_drive.ckt 0 20",
                          "--opt hbtol=3e-8 --opt verbose=4 nonlinear diode_drive.ckt 4"}) {
    SCOPED_TRACE(run);
    Fresh("diode_drive.ckt");
    fs::remove(scratch_ / "runs" / "diode_drive.aud");
    const std::string out = Run(run);
    EXPECT_NE(out.find("saved: diode_drive.ckt\n"), std::string::npos) << out;
    EXPECT_NE(out.find("result: 10\n"), std::string::npos) << out;
    const double saved = ValueAfter(File("diode_drive.ckt"), "R=\\?10 ([0-9.]+) 1000\\?");
    EXPECT_NEAR(saved / truth, 1.0, 1e-4) << truth;
    OtherLinesKept(Original("diode_drive.ckt"), File("diode_drive.ckt"), "?");
    // The report's table of the optimisation variables holds the value the final run used.
    const std::string report = File("diode_drive.aud");
    const size_t table = report.find("OPTIMIZATION VARIABLES");
    ASSERT_NE(table, std::string::npos) << report;
    std::smatch m;
    const std::string rest = report.substr(table);
    ASSERT_TRUE(std::regex_search(rest, m, std::regex("\n +1 +([0-9.eE+-]+)"))) << rest;
    EXPECT_NEAR(std::stod(m[1].str()) / truth, 1.0, 1e-4);
    EXPECT_NEAR(std::stod(m[1].str()) / saved, 1.0, 5e-5) << "the file keeps five digits";

    // Every evaluation's solution path shows the resistance it was solved with: the first the
    // file's 100 ohms, with the port power a plain run gives there; the last the value saved.
    const std::vector<double> ov = AllAfter(report, "\n +STEP +OV 1[^\n]*\n *\n +1 +([0-9.eE+-]+)");
    const std::vector<double> power =
        AllAfter(report, "\n +STEP +OV 1 +F 1 +F 2 *\n *\n +1 +[0-9.eE+-]+ +[0-9.eE+-]+ +([0-9.eE+-]+)");
    ASSERT_GE(ov.size(), 3u) << report;
    EXPECT_NEAR(ov.front(), 100.0, 1e-9);
    ASSERT_FALSE(power.empty());
    EXPECT_NEAR(power.front() / startPower, 1.0, 1e-5);
    EXPECT_NEAR(ov.back() / saved, 1.0, 5e-5);
    EXPECT_NEAR(ov.back() / truth, 1.0, 1e-4);
    for (double r : ov) {
      EXPECT_GE(r, 10.0);
      EXPECT_LE(r, 1000.0);
    }
    EXPECT_GT(*std::max_element(ov.begin(), ov.end()) - *std::min_element(ov.begin(), ov.end()), 100.0)
        << "the variable moves from 100 ohms to the optimum";

    // The results file counts the variable and carries its value with each point.
    int status = 0;
    const std::string dump = Command(OUTDUMP, "diode_drive.out", scratch_ / "runs", status);
    EXPECT_EQ(status, 0) << dump;
    EXPECT_NE(dump.find(" paramUnknownCount=1 "), std::string::npos) << dump;
    const std::vector<double> stored = AllAfter(dump, "\nP16 \\(16\\) C16 \\(([0-9.eE+-]+),0\\)");
    ASSERT_EQ(stored.size(), 2u) << "the start values and the solution: " << dump;
    for (double r : stored) {
      EXPECT_NEAR(r / saved, 1.0, 5e-5);
      EXPECT_NEAR(r / truth, 1.0, 1e-4);
    }
    const std::string read = Command(RESDUMP, "diode_drive.out", scratch_ / "runs", status);
    EXPECT_EQ(status, 0) << read;
    EXPECT_NE(read.find("\npoints 2\n"), std::string::npos)
        << "the results reader walks both points: " << read;
  }
}

// A variable's column in the solution path names the unit its value was written with; a value
// written without one has a blank unit, as the variable table has none to give.
TEST_F(OptimExamples, AVariableColumnNamesTheUnitItWasWrittenWith) {
  struct Case {
    const char *value, *unit;
  };
  for (const Case &c : {Case{"R=?10 100 1000?", "(    )"}, Case{"R=?10OHM 100OHM 1000OHM?", "(OHM )"}}) {
    SCOPED_TRACE(c.value);
    std::string text = Original("diode_drive.ckt");
    text.replace(text.find("R=?10 100 1000?"), 15, c.value);
    std::ofstream(scratch_ / "runs" / "unit.ckt") << text;
    fs::remove(scratch_ / "runs" / "unit.aud");
    const std::string out = Run("--opt verbose=4 bbopt unit.ckt 0 2");
    EXPECT_NE(out.find("result: 10\n"), std::string::npos) << out;
    const std::string report = File("unit.aud");
    EXPECT_NE(report.find(std::string("OV 1 - OPTIMIZATION VAR. #   1   ") + c.unit), std::string::npos)
        << report;
  }
}

// Random optimisation files whose goal bands hold no analysed frequency, for every optimiser kind:
// linear ladders with OPT goals (linopt 0 to 3, and optdump goals) and driven diodes with NOPT
// goals (bbopt 0 and 1). The run does not start: exit 1, result 30, nothing saved, the circuit
// file byte for byte as it was, and the band named at its line with the analysed frequencies
// nearest to it, worked out here from the sweep the file writes.
TEST_F(OptimExamples, GoalBandsOffTheGridStopTheRunAtTheirLine) {
  std::mt19937 gen(190);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const auto hz = [](double f) {
    char text[32];
    std::snprintf(text, sizeof text, "%g Hz", static_cast<double>(static_cast<float>(f)));
    return std::string(text);
  };
  // "f X" between two analysed points (or beyond the ends): the expected text of the nearest ones.
  const auto offGrid = [&](const std::vector<double> &grid, std::string &band, std::string &nearest) {
    const size_t gap = static_cast<size_t>(u(gen) * static_cast<double>(grid.size() + 1));
    const double lo = gap == 0 ? grid.front() * 0.5 : grid[gap - 1];
    const double hi = gap == grid.size() ? grid.back() * 1.5 : grid[gap];
    const double a = lo + (hi - lo) * (0.2 + 0.25 * u(gen)), b = lo + (hi - lo) * (0.55 + 0.25 * u(gen));
    char text[64];
    if (u(gen) < 0.5)
      std::snprintf(text, sizeof text, "f %.4gmhz", a / 1e6);
    else
      std::snprintf(text, sizeof text, "f %.4gmhz %.4gmhz", a / 1e6, b / 1e6);
    band = text;
    nearest = gap == 0 ? hz(grid.front()) : gap == grid.size() ? hz(grid.back()) : hz(lo) + " and " + hz(hi);
  };
  int runs = 0;
  const auto expectRefused = [&](const std::string &file, const std::string &args, int line,
                                 const std::string &band, const std::string &nearest, bool optdump) {
    SCOPED_TRACE(args);
    const std::string before = File(file);
    int status = 0;
    const std::string out =
        optdump ? Command(OPTDUMP, args, scratch_ / "runs", status) : RunWithStatus(args, status);
    ++runs;
    EXPECT_EQ(status, 1) << out;
    if (!optdump) {
      EXPECT_NE(out.find("result: 30\n"), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("saved:"), std::string::npos) << out;
    EXPECT_EQ(File(file), before) << "the circuit file changed";
    const std::string named = file + ":" + std::to_string(line) + ": Error: The goal band of \"" + band +
                              "\" holds no analysed frequency (the nearest analysed: " + nearest + ")";
    EXPECT_NE(out.find(named), std::string::npos) << "no '" << named << "' in\n" << out;
    // Said once: the goals before the first band line, which take the analysed list's band, are
    // left out by that line alone and add no message of their own.
    size_t said = 0;
    for (size_t at = out.find("The goal band of"); at != std::string::npos;
         at = out.find("The goal band of", at + 1))
      ++said;
    EXPECT_EQ(said, 1u) << out;
  };

  for (int c = 0; c < 5; ++c) {
    // A ladder with a variable in each element, a stepped sweep and two goal groups: one in a band
    // the sweep analyses, one off the grid (in either order), or goals without a band line of
    // their own before the one off the grid.
    // Whole multiples of 10 MHz: every point of the sweep is exact in single precision.
    const double start = 1e7 * std::floor(50 + 100 * u(gen)), step = 1e7 * std::floor(10 + 30 * u(gen));
    const int points = 2 + static_cast<int>(u(gen) * 4);
    std::vector<double> grid;
    for (int k = 0; k < points; ++k)
      grid.push_back(static_cast<double>(static_cast<float>(start + k * step)));
    char sweep[128];
    std::snprintf(sweep, sizeof sweep, "step %.6gmhz %.6gmhz %.6gmhz\n", start / 1e6,
                  (start + (points - 1) * step) / 1e6, step / 1e6);
    std::string text = "* a ladder with a goal band off its sweep\nblk\n"
                       "res 1 2 r=?5 20 200?\nind 2 0 l=?1nh 8nh 40nh?\ncap 2 3 c=?0.2pf 2pf 9pf?\n"
                       "res 3 0 r=50\nnet: 2por 1 3\nend\nfreq\n" +
                       std::string(sweep) + "end\nopt\nnet\n";
    const int line = 14; // the OPT block's first goal line
    std::string band, nearest;
    offGrid(grid, band, nearest);
    char onGrid[64];
    std::snprintf(onGrid, sizeof onGrid, "f %.6gmhz", grid[static_cast<size_t>(u(gen) * points)] / 1e6);
    const char *goals[] = {"ms21 0.7 gt\n", "ms11 -15 db lt\n", "rs11 0 lt\nrs11 0 gt\n", "ps21 -30 lt\n"};
    const std::string goal = goals[static_cast<size_t>(u(gen) * 4)],
                      other = goals[static_cast<size_t>(u(gen) * 4)];
    int bandLine = 0;
    const double layout = u(gen);
    const int otherLines = static_cast<int>(std::count(other.begin(), other.end(), '\n'));
    if (layout < 1.0 / 3.0) {
      text += band + "\n" + goal + std::string(onGrid) + "\n" + other;
      bandLine = line;
    } else if (layout < 2.0 / 3.0) {
      text += std::string(onGrid) + "\n" + other + band + "\n" + goal;
      bandLine = line + 1 + otherLines;
    } else {
      text += other + band + "\n" + goal;
      bandLine = line + otherLines;
    }
    text += "end\n";
    const std::string file = "band" + std::to_string(c) + ".ckt";
    std::ofstream(scratch_ / "runs" / file) << text;
    for (int kind = 0; kind <= 3; ++kind)
      expectRefused(file, "linopt " + file + " " + std::to_string(kind) + " 20", bandLine, band, nearest,
                    false);
    expectRefused(file, "goals " + file, bandLine, band, nearest, true);
  }

  for (int c = 0; c < 3; ++c) {
    // A diode driven at one tone, its NOPT goal in a band beside that tone.
    const double tone = 1e7 * std::floor(50 + 200 * u(gen));
    std::string band, nearest;
    offGrid({tone}, band, nearest);
    char freq[64];
    std::snprintf(freq, sizeof freq, "  %.6gMHZ\n", tone / 1e6);
    const std::string goalLine = band + " PO1<H1> 0.005";
    const std::string text = "* a diode with a goal band beside its tone\nBLK\n  RES 1 2 R=?10 100 1000?\n"
                             "  DIOD 2 0 NAME=D1 IS=1E-14 N=1 CJ=0\n  drive: 1POR 1\nEND\nFREQ\n  HARM 5\n" +
                             std::string(freq) + "END\nNEXC\n  V1 <H1> 2.0\nEND\nNOPT\n  PO1<H1> 0.008\n  " +
                             goalLine + "\nEND\n";
    const std::string file = "tone" + std::to_string(c) + ".ckt";
    std::ofstream(scratch_ / "runs" / file) << text;
    for (int kind = 0; kind <= 1; ++kind)
      expectRefused(file, "bbopt " + file + " " + std::to_string(kind) + " 5", 16, goalLine, nearest, false);
  }
  EXPECT_EQ(runs, 5 * 5 + 3 * 2);
}

} // namespace
