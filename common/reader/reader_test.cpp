// Tests of the line reader: logical lines (comments, continuation, look-ahead), the field
// splitter and its kinds, the modes of RdLine, its sources, and random lines under the bounds.
#include "common/reader/line_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/files/units.h"
#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/messages.h"

namespace {

using namespace common;
using V = std::vector<std::string>;

class Reader : public ::testing::Test {
protected:
  void SetUp() override {
    SetReaderProfile(ReaderProfile::Engine);
    SetConsoleReader({});
    errorWords() = ErrorWords{};
    inputLine().overflow = 0;
    msg_reset();
    capture_.emplace();
  }
  void TearDown() override {
    capture_.reset();
    SetReaderProfile(ReaderProfile::Engine);
    SetConsoleReader({});
    msg_reset();
  }
  bool deliveredText(int32_t severity, std::string_view part) const {
    return capture_->contains(part, severity);
  }
  std::optional<MessageCapture> capture_;

  // Loads the lines into the line buffer and resets the reader.
  static void load(const V &lines) {
    BufClr();
    for (const std::string &l : lines)
      BufPut(l);
    BufGo(1);
    int32_t count = 0;
    RdLine(kRdResetUnit, count);
  }
  static int32_t next(int32_t mode = 0) {
    int32_t count = mode;
    RdLine(kLineBufferUnit, count);
    return count;
  }
  static V texts(int32_t count) {
    V out;
    for (int32_t k = 1; k <= count; ++k)
      out.emplace_back(fieldTable().text(k));
    return out;
  }
  static std::vector<int32_t> kinds(int32_t count) {
    std::vector<int32_t> out;
    for (int32_t k = 1; k <= count; ++k)
      out.push_back(fieldTable().kind(k));
    return out;
  }
};

TEST_F(Reader, CommentsAndContinuation) {
  load({"R1 1 2 50 ; load", "R1 1 2", "+ 50", "C1 1 0", "* note", "", "+ 1pF", "; dropped", "A"});
  int32_t n = next();
  EXPECT_EQ(texts(n), (V{"R1", "1", "2", "50"}));
  EXPECT_EQ(kinds(n), (std::vector<int32_t>{2, 0, 0, 0}));
  EXPECT_FLOAT_EQ(fieldTable().value(4), 50.0f);
  EXPECT_EQ(inputLine().length, 9);

  n = next();
  EXPECT_EQ(texts(n), (V{"R1", "1", "2", "50"}));
  EXPECT_EQ(inputLine().physCount, 2);

  n = next();
  EXPECT_EQ(texts(n), (V{"C1", "1", "0", "1pF"}));
  EXPECT_FLOAT_EQ(fieldTable().value(4), 1e-12f);
  const InputLine &in = inputLine();
  ASSERT_EQ(in.physCount, 2);
  EXPECT_EQ(in.physLength[0], 6);
  // Lines skipped while looking ahead count for every physical line read before them.
  EXPECT_EQ(in.physSkipped[0], 3);
  EXPECT_EQ(in.physLength[1], 10);
  EXPECT_EQ(in.physSkipped[1], 1);

  // A comment line read first is delivered as one field spanning the comment.
  load({"; kept", "+ not joined"});
  EXPECT_EQ(next(), 1);
  EXPECT_EQ(fieldTable().text(1), "; kept");
  EXPECT_EQ(fieldTable().kind(1), 6);
  EXPECT_EQ(next(), 3); // a comment line does not look ahead: "+" is a field here
  EXPECT_EQ(next(), -1);
  EXPECT_EQ(next(), -1);
}

TEST_F(Reader, MarksQuotesAndSeparators) {
  struct Case {
    std::string line;
    V texts;
    std::vector<int32_t> kinds;
  };
  const std::vector<Case> cases = {
      {"?1 10 100?", {"1", "10", "100"}, {-1, -1, -1}},
      {"#2 5#", {"2", "5"}, {-100, -100}},
      {"?abc?", {"abc"}, {-4}},
      {"#ab# x", {"ab", "x"}, {-102, 1}},
      {"\"a b\" c", {"a b", "c"}, {3, 1}},
      {"ab\"cd\"", {"ab", "cd"}, {2, 2}},
      {"ab\"cd", {"ab", "cd"}, {2, 2}}, // an unclosed quote is ignored
      {"x \"", {"x"}, {1}},
      {"\"12\"", {"12"}, {2}}, // a quoted text stays text
      {"F(x)", {"F", "x", ")"}, {1, 101, 101}},
      {"A:B", {"A", "B"}, {1, 1}},
      {"A B:C", {"A", "B:C"}, {1, 3}},
      {"a,b=c\td", {"a", "b", "c", "d"}, {1, 1, 1, 1}},
      {"{R1} 1", {"R1", "1"}, {2, 0}},
      {"10dB 5%", {"10", "dB", "5", "%"}, {0, 2, 0, 1}},
      {"?10dB?", {"10", "dB"}, {-1, -3}},
      {"10nH 2sig", {"10nH", "2", "sig"}, {0, 0, 3}},
      {"2SIG", {"2", "SIG"}, {0, 3}},
      {"a)b", {"a)b"}, {3}},
  };
  for (const Case &c : cases) {
    load({c.line});
    const int32_t n = next();
    EXPECT_EQ(texts(n), c.texts) << c.line;
    EXPECT_EQ(kinds(n), c.kinds) << c.line;
  }
  load({"10nH 2sig", "2SIG"});
  next();
  EXPECT_FLOAT_EQ(fieldTable().value(2), 2e-9f);
  EXPECT_EQ(fieldTable().unitWord(2), "nH  ");
  next();
  EXPECT_FLOAT_EQ(fieldTable().value(1), 2.0f);
  EXPECT_EQ(fieldTable().factor(1), 0.0f);

  load({"   ,,  "});
  EXPECT_EQ(next(), 0);
  load({});
  EXPECT_EQ(next(), -1);
}

TEST_F(Reader, LongTextFieldIsAnExpression) {
  load({std::string(101, 'x'), std::string(100, 'y')});
  EXPECT_EQ(next(), 1);
  EXPECT_EQ(fieldTable().kind(1), 100 + 101); // one name token
  EXPECT_EQ(next(), 1);
  EXPECT_EQ(fieldTable().kind(1), 100);
}

TEST_F(Reader, Modes) {
  load({"  a b ; c", "+ d", "e f", "+ g"});
  EXPECT_EQ(next(kRdWholeLine), kRdWholeLine);
  EXPECT_EQ(fieldTable().text(1), "a b ; c");
  EXPECT_EQ(next(kRdNoLookAhead), 2); // "+ d" read as a line of its own
  EXPECT_EQ(texts(2), (V{"+", "d"}));
  EXPECT_EQ(next(), 3);
  EXPECT_EQ(texts(3), (V{"e", "f", "g"}));

  inputLine().setText("Q 7GHz");
  int32_t count = kRdResplit;
  RdLine(kLineBufferUnit, count);
  EXPECT_EQ(count, 2);
  EXPECT_FLOAT_EQ(fieldTable().value(2), 7e9f);
}

TEST_F(Reader, LookAheadStaysWithItsUnit) {
  const std::string path = "reader_test_unit.txt";
  {
    std::ofstream f(path);
    f << "L1 1 2\n+ 3ns ; x\nL2 4\n" << std::string(4600, 'q') << "\n";
  }
  ASSERT_EQ(UnitOpen(31, path, "OLD"), kIoStatOk);
  load({"B1 1", "B2 2"});
  int32_t count = 0;
  RdLine(31, count);
  EXPECT_EQ(texts(count), (V{"L1", "1", "2", "3ns"}));
  EXPECT_FLOAT_EQ(fieldTable().value(4), 3e-9f);
  // The buffer unit drops the file's look-ahead line "L2 4".
  EXPECT_EQ(next(), 2);
  EXPECT_EQ(texts(2), (V{"B1", "1"}));
  RdLine(31, count);
  EXPECT_EQ(count, 1); // the long line, cut to 4,500 characters and flagged
  EXPECT_EQ(inputLine().length, kPhysicalLineMax);
  EXPECT_EQ(inputLine().overflow, 1);
  RdLine(31, count);
  EXPECT_EQ(count, -1);
  UnitClose(31);
  std::remove(path.c_str());
}

// Each line replaces everything an earlier, longer one left in the line arrays: a re-split, which
// trims the whole array, finds exactly the line's own fields. Long lines, joined lines, comment
// and look-ahead lines and the line program's long physical lines, each followed by short ones.
TEST_F(Reader, NoLineKeepsTheRestOfALongerOne) {
  const std::string x3000 = "A " + std::string(3000, 'x') + "\t\t";
  const std::string join = "+ " + std::string(4400, 'y');
  struct Case {
    ReaderProfile profile;
    V lines;
    std::vector<V> fields; // of each logical line read, in turn
  };
  const Case cases[] = {
      {ReaderProfile::Engine, {x3000, "B 1", "C"}, {{"A", std::string(3000, 'x')}, {"B", "1"}, {"C"}}},
      {ReaderProfile::Engine, {"A 1", join, "B"}, {{"A", "1", std::string(4400, 'y')}, {"B"}}},
      {ReaderProfile::Engine,
       {std::string(4400, 'z'), join, "C 3", "D"},
       {{std::string(4400, 'z'), std::string(4400, 'y')}, {"C", "3"}, {"D"}}},
      {ReaderProfile::Engine, {"* " + std::string(4000, 'c'), "E 5"}, {{"*"}, {"E", "5"}}},
      {ReaderProfile::Engine, {"{" + std::string(2000, 'b') + "}", "F"}, {{std::string(2000, 'b')}, {"F"}}},
  };
  for (const Case &c : cases) {
    SetReaderProfile(c.profile);
    inputLine().setText("");
    load(c.lines);
    for (size_t k = 0; k < c.fields.size(); ++k) {
      const int32_t count = next();
      if (c.fields[k] == V{"*"}) { // a comment line comes whole
        EXPECT_EQ(count, 1);
        continue;
      }
      int32_t again = kRdResplit;
      RdLine(kLineBufferUnit, again);
      EXPECT_EQ(texts(again), c.fields[k])
          << "line " << k + 1 << " of a case starting " << c.lines[0].substr(0, 8);
    }
  }
  // The line program reads physical file lines of up to 20,000 characters.
  const std::string path = "reader_test_long.txt";
  {
    std::ofstream f(path);
    f << std::string(6000, 'k') << "\nG 7\nH\n";
  }
  ASSERT_EQ(UnitOpen(32, path, "OLD"), kIoStatOk);
  SetReaderProfile(ReaderProfile::Kez);
  inputLine().setText("");
  for (const V &fields : {V{std::string(6000, 'k')}, V{"G", "7"}, V{"H"}}) {
    int32_t count = 0;
    RdLine(32, count);
    count = kRdResplit;
    RdLine(32, count);
    EXPECT_EQ(texts(count), fields);
  }
  UnitClose(32);
  std::remove(path.c_str());
}

TEST_F(Reader, LogicalLineOverflow) {
  const std::string cont = "+" + std::string(kPhysicalLineMax - 1, 'c');
  load({std::string(kPhysicalLineMax, 'a'), cont, cont, cont, cont, "N 1"});
  EXPECT_EQ(next(), 4); // first line + 3 continuations = 18,000 characters
  EXPECT_EQ(inputLine().length, 4 * kPhysicalLineMax);
  EXPECT_EQ(inputLine().overflow, 1);
  EXPECT_EQ(next(), 2);
  EXPECT_EQ(texts(2), (V{"N", "1"}));
}

TEST_F(Reader, FieldTableBounds) {
  std::string many;
  for (int i = 0; i < 250; ++i)
    many += "(a+b) ";
  load({many});
  const int32_t n = next();
  ASSERT_LE(n, kFieldMax);
  EXPECT_EQ(n, 250 + 4 * 62); // tokens of 62 expressions fit; the rest stay text
  EXPECT_EQ(fieldTable().kind(1), 101);
  EXPECT_EQ(fieldTable().text(n), "(a+b)");
  EXPECT_EQ(fieldTable().kind(n), 5);
  EXPECT_EQ(errorWords().ErrFlag, 0);

  std::string tooMany;
  for (int i = 0; i < 501; ++i)
    tooMany += "x ";
  load({tooMany});
  EXPECT_EQ(next(), kFieldMax);
  EXPECT_EQ(errorWords().ErrFlag, 1);
  EXPECT_EQ(capture_->records().size(), 1u); // reported once for the line
  EXPECT_TRUE(deliveredText(kSevError, "More than 500 fields"));
}

TEST_F(Reader, ConsoleLines) {
  V input = {"a 1 ; b", std::string(100, 'z') + " more", "!true"};
  size_t at = 0;
  SetConsoleReader([&](std::string &line) {
    if (at == input.size())
      return false;
    line = input[at++];
    return true;
  });
  int32_t count = 0;
  RdLine(kConsoleUnit, count);
  EXPECT_EQ(texts(count), (V{"a", "1", ";", "b"})); // no comments on the console
  RdLine(kConsoleUnit, count);
  EXPECT_EQ(inputLine().length, kEngineConsoleMax); // the engine takes 80 characters
  count = 42;
  RdLine(kConsoleUnit, count);
  EXPECT_EQ(count, 42); // a shell line: no fields, the count kept
  EXPECT_EQ(fieldTable().count, 0);
  if (isatty(0) == 0) { // the shell is refused without a terminal
    EXPECT_TRUE(deliveredText(kSevWarning, "Shell commands are not available"));
  }
  RdLine(kConsoleUnit, count);
  EXPECT_EQ(count, -1);
  // The end stays: the source is not asked again until it is set anew.
  input = {"more"};
  at = 0;
  RdLine(kConsoleUnit, count);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(at, 0u);

  SetReaderProfile(ReaderProfile::Kez);
  input = {std::string(200, 'k') + " \"q r\""};
  at = 0;
  SetConsoleReader([&](std::string &line) {
    if (at == input.size())
      return false;
    line = input[at++];
    return true;
  });
  RdLine(kConsoleUnit, count);
  EXPECT_EQ(count, 3); // whole line, no quoted fields
  EXPECT_EQ(texts(3)[1], "\"q");
}

// Random lines of separators, quotes, marks and parentheses: fields stay inside their line.
TEST_F(Reader, RandomLinesStayInBounds) {
  const std::string alphabet = " ,=:?#()\"+-*/^<>!;{}\tab1.e5%";
  std::mt19937 rng(7);
  V lines;
  for (int i = 0; i < 3000; ++i) {
    std::string s(rng() % 120, ' ');
    for (char &c : s)
      c = rng() % 10 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    lines.push_back(s);
  }
  lines.push_back(std::string(4000, '('));
  lines.push_back(std::string(3000, '"') + std::string(1000, '?'));
  std::string parens;
  while (parens.size() < 4400)
    parens += "(a)+";
  lines.push_back(parens);
  for (ReaderProfile profile : {ReaderProfile::Engine, ReaderProfile::Kez}) {
    SetReaderProfile(profile);
    load(lines);
    for (int guard = 0; guard < 10000; ++guard) {
      const int32_t n = next();
      if (n < 0)
        break;
      ASSERT_LE(n, kFieldMax);
      const InputLine &in = inputLine();
      for (int32_t k = 1; k <= n; ++k) {
        ASSERT_GE(fieldTable().begin(k), 1);
        ASSERT_LE(fieldTable().begin(k), fieldTable().end(k));
        ASSERT_LE(fieldTable().end(k), in.length);
      }
    }
  }
}

} // namespace
