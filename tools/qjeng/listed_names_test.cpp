// What `qjeng responses --results` lists, `qjeng trace --results` traces: the results of the
// harmonic-balance examples (each run with the kind it is written for) and the results files of
// the engine's test data, every list on each. Tracing every name would take a minute; each
// response key of each list of each file is traced through one of its names, drawn at random.
// The one-port names of a port's waves are also checked against their definitions:
// ZI = V / I, YI = I / V, RL = |B / A|^2 at the port and line.
#include <gtest/gtest.h>

#include <cctype>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using common::reftest::ProgramRun;
using common::reftest::RunProgramIn;

struct Example {
  const char *circuit; // in examples/hb
  const char *kind;    // the nonlinear run's kind and switches
};
// Harmonic balance, noise, the small-signal mixer, the stability sweep, the oscillator, sweeps in
// one and two dimensions, and the linearised small-signal analysis (port data).
constexpr Example kExamples[] = {{"ce_amp", "5"},
                                 {"ce_amp_noise", "6"},
                                 {"diode_bias", "5"},
                                 {"diode_cap", "5"},
                                 {"diode_dc", "5"},
                                 {"diode_mixer", "5"},
                                 {"diode_mixer_noise", "6"},
                                 {"diode_mixer_ss", "1 0 1"},
                                 {"diode_nyquist", "7 0 0 0 1"},
                                 {"diode_rect", "5"},
                                 {"diode_sweep", "5"},
                                 {"diode_sweep2d", "5"},
                                 {"osc_negres", "2"},
                                 {"ce_amp", "1 0 0 1"}};
constexpr const char *kTestDataFiles[] = {"engine/report/testdata/OneTone.out",
                                          "engine/report/testdata/LinSsNoise.out",
                                          "engine/datamgr/results/testdata/amp_sweep.out",
                                          "engine/datamgr/results/testdata/amp_spectrum.out",
                                          "engine/datamgr/results/testdata/rich.out",
                                          "engine/datamgr/results/testdata/v70.out",
                                          "engine/datamgr/results/testdata/v75.out",
                                          "engine/datamgr/results/testdata/y1997_v85.out",
                                          "engine/datamgr/results/testdata/nohdr.out"};

std::string Quoted(const std::string &s) { return "'" + s + "'"; }

ProgramRun Qjeng(const fs::path &dir, const std::string &args) {
  return RunProgramIn(dir.string(), QJENG_HOST, args);
}

// The words after "LABEL: " on the line of that label; none without the line.
std::vector<std::string> ListOf(const std::string &out, const std::string &label) {
  std::vector<std::string> words;
  const size_t at = out.find("\n" + label + ": ");
  if (at == std::string::npos)
    return words;
  const size_t from = at + label.size() + 3;
  std::istringstream in(out.substr(from, out.find('\n', from) - from));
  for (std::string w; in >> w;)
    if (w != "DATA")
      words.push_back(w);
  return words;
}

// The first running variable the lists name ("values NAME: ..."); "iter" for a run of one point.
std::string FirstRunningVariable(const std::string &out) {
  const size_t at = out.find("\nvalues ");
  if (at == std::string::npos)
    return "iter";
  const size_t from = at + 8;
  return out.substr(from, out.find(':', from) - from);
}

// The response key of a name: its leading letters.
std::string KeyOf(const std::string &name) {
  size_t n = 0;
  while (n < name.size() && std::isalpha(static_cast<unsigned char>(name[n])))
    ++n;
  return name.substr(0, n);
}

// The value of the first point of a trace: "x re [im]".
std::complex<double> FirstValue(const std::string &out) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    double x = 0.0, re = 0.0, im = 0.0;
    const int n = std::sscanf(line.c_str(), "%lf %lf %lf", &x, &re, &im);
    if (n >= 2 && line.rfind("trace", 0) != 0)
      return {re, n == 3 ? im : 0.0};
  }
  return {NAN, NAN};
}

class ListedNames : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = common::reftest::TestScratchDir("listed_names");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  fs::path dir_;
};

TEST_F(ListedNames, EveryListedKeyTracesOnEveryResultsFile) {
  std::vector<std::string> files;
  for (const Example &e : kExamples) {
    const std::string base = std::string(e.circuit) + (std::string(e.kind) == "1 0 0 1" ? "_lin" : "");
    fs::copy_file(fs::path(EXAMPLES) / "hb" / (std::string(e.circuit) + ".ckt"), dir_ / (base + ".ckt"),
                  fs::copy_options::overwrite_existing);
    const ProgramRun run = Qjeng(dir_, "nonlinear " + base + ".ckt " + e.kind);
    ASSERT_NE(run.out.find("result: 10"), std::string::npos) << base << "\n" << run.out << run.err;
    files.push_back(base + ".out");
  }
  for (const char *path : kTestDataFiles) {
    fs::copy_file(fs::path(SOURCE_DIR) / path, dir_ / fs::path(path).filename(),
                  fs::copy_options::overwrite_existing);
    files.push_back(fs::path(path).filename().string());
  }

  std::mt19937 draw(4696);
  int traced = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    const std::string &file = files[f];
    const ProgramRun lists = Qjeng(dir_, "responses --results " + file);
    ASSERT_EQ(lists.exit, 0) << file << "\n" << lists.err;
    // The time and spectrum lists name the same responses: one of the two, file by file.
    const bool time = f % 2 == 0;
    const std::map<std::string, std::string> axes = {
        {"sweep responses", FirstRunningVariable(lists.out)},
        {time ? "time responses" : "spectrum responses", time ? "time" : "spectrum"}};
    // One shell runs the file's traces, each followed by a line with its exit status.
    std::string script = "cd " + Quoted(dir_.string());
    std::vector<std::string> asked;
    for (const auto &[label, axis] : axes) {
      std::map<std::string, std::vector<std::string>> byKey;
      for (const std::string &name : ListOf(lists.out, label))
        byKey[KeyOf(name)].push_back(name);
      for (const auto &[key, names] : byKey) {
        const std::string &name = names[std::uniform_int_distribution<size_t>(0, names.size() - 1)(draw)];
        script += "; " + std::string(QJENG_HOST) + " trace --results " + file + " " + Quoted(axis) + " " +
                  Quoted(name) + " </dev/null 2>&1; echo \"exit $? " + std::to_string(asked.size()) + "\"";
        asked.push_back(label + ": " + name);
      }
    }
    int status = 0;
    const std::string out = common::reftest::RunCommand(script, status);
    std::istringstream in(out);
    std::string shown;
    size_t answered = 0;
    for (std::string line; std::getline(in, line);) {
      int code = -1;
      size_t k = 0;
      if (std::sscanf(line.c_str(), "exit %d %zu", &code, &k) == 2 && k < asked.size()) {
        EXPECT_EQ(code, 0) << file << " " << asked[k] << "\n" << shown;
        EXPECT_EQ(shown.find("Error"), std::string::npos) << file << " " << asked[k] << "\n" << shown;
        shown.clear();
        ++answered;
        continue;
      }
      shown += line + "\n";
    }
    EXPECT_EQ(answered, asked.size()) << file << "\n" << out;
    traced += static_cast<int>(asked.size());
  }
  std::printf("%d names traced\n", traced);
  EXPECT_GT(traced, 250);
}

// The impedances of a results file whose admittance matrix is singular (all 0) do not exist: the
// point is the undefined value with a warning, as the linear analysis's tables show such a point,
// and the trace ends well.
TEST_F(ListedNames, ImpedancesOfASingularAdmittanceAreUndefined) {
  fs::copy_file(fs::path(SOURCE_DIR) / "engine/datamgr/results/testdata/rich.out", dir_ / "rich.out");
  const ProgramRun r = Qjeng(dir_, "trace --results rich.out iter Z12");
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_EQ(FirstValue(r.out), std::complex<double>(4e36, 4e36)) << r.out;
  const std::string shown = r.out + r.err;
  EXPECT_NE(shown.find("Warning: Z"), std::string::npos) << shown;
  EXPECT_NE(shown.find("of circuit rich"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Error"), std::string::npos) << shown;
}

// The one-port names of a port's waves on the common-emitter stage at its drive.
TEST_F(ListedNames, OnePortNamesAreThePortsWaveRatios) {
  fs::copy_file(fs::path(EXAMPLES) / "hb" / "ce_amp.ckt", dir_ / "ce_amp.ckt");
  ASSERT_NE(Qjeng(dir_, "nonlinear ce_amp.ckt 5").out.find("result: 10"), std::string::npos);
  const std::string lists = Qjeng(dir_, "responses --results ce_amp.out").out;
  for (const char *name : {"ZI1<H1>", "YI1<H1>", "RL1<H1>", "A1<H1>", "SP2<H1>", "EF2<H1>"})
    EXPECT_NE(lists.find(" " + std::string(name) + " "), std::string::npos) << name << "\n" << lists;
  const auto value = [&](const std::string &expr) {
    const ProgramRun r = Qjeng(dir_, "trace --results ce_amp.out iter " + Quoted(expr));
    EXPECT_EQ(r.exit, 0) << expr << "\n" << r.err;
    return FirstValue(r.out);
  };
  const std::complex<double> v = value("V1<H1>"), i = value("I1<H1>"), a = value("A1<H1>"),
                             b = value("B1<H1>");
  ASSERT_GT(std::abs(i), 0.0);
  ASSERT_GT(std::abs(a), 0.0);
  const auto near = [](std::complex<double> got, std::complex<double> want) {
    return std::abs(got - want) <= 1e-6 * std::abs(want);
  };
  EXPECT_TRUE(near(value("ZI1<H1>"), v / i));
  EXPECT_TRUE(near(value("YI1<H1>"), i / v));
  EXPECT_TRUE(near(value("RL1<H1>"), std::norm(b / a)));
  // The pair form of the language reads the same port.
  EXPECT_EQ(value("SP2<H1>"), value("SP20<H1>"));
  EXPECT_EQ(value("A1<H1>"), a);
}

} // namespace
