// Parameter lines: fields, defaults, ranges, key lists and every message of the parser.
#include "vantor/reviz/param_parse.h"

#include "vantor/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace reviz {
namespace {

struct Parsed {
  int errors = 0;
  bool stopped = false;
  std::string messages;
  ParamList list;
  std::string file; // the definitions' path
};

Parsed parse(const std::string &text) {
  vantor::testing::TempDir dir;
  vantor::CLineTokenizer tok;
  Parsed p;
  p.file = dir.write("def.txt", text);
  if (tok.Open(p.file.c_str()) == 0)
    return p;
  std::ostringstream out;
  ParseStop stop;
  p.errors = ParseParameters(tok, 0, p.list, out, stop);
  p.stopped = stop.stopped;
  p.messages = out.str();
  return p;
}

// One parameter line followed by "end".
Parsed parseLine(const std::string &line) { return parse(line + "\nend\n"); }

// A message about a line of the definitions as the parser gives it: "FILE:N: Error: " before the
// message, the echo of the line (tabs as blanks) and a caret under `at` (its first place in the
// line; the end of the line when empty).
std::string Placed(const Parsed &p, const std::string &message, const std::string &line,
                   const std::string &at, int n = 1) {
  const std::string front = p.file + ":" + std::to_string(n) + ": Error: ";
  std::string echo = line;
  std::replace(echo.begin(), echo.end(), '\t', ' ');
  const size_t column = at.empty() ? line.size() : line.find(at);
  return front + message + "\n" + front + echo + "\n" + front + std::string(column, ' ') + "^\n";
}

TEST(RevizParse, WellFormedLine) {
  const Parsed p =
      parseLine("VDS/Vd\treal\tVOLTAGE\trequired\t10pF\tvalue\t~(0, INF]\tnonlinear\t\"drain voltage\"");
  EXPECT_EQ(p.errors, 0) << p.messages;
  ASSERT_EQ(p.list.Count(), 1u);
  const ParamRecord &r = p.list.records[0];
  EXPECT_EQ(r.keywordCount, 2);
  EXPECT_EQ(r.keywords[0], "vds");
  EXPECT_EQ(r.keywords[1], "vd");
  EXPECT_EQ(r.type, kReal);
  EXPECT_EQ(r.unit, 4);
  EXPECT_EQ(r.optional, 0);
  EXPECT_DOUBLE_EQ(r.defaultValue, 1e-11);
  EXPECT_EQ(r.visibility, 2);
  EXPECT_EQ(r.range.valid, 1);
  EXPECT_EQ(r.range.tilde, 1);
  EXPECT_EQ(r.range.upperInfinity, 1);
  EXPECT_EQ(r.range.upperOpen, 0);
  EXPECT_EQ(r.usageClass, 1);
  EXPECT_EQ(r.description.Text(), "drain voltage");
  EXPECT_EQ(p.list.totalKeywords, 2);
}

TEST(RevizParse, KeywordsAndStops) {
  Parsed p = parseLine("a/b/c/d/e/f\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"six\"");
  EXPECT_EQ(p.errors, 0);
  EXPECT_EQ(p.list.records[0].keywordCount, 6);

  p = parseLine("a/b/c/d/e/f/g\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"seven\"");
  EXPECT_TRUE(p.stopped);
  EXPECT_EQ(p.messages, Placed(p, "The number of multi-keywords exceeded the limit: 6",
                               "a/b/c/d/e/f/g\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"seven\"", "g"));
  EXPECT_TRUE(p.list.records.empty());

  p = parseLine("dev\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"d\"");
  EXPECT_TRUE(p.stopped);
  EXPECT_EQ(p.messages, Placed(p, "dev is a reserve keyword, please use another keyword",
                               "dev\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"d\"", "dev"));
  p = parseLine("DEV\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"d\"");
  EXPECT_FALSE(p.stopped);
  EXPECT_EQ(p.errors, 0);
  EXPECT_EQ(p.list.records[0].keywords[0], "dev");

  const std::string longLine = "abcdefghijklmnop\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"x\"";
  p = parseLine(longLine);
  EXPECT_EQ(p.errors, 1);
  EXPECT_EQ(p.messages, Placed(p, "Exceeded maximum kwd length", longLine, "abc"));
  p = parseLine("abcdefghijklmno\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"x\"");
  EXPECT_EQ(p.errors, 0);

  const std::string bad = "a-b/\"q\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"x\"";
  p = parseLine(bad);
  EXPECT_EQ(p.errors, 2);
  EXPECT_EQ(p.messages, Placed(p, "Invalid character in keyword: a-b", bad, "a-b") +
                            Placed(p, "Invalid character in keyword: \"q", bad, "\"q"));

  p = parseLine("_pst_\tboolean\tnone\tOPTIONAL\t0\tOFF\t\"flag\"");
  EXPECT_EQ(p.errors, 0);
  EXPECT_TRUE(p.list.records[0].keywords[0].empty());
  EXPECT_EQ(CountLeadingUnnamed(p.list), 1);
}

TEST(RevizParse, MessagesOfBadFields) {
  struct Case {
    std::string line;
    std::string message; // at its line, with its echo
    std::string at;      // the field the caret stands under ("": the end of the line)
  };
  const Case cases[] = {
      {"5\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"x\"", "Expecting a parameter keyword", "5"},
      {"x\treel\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"x\"", "Invalid parameter type: reel", "reel"},
      {"x\treal\tvolts\tOPTIONAL\t1\tON\t(0, 1]\t\"x\"", "Invalid parameter unit: volts", "volts"},
      {"x\treal", "Expecting a unit type", ""},
      {"x\treal\tnone\tMAYBE\t1\tON\t(0, 1]\t\"x\"", "Expecting REQUIRED or OPTIONAL keyword", "MAYBE"},
      {"x\treal\tnone\tOPTIONAL", "Expecting default value", ""},
      {"x\treal\tnone\tOPTIONAL\tabc\tON\t(0, 1)\t\"x\"", "Expecting a numeric valued default", "abc"},
      {"x\treal\tnone\tOPTIONAL\t1\tSHOWN\t(0, 1]\t\"x\"", "Expecting visibility ON, OFF, or VALUE", "SHOWN"},
      {"x\treal\tnone\tOPTIONAL\t1\tON\t\"x\"", "Require range spec for REAL,INTEGER and METAL parameters",
       "\"x\""},
      {"x\tkeylist\tnone\tOPTIONAL\ta\tON\t\"  ;\"\t\"x\"", "No string values in KEYLIST string list",
       "\"  ;"},
      {"x\tkeylist\tnone\tOPTIONAL\t5\tON\t\"a\"\t\"x\"", "Expecting a string default", "5"},
      {"x\tkeylist\tnone\tOPTIONAL\ta\tON", "Expecting quoted string list for KEYLIST", ""},
      {"x\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]", "Expecting quoted description or usage type of parameter",
       ""},
      {"x\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\tlinear", "Expecting quoted description of parameter", ""},
      {"x\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"x\"\tmore", "Extra field ignored: more", "more"},
      {"x\trealsp\tnone\tOPTIONAL\t1\tON\t\"x\"", "Require range spec for REALSP parameters", "\"x\""},
      {"x\trealsp\tnone\tOPTIONAL\t1\tON", "Require range spec for REALSP parameters", ""},
      // Types the tables have no form for.
      {"x\tcomplex\tnone\tOPTIONAL\t1\tON\t\"x\"",
       "Parameters of this type cannot be written to the tables: complex", "complex"},
      {"x\tMatrix\tnone\tOPTIONAL\t1\tON\t\"x\"",
       "Parameters of this type cannot be written to the tables: Matrix", "Matrix"},
      // Definitions that contradict themselves, at the field at fault.
      {"x\treal\tnone\tOPTIONAL\t5\tON\t[0, 1]\t\"x\"", "The default value lies outside the range", "5"},
      {"x\treal\tnone\tOPTIONAL\t0\tON\t[1, -2]\t\"x\"", "The range holds no value", "[1"},
      {"x\tboolean\tnone\tOPTIONAL\t2\tON\t\"x\"", "A boolean default must be 0 or 1", "2"},
      {"x\tinteger\tnone\tOPTIONAL\t2.5\tON\t[0, 9]\t\"x\"", "An integer default must be a whole number: 2.5",
       "2.5"},
      {"x\thnum\tnone\tOPTIONAL\t1e-3\tON\t\"x\"", "An integer default must be a whole number: 1e-3", "1e-3"},
      {"x\tkeylist\tnone\tOPTIONAL\tzz\tON\t\"aa\tbb\"\t\"x\"", "The default is none of the KEYLIST keys: zz",
       "zz"},
      // A range where the type takes none, refused at the range whatever follows it.
      {"x\tboolean\tnone\tOPTIONAL\t0\tON\t(0, 1)\t\"x\"", "Parameters of this type take no range: boolean",
       "(0"},
      {"x\tkeylist\tnone\tOPTIONAL\ta\tON\t[0, 1]\t\"a\"\t\"x\"",
       "Parameters of this type take no range: keylist", "[0"},
      {"x\tmodel\tnone\tOPTIONAL\tON\t~(0, INF)\tlinear\t\"x\"",
       "Parameters of this type take no range: model", "~"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const Parsed p = parseLine(c.line);
    EXPECT_FALSE(p.stopped);
    EXPECT_EQ(p.errors, 1);
    EXPECT_EQ(p.messages, Placed(p, c.message, c.line, c.at));
    EXPECT_EQ(p.list.Count(), 1u);
  }
}

// Two parameters of one keyword would both stand in the keyword table: the second is refused at the
// keyword, whichever of its keywords it is and in whatever case it is written.
TEST(RevizParse, AKeywordGivenTwiceIsRefusedAtItsLine) {
  const std::string second = "G/VDS\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"y\"";
  const Parsed p =
      parse("* the drain\nvds\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"x\"\n" + second + "\nend\n");
  EXPECT_EQ(p.errors, 1);
  EXPECT_EQ(p.messages,
            Placed(p, "The keyword is given to the parameter of line 2 already: vds", second, "VDS", 3));
  const Parsed apart = parse("vds\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"x\"\n"
                             "vgs\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"y\"\nend\n");
  EXPECT_EQ(apart.errors, 0) << apart.messages;
}

TEST(RevizParse, MissingRangeIsReadAsTheNextField) {
  Parsed p = parseLine("x\treal\tnone\tOPTIONAL\t1\tON\t\"the description\"");
  EXPECT_EQ(p.errors, 1);
  EXPECT_EQ(p.list.records[0].description.Text(), "the description");
  p = parseLine("x\trealsp\tnone\tOPTIONAL\t1\tON\t\"told\"");
  EXPECT_EQ(p.errors, 1);
  EXPECT_NE(p.messages, "");
  EXPECT_EQ(p.list.records[0].description.Text(), "told");
}

// A range given to a type without one is never taken for the description, nor is the description
// after it called an extra field; with nothing after it, the missing description is told too.
TEST(RevizParse, ARangeWhereTheTypeTakesNoneIsRefusedAtItsField) {
  const std::string line = "flag\tboolean\tnone\tOPTIONAL\t0\tON\t(0, 1)";
  Parsed p = parseLine(line);
  EXPECT_EQ(p.errors, 2);
  EXPECT_EQ(p.messages, Placed(p, "Parameters of this type take no range: boolean", line, "(0") +
                            Placed(p, "Expecting quoted description or usage type of parameter", line, ""));
  p = parseLine(line + "\tnonlinear\t\"the flag\"");
  EXPECT_EQ(p.errors, 1);
  EXPECT_EQ(p.list.records[0].description.Text(), "the flag");
  EXPECT_EQ(p.list.records[0].usageClass, 1);
}

// A "+" inside a line stays where it is written; one before a line's text joins it to the line above.
TEST(RevizParse, PlusSignsInsideALineAreKept) {
  const Parsed p = parse("vp\treal\tvoltage\tOPTIONAL\t+1.5\tON\n"
                         "+\t(-5, +5]\t\"V+ supply, +/-5 V\"\n"
                         "mode\tkeylist\tnone\tOPTIONAL\ta+b\tON\t\"a+b\tc\"\t\"d\"\nend\n");
  EXPECT_EQ(p.errors, 0) << p.messages;
  ASSERT_EQ(p.list.Count(), 2u);
  EXPECT_EQ(p.list.records[0].description.Text(), "V+ supply, +/-5 V");
  EXPECT_EQ(p.list.records[0].defaultValue, 1.5);
  EXPECT_EQ(p.list.records[0].range.upper.value, 5.0);
  EXPECT_EQ(p.list.records[1].keyList[0].Text(), "a+b");
  EXPECT_EQ(KeyPosition(p.list.records[1]), 0);
}

TEST(RevizParse, DefaultsOfEachKind) {
  Parsed p = parse("k\tKEYLIST\tnone\tOPTIONAL\tStatz\tON\t\"Curtice\tstatz=materka;ignored\"\t\"m\"\n"
                   "n\tmodel\tnone\tOPTIONAL\tON\t\"no default\"\n"
                   "f\tfilename\tnone\tOPTIONAL\tData.S2P\tOFF\t\"file\"\n"
                   "i\tinteger\tnone\tOPTIONAL\t7\tOFF\t[1, 9]\t\"count\"\n"
                   "end\n");
  EXPECT_EQ(p.errors, 0) << p.messages;
  ASSERT_EQ(p.list.Count(), 4u);
  const ParamRecord &k = p.list.records[0];
  EXPECT_EQ(k.type, kKeylist);
  EXPECT_EQ(k.stringDefault.Text(), "statz");
  ASSERT_EQ(k.keyList.Count(), 3u);
  EXPECT_EQ(k.keyList[0].Text(), "curtice");
  EXPECT_EQ(k.keyList[2].Text(), "materka");
  EXPECT_TRUE(p.list.records[1].stringDefault.IsEmpty());
  EXPECT_EQ(p.list.records[1].visibility, 0);
  EXPECT_EQ(p.list.records[2].stringDefault.Text(), "data.s2p");
  EXPECT_EQ(p.list.records[3].defaultValue, 7.0);
}

TEST(RevizParse, EndOfFileAndComments) {
  Parsed p = parse("* comment\nx\treal\tnone\tOPTIONAL\t1\tON\n  +\t(0, 1]\t\"joined\"\n");
  EXPECT_EQ(p.errors, 1);
  EXPECT_EQ(p.messages,
            p.file + ":3: Error: Unexpected EOF while parsing parameters: no line \"end\" closes them\n");
  ASSERT_EQ(p.list.Count(), 1u);
  EXPECT_EQ(p.list.records[0].description.Text(), "joined");
  p = parse("");
  EXPECT_EQ(p.errors, 1);
  EXPECT_EQ(p.messages,
            p.file + ":1: Error: Unexpected EOF while parsing parameters: no line \"end\" closes them\n");
  // A line too long to read ends the parameters at that line.
  p = parse("x\treal\tnone\tOPTIONAL\t1\tON\t(0, 1]\t\"x\"\n\n" +
            std::string(vantor::CLineTokenizer::kMaxLineLength + 1, 'a') + "\nend\n");
  EXPECT_EQ(p.errors, 1);
  EXPECT_EQ(p.messages, p.file + ":3: Error: The line is longer than " +
                            std::to_string(vantor::CLineTokenizer::kMaxLineLength) +
                            " characters; the parameters end here\n");
  p = parse("END\nx\treal\n");
  EXPECT_EQ(p.errors, 0);
  EXPECT_EQ(p.list.Count(), 0u);
}

TEST(RevizTables, Names) {
  EXPECT_STREQ(TypeEnumName(kRealSpecial), "eRealSpecialParameter");
  EXPECT_STREQ(TypeDataStruct(kRealSpecial), "RealParameterData");
  EXPECT_STREQ(TypeEnumName(21), "invalid");
  EXPECT_STREQ(TypeKeyword(-1), "invalid");
  EXPECT_STREQ(UnitEnumName(15), "eAnyUnit");
  EXPECT_STREQ(UnitEnumName(20), "eInvalidUnit");
  EXPECT_STREQ(ClassEnumName(2), "eParasitic");
  EXPECT_STREQ(ClassEnumName(3), "invalid");
}

} // namespace
} // namespace reviz
