// A fake host loads the scripted engine library, runs a nonlinear analysis whose scripted sweep
// reports three points, and checks the step-result calls it receives.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qjeng.h"

namespace {

namespace fs = std::filesystem;

// Filled by the callbacks in the order of their arrival, so comparing it with a list checks
// sequence as well as content.
std::vector<std::string> gCalls;

std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

extern "C" {
int Phase(int p) {
  gCalls.push_back("phase " + std::to_string(p));
  return 0;
}
void Tone(int i, double f, int u) {
  gCalls.push_back("tone " + std::to_string(i) + " " + Num(f) + " " + std::to_string(u));
}
void Error(double v, int u, int i) {
  gCalls.push_back("error " + Num(v) + " " + std::to_string(u) + " " + std::to_string(i));
}
void Point(int s, int c) { gCalls.push_back("point " + std::to_string(s) + " " + std::to_string(c)); }
void Source(const char *l, double v, const char *u) {
  gCalls.push_back(std::string("source ") + l + " " + Num(v) + " " + u);
}
void Begin() { gCalls.push_back("begin"); }
void End() { gCalls.push_back("end"); }
}

// The block expected for point p. Point 1 has its source at -11 + 1 = -10 dBm, an error of 0.1 and
// iteration 1; each further point raises the power by 1 dB and divides the error by ten.
std::vector<std::string> Block(int p) {
  return {"begin",
          "point " + std::to_string(p) + " 3",
          "tone 1 1e+09 5",
          "source P1<H1> " + std::to_string(-11 + p) + " dBm",
          "phase 2",
          "error " + Num(std::pow(10.0, -p)) + " 4 " + std::to_string(p),
          "end"};
}

TEST(StepResultsFakeHost, ScriptedSweepReportsEveryPoint) {
  void *lib = ::dlopen(QJENG_SCRIPTED_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << ::dlerror();
  using Run = int (*)(const char *, int, int, int, int, int, int, int, int, int, NonlinearEngineOptions *,
                      EngineCallbacks *);
  // The symbol carries no type information, so Run must match the exported function's parameters
  // exactly.
  const auto run = reinterpret_cast<Run>(::dlsym(lib, "NonlinearAnalysis"));
  ASSERT_NE(run, nullptr);

  // The process id keeps test runs going on at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("stepres_fakehost_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path ckt = dir / "amp.ckt";
  // The run works on a copy, so whatever it writes beside the circuit file ends up in the
  // temporary directory.
  fs::copy_file(QJENG_EXAMPLE, ckt, fs::copy_options::overwrite_existing);
  const fs::path cwd = fs::current_path();

  // Slots not assigned below stay null.
  EngineCallbacks cb{};
  cb.runPhase = Phase;
  cb.stateVar = Tone;
  cb.objective = Error;
  cb.step = Point;
  cb.source = Source;
  cb.begin = Begin;
  cb.end = End;
  ::setenv("QJENG_SCRIPT", "load=ok;nl=0;steps=3", 1);
  // The expected return value is the same 10 for the scripts further down that report no steps.
  EXPECT_EQ(run(ckt.c_str(), 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, &cb), 10);
  std::vector<std::string> want;
  for (int p = 1; p <= 3; ++p)
    for (const std::string &s : Block(p))
      want.push_back(s);
  EXPECT_EQ(gCalls, want);

  // Other values of the key report nothing.
  for (const char *script : {"load=ok;nl=0;steps=0", "load=ok;nl=0;steps=1002", "load=ok;nl=0;steps=x"}) {
    // The list only grows, so it is emptied before each run.
    gCalls.clear();
    ::setenv("QJENG_SCRIPT", script, 1);
    EXPECT_EQ(run(ckt.c_str(), 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, &cb), 10);
    EXPECT_TRUE(gCalls.empty()) << script;
  }
  ::unsetenv("QJENG_SCRIPT");
  // Returns to the saved directory before the temporary one is deleted, so the process cannot be
  // left inside a removed directory.
  fs::current_path(cwd);
  fs::remove_all(dir);
  ::dlclose(lib);
}

} // namespace
