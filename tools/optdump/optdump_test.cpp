// optdump from outside: the generator's seeds and pairs, the fixed table, the variables and the
// statistical samples of the yield example, and the command lines it refuses.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

using common::reftest::RunCommand;

struct Outcome {
  std::string out;
  int exit = -1;
};

Outcome Optdump(const std::string &args) {
  Outcome r;
  int status = 0;
  r.out = RunCommand(std::string(OPTDUMP_BIN) + " " + args + " 2>/dev/null", status);
  r.exit = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// The example, copied into the test's scratch folder so that the source tree stays clean.
std::string Example(const char *name) {
  const std::filesystem::path dir = common::reftest::TestScratchDir("optdump");
  std::filesystem::create_directories(dir);
  const std::filesystem::path copy = dir / std::filesystem::path(name).filename();
  std::filesystem::copy_file(std::filesystem::path(ORV_EXAMPLES) / name, copy,
                             std::filesystem::copy_options::overwrite_existing);
  return copy.string();
}

TEST(Optdump, GeneratorSeedsAndPairs) {
  const Outcome u = Optdump("urand 3948756 6");
  ASSERT_EQ(u.exit, 0);
  const std::vector<std::string> seeds{"160184505",  "1203489914", "1667308519",
                                       "2146535056", "4391109",    "1486914710"};
  const auto lines = Lines(u.out);
  ASSERT_EQ(lines.size(), seeds.size());
  for (size_t i = 0; i < seeds.size(); ++i)
    EXPECT_EQ(lines[i].substr(0, lines[i].find(' ')), seeds[i]);
  EXPECT_EQ(Optdump("urand 0 1").out, "453816693 0.21132487\n");
  EXPECT_EQ(Optdump("normal 3948756 2").out, "-0.770913 0.109489\n-0.078140 1.531792\n");
  const auto table = Lines(Optdump("randtab").out);
  ASSERT_EQ(table.size(), 101u);
  EXPECT_EQ(table[0], "randtab 200 2");
  EXPECT_EQ(table[1], "1 -0.688112 0.322286");
  EXPECT_EQ(table[2], "2 0.699337 -0.078140");
  EXPECT_EQ(table[100], "100 -0.229560 0.106251");
}

TEST(Optdump, VariablesOfTheYieldExample) {
  const Outcome r = Optdump("vars " + Example("optim/yield_rs.ckt"));
  ASSERT_EQ(r.exit, 0) << r.out;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "vars 1");
  // ln(50 - 40) is the logarithmic coordinate of the value above its lower limit.
  EXPECT_NE(lines[1].find("kind 1 lower 40 upper 60 value 50 log 2.302585"), std::string::npos) << lines[1];
}

TEST(Optdump, SamplesOfTheYieldExample) {
  const std::string file = Example("optim/yield_rs.ckt");
  const Outcome r = Optdump("samples " + file + " 20");
  ASSERT_EQ(r.exit, 0) << r.out;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 22u) << r.out;
  EXPECT_EQ(lines.front(), "sample 1 50");
  EXPECT_EQ(lines.back(), "sample 0 50");
  std::vector<double> values;
  for (size_t k = 1; k <= 20; ++k) {
    const std::string head = "sample " + std::to_string(k + 1) + " ";
    ASSERT_EQ(lines[k].rfind(head, 0), 0u) << lines[k];
    const double v = std::stod(lines[k].substr(head.size()));
    EXPECT_GE(v, 45.0);
    EXPECT_LE(v, 55.0);
    values.push_back(v);
  }
  EXPECT_NE(values[0], values[1]);
  EXPECT_EQ(Optdump("samples " + file + " 20").out, r.out) << "every evaluation draws the same samples";
}

// A toleranced inductance and capacitance print with their digits (nanohenries and picofarads are
// not zero): the nominal values, and every drawn one within its uniform tolerance.
TEST(Optdump, SamplesOfInductancesAndCapacitancesKeepTheirDigits) {
  const std::filesystem::path file = common::reftest::WriteScratchFile(
      "optdump", "lc.ckt",
      "lv: ?1nh 4.7nh 10nh? #ud 5 %#\ncv: ?0.1pf 2.2pf 10pf? #ud 10 %#\nblk\nind 1 2 l=lv\n"
      "cap 2 0 c=cv\nlp: 2por 1 2\nend\nfreq\nstep 1ghz 3ghz 1ghz\nend\nopt\nlp\nms21 0.5 gt\nend\n");
  const Outcome r = Optdump("samples " + file.string() + " 12");
  ASSERT_EQ(r.exit, 0) << r.out;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 14u) << r.out;
  for (size_t k = 0; k < lines.size(); ++k) {
    double l = 0.0, c = 0.0;
    int n = 0;
    ASSERT_EQ(std::sscanf(lines[k].c_str(), "sample %d %lf %lf", &n, &l, &c), 3) << lines[k];
    const bool nominal = k == 0 || k + 1 == lines.size();
    const double tl = nominal ? 1e-7 : 0.05 + 1e-7, tc = nominal ? 1e-7 : 0.10 + 1e-7;
    EXPECT_NEAR(l, 4.7e-9, tl * 4.7e-9) << lines[k];
    EXPECT_NEAR(c, 2.2e-12, tc * 2.2e-12) << lines[k];
  }
  // Past the evaluation's limit the refusal says what the limit is.
  int status = 0;
  const std::string said =
      RunCommand(std::string(OPTDUMP_BIN) + " samples " + file.string() + " 201 2>&1", status);
  EXPECT_NE(said.find("optdump: samples takes at most 200 samples"), std::string::npos) << said;
}

// The value of a "NAME value" line of the output.
double Tagged(const std::string &out, const std::string &name) {
  for (const std::string &l : Lines(out))
    if (l.rfind(name + " ", 0) == 0)
      return std::stod(l.substr(name.size() + 1));
  ADD_FAILURE() << "no line " << name << " in\n" << out;
  return 0.0;
}

TEST(Optdump, GradientSearchOnTestFunctions) {
  const Outcome rosenbrock = Optdump("testfn rosenbrock 0 200");
  EXPECT_EQ(rosenbrock.exit, 0) << rosenbrock.out;
  EXPECT_LE(Tagged(rosenbrock.out, "final F"), 1e-6);
  EXPECT_NEAR(Tagged(rosenbrock.out, "value 1"), 1.0, 1e-2);
  EXPECT_NEAR(Tagged(rosenbrock.out, "value 2"), 1.0, 1e-2);
  EXPECT_NE(rosenbrock.out.find(" (     1/   200)  Obj. F.="), std::string::npos);

  const Outcome box = Optdump("testfn box 0 20");
  EXPECT_EQ(box.exit, 0);
  EXPECT_NE(box.out.find(" All variables are at boundary\n Optimization is terminated\n"), std::string::npos)
      << box.out;
  EXPECT_EQ(Tagged(box.out, "stop"), 25001);
}

TEST(Optdump, RandomSearchAndLevenbergMarquardtOnTestFunctions) {
  const Outcome sphere = Optdump("testfn sphere 1 300");
  EXPECT_EQ(sphere.exit, 0) << sphere.out;
  EXPECT_NE(sphere.out.find(" Record of improvement\n"), std::string::npos) << sphere.out;
  EXPECT_NE(sphere.out.find("/   300)  Obj. F.="), std::string::npos);
  EXPECT_LT(Tagged(sphere.out, "final F"), 0.01 * 13.0);

  const Outcome misra = Optdump("testfn misra1a 3 50");
  EXPECT_EQ(misra.exit, 0) << misra.out;
  EXPECT_NEAR(Tagged(misra.out, "value 1"), 238.94, 0.01);
  EXPECT_NEAR(Tagged(misra.out, "value 2"), 5.5016e-4, 1e-8);
  EXPECT_NE(misra.out.find("       Levenberg-Marquardt  Optimization\n"), std::string::npos);
  EXPECT_NE(misra.out.find("   Optimization terminated "), std::string::npos);
}

TEST(Optdump, MinimaxOnTestFunctions) {
  // Charalambous and Conn's second problem and Demyanov and Malozemov's: published optima.
  const Outcome cb2 = Optdump("testfn cb2 2 100");
  EXPECT_EQ(cb2.exit, 0) << cb2.out;
  EXPECT_NEAR(Tagged(cb2.out, "final F"), 1.9522245, 1e-5);
  EXPECT_NEAR(Tagged(cb2.out, "value 1"), 1.1390, 1e-3);
  EXPECT_NEAR(Tagged(cb2.out, "value 2"), 0.8996, 1e-3);
  EXPECT_NE(cb2.out.find(" Maximum Error =  0.19522"), std::string::npos) << cb2.out;
  EXPECT_NE(cb2.out.find(" Local minimum -- gradient search cannot improve\n"), std::string::npos);
  EXPECT_EQ(Tagged(cb2.out, "stop"), 1);

  const Outcome dem = Optdump("testfn dem 2 100");
  EXPECT_EQ(dem.exit, 0) << dem.out;
  EXPECT_NEAR(Tagged(dem.out, "final F"), -3.0, 1e-5);
}

// The goal evaluation of the two optimisation examples at their start values: the T-pad (S21 = 2/3,
// matched) against 6 dB, and the L-section whose objective is |S11|^2 at 1 GHz.
TEST(Optdump, GoalEvaluationOfTheExamples) {
  const Outcome pad = Optdump("goals " + Example("optim/pad6db.ckt"));
  ASSERT_EQ(pad.exit, 0);
  const auto lines = Lines(pad.out);
  for (const char *want :
       {"K 6", "scale 0.501187", "objective 0.0546373 0.0273835", "leastpth 0.40486", "deviation 1 0.330175"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  const Outcome match = Optdump("goals " + Example("optim/lmatch.ckt"));
  ASSERT_EQ(match.exit, 0);
  // |S11|^2 of 200 ohms behind 10 nH in series and 1 pF in shunt, at 1 GHz in 50 ohms.
  const std::complex<double> y = std::complex<double>(1.0 / 200.0, 2.0 * common::kPi * 1e9 * 1e-12);
  const std::complex<double> z = std::complex<double>(0.0, 2.0 * common::kPi * 1e9 * 10e-9) + 1.0 / y;
  const double s11 = std::norm((z - 50.0) / (z + 50.0));
  const auto m = Lines(match.out);
  ASSERT_GE(m.size(), 4u);
  EXPECT_EQ(m[0], "K 4");
  EXPECT_NEAR(std::stod(m[3].substr(m[3].find(' ') + 1)), s11, 1e-5);
}

// One objective evaluation of the T-pad as the evaluation command runs it: the least-squares
// objective of the goals above.
TEST(Optdump, ObjectiveEvaluationOfThePad) {
  const Outcome pad = Optdump("eval " + Example("optim/pad6db.ckt"));
  ASSERT_EQ(pad.exit, 0) << pad.out;
  const auto lines = Lines(pad.out);
  for (const char *want : {"B(0) 0.0546373", "analysed 1"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want << "\n" << pad.out;
  EXPECT_NEAR(Tagged(pad.out, "B(1)"), -0.0791, 1e-4);
}

// The series resistor passes below 52.5 ohms, three quarters of its 10 % tolerance: 15 of the first
// 20 samples, 142 of 200 (analysed in full or by the quadratic model), 144 with the linear model,
// whose error near 52.5 ohms exceeds the margin of two samples.
TEST(Optdump, YieldOfTheSeriesResistor) {
  const std::string file = Example("optim/yield_rs.ckt");
  const Outcome twenty = Optdump("yield " + file + " 20");
  ASSERT_EQ(twenty.exit, 0) << twenty.out;
  const auto lines = Lines(twenty.out);
  ASSERT_EQ(lines.size(), 23u) << twenty.out;
  EXPECT_EQ(lines[0].rfind("sample 1 ", 0), 0u);
  EXPECT_EQ(lines[20], "yield 75.00");
  EXPECT_EQ(lines[21], "fail 1");
  struct Case {
    const char *model;
    const char *yield;
  };
  for (const Case c :
       {Case{"", "yield 71.00"}, Case{" --model 1", "yield 71.00"}, Case{" --model 2", "yield 72.00"}}) {
    const Outcome r = Optdump("yield " + file + " 200" + c.model);
    ASSERT_EQ(r.exit, 0) << c.model;
    const auto all = Lines(r.out);
    EXPECT_NE(std::find(all.begin(), all.end(), c.yield), all.end()) << c.model << "\n" << r.out;
  }
  EXPECT_EQ(Optdump("yield " + file + " 201").exit, 1) << "the engine refuses more than 200 samples";
}

TEST(Optdump, RefusedCommandLines) {
  for (const char *args : {"", "urand", "urand x 3", "urand 1 -1", "normal 1 2 3", "samples f 201", "help",
                           "testfn nosuch 0 10", "testfn sphere 4 10", "testfn sphere 0 -1",
                           "testfn sphere 0", "testfn sphere 3 10", "testfn rosen_res 2 10", "eval",
                           "yield f", "yield f 20 --model 3", "yield f 20 --mode 1", "yield f -1"})
    EXPECT_EQ(Optdump(args).exit, 2) << args;
  EXPECT_EQ(Optdump("vars /nonexistent/none.ckt").exit, 1);
}

// A kind a test function cannot serve is refused with the functions that do serve it, as the
// program's page lists them.
TEST(Optdump, AKindTheFunctionCannotServeNamesThoseThatCan) {
  struct Case {
    const char *args, *says;
  };
  for (const Case c :
       {Case{"testfn rosenbrock 2 10", "rosenbrock has no deviations for optimiser kind 2 "
                                       "(minimax); it runs on cb2 cb3 dem ql lq"},
        Case{"testfn cb2 3 10", "cb2 has no residuals for optimiser kind 3 (Levenberg-Marquardt); it "
                                "runs on rosen_res frot misra1a danwood linear_ls"}}) {
    int status = 0;
    const std::string out = RunCommand(std::string(OPTDUMP_BIN) + " " + c.args + " 2>&1", status);
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << c.args;
  }
}

} // namespace
