// The run exports over the plain stand-ins, in a temporary directory: results, messages, the
// files a run leaves, directories, scratch units and the run set-up.
#include "engine/api/drivers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/core/services/api_state.h"
#include "engine/core/services/scratch_store.h"
#include "qjeng.h"

namespace qjeng {
namespace {

namespace fs = std::filesystem;

// Global because the callback is handed only the list, with nowhere to pass a test object. SetUp
// empties it, and a test that checks a second run's messages must empty it again in between.
std::vector<std::string> gMessages;

// Each text is copied into a string of its own, so the checks made after the export returns don't
// depend on the engine's records.
extern "C" void RecordMessages(MessageList *list) {
  for (int32_t i = 0; i < list->count; ++i)
    gMessages.push_back(list->records[i]->text);
}

// Names only, without descending into subdirectories. A set makes the comparison independent of
// the order in which the directory is read, which is unspecified.
std::set<std::string> Listing(const fs::path &dir) {
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// Gives each test a tree of its own: the circuit lies in ckt while the process stands in host. A
// run that fails to restore the current directory, or drops a file in the wrong place, therefore
// shows up as a difference.
class DriversTest : public ::testing::Test {
protected:
  void SetUp() override {
    original_ = fs::current_path();
    // The process id and test name keep test processes running side by side apart; a tree left
    // under the same name is removed before use.
    root_ = fs::temp_directory_path() / ("h04_drivers_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "host");
    fs::create_directories(root_ / "ckt");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before a run opens it.
    std::ofstream(root_ / "ckt" / "amp.ckt") << "* amplifier\nBLK\n  RES 1 2 R=50\n  amp: 2POR 1 2\nEND\n";
    fs::current_path(root_ / "host");
    ClearEngineCallbacks(&cb_);
    cb_.messages = RecordMessages;
    gMessages.clear();
  }
  void TearDown() override {
    // Step out of the tree before deleting it, since a test may have made one of its directories
    // current.
    fs::current_path(original_);
    fs::remove_all(root_);
  }
  std::string Ckt(const char *name = "amp.ckt") const { return (root_ / "ckt" / name).string(); }
  bool Saw(const std::string &text) const {
    for (const auto &m : gMessages)
      if (m.find(text) != std::string::npos)
        return true;
    return false;
  }

  fs::path original_, root_;
  EngineCallbacks cb_{};
};

TEST_F(DriversTest, LinearAnalysisWithStandIns) {
  std::set<std::string> afterFlag[2];
  for (int flag : {0, 1}) {
    gMessages.clear();
    EXPECT_EQ(LinearAnalysis(Ckt().c_str(), flag, &cb_), 30);
    EXPECT_TRUE(Saw("Circuit-file input is not available"));
    EXPECT_EQ(fs::current_path(), root_ / "host");
    EXPECT_EQ(common::fileBlk().workName, "amp.ckt");
    // 21, 22 and 25 are the scratch units, 8 the default audit unit.
    for (int unit : {21, 22, 25, 8})
      EXPECT_FALSE(common::UnitIsOpen(unit)) << unit;
    afterFlag[flag] = Listing(root_ / "ckt");
  }
  // Only the audit file is added: CloseRunUnits keeps it on closing and deletes the scratch units'
  // files.
  EXPECT_EQ(afterFlag[0], (std::set<std::string>{"amp.aud", "amp.ckt"}));
  EXPECT_EQ(afterFlag[0], afterFlag[1]);
  EXPECT_TRUE(Listing(root_ / "host").empty());
}

TEST_F(DriversTest, MissingOrBadPathsCreateNothing) {
  struct Case {
    std::string path;
    const char *text;
  };
  // The 300 letters alone exceed the limit of 259, so the case holds however short the temporary
  // directory's path is.
  const std::string tooLong = (root_ / "ckt" / std::string(300, 'a')).string() + ".ckt";
  const Case cases[] = {
      {Ckt("missing.ckt"), "Circuit file not found"},
      {(root_ / "nodir" / "amp.ckt").string(), "Circuit file not found"},
      {(root_ / "ckt").string() + "/", "Circuit file not found"},
      {tooLong, "longer than 259"},
  };
  for (const Case &c : cases) {
    gMessages.clear();
    // 30 is also what a refused load returns, so the message is what tells the cases apart.
    EXPECT_EQ(LinearAnalysis(c.path.c_str(), 0, &cb_), 30) << c.path;
    EXPECT_TRUE(Saw(c.text)) << c.path;
    EXPECT_EQ(StartLinearOptimization(c.path.c_str(), &cb_), 0);
    EXPECT_EQ(NonlinearAnalysis(c.path.c_str(), 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, &cb_), 30);
  }
  EXPECT_EQ(LinearAnalysis(nullptr, 0, &cb_), 30);
  EXPECT_EQ(LinearAnalysis(Ckt("missing.ckt").c_str(), 0, nullptr), 30) << "null table: cleared";
  // No amp.aud either: these paths are turned down before an audit file is opened.
  EXPECT_EQ(Listing(root_ / "ckt"), std::set<std::string>{"amp.ckt"});
  EXPECT_FALSE(fs::exists(root_ / "nodir"));
  EXPECT_TRUE(Listing(root_ / "host").empty());
  EXPECT_EQ(fs::current_path(), root_ / "host");
}

// The loader's message, rather than "Circuit file not found", proves that the file was reached
// through a bare name and through a backslash.
TEST_F(DriversTest, PathWithoutDirectoryAndBackslashes) {
  fs::current_path(root_ / "ckt");
  EXPECT_EQ(LinearAnalysis("amp.ckt", 0, &cb_), 30);
  EXPECT_TRUE(Saw("Circuit-file input is not available"));
  EXPECT_EQ(fs::current_path(), root_ / "ckt");
  fs::current_path(root_);
  // Without this the first call's message would satisfy the check on the second.
  gMessages.clear();
  EXPECT_EQ(LinearAnalysis("ckt\\amp.ckt", 0, &cb_), 30);
  EXPECT_TRUE(Saw("Circuit-file input is not available"));
  EXPECT_EQ(fs::current_path(), root_);
}

// LinOptLoadDrv leaves the units open when the load fails, so the second Start meets the first
// one's scratch files. OpenScratch must delete them before opening its own.
TEST_F(DriversTest, TwoLoadsLeaveOneSetOfScratchFiles) {
  ASSERT_EQ(StartLinearOptimization(Ckt().c_str(), &cb_), 0); // the stand-in cannot load
  const std::string first = common::UnitFileName(21);
  ASSERT_FALSE(first.empty());
  EXPECT_TRUE(fs::exists(first));
  EXPECT_EQ(fs::current_path(), root_ / "host") << "a Start that fails puts the host's directory back";
  ASSERT_EQ(StartLinearOptimization(Ckt().c_str(), &cb_), 0);
  EXPECT_FALSE(fs::exists(first));
  const std::string second = common::UnitFileName(21);
  EXPECT_TRUE(fs::exists(second));
  EXPECT_EQ(second.find("qbTEMP"), std::string::npos) << "never a shared qbTEMP";
  EXPECT_NE(fs::path(second).parent_path(), root_ / "ckt");
  EXPECT_EQ(EndLinearOptimization(), 0);
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(fs::current_path(), root_ / "host");
}

TEST_F(DriversTest, RunResetConstants) {
  RunReset();
  const common::CnstBlk &c = common::cnstblk();
  // Against pi and e themselves, to the digits the engine keeps; each factor the other's inverse.
  EXPECT_NEAR(c.degPerRad, 180.0 / common::kPi, 1e-12);
  EXPECT_NEAR(c.degPerRad * c.radPerDeg, 1.0, 1e-15);
  EXPECT_NEAR(c.twoPi, 2.0 * common::kPi, 1e-13);
  // 0.2 * log10(e) = 0.2 * 0.4342945 = 0.0868589.
  EXPECT_NEAR(c.dbFactor, std::log10(std::numbers::e) / 5.0, 1e-16); // dB per neper / 100
  EXPECT_NEAR(c.dbFactor * c.dbFactorInv, 1.0, 1e-15);
  // The engine's seven-digit speed of light and its q/kT: values of the design, not derived.
  EXPECT_EQ(c.speedOfLight, 2.997925e8);
  EXPECT_EQ(c.qOverKT, 38.69565217391305);
  EXPECT_EQ(scratchStore().recordLength, 112);
}

TEST_F(DriversTest, AuditFallsBackWhenItCannotBeOpened) {
  // A symbolic link named like the audit file is neither followed nor replaced: the run says so
  // and keeps its audit in a scratch file.
  fs::create_symlink(root_ / "host" / "target", root_ / "ckt" / "amp.aud");
  common::MessageCapture capture;
  EXPECT_EQ(StartLinearTune(Ckt().c_str(), &cb_), 0);
  // The fallback unit, which CloseRunUnits deletes instead of keeping.
  EXPECT_EQ(common::cnstblk().auditUnit, 99);
  EXPECT_TRUE(
      capture.contains("amp.aud is a symbolic link: the run neither follows nor replaces it, and writes no "
                       "audit file there",
                       common::kSevWarning))
      << capture.texts();
  // Opening through the link would have created this file.
  EXPECT_FALSE(fs::exists(root_ / "host" / "target"));
  EXPECT_TRUE(fs::is_symlink(root_ / "ckt" / "amp.aud"));
  EXPECT_EQ(EndLinearTune(), 1);
  EXPECT_EQ(EndLinearTune(), 0);
  // Units are process-wide, so none may stay open for the next test.
  CloseRunUnits();
}

// Calls the driver directly to override the audit name. The exports normally make the circuit's
// directory current, so the test does that itself; the driver opens the circuit by file name
// alone.
TEST_F(DriversTest, AuditStdoutOpensNoFile) {
  RunNames names;
  ASSERT_EQ(DeriveRunNames(Ckt().c_str(), names), PathCheck::Ok);
  names.audit = "STDOUT";
  fs::current_path(root_ / "ckt");
  LinAnaDrv(names, 0);
  // PrepareLoad sets unit 8 before OpenAudit, so 6 shows the switch to the console, a unit
  // CloseRunUnits leaves alone.
  EXPECT_EQ(common::cnstblk().auditUnit, 6);
  EXPECT_EQ(Listing(root_ / "ckt"), std::set<std::string>{"amp.ckt"});
}

// Starts and Ends are deliberately interleaved across two directories, with Ends following failed
// Starts; none may move the host.
TEST_F(DriversTest, StartsKeepTheHostDirectory) {
  fs::create_directories(root_ / "other");
  std::ofstream(root_ / "other" / "b.ckt") << "* b\n";
  EXPECT_EQ(StartLinearOptimization(Ckt().c_str(), &cb_), 0);
  EXPECT_EQ(StartBroadbandOptimization((root_ / "other" / "b.ckt").c_str(), &cb_), 0);
  EXPECT_EQ(fs::current_path(), root_ / "host") << "a Start that fails has no End to put it back";
  EXPECT_EQ(EndBroadbandOptimization(), 0);
  EXPECT_EQ(fs::current_path(), root_ / "host");
  EXPECT_EQ(StartNonlinearTune((root_ / "other" / "b.ckt").c_str(), &cb_), 0);
  EXPECT_EQ(CloseScratchFiles(), 0);
  EXPECT_EQ(fs::current_path(), root_ / "host");
  EXPECT_EQ(EndNonlinearTune(), 0);
  EXPECT_EQ(EndLinearOptimization(), 0);
  EXPECT_EQ(fs::current_path(), root_ / "host");
}

// A limit of 0 selects 20 samples for the run, and the field returns to 0 afterwards. The switch
// set by s3 = 1 stays, and circuit().iterLimit takes the fixed 1000000; the 3 goes to
// optCtl().iterations.
TEST_F(DriversTest, YieldLimitIsClearedAfterTheRun) {
  YieldOptDrv(0, 3, 0, 1, 0);
  EXPECT_EQ(statOpt().statIterLimit(), 0.0f);
  EXPECT_EQ(statOpt().statSwitch(), 1.0f);
  EXPECT_EQ(circuit().iterLimit, 1000000);
}

TEST_F(DriversTest, StatisticalAnalysisNotAvailable) {
  EXPECT_EQ(StatisticalAnalysis(Ckt().c_str(), &cb_), 30);
  EXPECT_TRUE(Saw("Circuit-file input is not available"));
}

} // namespace
} // namespace qjeng
