// A fake host loads the scripted engine library and runs a nonlinear analysis of two sweep points
// whose text report it reads back from the audit file.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qjeng.h"

namespace {

namespace fs = std::filesystem;

size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

class HbReportFakeHost : public ::testing::Test {
protected:
  void SetUp() override {
    lib_ = ::dlopen(QJENG_SCRIPTED_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << ::dlerror();
    run_ = reinterpret_cast<Run>(::dlsym(lib_, "NonlinearAnalysis"));
    ASSERT_NE(run_, nullptr);
    dir_ = fs::temp_directory_path() / ("hbreport_fakehost_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::copy_file(QJENG_EXAMPLE, dir_ / "amp.ckt", fs::copy_options::overwrite_existing);
    cwd_ = fs::current_path();
  }
  void TearDown() override {
    ::unsetenv("QJENG_SCRIPT");
    fs::current_path(cwd_);
    fs::remove_all(dir_);
    if (lib_ != nullptr)
      ::dlclose(lib_);
  }
  // The audit text of one run with the script.
  std::string audit(const char *script) {
    fs::remove(dir_ / "amp.aud");
    ::setenv("QJENG_SCRIPT", script, 1);
    EngineCallbacks cb{};
    EXPECT_EQ(run_((dir_ / "amp.ckt").c_str(), 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, &cb), 10) << script;
    std::ifstream in(dir_ / "amp.aud");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  using Run = int (*)(const char *, int, int, int, int, int, int, int, int, int, NonlinearEngineOptions *,
                      EngineCallbacks *);
  void *lib_ = nullptr;
  Run run_ = nullptr;
  fs::path dir_, cwd_;
};

TEST_F(HbReportFakeHost, EveryPointAndTheRunsEndAreReported) {
  const std::string text = audit("load=ok;nl=0;steps=2;hbout=OneToneSweep;report=4");
  EXPECT_EQ(count(text, "* FIXED QUANTITIES *"), 2u);
  EXPECT_EQ(count(text, "IMPEDANCE MATRIX OF THE LINEAR SUBNETWORK"), 2u);
  EXPECT_EQ(count(text, "ADMITTANCE MATRIX OF THE LINEAR SUBNETWORK"), 2u);
  EXPECT_EQ(count(text, "S T A T E   V A R I A B L E S"), 2u);
  EXPECT_EQ(count(text, "* STARTING-POINT VALUES *"), 2u);
  const size_t end = text.find("$$$$$");
  ASSERT_NE(end, std::string::npos);
  // A run without optimisation says nothing of one when its solve stops.
  EXPECT_EQ(text.find("THE OPTIMIZATION STOPS"), std::string::npos);
  EXPECT_NE(text.find("* FINAL VALUES *", end), std::string::npos);
  EXPECT_GT(end, text.rfind("* STARTING-POINT VALUES *"));
}

TEST_F(HbReportFakeHost, TheStopCodeAndTheLevelChooseTheSentences) {
  const std::string newton = audit("load=ok;nl=0;steps=2;hbout=OneToneSweep;report=4;stopcode=12");
  EXPECT_NE(newton.find("THE MAXIMUM ALLOWED NUMBER OF ITERATIONS HAS BEEN REACHED"), std::string::npos);
  EXPECT_NE(newton.find("NEWTON ALGORITHM STOPS HERE"), std::string::npos);
  const std::string quiet = audit("load=ok;nl=0;steps=2;hbout=OneToneSweep;report=0");
  for (const char *marker : {"*****", "MATRIX OF THE LINEAR", "S T A T E", "$$$$$", "THE OPTIMIZATION STOPS"})
    EXPECT_EQ(quiet.find(marker), std::string::npos) << marker;
}

TEST_F(HbReportFakeHost, TheRunsEndShowsTheTerminalTables) {
  const std::string text = audit("load=ok;nl=0;steps=2;hbout=Terminals;report=2");
  EXPECT_EQ(text.find("THE OPTIMIZATION STOPS"), std::string::npos);
  const size_t stop = text.find("E L E C T R I C A L   P E R F O R M A N C E");
  ASSERT_NE(stop, std::string::npos);
  size_t at = stop;
  for (const char *section :
       {"E L E C T R I C A L   P E R F O R M A N C E",
        "   2   OUTPUT POWER      PORT  2 (HARM #  1)    12.5000     (MW)",
        "       TRANSMISSION COEFFICIENT   0.316228E+01      45.000   (DEG)", "B I A S   S O U R C E S",
        "      2   EXTERNAL PORT 2 OF THE A    5.000       0.100000E+00        500.000        FIXED",
        "R. F.   S O U R C E S", "LOAD IMPEDANCES FOR THE R.F. SOURCES",
        "CURRENT HARMONICS AT THE EXTERNAL PORTS", "ACTIVE POWERS FLOWING INTO THE INTRINSIC", "T O T A L",
        "ACTIVE POWERS FLOWING OUT OF THE PHYSICAL", "T O T A L"}) {
    const size_t next = text.find(section, at);
    ASSERT_NE(next, std::string::npos) << section;
    at = next + 1;
  }
  // The points themselves print nothing at this level.
  EXPECT_EQ(count(text, "E L E C T R I C A L"), 1u);
}

TEST_F(HbReportFakeHost, TheSolutionPathFollowsTheSweep) {
  const std::string text = audit("load=ok;nl=0;steps=3;hbout=OneToneSweep;path=4;report=1");
  size_t at = text.find("* NONLINEAR ANALYSIS OF amp.ckt *");
  ASSERT_NE(at, std::string::npos);
  for (const char *value : {"-10.0000", "-9.00000", "-8.00000"}) {
    const std::string step = std::string("* SWEEP STEP NO.  ") + value[2] + " *";
    at = text.find(step.substr(0, 18), at);
    ASSERT_NE(at, std::string::npos) << value;
    const size_t leader = text.find("(HARM #  1)................", at);
    ASSERT_NE(leader, std::string::npos);
    const size_t end = text.find('\n', leader);
    const std::string line = text.substr(leader, end - leader);
    EXPECT_NE(line.find(value), std::string::npos) << line;
    EXPECT_NE(line.find("(DBM)"), std::string::npos) << line;
    at = end;
  }
  at = text.find("THE SWEEP STOPS BECAUSE THE MAXIMUM NUMBER OF CALCULATIONS HAS BEEN REACHED", at);
  ASSERT_NE(at, std::string::npos);
  at = text.find("* S O L U T I O N   P A T H *", at);
  ASSERT_NE(at, std::string::npos);
  for (const char *row : {"\n     1      -10.0000", "\n     2      -9.00000", "\n     3      -8.00000"})
    EXPECT_EQ(count(text.substr(at), row), 1u) << row;
  EXPECT_EQ(count(text.substr(at), "\n     4 "), 0u);
  EXPECT_EQ(text.find("LARGE SIGNAL"), std::string::npos);

  const std::string wide = audit("load=ok;nl=0;steps=2;hbout=PathWide;path=11");
  const size_t path = wide.find("* S O L U T I O N   P A T H *");
  ASSERT_NE(path, std::string::npos);
  EXPECT_NE(wide.find("   (SWEEP PARAMETER #     2)"), std::string::npos);
  EXPECT_NE(wide.find("* LARGE SIGNAL S-PARAMETERS *", path), std::string::npos);
}

} // namespace
