// Golden transcripts of kezline: command decks and console sessions run through the program,
// their output compared with the transcripts in testdata/. Set KEZLINE_UPDATE_GOLDEN=1 to
// rewrite the transcripts after a deliberate change.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const fs::path kTestData = fs::path(KEZLINE_SOURCE_DIR) / "tools/kezline/testdata";

struct RunOutput {
  std::string out;
  int status = -1;
};

std::string readFile(const fs::path &p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs kezline in the test-data folder with a private log directory; the directory's name is
// replaced by "$KEZ_LOG_DIR" in the output.
RunOutput runKezline(const std::string &args, const std::string &input, const fs::path &logDir) {
  std::string cmd = "cd '" + kTestData.string() + "' && KEZ_LOG_DIR='" + logDir.string() + "' '" +
                    std::string(KEZLINE_PATH) + "' " + args;
  if (!input.empty())
    cmd += " < '" + (kTestData / input).string() + "'";
  // Messages go to standard error; the transcript holds both streams in arrival order.
  cmd += " 2>&1";
  RunOutput r;
  std::FILE *p = ::popen(cmd.c_str(), "r");
  if (p == nullptr)
    return r;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  for (std::size_t pos = 0; (pos = r.out.find(logDir.string(), pos)) != std::string::npos;)
    r.out.replace(pos, logDir.string().size(), "$KEZ_LOG_DIR");
  return r;
}

class KezlineGolden : public ::testing::Test {
protected:
  void SetUp() override {
    logDir_ = fs::current_path() / ("kezline_log_" + std::to_string(::getpid()));
    fs::remove_all(logDir_);
  }
  void TearDown() override { fs::remove_all(logDir_); }

  void expectGolden(const std::string &name, const std::string &args, const std::string &input, int status) {
    RunOutput r = runKezline(args, input, logDir_);
    EXPECT_EQ(r.status, status) << name;
    fs::path golden = kTestData / (name + ".golden");
    if (const char *u = std::getenv("KEZLINE_UPDATE_GOLDEN"); u != nullptr && *u == '1') {
      std::ofstream(golden) << r.out;
      return;
    }
    EXPECT_EQ(r.out, readFile(golden)) << name;
  }
  std::string logText() const { return readFile(logDir_ / "kez.log"); }

  fs::path logDir_;
};

TEST_F(KezlineGolden, ExampleDeckListsAndAnalyses) {
  expectGolden("ms_listing", "'" + std::string(KEZLINE_SOURCE_DIR) + "/examples/kez/ms_listing.txt'", "", 0);
  EXPECT_THAT(logText(), ::testing::HasSubstr("  Microstrip structure"));
}

TEST_F(KezlineGolden, ListingsKeepTheTypedUnits) {
  expectGolden("ms_listing_units", "ms_listing_units.txt", "", 0);
}

TEST_F(KezlineGolden, ResultLinesOfARunWithoutCalculator) { expectGolden("results", "results.txt", "", 1); }

TEST_F(KezlineGolden, ConsoleHelpPages) { expectGolden("console_help", "--console", "console_help.txt", 0); }

TEST_F(KezlineGolden, ConsoleCommandsAndAbbreviations) {
  expectGolden("console_commands", "--console", "console_commands.txt", 0);
}

TEST_F(KezlineGolden, CmdAtTheHelpEndsTheConsole) {
  expectGolden("console_cmd", "--console", "console_cmd.txt", 0);
}

TEST_F(KezlineGolden, BatchFileWritesOnlyToTheLog) {
  // The batch file holds a RES line, which a batch file refuses: the deck had an error.
  expectGolden("batch", "batch.txt", "", 1);
  std::string log = logText();
  EXPECT_THAT(log, ::testing::HasSubstr("     h        25.0000MIL"));
  EXPECT_THAT(log, ::testing::HasSubstr("End of the line program session"));
}

TEST_F(KezlineGolden, CouplerDeckPrintsTheSynthesisAndItsResults) {
  expectGolden("lange_syn", "--coupler '" + std::string(KEZLINE_SOURCE_DIR) + "/examples/kez/lange_syn.txt'",
               "", 0);
}

TEST_F(KezlineGolden, CouplerConsoleAnalysesTheSynthesisedCoupler) {
  expectGolden("lange_console", "--coupler --console", "lange_console.txt", 0);
}

TEST_F(KezlineGolden, FailedCouplerSynthesisSendsNothingAndFails) {
  expectGolden("lange_failed", "--coupler lange_failed.txt", "", 1);
}

TEST_F(KezlineGolden, BadUsage) {
  EXPECT_EQ(runKezline("--bogus", "", logDir_).status, 2);
  // A deck that cannot be read is a failure of the run, not of the command line.
  EXPECT_EQ(runKezline("no_such_deck.txt", "", logDir_).status, 1);
  EXPECT_EQ(runKezline("--console batch.txt", "", logDir_).status, 2);
}

} // namespace
