// Run markers, the run log and the circuit save, in a temporary directory.
#include "engine/core/services/runfiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/messages.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"

namespace qjeng {
namespace {

namespace fs = std::filesystem;

// Returns the whole file as one string; a missing file gives an empty one.
std::string Read(const fs::path &p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The services write to relative names such as QB_OK and lastfile.txt, so the fixture makes a
// fresh folder named after the running test and enters it.
class RunFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    original_ = fs::current_path();
    // The temporary folder is this process's own; a short name keeps the absolute names the tests
    // answer within the console line.
    root_ = fs::temp_directory_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // An interrupted run may have left the folder behind; an old QB_ERR in it would spoil the
    // existence checks.
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::current_path(root_);
  }
  void TearDown() override {
    // Both callbacks can refer to objects of the finished test (the reader holds the fixture's
    // this), so neither may stay installed for the next one.
    common::SetConsoleReader({});
    common::SetStdoutUnitSink(nullptr);
    // Leave the folder before deleting it; otherwise the process would stand in a directory that
    // no longer exists.
    fs::current_path(original_);
    fs::remove_all(root_);
  }
  fs::path original_, root_;
};

TEST_F(RunFilesTest, ExactlyOneMarker) {
  SetRunMark(false);
  EXPECT_TRUE(fs::exists("QB_ERR"));
  SetRunMark(true);
  EXPECT_TRUE(fs::exists("QB_OK"));
  EXPECT_FALSE(fs::exists("QB_ERR"));
  SetRunMark(false);
  EXPECT_TRUE(fs::exists("QB_ERR"));
  EXPECT_FALSE(fs::exists("QB_OK"));
}

TEST_F(RunFilesTest, MarkerLinkIsReplacedNotFollowed) {
  std::ofstream("target") << "keep";
  fs::create_symlink(root_ / "target", root_ / "QB_OK");
  SetRunMark(true);
  // symlink_status looks at the name itself; is_regular_file below follows a link and would pass
  // for one to a regular file.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status("QB_OK")));
  EXPECT_TRUE(fs::is_regular_file("QB_OK"));
  EXPECT_EQ(Read("target"), "keep");
}

TEST_F(RunFilesTest, SimInfoAppendsToTheRunLog) {
  std::vector<std::string> console;
  static std::vector<std::string> *sink = &console;
  common::SetStdoutUnitSink([](std::string_view t, bool) { sink->emplace_back(t); });
  common::cnstblk().protocolFlag = 0;
  PrtSimInfo("silent");
  EXPECT_FALSE(fs::exists("QB_LOG"));
  common::cnstblk().protocolFlag = 1;
  PrtSimInfo("first");
  PrtSimInfo("second");
  PrtSimStat("status");
  common::cnstblk().protocolFlag = 0;
  // The log takes the bare text of PrtSimInfo; the SIMINFO prefix and the status line go to the
  // console alone.
  EXPECT_EQ(Read("QB_LOG"), "first\nsecond\n");
  ASSERT_EQ(console.size(), 3u);
  EXPECT_EQ(console[0], " SIMINFOfirst");
  EXPECT_EQ(console[2], " SIMSTATstatus");
}

class SaveTest : public RunFilesTest {
protected:
  // Prepares what a save draws on: directory and work name form the default target, and the line
  // buffer holds a three-line circuit.
  void SetUp() override {
    RunFilesTest::SetUp();
    common::fileBlk().directory = root_.string() + "/";
    common::fileBlk().workName = "amp.ckt";
    common::SetWrkExt("SET"); // as a run does on loading the circuit
    common::fileBlk().batchFlag = -1;
    common::BufClr();
    common::BufPut("* amp");
    common::BufPut("BLK");
    common::BufPut("END");
    common::SetStdoutUnitSink([](std::string_view, bool) {});
  }
  // Queues the console replies, one taken per line read. An empty queue makes the reader return
  // false, the end of the input, so a test with too few answers ends instead of waiting.
  void Answer(std::vector<std::string> answers) {
    answers_ = std::move(answers);
    common::SetConsoleReader([this](std::string &line) {
      if (answers_.empty())
        return false;
      line = answers_.front();
      answers_.erase(answers_.begin());
      return true;
    });
  }
  std::vector<std::string> answers_;
};

TEST_F(SaveTest, ExitWritesNothing) {
  for (const char *a : {"E", "exit"}) {
    Answer({a});
    SavCkt(false);
  }
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(SaveTest, EmptyAnswerTakesTheWorkFileName) {
  Answer({""});
  SavCkt(false);
  EXPECT_EQ(Read(root_ / "amp.ckt"), "* amp\nBLK\nEND\n");
}

TEST_F(SaveTest, TheCircuitIsReplacedWholeNeverRewrittenInPlace) {
  // A reader holding the old circuit open keeps reading it whole: the save went to a new file that
  // took the name, so a save cut short in the middle could not have left a part of the text.
  const fs::path file = root_ / "amp.ckt";
  { std::ofstream(file) << "* old amp\nBLK\n  RES 1 2 R=50\nEND\n"; }
  // Opened before the save and not yet read, so a rewrite in place would show the new text through
  // this stream.
  std::ifstream old(file);
  Answer({""});
  SavCkt(false);
  EXPECT_EQ(Read(file), "* amp\nBLK\nEND\n");
  const std::string held((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  EXPECT_EQ(held, "* old amp\nBLK\n  RES 1 2 R=50\nEND\n");
}

TEST_F(SaveTest, RelativeAndAbsoluteNamesAndRetry) {
  fs::create_directories(root_ / "sub");
  fs::current_path(root_ / "sub"); // relative names go to the circuit's directory
  Answer({"copy.ckt"});
  SavCkt(false);
  EXPECT_TRUE(fs::exists(root_ / "copy.ckt"));
  const std::string absolute = (root_ / "sub" / "abs.ckt").string();
  Answer({"nodir/x.ckt", absolute}); // the first cannot be opened: asked again
  SavCkt(false);
  EXPECT_TRUE(fs::exists(absolute));
  EXPECT_FALSE(fs::exists(root_ / "nodir"));
}

TEST_F(SaveTest, EndOfInputEndsTheSave) {
  // One unusable name and then nothing: the retry finds the queue empty.
  Answer({"nodir/x.ckt"});
  SavCkt(false); // must return, not ask forever
  EXPECT_FALSE(fs::exists(root_ / "amp.ckt"));
}

std::vector<std::string> gPlotMessages;
void CapturePlotMessages(const MessageList *list) {
  for (int32_t i = 0; i < list->count; ++i)
    gPlotMessages.emplace_back(list->records[i]->text);
}

TEST_F(SaveTest, PlotFormReportsAsPlotMessages) {
  // Plot form outside a batch run: no circuit, then a directory that cannot take the file.
  common::fileBlk().batchFlag = 0;
  gPlotMessages.clear();
  common::msg_add_client(CapturePlotMessages);
  circuit().loadedWord = 0;
  // Cleared before both saves, so that a 1 afterwards comes from the save just made.
  common::fileBlk().errorReported = 0;
  SavCkt(true);
  ASSERT_EQ(gPlotMessages.size(), 1u);
  EXPECT_EQ(gPlotMessages[0], "No circuit is loaded; there is nothing to save");
  EXPECT_EQ(common::fileBlk().errorReported, 1);

  circuit().loadedWord = 1;
  common::fileBlk().directory = (root_ / "nodir").string() + "/";
  common::fileBlk().errorReported = 0;
  SavCkt(true);
  common::msg_remove_client(CapturePlotMessages);
  circuit().loadedWord = 0;
  ASSERT_EQ(gPlotMessages.size(), 2u);
  EXPECT_EQ(gPlotMessages[1], "The file cannot be opened for the circuit; give another name");
  EXPECT_EQ(common::fileBlk().errorReported, 1) << "reported through the plot-message path";
  EXPECT_FALSE(fs::exists(root_ / "nodir"));
}

// Mode 1 writes the work file name and mode 0 reads it back. The name is changed in between, so
// the match proves it came from the file; with the file gone, mode 0 leaves the name alone.
TEST_F(RunFilesTest, LastFileRoundTrip) {
  common::fileBlk().workName = "amp.ckt";
  common::SetWrkExt("SET");
  LastFile(1);
  EXPECT_EQ(Read("lastfile.txt"), "amp.ckt\n");
  common::fileBlk().workName = "other.ckt";
  LastFile(0);
  EXPECT_EQ(common::fileBlk().workName, "amp.ckt");
  fs::remove("lastfile.txt");
  LastFile(0);
  EXPECT_EQ(common::fileBlk().workName, "amp.ckt");
}

TEST(SetMrkChr, KeepsTheFirstCharacterOfTheText) {
  // The mark is shared by the whole process, so the old character is put back at the end.
  const char before = common::inputLine().mark;
  SetMrkChr("#rest");
  EXPECT_EQ(common::inputLine().mark, '#');
  SetMrkChr("");
  EXPECT_EQ(common::inputLine().mark, ' ');
  common::inputLine().mark = before;
}

} // namespace
} // namespace qjeng
