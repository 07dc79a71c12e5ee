// A host that links the real library runs a five-point drive sweep over a results file that an
// earlier run left, and ends the new run every way a run can end badly: killed, stopped, refused
// after the file was begun, on a full disk, and beside a second run of the same circuit. The old
// file must come through byte for byte, and the file a run completes must read back with all of
// its points.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/testing/host_messages.h"
#include "qjeng.h"

namespace {

namespace fs = std::filesystem;

using hosttest::all;
using hosttest::said;
using hosttest::texts;

extern "C" void Collect(MessageList *list) { hosttest::CollectTexts(list); }

// The diode rectifier driven at five levels; `step` sets the sweep's step (a tiny one asks for
// more points than a run may hold, which the run refuses after it has begun the file).
std::string Circuit(const char *step = "0.2") {
  return std::string("* diode rectifier driven at five levels\n"
                     "BLK\n  DIOD 1 0 NAME=D1 IS=1E-14 N=1 IMAX=0.01\n  sweep: 1POR 1\nEND\n"
                     "FREQ\n  HARM 5\n  1GHZ\nEND\n"
                     "NEXC\n  V1 <H1> STEP 0.2 1.0 ") +
         step + "\nEND\n";
}

std::string Contents(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ResultsFileHost : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ =
        fs::path(::testing::TempDir()) /
        ("results_file_host_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ckt_ = dir_ / "sweep.ckt";
    out_ = dir_ / "sweep.out";
    Write(Circuit());
    ClearEngineCallbacks(&cb_);
    cb_.messages = Collect;
    GetDefaultNonlinearEngineOptions(&options_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string &text) { std::ofstream(ckt_) << text; }
  int Run() {
    texts().clear();
    return NonlinearAnalysis(ckt_.string().c_str(), 5, 0, 0, 0, 0, 0, 0, 0, 0, &options_, &cb_);
  }
  // A completed run's file: the old file of the cases below.
  std::string Completed() {
    EXPECT_EQ(Run(), kRunCompleted) << all();
    const std::string written = Contents(out_);
    EXPECT_FALSE(written.empty());
    return written;
  }
  // The points the results reader reads from the file (resdump), -1 when it refuses the file.
  int ReadPoints() const {
    const std::string command = std::string(QJENG_RESDUMP) + " " + out_.string() + " 2>&1";
    std::FILE *p = ::popen(command.c_str(), "r");
    if (p == nullptr)
      return -1;
    std::string text;
    for (int c = std::fgetc(p); c != EOF; c = std::fgetc(p))
      text.push_back(static_cast<char>(c));
    const int status = ::pclose(p);
    const size_t at = text.rfind("\npoints ");
    if (status != 0 || at == std::string::npos)
      return -1;
    return std::stoi(text.substr(at + 8));
  }
  // No temporary of a run is left beside the file.
  bool NoTemporary() const {
    for (const fs::directory_entry &e : fs::directory_iterator(dir_))
      if (e.path().filename().string().starts_with(".sweep.out."))
        return false;
    return true;
  }

  fs::path dir_, ckt_, out_;
  EngineCallbacks cb_{};
  NonlinearEngineOptions options_{};
};

TEST_F(ResultsFileHost, ACompletedRunReadsBackWhole) {
  Completed();
  EXPECT_GT(ReadPoints(), 0);
  EXPECT_TRUE(NoTemporary());
}

int gSteps = 0;
extern "C" void CountStep(int, int) { ++gSteps; }

// The process dies at the third point (kill -9 stands for a crash or a killed job).
extern "C" void KillAtThirdStep(int, int) {
  if (++gSteps >= 3)
    ::raise(SIGKILL);
}

TEST_F(ResultsFileHost, AKilledRunLeavesTheOldFileWhole) {
  const std::string old = Completed();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    gSteps = 0;
    cb_.step = KillAtThirdStep;
    Run();
    ::_exit(3); // not killed: the test fails below
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(Contents(out_), old);
  EXPECT_GT(ReadPoints(), 0);
  // The next run takes over what the killed one left and completes the file.
  EXPECT_EQ(Completed(), old);
  EXPECT_TRUE(NoTemporary());
}

extern "C" int StopAfterTwoSteps(void) { return gSteps >= 2 ? 1 : 0; }

TEST_F(ResultsFileHost, AStoppedRunLeavesTheOldFileWhole) {
  const std::string old = Completed();
  gSteps = 0;
  cb_.step = CountStep;
  cb_.pollAbort = StopAfterTwoSteps;
  EXPECT_EQ(Run(), kRunStopped) << all();
  EXPECT_EQ(Contents(out_), old);
  EXPECT_TRUE(NoTemporary());
}

// More points than a run may hold: the run refuses the sweep after it has begun the file.
TEST_F(ResultsFileHost, ARunRefusedAfterItBeganTheFileLeavesTheOldFileWhole) {
  const std::string old = Completed();
  Write(Circuit("0.00001"));
  EXPECT_EQ(Run(), kRunError) << all();
  EXPECT_EQ(Contents(out_), old);
  EXPECT_TRUE(NoTemporary());
  EXPECT_GT(ReadPoints(), 0);
}

TEST_F(ResultsFileHost, AFullDiskLeavesTheOldFileWholeAndSaysSo) {
  const std::string old = Completed();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for every file of the run but the new results file's last points.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t room = old.size() - old.size() / 4;
    const rlimit limit{room, room};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int result = Run();
    const bool said = hosttest::said("sweep.out could not be written; it is left as it was");
    ::_exit(result == kRunError && said ? 0 : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Contents(out_), old);
  EXPECT_TRUE(NoTemporary());
}

// Two runs of one circuit at once: the second is refused while the first writes, and the first
// completes its file.
int gReady[2], gGo[2];
extern "C" void WaitAtSecondStep(int, int) {
  if (++gSteps != 2)
    return;
  char c = 'r';
  (void)!::write(gReady[1], &c, 1);
  (void)!::read(gGo[0], &c, 1);
}

TEST_F(ResultsFileHost, ASecondRunOfTheSameCircuitIsRefusedWhileTheFirstWrites) {
  const std::string old = Completed();
  ASSERT_EQ(::pipe(gReady), 0);
  ASSERT_EQ(::pipe(gGo), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    gSteps = 0;
    cb_.step = WaitAtSecondStep;
    ::_exit(Run() == kRunCompleted ? 0 : 3);
  }
  char c = 0;
  ASSERT_EQ(::read(gReady[0], &c, 1), 1);
  EXPECT_EQ(Run(), kRunError);
  EXPECT_TRUE(said("sweep.out is being written by another run")) << all();
  EXPECT_EQ(Contents(out_), old);
  c = 'g';
  ASSERT_EQ(::write(gGo[1], &c, 1), 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Contents(out_), old) << "the first run completes the same file";
  EXPECT_GT(ReadPoints(), 0);
  EXPECT_TRUE(NoTemporary());
  for (int fd : {gReady[0], gReady[1], gGo[0], gGo[1]})
    ::close(fd);
}

} // namespace
