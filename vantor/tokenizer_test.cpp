// Fields, numbers, ranges and logical lines of the line tokenizer.
#include "vantor/tokenizer.h"

#include "vantor/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vantor {
namespace {

struct Field {
  int kind;
  std::string text;
};

std::vector<Field> fieldsOf(std::string_view line) {
  CLineTokenizer tok;
  std::vector<Field> out;
  if (tok.SetLineText(line) != 0)
    return out;
  for (int kind = tok.NextToken(); kind > 0; kind = tok.NextToken())
    out.push_back({kind, tok.FieldText()});
  return out;
}

// The logical lines of a file, each as its untouched text.
std::vector<std::string> linesOf(std::string_view content, bool keepPlus = false) {
  testing::TempDir dir;
  CLineTokenizer tok;
  tok.KeepPlusSigns(keepPlus);
  std::vector<std::string> lines;
  if (tok.Open(dir.write("f.txt", content).c_str()) == 0)
    return lines;
  while (tok.ReadLine() == 0)
    lines.push_back(tok.LineText());
  return lines;
}

TEST(Tokenizer, FieldsSplitAtTabAndEqualsOnly) {
  EXPECT_EQ(fieldsOf("RD_ID\t\"OI\"").size(), 2u);
  const auto spaced = fieldsOf("RD_ID \"OI\"");
  ASSERT_EQ(spaced.size(), 1u);
  EXPECT_EQ(spaced[0].text, "RD_ID \"OI\"");
  const auto quoted = fieldsOf("\"a=b\tc\"\tx=y");
  ASSERT_EQ(quoted.size(), 3u);
  EXPECT_EQ(quoted[0].text, "a=b\tc");
  EXPECT_EQ(quoted[0].kind, kFieldWord);
  EXPECT_EQ(quoted[2].text, "y");
  // A quoted field without its closing quote takes the rest of the line.
  const auto open = fieldsOf("\"abc\tdef");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].text, "abc\tdef");
  // SetLineText stops at the first ";".
  EXPECT_EQ(fieldsOf("  a\tb;c").size(), 2u);
  CLineTokenizer tok;
  EXPECT_EQ(tok.SetLineText("  ;x"), -1);
  EXPECT_EQ(tok.NextToken(), -1);
}

TEST(Tokenizer, UnitValues) {
  struct Case {
    const char *text;
    bool number;
    double value;
    int code;
  };
  const Case cases[] = {
      {"10MHz", true, 1e7, 13},
      {"1e-3mm", true, 1e-6, 17},
      {"5dB", true, 5, 12},
      {"5dbm", true, 5, 0},
      {"12abc", false, 0, 0},
      {"1MS", true, 1e-3, 20},
      {"2d3", true, 2000, 25},
      {"1.5.2", false, 0, 0},
      {"-.5", true, -0.5, 25},
      {"10pF", true, 1e-11, 15},
      {"1nH", true, 1e-9, 16},
      {"50%", true, 0.5, 4},
      {"3/mil", true, 3 * 39370.07874, 24},
      {"+", false, 0, 0},
      {".", false, 0, 0},
      {"1e", false, 0, 0},
      {"1e+", false, 0, 0},
      {"abc", false, 0, 0},
      {"1-2", false, 0, 0},
      {"1e400", false, 0, 0},
      {"7 rest", true, 7, 25},
      {"2.5E+2kOh", true, 2.5e5, 14},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    UnitValue v;
    ASSERT_EQ(ParseUnitValue(c.text, v), c.number);
    if (!c.number)
      continue;
    EXPECT_NEAR(v.value, c.value, std::abs(c.value) * 1e-12);
    EXPECT_EQ(v.unitCode, c.code);
  }
  EXPECT_EQ(kSuffixCount, 93u);
}

TEST(Tokenizer, FieldKinds) {
  const auto f = fieldsOf("10MHz\t12abc\t(0, INF)\t\"5\"");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].kind, kFieldNumber);
  EXPECT_EQ(f[1].kind, kFieldWord);
  EXPECT_EQ(f[2].kind, kFieldRange);
  EXPECT_EQ(f[3].kind, kFieldWord);
}

TEST(Tokenizer, Ranges) {
  RangeSpec r;
  ASSERT_TRUE(ParseRangeSpec("(0, INF)", r));
  EXPECT_EQ(r.valid, 1);
  EXPECT_EQ(r.lowerOpen, 1);
  EXPECT_EQ(r.lowerInfinity, 0);
  EXPECT_EQ(r.lower.value, 0.0);
  EXPECT_EQ(r.upperInfinity, 1);
  EXPECT_EQ(r.upperOpen, 1);

  ASSERT_TRUE(ParseRangeSpec("~[1nH 10nH]", r));
  EXPECT_EQ(r.tilde, 1);
  EXPECT_EQ(r.lowerOpen, 0);
  EXPECT_EQ(r.upperOpen, 0);
  EXPECT_DOUBLE_EQ(r.lower.value, 1e-9);
  EXPECT_DOUBLE_EQ(r.upper.value, 1e-8);

  ASSERT_TRUE(ParseRangeSpec("[1, 2", r));
  EXPECT_EQ(r.upperOpen, 0);
  ASSERT_TRUE(ParseRangeSpec("(-inf,inf]", r));
  EXPECT_EQ(r.lowerInfinity, -1);
  EXPECT_EQ(r.upperInfinity, 1);

  for (const char *bad : {"[1", "(1,", "(x, 2)", "1, 2)", "(1, 2}", "~1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseRangeSpec(bad, r));
  }
  // A bound text beyond 80 characters is not read.
  const std::string longBound = "(" + std::string(80, '1') + ", 2)";
  EXPECT_TRUE(ParseRangeSpec(longBound, r));
  EXPECT_FALSE(ParseRangeSpec("(" + std::string(81, '1') + ", 2)", r));
  EXPECT_FALSE(ParseRangeSpec("(1, " + std::string(81, '2') + ")", r));
}

TEST(Tokenizer, LogicalLines) {
  EXPECT_EQ(linesOf("* comment\n! another\nfirst\n   +more\nsecond\n"),
            (std::vector<std::string>{"firstmore", "second"}));
  EXPECT_EQ(linesOf("a\n\n  indented\n"), (std::vector<std::string>{"a", "  indented"}));
  EXPECT_EQ(linesOf("   lead\tx\n"), (std::vector<std::string>{"lead\tx"}));
  EXPECT_EQ(linesOf("a+b\n+c\n"), (std::vector<std::string>{"abc"}));
  // Kept signs: only the mark of a continuation goes, also one after a comment line.
  EXPECT_EQ(linesOf("a+b\n  +c+\n* note\n+d\n", true), (std::vector<std::string>{"a+bc+", "d"}));
  EXPECT_EQ(linesOf(""), std::vector<std::string>{});
  EXPECT_EQ(linesOf("\n\n* only comments"), std::vector<std::string>{});
  EXPECT_EQ(linesOf("last line without end"), (std::vector<std::string>{"last line without end"}));
}

TEST(Tokenizer, ByteFFAndCrLfAreData) {
  EXPECT_EQ(linesOf("a\xff"
                    "b\nafter\n"),
            (std::vector<std::string>{"a\xff"
                                      "b",
                                      "after"}));
  EXPECT_EQ(linesOf("end\r\nx\r\n  +y\r\n"), (std::vector<std::string>{"end", "xy"}));
  EXPECT_EQ(linesOf("a\rb\n"), (std::vector<std::string>{"a\rb"}));
}

TEST(Tokenizer, SeekAndRewind) {
  CLineTokenizer tok;
  ASSERT_EQ(tok.SetLineText("a\tb\tc\td"), 0);
  EXPECT_EQ(tok.SeekToken(3), kFieldWord);
  EXPECT_EQ(tok.FieldText(), "c");
  EXPECT_EQ(tok.FieldIndex(), 3);
  EXPECT_EQ(tok.SeekToken(1), kFieldWord);
  EXPECT_EQ(tok.FieldText(), "a");
  EXPECT_EQ(tok.SeekTokenRelative(2), kFieldWord);
  EXPECT_EQ(tok.FieldText(), "c");
  EXPECT_EQ(tok.SeekToken(9), -2);
  tok.RewindTokens();
  EXPECT_EQ(tok.NextToken(), kFieldWord);
  EXPECT_EQ(tok.FieldText(), "a");
}

TEST(Tokenizer, OpenAndOverlongLines) {
  testing::TempDir dir;
  CLineTokenizer tok;
  EXPECT_EQ(tok.Open(nullptr), 0);
  EXPECT_EQ(tok.Open(""), 0);
  EXPECT_EQ(tok.Open(dir.path().c_str()), 0);
  EXPECT_EQ(tok.Open((dir.path() / "missing").c_str()), 0);
  EXPECT_EQ(tok.ReadLine(), -1);
  const std::string path =
      dir.write("long.txt", std::string(CLineTokenizer::kMaxLineLength + 10, 'x') + "\nshort\n");
  ASSERT_EQ(tok.Open(path.c_str()), 1);
  EXPECT_EQ(tok.ReadLine(), -3);
  EXPECT_EQ(tok.NextToken(), -1);
  EXPECT_EQ(tok.ReadLine(), 0);
  EXPECT_EQ(tok.LineText(), "short");
  EXPECT_EQ(tok.ReadLine(), -1);
}

} // namespace
} // namespace vantor
