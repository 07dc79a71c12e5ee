// The console tuning tools: numbered backups, tuning commands by element name, values written
// back into their lines in their own units, the pause answers and the editor's line check.
#include "engine/tune/tune_console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/current_element.h"
#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/text_output.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/testing/load_fixture.h"
#include "engine/input/testing/tune_fixture.h"
#include "engine/tune/ckt_edit_detail.h"
#include "engine/tune/tune_params.h"
#include "engine/tune/tuning.h"

namespace qjeng {
namespace {

namespace fs = std::filesystem;

// Runs the tuning commands against one small loaded circuit, with scripted answers in place of a
// typed console, and checks the outcome in the line buffer, the compiled circuit words, the tuning
// state and the backup files. The fixture loads this text and resets the tuning state before each
// test, so a value tuned in one does not reach the next. Tests address lines by their 1-based
// place in this list, such as 4 for the bias line, so an inserted line shifts the numbers they
// use.
const std::vector<std::string> kCircuit = {
    "* console tuning",        // 1
    "x0: 47",                  // 2
    "blk",                     // 3
    "bias 1 2 r=50 name=r1",   // 4
    "cap 2 0 c=1.5pf",         // 5
    "res 2 3 r=10 temp=25cel", // 6
    "filt: 2por 1 3",          // 7
    "end",                     // 8
    "freq",                    // 9
    "step 1ghz 2ghz 1ghz",     // 10
    "end",                     // 11
};

constexpr int32_t kBias = 21; // the element type of "bias"

using testing::LoadedPar;

// Console answers for the tools, and their screen lines swallowed.
class Console {
public:
  // The reader callback holds a pointer to this object, so the object must stay in place until the
  // destructor has cleared the callback.
  explicit Console(std::vector<std::string> input) : input_(std::move(input)) {
    common::SetConsoleReader([this](std::string &line) {
      // False stands for the end of the input. The index does not move then, so used() counts only
      // answers handed out.
      if (next_ >= input_.size())
        return false;
      line = input_[next_++];
      return true;
    });
    previous_ = common::SetScreenSink([](bool, std::string_view) {});
    common::SetStdoutUnitSink([](std::string_view, bool) {});
  }
  // Only the screen sink gets its earlier value back; the other two hooks are emptied. Consoles
  // therefore must not be nested, as the inner one would take the reader from the outer.
  ~Console() {
    common::SetConsoleReader({});
    common::SetScreenSink(previous_);
    common::SetStdoutUnitSink(nullptr);
  }
  size_t used() const { return next_; }

private:
  std::vector<std::string> input_;
  size_t next_ = 0;
  common::ScreenSink previous_;
};

class TuneConsole : public ::testing::Test {
protected:
  void SetUp() override {
    // The process number keeps test processes running at the same time out of each other's
    // directory.
    dir_ = fs::temp_directory_path() / ("tune_console_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    common::fileBlk().workName = "w.ckt";
    common::fileBlk().directory = dir_.string() + "/";
    const auto r = testing::LoadLines(kCircuit);
    ASSERT_TRUE(r.ok) << r.texts;
    ResetTuneState();
    tuneState().editTuning = 0;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(TuneConsole, BackupsSkipNumbersInUseAndStopAtTheLimit) {
  // With number 1 occupied, the two backups must land on 2 and 3.
  std::ofstream(dir_ / "w.001") << "taken\n";
  common::MessageCapture messages;
  {
    Console console({"end", "no", "end", "no"});
    EXPECT_EQ(TuneEdCmd("line"), 0);
    EXPECT_EQ(TuneEdCmd("line"), 0);
  }
  EXPECT_TRUE(fs::exists(dir_ / "w.002"));
  EXPECT_TRUE(fs::exists(dir_ / "w.003"));
  EXPECT_EQ(tuneState().backupCount, 2);
  EXPECT_EQ(tuneState().backupNumbers[1], 3);

  // Jumps to one entry below the limit: the next backup takes 500 + 1 = 501 and fills entry 100,
  // and the one after it must write no file and leave the count at 100.
  tuneState().backupCount = 99;
  tuneState().backupNumbers[98] = 500;
  messages.clear();
  {
    Console console({"end", "no", "end", "no"});
    TuneEdCmd("line");
    // Checked between the two calls, so the message can only come from the one that filled the
    // last entry.
    EXPECT_TRUE(messages.contains("last free entry"));
    EXPECT_TRUE(fs::exists(dir_ / "w.501"));
    TuneEdCmd("line");
  }
  EXPECT_TRUE(messages.contains("No backup was made"));
  EXPECT_EQ(tuneState().backupCount, 100);
  EXPECT_FALSE(fs::exists(dir_ / "w.502"));
}

TEST_F(TuneConsole, CommandsByElementName) {
  EXPECT_EQ(ElemCodeByName("r1"), 4);
  EXPECT_EQ(TuneCmd("r1 r 75"), 0);
  EXPECT_EQ(LoadedPar(kBias, 3), 75.0f);
  EXPECT_EQ(TuneCmd("x0 12"), 0);
  EXPECT_EQ(circuit().at(lineMarkMap().words[1] / 10), 12.0f);
  struct Case {
    std::string command;
    int32_t result;
  };
  // Each command fails in a different way. Three numbers with the first above the second (2 1 0.5)
  // give 8, two numbers without a third give 12, and a parameter without a number gives 9.
  const Case cases[] = {
      {std::string(101, 'x'), 1},
      {"nosuch r 5", 2},
      {"r1 rrrrrrrrr 5", 3},
      {"r1 r x", 4},
      {"r1 r 1 x 1", 5},
      {"r1 r 1 2 x", 6},
      {"r1 r 1 2 3 x", 7},
      {"r1 r 2 1 0.5", 8},
      {"r1 zz 5", 10},
      {"5 r 5", 11},
      {"r1 r 1 2", 12},
      {"r1 r", 9},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TuneCmd(c.command), c.result) << c.command;
}

// The command prompt of the tools ends at the end of its input as "end" does: after the command
// before it, nothing more is asked.
TEST_F(TuneConsole, TheCommandPromptEndsAtTheEndOfItsInput) {
  for (const bool typed : {false, true}) {
    std::vector<std::string> input = {"r1 r 80"};
    if (typed)
      input.emplace_back("end");
    Console console(input);
    EXPECT_EQ(TuneCmd(""), 0);
    // Without "end" the count stays at 1, as the failed read takes no answer; with it, both
    // answers are used.
    EXPECT_EQ(console.used(), input.size());
    EXPECT_EQ(LoadedPar(kBias, 3), 80.0f);
  }
}

TEST_F(TuneConsole, WriteBackInTheUnitOfTheLine) {
  EXPECT_EQ(TuneTestName("r1", 0, "r", "75"), 0);
  EXPECT_EQ(edit::LineAt(4), "bias 1 2 r=75 name=r1");
  // Values are passed in SI units and divided by the unit written in the line: 2e-12 / 1e-12 gives
  // 2pf.
  EXPECT_EQ(WriteBackValue(5, "c", 2e-12f), 0);
  EXPECT_EQ(edit::LineAt(5), "cap 2 0 c=2pf");
  // Celsius needs an offset as well: 310.15 - 273.15 = 37.
  EXPECT_EQ(WriteBackValue(6, "temp", 310.15f), 0);
  EXPECT_EQ(edit::LineAt(6), "res 2 3 r=10 temp=37cel");
  EXPECT_EQ(WriteBackValue(3, "r", 1.0f), 2) << "a line without a value";
  EXPECT_EQ(TuneTestName("", 99, "r", "1"), 2);
}

TEST_F(TuneConsole, PauseAnswers) {
  TuneState &ts = tuneState();
  struct Case {
    std::vector<std::string> answers;
    bool goesOn;
    float value;
    float step;
  };
  // One number replaces the value and keeps the step; "1 2 0.5" takes the value from the first
  // number and the step from the third. Text and a fourth number are refused, and the question is
  // asked again.
  const Case cases[] = {
      {{""}, true, 5.0f, 1.0f},
      {{"c"}, true, 5.0f, 1.0f},
      {{"end"}, false, 5.0f, 1.0f},
      {{"0.3"}, true, 0.3f, 1.0f},
      {{"1 2 0.5"}, true, 1.0f, 0.5f},
      {{"10 20 10 %"}, true, 10.0f, 1.0f},
      {{"x", "1 2 3 4", "c"}, true, 5.0f, 1.0f},
      {{}, false, 5.0f, 1.0f}, // the end of the input ends the sweep, as "end" does
  };
  for (const Case &c : cases) {
    // Set anew for each case, because an answer can end the sweep or change its value and step.
    ts.SweepActive = 1;
    ts.sweepValue = 5.0f;
    ts.sweepStep = 1.0f;
    common::MessageCapture messages;
    Console console(c.answers);
    const std::string what = c.answers.empty() ? "the end" : c.answers[0];
    EXPECT_EQ(TunePause(), c.goesOn) << what;
    EXPECT_EQ(ts.SweepActive, c.goesOn ? 1 : 0) << what;
    EXPECT_FLOAT_EQ(ts.sweepValue, c.value) << what;
    EXPECT_FLOAT_EQ(ts.sweepStep, c.step) << what;
    EXPECT_EQ(console.used(), c.answers.size());
    // One message per answer not understood; at the end, the one that names the question.
    EXPECT_EQ(messages.records().size(), c.answers.empty() ? 1 : c.answers.size() - 1) << what;
  }
  ts.SweepActive = 0;
}

TEST_F(TuneConsole, LineCheckLetsOnlyValuesChange) {
  struct Case {
    std::string changed;
    bool refused;
  };
  // A number may become a "?" group, whose middle number, 60, is the value loaded. Another
  // keyword, a missing field or an extra word is refused.
  const Case cases[] = {
      {"bias 1 2 r=60 name=r1", false},  {"bias 1 2 r=?50 60 70? name=r1", false},
      {"bias 1 2 v=60 name=r1", true},   {"bias 1 2 r=60", true},
      {"bias 1 2 r=60 name=r1 x", true},
  };
  for (const Case &c : cases) {
    common::BufGo(4);
    // Starts nonzero, so an accepted case passes only if the check stores 0.
    int32_t refused = -1;
    // Mode 1 runs on the line before the change and mode 2 after it, so this call must precede the
    // replacement.
    TuneLineCheck(1, refused);
    const std::string before = edit::LineAt(4);
    // BufRepl takes no line number and works on the current line, so the pointer is set first.
    common::BufGo(4);
    common::BufRepl(c.changed);
    common::BufGo(4);
    common::MessageCapture messages;
    TuneLineCheck(2, refused);
    EXPECT_EQ(refused != 0, c.refused) << c.changed << messages.texts();
    if (!c.refused) {
      EXPECT_EQ(LoadedPar(kBias, 3), 60.0f) << c.changed << ": the line is read again";
    }
    // Puts the old text back, so the next case is again compared with r=50.
    common::BufGo(4);
    common::BufRepl(before);
  }
}

} // namespace
} // namespace qjeng
