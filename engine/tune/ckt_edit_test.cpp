// The line editor: command recognition, the string parser, the tuning-mode line check, saved
// versions restored from their files, and the file operations beneath them.
#include "engine/tune/ckt_edit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/message_capture.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/tune/tune_files.h"

namespace qjeng {
namespace {

namespace fs = std::filesystem;
namespace msgkey = common::msgkey;
using Lines = std::vector<std::string>;

void FillBuffer(const Lines &lines) {
  common::BufClr();
  for (const std::string &l : lines)
    common::BufPut(l);
  common::BufGo(1);
}

Lines BufferLines() {
  Lines out;
  common::BufGo(1);
  std::array<char, common::kBufLineMax> text{};
  for (;;) {
    int32_t length = 0;
    common::BufGet(text, length);
    // Only a negative length marks the end of the buffer. A length of zero is an empty line and is
    // kept in the result.
    if (length < 0)
      break;
    out.emplace_back(text.data(), static_cast<size_t>(length));
  }
  common::BufGo(1);
  return out;
}

// Runs the editor on scripted console lines and collects its screen lines and messages.
struct EditorRun {
  Lines screen;
  common::MessageCapture messages;

  // Feeds the script to the editor one line per read and returns when CktEdit does. The script has
  // to hold the answers to questions too: after end, the next line answers whether to save, which
  // is why the scripts close with no.
  void Run(Lines input, int32_t flag = 0) {
    size_t next = 0;
    common::SetConsoleReader([&input, &next](std::string &line) {
      // A used-up script looks like the end of the console input, so the editor gets its
      // end-of-input answers instead of waiting for a line.
      if (next >= input.size())
        return false;
      line = input[next++];
      return true;
    });
    const auto previous =
        common::SetScreenSink([this](bool, std::string_view text) { screen.emplace_back(text); });
    common::SetStdoutUnitSink([](std::string_view, bool) {}); // the prompts
    CktEdit(flag);
    common::SetStdoutUnitSink(nullptr);
    common::SetScreenSink(previous);
    // The reader refers to the local variables input and next, so it has to be taken out before
    // Run returns; a later read would otherwise use dead variables. The screen sink refers to this
    // object and is put back for the same reason.
    common::SetConsoleReader({});
  }
};

class CktEditTest : public ::testing::Test {
protected:
  // The buffer, the file block and the tuning state are shared by the whole program, so each test
  // starts by setting the ones it depends on. The process number in the directory name keeps test
  // programs running side by side apart, and the removal clears what an aborted run left behind.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ckt_edit_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    common::fileBlk().workName = "w.ckt";
    // The closing slash is added by hand because path::string() does not supply one. With the work
    // name w.ckt, version v1 is then expected as w.v1 in this directory.
    common::fileBlk().directory = dir_.string() + "/";
    ResetTuneState();
    tuneState().editTuning = 0;
    tuneState().tunePending = 0;
    SetEditLineCheck(nullptr);
  }
  void TearDown() override {
    SetEditLineCheck(nullptr);
    tuneState().editTuning = 0;
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

// The line is split into the field table before EdCmdFind is called, so that the table and the
// text handed over belong to the same line.
EdCmdMatch Recognise(std::string_view line) {
  common::inputLine().setText(line);
  int32_t count = common::kRdResplit;
  common::RdLine(common::kConsoleUnit, count);
  return EdCmdFind(line);
}

// The delimiter position counts from 1 and is 0 when the line is no string form: del/x/ gives 4,
// and DEL 'x' gives 5 because of the blank. The line add text/x yields no command but still
// reports the slash at position 9, so a caller has to look at the index as well.
TEST(CktEditCommands, WordsLettersAndStringForms) {
  struct Case {
    std::string_view line;
    int32_t index;
    int32_t delimiter;
  };
  const Case cases[] = {
      {"c/xx/yy/", kEdCha, 2}, {"f?ab?", kEdFin, 2},     {"del/x/", kEdDel, 4}, {"d/x/", kEdDow, 2},
      {"DEL 'x'", kEdDel, 5},  {"i\"a\"b\"", kEdIns, 2}, {"a/x/y/", kEdAdd, 2}, {"down 3", kEdDow, 0},
      {"list", kEdLis, 0},     {"LIS", kEdLis, 0},       {"l", kEdLis, 0},      {"up *", kEdUp, 0},
      {"save x", kEdSav, 0},   {"undo", kEdUnd, 0},      {"dir", kEdDir, 0},    {"cmd", kEdCmd, 0},
      {"5", kEdNone, 0},       {"abcde", kEdNone, 0},    {"lists", kEdNone, 0}, {"add text/x", kEdNone, 9},
      {"xy", kEdNone, 0},      {"pu", kEdNone, 0},
  };
  for (const Case &c : cases) {
    const EdCmdMatch m = Recognise(c.line);
    EXPECT_EQ(m.index, c.index) << c.line;
    EXPECT_EQ(m.delimiterPos, c.delimiter) << c.line;
  }
}

// A count left out is 1, * means all, and blanks around a number do no harm. A closing delimiter
// may be missing after the replacement of a change and after the search text of a find, but del/x
// without one is refused. An empty search text is an error in every form tested here.
TEST(CktEditCommands, StringParserOverDelimitersAndCounts) {
  struct Case {
    std::string_view line;
    StringOp op;
    std::string_view search;
    std::string_view replacement;
    int32_t count;
    int32_t error;
  };
  const Case cases[] = {
      {"c/R1/R2/", StringOp::Change, "R1", "R2", 1, 0},
      {"c?R1?R2?*", StringOp::Change, "R1", "R2", kAllOccurrences, 0},
      {"c\"R1\"R2\" 12 ", StringOp::Change, "R1", "R2", 12, 0},
      {"c'a b'c'", StringOp::Change, "a b", "c", 1, 0},
      {"c/R1/R2", StringOp::Change, "R1", "R2", 1, 0},
      {"c/R1/R2/x", StringOp::Change, "", "", 1, msgkey::kEdBadCount},
      {"c/R1/R2/2x", StringOp::Change, "", "", 1, msgkey::kEdBadCount},
      {"c/R1/R2/-1", StringOp::Change, "", "", 1, msgkey::kEdBadCount},
      {"c/xyz", StringOp::Change, "", "", 1, msgkey::kEdBadString},
      {"c//y/", StringOp::Change, "", "", 1, msgkey::kEdBadString},
      {"c/", StringOp::Change, "", "", 1, msgkey::kEdBadString},
      {"f/xyz", StringOp::Find, "xyz", "", 1, 0},
      {"f/xyz/3", StringOp::Find, "xyz", "", 3, 0},
      {"f/", StringOp::Find, "", "", 1, msgkey::kEdBadString},
      {"del/x/", StringOp::Delete, "x", "", 1, 0},
      {"del/x/*", StringOp::Delete, "x", "", kAllOccurrences, 0},
      {"del/x", StringOp::Delete, "", "", 1, msgkey::kEdBadString},
      {"i/x/y/", StringOp::Insert, "x", "y", 1, 0},
      {"a/x/", StringOp::Add, "x", "", 1, 0},
  };
  for (const Case &c : cases) {
    const std::string_view line = c.line;
    // The search counts from 0 and the parser expects a position from 1, hence the added 1: in
    // del/x/ the slash is found at 3 and passed as 4. The parser is thus tested without the
    // command recogniser.
    const size_t d = line.find_first_of("/?\"'");
    const StringCmd sc = ParseStringCmd(line, static_cast<int32_t>(d) + 1, c.op);
    EXPECT_EQ(sc.error, c.error) << line;
    // After an error only the code is compared; the strings and the count in the failing rows are
    // fillers.
    if (c.error != 0)
      continue;
    EXPECT_EQ(sc.search, c.search) << line;
    EXPECT_EQ(sc.replacement, c.replacement) << line;
    EXPECT_EQ(sc.count, c.count) << line;
  }
}

// A line check that lets every change through, as the tuning tools do for a value edit.
int gChecks = 0;
void AcceptingCheck(int32_t mode, int32_t &refused) {
  refused = 0;
  // The check may be called in other modes too, so only mode 2 is counted; the test expects
  // exactly one such call for its one change.
  if (mode == 2)
    ++gChecks;
}

TEST_F(CktEditTest, TuningModeChangeGoesThroughTheLineCheck) {
  tuneState().editTuning = 1;
  FillBuffer({"* t", "res 1 2 r=50", "end"});
  gChecks = 0;
  SetEditLineCheck(&AcceptingCheck);
  EditorRun run;
  run.Run({"c/r=50/r=75/", "end", "no"});
  EXPECT_EQ(BufferLines(), (Lines{"* t", "res 1 2 r=75", "end"}));
  EXPECT_EQ(gChecks, 1);

  // The tuning tools' own check refuses a change of anything but a value.
  SetEditLineCheck(nullptr);
  // The end command of the first run switched tuning mode off, so it has to be switched on again
  // before the second run.
  tuneState().editTuning = 1;
  EditorRun refused;
  refused.Run({"c/res/cap/", "end", "no"});
  EXPECT_EQ(BufferLines(), (Lines{"* t", "res 1 2 r=75", "end"}));
  EXPECT_TRUE(refused.messages.contains("A word of the changed line changed"));
  EXPECT_EQ(tuneState().editTuning, 0); // end leaves tuning mode
}

TEST_F(CktEditTest, PendingTuningRunsTheDialogueFirst) {
  FillBuffer({"res 1 2 r=50"});
  tuneState().tunePending = 1;
  EditorRun run;
  // The first two lines go to the tuning dialogue: nosuch is no element and gives the message, and
  // end leaves the dialogue. The editor reads del 1 next and removes the only line, so an empty
  // buffer proves that it was reached.
  run.Run({"nosuch 5", "end", "del 1", "end", "no"});
  EXPECT_TRUE(run.messages.contains("No element of that name"));
  EXPECT_EQ(tuneState().tunePending, 0);
  EXPECT_TRUE(BufferLines().empty()) << "the editor went on after the dialogue";
}

TEST_F(CktEditTest, VersionsAreSavedListedAndRestored) {
  // The text has to be a complete circuit, because und does not just load the lines: it has them
  // scanned and read as a circuit again.
  const Lines original = {"* v", "blk",  "res 1 2 r=50",        "c: 1por 1",
                          "end", "freq", "step 1ghz 2ghz 1ghz", "end"};
  FillBuffer(original);
  tuneState().editTuning = 1;
  EditorRun run;
  // The change between sav and und makes the restored text differ from the edited one. The second
  // dir also shows that und leaves tuning mode on.
  run.Run({"sav v1", "c/r=50/r=75/", "dir", "und v1", "dir", "end", "no"}, 0);
  EXPECT_TRUE(fs::exists(dir_ / "w.v1"));
  EXPECT_EQ(BufferLines(), original) << run.messages.texts();
  // " NAME", 11 blanks, "STAMP"; then two blanks, the name, two blanks and the stamp.
  const auto head = std::find(run.screen.begin(), run.screen.end(), " NAME           STAMP");
  // These two checks must stop the test, since the lines below read the element after the heading.
  ASSERT_NE(head, run.screen.end());
  ASSERT_NE(head + 1, run.screen.end());
  EXPECT_TRUE(
      std::regex_match(*(head + 1), std::regex("  v1   [A-Z][a-z]{2}-\\d\\d-\\d\\d  \\d\\d:\\d\\d:\\d\\d")))
      << *(head + 1);
}

TEST_F(CktEditTest, KillKeepsTheTextWhenTheCircuitFileIsGone) {
  FillBuffer({"res 1 2 r=50", "end"});
  EditorRun run;
  run.Run({"c/50/60/", "kil", "end", "no"});
  EXPECT_TRUE(run.messages.contains("cannot be opened"));
  EXPECT_EQ(BufferLines(), (Lines{"res 1 2 r=60", "end"}));

  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the editor opens it.
  std::ofstream(dir_ / "w.ckt") << "cap 1 0 c=1pf\n";
  EditorRun again;
  again.Run({"kil", "end", "no"});
  EXPECT_EQ(BufferLines(), (Lines{"cap 1 0 c=1pf"}));
}

TEST_F(CktEditTest, AChangeBeyondTheLineLengthIsRefusedWhole) {
  const std::string longLine = "res 1 2 r=" + std::string(4489, 'x');
  FillBuffer({longLine});
  EditorRun run;
  run.Run({"c/r=/r=12/", "c/r=/r=1/", "end", "no"});
  EXPECT_TRUE(run.messages.contains("Line 1 would be 1 characters longer"));
  EXPECT_EQ(BufferLines(), (Lines{"res 1 2 r=1" + std::string(4489, 'x')}));
}

TEST_F(CktEditTest, FileOperationsKeepTheTextOnFailure) {
  FillBuffer({"a", "b"});
  const std::string name = (dir_ / "f.001").string();
  EXPECT_EQ(SaveBufNew(name), 0);
  EXPECT_EQ(SaveBufNew(name), 1); // never over an existing file
  // A different text is put in the buffer so that a failed load, which must leave c, can be told
  // from a successful one, which brings back a and b.
  FillBuffer({"c"});
  EXPECT_EQ(LoadBufFile((dir_ / "missing").string()), 1);
  EXPECT_EQ(BufferLines(), (Lines{"c"}));
  EXPECT_EQ(LoadBufFile(name), 0);
  EXPECT_EQ(BufferLines(), (Lines{"a", "b"}));
  EXPECT_EQ(DeleteFile(name), 0);
  EXPECT_FALSE(fs::exists(name));
  EXPECT_EQ(DeleteFile(name), 1);
  EXPECT_EQ(LoadBufFile(dir_.string()), 1); // a directory is no text
}

} // namespace
} // namespace qjeng
