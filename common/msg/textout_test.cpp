// Tests of screen and log output: WriteMessage's line splitting and line marks, the KEZ85 rule,
// WrtUnit, the buffered writer, and the printing and plot clients.
#include "common/msg/text_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/msg/messages.h"

namespace common {
namespace {

namespace fs = std::filesystem;

// Runs the screen and log writers against real unit files and an in-memory screen, then compares
// the exact text produced. The fixture routes screen lines into screen_ and stdout records into a
// static vector, while its tests read units 8 and 12 back from disk after a flush. The sink, the
// batch flag, the pending buffered line and the client list are process-wide, so set-up and
// tear-down put them back around every fixture test.
struct ScreenLine {
  bool noNewLine;
  std::string text;
  bool operator==(const ScreenLine &) const = default;
};

std::vector<std::string> &stdoutRecords() {
  static std::vector<std::string> r;
  return r;
}
void captureStdout(std::string_view text, bool) { stdoutRecords().emplace_back(text); }

std::string readAll(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Unit 8 (the log) and unit 12 on files of a private directory; the screen captured.
class TextOutput : public ::testing::Test {
protected:
  // Does not set the audit unit: the tests count on it being 8, so one that changes it must put 8
  // back itself.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("h02out_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ASSERT_EQ(UnitOpen(8, (dir_ / "log.txt").string(), "UNKNOWN"), kIoStatOk);
    ASSERT_EQ(UnitOpen(12, (dir_ / "u12.txt").string(), "UNKNOWN"), kIoStatOk);
    // The lambda holds this, so TearDown has to remove it before the fixture dies. The defaulted
    // rule argument also brings back line splitting after a whole-text test.
    SetScreenSink([this](bool noNewLine, std::string_view text) {
      screen_.push_back({noNewLine, std::string(text)});
    });
    SetScreenBatchMode(false);
    stdoutRecords().clear();
    SetStdoutUnitSink(captureStdout);
    msg_reset();
  }
  void TearDown() override {
    BufWrite("\n", 8); // leaves the buffered writer empty for the next test
    SetScreenSink(nullptr);
    SetScreenBatchMode(false);
    SetStdoutUnitSink(nullptr);
    // Closed only after the line feed above, which goes out through this unit.
    UnitClose(8);
    UnitClose(12);
    msg_reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Returns the file from its beginning, so later expectations within a test include everything
  // written earlier.
  std::string log() {
    UnitFlush(8);
    return readAll(dir_ / "log.txt");
  }
  std::string unit12() {
    UnitFlush(12);
    return readAll(dir_ / "u12.txt");
  }

  fs::path dir_;
  std::vector<ScreenLine> screen_;
};

TEST_F(TextOutput, LineMarkKeepsBothLinesOpen) {
  // Trailing blanks are trimmed before the mark is looked for, so the three after it do no harm.
  // The log record stays open, and the blank that starts the next log text becomes the gap before
  // "yes".
  WriteMessage(kDestBoth, std::string("Answer?") + KeepOnLineChar + "   ");
  WriteMessage(kDestLog, "yes");
  EXPECT_EQ(log(), " Answer? yes\n");
  EXPECT_EQ(screen_, (std::vector<ScreenLine>{{true, "Answer?"}}));
}

TEST_F(TextOutput, LineFeedsSplitTheText) {
  // Line feeds at positions 1 and 5 of a nine-character text.
  const std::string text = std::string(1, LineFeedChar) + "abc" + LineFeedChar + "defg";
  ASSERT_EQ(text.size(), 9u);
  WriteMessage(kDestBoth, text);
  // The empty segment is one blank; the host receives texts without trailing blanks.
  EXPECT_EQ(screen_, (std::vector<ScreenLine>{{false, ""}, {false, "abc"}, {false, "defg"}}));
  // The first record has two blanks: the one put before every log record and the one standing for
  // the empty segment.
  EXPECT_EQ(log(), "  \n abc\n defg\n");

  screen_.clear();
  WriteMessage(kDestScreen, std::string("a") + LineFeedChar + "b" + LineFeedChar + "c");
  EXPECT_EQ(screen_.size(), 3u);
  EXPECT_EQ(screen_[1].text, "b");
  // Under the splitting rule a destination other than 1, 2 or 3 returns before any output.
  WriteMessage(7, "nowhere");
  EXPECT_EQ(screen_.size(), 3u);
}

TEST_F(TextOutput, HostLineDropsTrailingBlanksOfEachSegment) {
  WriteMessage(kDestBoth, std::string("ab  ") + LineFeedChar + " c ");
  EXPECT_EQ(screen_, (std::vector<ScreenLine>{{false, "ab"}, {false, " c"}}));
  // Only the end of the whole text is trimmed before the split, so the log keeps the two blanks
  // after "ab" that HostLine removes for the screen.
  EXPECT_EQ(log(), " ab  \n  c\n");
  screen_.clear();
  HostLine(true, "x   ");
  HostLine(false, "    ");
  EXPECT_EQ(screen_, (std::vector<ScreenLine>{{true, "x"}, {false, ""}}));
}

TEST_F(TextOutput, LogLinesGoToTheAuditUnit) {
  // The audit unit changes at run time (6 for "stdout", 99 as the fallback); log lines follow it.
  cnstblk().auditUnit = 12;
  WriteMessage(kDestBoth, "audit");
  // Unit 12 is the log here, so the text takes the log path: written once, and not padded to 78
  // characters.
  WrtUnit(12, "via wrtunit");
  msg_add_client(msg_print_client);
  msg_post(2, "printed");
  cnstblk().auditUnit = 8;
  EXPECT_EQ(unit12(), " audit\n via wrtunit\n printed\n");
  EXPECT_EQ(log(), "");
}

TEST_F(TextOutput, WholeTextRuleOfTheLineProgram) {
  SetScreenSink(
      [this](bool n, std::string_view t) {
        screen_.push_back({n, std::string(t)});
      },
      ScreenRule::kWholeText);
  // The screen gets the text once, line feed included. Destination 3 then becomes 2 and goes on to
  // the splitting code, which gives the log two records.
  WriteMessage(kDestBoth, std::string("one") + LineFeedChar + "two   ");
  EXPECT_EQ(screen_, (std::vector<ScreenLine>{{false, std::string("one") + LineFeedChar + "two"}}));
  EXPECT_EQ(log(), " one\n two\n");
  // Any destination other than the log alone shows the text; only 2 and 3 write the log.
  WriteMessage(0, "zero");
  WriteMessage(7, "seven");
  EXPECT_EQ(screen_.size(), 3u);
  EXPECT_EQ(screen_[2].text, "seven");
  EXPECT_EQ(log(), " one\n two\n");
  screen_.resize(1);
  SetScreenBatchMode(true);
  // Batch mode turns destination 1 into the log before the screen is considered.
  WriteMessage(kDestScreen, "batch");
  EXPECT_EQ(screen_.size(), 1u);
  EXPECT_EQ(log(), " one\n two\n batch\n");
}

TEST_F(TextOutput, WrtUnitWritesSeventyEightCharactersAndTheWholeTextToTheLog) {
  std::string text = "   ";
  for (int i = 0; i < 97; ++i)
    text.push_back(static_cast<char>('A' + i % 26));
  ASSERT_EQ(text.size(), 100u);
  // The three leading blanks are skipped and the next 78 characters kept, so unit 12 loses the
  // last 19 of the 100. The log gets all 100.
  WrtUnit(12, text);
  EXPECT_EQ(unit12(), " " + text.substr(3, 78) + "\n");
  EXPECT_EQ(log(), " " + text + "\n");
  WrtUnit(6, "to both");
  EXPECT_EQ(screen_.back().text, "to both");
}

TEST_F(TextOutput, BufferedWriterJoinsUntilLineFeed) {
  BufWrite("abc", 8);
  BufWrite("def\n", 8);
  // The explicit length keeps the zero character in the string. BufWrite stops there, leaving "gh"
  // pending until the next line feed.
  BufWrite(std::string("gh\0ignored", 10), 8);
  BufWrite("\n", 8);
  BufWrite("lost", 0);
  EXPECT_EQ(log(), "abcdef\ngh\n");
  // A full buffer is written as one record before the next character.
  BufWrite(std::string(kBufWriteMax + 2, 'z') + "\n", 8);
  // Of the 4501 characters, 4499 go out when the next one arrives; the line feed ends the
  // remaining two.
  EXPECT_EQ(log(), "abcdef\ngh\n" + std::string(kBufWriteMax, 'z') + "\nzz\n");
}

TEST_F(TextOutput, PrintingClientWritesToTheLog) {
  msg_add_client(msg_print_client);
  msg_post(8, "ctx", "first line");
  // Cut to a blank and 1022 letters, plus the line feed: 1024 characters in all.
  msg_post(2, std::string(3000, 'w'));
  const std::string written = log();
  EXPECT_EQ(written.substr(0, 12), " first line\n");
  // PrtLine passes at most 1024 characters.
  EXPECT_EQ(written.size(), 12u + 1024u);
  UnitClose(8);
  msg_post(2, "no log open"); // nothing to write to, nothing happens
}

TEST_F(TextOutput, PrintRecordWithAndWithoutContext) {
  std::FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  msg_print_record(8, "amp.ckt:12", "bad value", f);
  msg_print_record(8, nullptr, "bad value", f);
  // 64 masked with 63 is 0, which selects the default word.
  msg_print_record(64, nullptr, "odd", f);
  std::rewind(f);
  char buffer[256] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buffer, n), "Error: in <amp.ckt:12> bad value\nError: bad value\nInformation: odd\n");

  msg_add_client(msg_stdout_client);
  msg_post(4, "careful");
  ASSERT_EQ(stdoutRecords().size(), 1u);
  EXPECT_EQ(stdoutRecords()[0], "Warning: careful");
}

TEST_F(TextOutput, DrawClientShowsAtMostTwoLinesOfFortyCharacters) {
  msg_add_client(msg_draw_client);
  // The text is cut at the first two line feeds, so "three" is dropped. The placeholder writes
  // blanks in place of the text, as many as the line has characters.
  msg_post(8, "one\ntwo\nthree");
  msg_post(8, std::string(100, 'x'));
  ASSERT_EQ(stdoutRecords().size(), 3u);
  EXPECT_EQ(stdoutRecords()[0], " " + std::string(3, ' ') + '\0');
  EXPECT_EQ(stdoutRecords()[1], " " + std::string(3, ' ') + '\0');
  EXPECT_EQ(stdoutRecords()[2].size(), 1u + kPlotLineMax + 1u);
}

TEST(TextOutputBlocks, OutBufStartsBlankAndMarksAreTenAndEleven) {
  EXPECT_EQ(OutBuf().text.size(), 20000u);
  EXPECT_EQ(OutBuf().text[19999], ' ');
  EXPECT_EQ(LineFeedChar, 10);
  EXPECT_EQ(KeepOnLineChar, 11);
}

} // namespace
} // namespace common
