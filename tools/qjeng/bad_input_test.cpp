// Input that must be refused, or read for what it says, through the programs a user runs (qjeng,
// lindump, devdump): fractional node numbers and orders, Touchstone rows out of order or spoilt,
// numbers no table can hold, a negative IMAX, a harmonic order beyond the spectrum, a sweep step
// leading away from its stop, option values that are no finite number, the frequency list at its
// limit, device checks named at their element's line, results files that stay as they were when
// a run solved nothing or cannot write them. Each refusal is checked for its wording, for
// "FILE:LINE: Error: " and, for the reader's, for the echo of the line with "^" under the field.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

fs::path Scratch() {
  const fs::path dir = common::reftest::TestScratchDir("bad_input");
  fs::create_directories(dir);
  return dir;
}

// "|" stands between the lines of the text.
void Write(const fs::path &path, const std::string &text) {
  std::string body = text;
  for (char &c : body)
    if (c == '|')
      c = '\n';
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << body << '\n';
}

std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A program's run with the lines of its standard error.
struct Outcome {
  int exit = -1;
  std::string out;
  std::vector<std::string> err; // the lines of standard error
  std::string errText;
};

// Runs `program args` in the scratch folder.
Outcome Start(const std::string &program, const std::string &args) {
  const common::reftest::ProgramRun run = common::reftest::RunProgramIn(Scratch().string(), program, args);
  Outcome r{run.exit, run.out, {}, run.err};
  std::istringstream lines(r.errText);
  for (std::string l; std::getline(lines, l);)
    r.err.push_back(l);
  return r;
}
Outcome Qjeng(const std::string &args) { return Start(QJENG_HOST, args); }

// The first line of standard error that begins "FRONT" ("FILE:LINE: Error: "): its index, -1 when
// there is none.
int FindFront(const Outcome &r, const std::string &front) {
  for (size_t i = 0; i < r.err.size(); ++i)
    if (r.err[i].rfind(front, 0) == 0)
      return static_cast<int>(i);
  return -1;
}

// A refusal: a failed run whose messages hold "FILE:LINE: Error: MESSAGE" (MESSAGE a regular
// expression for the whole text); with a field, the next two lines echo the line under the same
// front and put "^" under the field's first character.
void ExpectRefusal(const Outcome &r, const std::string &file, int line, const std::string &message,
                   const std::string &field = "") {
  SCOPED_TRACE(r.errText + r.out);
  EXPECT_NE(r.exit, 0);
  const std::string front = file + ":" + std::to_string(line) + ": Error: ";
  const int at = FindFront(r, front);
  ASSERT_GE(at, 0) << "no message at " << front;
  const std::string said = r.err[static_cast<size_t>(at)].substr(front.size());
  EXPECT_TRUE(std::regex_match(said, std::regex(message))) << said << "\n  against " << message;
  if (field.empty())
    return;
  ASSERT_LT(static_cast<size_t>(at) + 2, r.err.size());
  const std::string echo = r.err[static_cast<size_t>(at) + 1], caret = r.err[static_cast<size_t>(at) + 2];
  ASSERT_EQ(echo.rfind(front, 0), 0u) << echo;
  ASSERT_EQ(caret.rfind(front, 0), 0u) << caret;
  const size_t column = echo.find(field, front.size());
  ASSERT_NE(column, std::string::npos) << field << " not in " << echo;
  EXPECT_EQ(caret.find('^'), column) << "the caret must stand under " << field;
}

const std::string kFreq = "freq|  1ghz|end";
const std::string kPadEnd = "  lp: 2por 1 2|end|" + kFreq;

TEST(BadInput, FractionalNodeNumbersAreRefusedAtTheirField) {
  struct Case {
    std::string text;
    int line;
    std::string field;
  };
  const Case cases[] = {
      {"blk|  res 1 1.9 r=50|  one: 1por 1|end|" + kFreq, 2, "1.9"},
      {"blk|  res 1 2.1 r=50|" + kPadEnd, 2, "2.1"},
      {"blk|  res 1 0.5 r=50|  one: 1por 1|end|" + kFreq, 2, "0.5"},
      {"blk|  res 1 2 r=50|  lp: 2por 1 2.00001|end|" + kFreq, 3, "2.00001"},
      {"blk|  res 1 2 r=50|  sub: 2por 1 2|end|blk|  sub 1 2.5|  res 2 0 r=50|  top: 1por 1|end|" + kFreq, 6,
       "2.5"},
  };
  for (const Case &c : cases) {
    Write(Scratch() / "node.ckt", c.text);
    ExpectRefusal(Qjeng("linear node.ckt"), "node.ckt", c.line,
                  c.field + " is not a whole number; node numbers, orders and counts take no fraction",
                  c.field);
  }
  // A whole number written with a fraction of 0 is that number.
  Write(Scratch() / "node.ckt", "blk|  res 1 2.0 r=50|  res 2 0 r=50|  lp: 1por 1e0|end|" + kFreq);
  const Outcome r = Qjeng("linear node.ckt");
  EXPECT_EQ(r.exit, 0) << r.errText;
  EXPECT_NE(r.out.find("result: 10"), std::string::npos) << r.out;
}

// The amplifier of examples/data: its rows at 1, 2 and 3 GHz in magnitude and angle.
const std::string kAmpHead = "! amplifier|# GHZ S MA R 50|";
const std::string kRow1 = "1.0  0.50 -30  3.20 150  0.05 60  0.60 -20";
const std::string kRow2 = "2.0  0.45 -60  2.80 120  0.07 50  0.55 -40";
const std::string kRow3 = "3.0  0.40 -90  2.40  90  0.09 40  0.50 -60";
const std::string kAmpCircuit = "blk|  two 1 2 meas|  amp: 2por 1 2|end|freq|  step 1ghz 3ghz 1ghz|end|"
                                "data|  meas: file=amp.s2p|end";

TEST(BadInput, TouchstoneFrequenciesOutOfOrderOrSpoiltAreRefusedAtTheirLine) {
  Write(Scratch() / "amp.ckt", kAmpCircuit);
  struct Case {
    std::string third; // the frequency field of the third row
    std::string message;
  };
  const Case cases[] = {
      {"-5", "The frequency -5 is negative; a table holds frequencies of 0 and above"},
      {"1.5",
       "The frequency 1.5 does not lie above 2.0, the frequency of the row before: the rows of a table "
       "must rise in frequency"},
      {"2.0", "The frequency 2.0 does not lie above 2.0, .*"},
      {"1..2", "1..2 is not a number; the lines of a table hold numbers only"},
      {"1e", "1e is not a number; the lines of a table hold numbers only"},
      {"3.0x", "3.0x is not a number; the lines of a table hold numbers only"},
      {"NANGHZ", "NANGHZ is not a number; the lines of a table hold numbers only"},
      {"nan",
       "nan is not a finite number; every value of a table must be one \\(of magnitude at most 3.4e38\\)"},
      {"1e999", "1e999 is not a finite number; .*"},
  };
  for (const Case &c : cases) {
    Write(Scratch() / "amp.s2p", kAmpHead + kRow1 + "|" + kRow2 + "|" + c.third + kRow3.substr(3));
    const Outcome r = Qjeng("linear amp.ckt");
    ExpectRefusal(r, "amp.s2p", 5, c.message, c.third);
    // The user's file is named, never the program's own copy, and no "head line" is spoken of.
    EXPECT_EQ(r.errText.find("orvane-"), std::string::npos) << r.errText;
    EXPECT_EQ(r.errText.find("head line"), std::string::npos) << r.errText;
  }
  // Rows 1, 3, 2: the third is refused where it goes back.
  Write(Scratch() / "amp.s2p", kAmpHead + kRow1 + "|" + kRow3 + "||! a blank line and a comment|" + kRow2);
  ExpectRefusal(Qjeng("linear amp.ckt"), "amp.s2p", 7, "The frequency 2.0 does not lie above 3.0, .*", "2.0");
  // A value of a row that no table can hold.
  Write(Scratch() / "amp.s2p", kAmpHead + kRow1 + "|2.0  0.45 -60  2.80 1e39  0.07 50  0.55 -40|" + kRow3);
  ExpectRefusal(Qjeng("linear amp.ckt"), "amp.s2p", 4, "1e39 is not a finite number; .*", "1e39");
}

// Reads "sparams NAME N" blocks of lindump: per circuit, per frequency the row of |Sij| and angles.
std::map<std::string, std::vector<std::vector<double>>> Sparams(const std::string &out) {
  std::map<std::string, std::vector<std::vector<double>>> s;
  std::istringstream in(out);
  std::string line, name;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "sparams") {
      words >> name;
      continue;
    }
    std::vector<double> row;
    for (double v; words >> v;)
      row.push_back(v);
    char *end = nullptr;
    const double f = std::strtod(first.c_str(), &end);
    if (!name.empty() && end != first.c_str() && *end == '\0') {
      row.insert(row.begin(), f);
      s[name].push_back(row);
    }
  }
  return s;
}

TEST(BadInput, OneCompleteTouchstoneRowWarnsWhereItIsExtrapolated) {
  Write(Scratch() / "amp.ckt", kAmpCircuit);
  Write(Scratch() / "amp.s2p", kAmpHead + kRow1);
  const Outcome r = Start(LINDUMP, "amp.ckt");
  EXPECT_EQ(r.exit, 0) << r.errText;
  EXPECT_NE(r.errText.find("Warning: Data are extrapolated beyond their table at frequency 2e+09"),
            std::string::npos)
      << r.errText;
  // A row cut to the five fields of a noise line is no noise line: it is refused at its line.
  Write(Scratch() / "amp.s2p", kAmpHead + kRow1 + "|2.0  0.45 -60  2.80 1");
  const Outcome cut = Start(LINDUMP, "amp.ckt");
  EXPECT_EQ(cut.exit, 1) << cut.errText;
  EXPECT_NE(cut.errText.find("amp.s2p:4: Error: This row holds 5 numbers, where a point of a two-port file "
                             "holds 9 and a noise row 5"),
            std::string::npos)
      << cut.errText;
}

const std::string kTable =
    "blk|  two 1 2 amp|  meas: 2por 1 2|end|freq|  step 1ghz 3ghz 1ghz|end|"
    "data|  amp s|  1ghz 0.5 0 0.9 -90 0.9 -90 0.5 0|  2ghz 0.4 -10 0.8 -100 0.8 -100 0.4 -10|"
    "  3ghz 0.3 -20 0.7 -110 0.7 -110 0.3 -20|end";

TEST(BadInput, NumbersNoTableCanHoldAreRefusedAtTheirField) {
  struct Case {
    std::string row;   // what the third row's first two fields become
    std::string field; // the refused field
    bool malformed;    // "not a number" rather than "not a finite number"
  };
  const Case cases[] = {
      {"-1e999 0.3", "-1e999", false},  {"3ghz 1e999", "1e999", false}, {"3ghz nan", "nan", false},
      {"3ghz -inf", "-inf", false},     {"3ghz 1e39", "1e39", false},   {"1e400ghz 0.3", "1e400ghz", false},
      {"3..0ghz 0.3", "3..0ghz", true}, {"3ghz 0.3q", "0.3q", true},
  };
  for (const Case &c : cases) {
    std::string text = kTable;
    text.replace(text.find("3ghz 0.3"), 8, c.row);
    Write(Scratch() / "dt.ckt", text);
    const std::string &field = c.field;
    const std::string what = c.malformed
                                 ? " is not a number; the lines of a table hold numbers only"
                                 : " is not a finite number; every value of a table must be one \\(of "
                                   "magnitude at most 3.4e38\\)";
    const std::string escaped = std::regex_replace(field, std::regex(R"([.+*?()])"), R"(\$&)");
    const Outcome linear = Qjeng("linear dt.ckt");
    ExpectRefusal(linear, "dt.ckt", 12, escaped + what, field);
    // The table lost its 3 GHz line to the refusal: that is no extrapolation to warn of.
    EXPECT_EQ(linear.errText.find("extrapolated"), std::string::npos) << linear.errText;
    ExpectRefusal(Start(LINDUMP, "--goals dt.ckt"), "dt.ckt", 12, escaped + what, field);
  }
  // Frequencies out of order in a table written in the DATA block.
  std::string text = kTable;
  text.replace(text.find("3ghz 0.3"), 8, "1.5ghz 0.3");
  Write(Scratch() / "dt.ckt", text);
  ExpectRefusal(Qjeng("linear dt.ckt"), "dt.ckt", 12,
                "The frequency 1.5ghz does not lie above 2ghz, the frequency of the row before: .*",
                "1.5ghz");
  // The same in a data file of the engine's own form: named at the file's line.
  Write(Scratch() / "amp.dat",
        "AMP 1GHZ 3GHZ 3 50 1|measured|1GHZ 0.5 0 0.9 -90 0.9 -90 0.5 0|"
        "2GHZ 0.4 -10 0.8 -100 0.8 -100 0.4 inf|3GHZ 0.3 -20 0.7 -110 0.7 -110 0.3 -20");
  Write(Scratch() / "df.ckt",
        "blk|  two 1 2 amp|  meas: 2por 1 2|end|freq|  1ghz|end|data|  amp: file=amp.dat|end");
  ExpectRefusal(Qjeng("linear df.ckt"), "amp.dat", 4, "inf is not a finite number; .*", "inf");
}

// A fresh folder under the scratch folder, for a run whose every file is looked at.
fs::path Fresh(const std::string &name) {
  const fs::path dir = Scratch() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The files of a folder with their contents.
std::map<std::string, std::string> FolderFiles(const fs::path &dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry &e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = Read(e.path());
  return files;
}

Outcome StartIn(const fs::path &dir, const std::string &program, const std::string &args) {
  const common::reftest::ProgramRun run = common::reftest::RunProgramIn(dir.string(), program, args);
  Outcome r{run.exit, run.out, {}, run.err};
  std::istringstream lines(r.errText);
  for (std::string l; std::getline(lines, l);)
    r.err.push_back(l);
  return r;
}

const std::string kLinear = "blk|  res 1 2 r=50|  lp: 2por 1 2|end|freq|  1ghz|end";
const std::string kDiodeRun = "blk|  diod 1 0 name=d1 is=1e-14 n=1|  sw: 1por 1|end|freq|  harm 3|  1ghz|end|"
                              "nexc|  v1 <h1> 0.1|end";
const std::string kCitiCircuit =
    "blk|  one 1 meas|  lp: 1por 1|end|freq|  step 1ghz 2ghz 0.5ghz|end|data|  meas: file=amp.cti|end";
const std::string kCitiHead = "CITIFILE A.01.00|NAME AMP|VAR FREQ MAG 3|DATA S[1,1] RI|SEG 1E9 2E9 3|BEGIN|";
const std::string kMicrostrip =
    "blk|  kez 1 2 w=0.6mm p=5mm alu|  line: 2por 1 2|end|freq|  1ghz|end|data|  ";

std::string Comments(int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += (i > 0 ? "|*" : "*") + std::string(99, 'x');
  return text;
}

// One refusal of a reader: the files of the run (the circuit is x.ckt), qjeng's arguments, where
// the refusal stands, its message (a regular expression for the whole text) and the field under
// the caret ("" for none); then the files that make the correct form beside it.
using FileTexts = std::vector<std::pair<std::string, std::string>>;
struct ReaderCase {
  FileTexts files;
  std::string args;
  std::string file;
  int line;
  std::string message;
  std::string field;
  FileTexts good;
};

// Each case is refused at the user's file and line, with the echo of the line and a caret under
// the field, and the run writes nothing but its audit file; the correct form beside it runs.
void ExpectReaderRefusals(const std::string &name, const std::vector<ReaderCase> &cases) {
  int n = 0;
  for (const ReaderCase &c : cases) {
    SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + " " + c.message);
    const fs::path dir = Fresh(name + std::to_string(n++));
    for (const auto &[file, text] : c.files)
      Write(dir / file, text);
    const std::map<std::string, std::string> before = FolderFiles(dir);
    const Outcome r = StartIn(dir, QJENG_HOST, c.args);
    ExpectRefusal(r, c.file, c.line, c.message, c.field);
    std::map<std::string, std::string> after = FolderFiles(dir);
    for (const char *own : {"x.aud", "stderr.txt"}) // the audit file, and the test's capture
      after.erase(own);
    EXPECT_EQ(after, before) << "a refused run wrote or changed a file";
    for (const auto &[file, text] : c.good)
      Write(dir / file, text);
    const Outcome good = StartIn(dir, QJENG_HOST, c.args);
    EXPECT_EQ(good.exit, 0) << "the correct form: " << good.errText;
  }
}

std::string AmpWithOptions(const std::string &options) {
  return "! amplifier|" + options + "|" + kRow1 + "|" + kRow2 + "|" + kRow3;
}

TEST(BadInput, DataFilesAreRefusedAtTheirLine) {
  const std::string ampCircuit = kAmpCircuit;
  const auto amp = AmpWithOptions;
  ExpectReaderRefusals(
      "data",
      {

          // CITI: rows against the variable's values, and a count no integer holds.
          {{{"x.ckt", kCitiCircuit}, {"amp.cti", kCitiHead + "0.5,-0.1|0.4,-0.2|END"}},
           "linear x.ckt",
           "amp.cti",
           9,
           "The data array S\\[1,1\\] ends after 2 rows; its frequency variable has 3 values",
           "END",
           {{"amp.cti", kCitiHead + "0.5,-0.1|0.4,-0.2|0.3,-0.3|END"}}},
          {{{"x.ckt", kCitiCircuit}, {"amp.cti", kCitiHead + "0.5,-0.1|0.4,-0.2|0.3,-0.3|0.2,-0.4|END"}},
           "linear x.ckt",
           "amp.cti",
           10,
           "The data array S\\[1,1\\] gets a row 4, one more than the 3 values .*",
           "0.2,-0.4",
           {{"amp.cti", kCitiHead + "0.5,-0.1|0.4,-0.2|0.3,-0.3|END"}}},
          {{{"x.ckt", kCitiCircuit},
            {"amp.cti",
             "CITIFILE A.01.00|NAME AMP|VAR FREQ MAG 1e22|DATA S[1,1] RI|SEG 1E9 2E9 3|BEGIN|0.5,-0.1|END"}},
           "linear x.ckt",
           "amp.cti",
           3,
           "The count 1e22 must be a whole number from 1 to 1000000",
           "1e22",
           {{"amp.cti", kCitiHead + "0.5,-0.1|0.4,-0.2|0.3,-0.3|END"}}},
          // CITI: a file cut short (no END), and a one-port file whose one array is no S[1,1].
          {{{"x.ckt", kCitiCircuit}, {"amp.cti", kCitiHead + "0.5,-0.1"}},
           "linear x.ckt",
           "amp.cti",
           7,
           "The file ends inside the BEGIN block of the data array S\\[1,1\\], after 1 of its 3 rows: its "
           "END "
           "line is missing",
           "0.5,-0.1",
           {{"amp.cti", kCitiHead + "0.5,-0.1|0.4,-0.2|0.3,-0.3|END"}}},
          {{{"x.ckt", kCitiCircuit},
            {"amp.cti",
             "CITIFILE A.01.00|NAME AMP|VAR FREQ MAG 3|DATA S[2,1] RI|SEG 1E9 2E9 3|BEGIN|0.5,-0.1|"
             "0.4,-0.2|0.3,-0.3|END"}},
           "linear x.ckt",
           "amp.cti",
           4,
           "The DATA array S\\[2,1\\] lies outside the matrix of 1 port\\(s\\) .*a one-port file holds "
           "S\\[1,1\\]\\)",
           "S[2,1]",
           {{"amp.cti", kCitiHead + "0.5,-0.1|0.4,-0.2|0.3,-0.3|END"}}},
          // The Touchstone option line, word by word.
          {{{"x.ckt", ampCircuit}, {"amp.s2p", amp("# GHZ h MA R 50")}},
           "linear x.ckt",
           "amp.s2p",
           2,
           "h parameters cannot be read: the data must be S, Y or Z parameters",
           "h",
           {{"amp.s2p", amp("# GHZ S MA R 50")}}},
          {{{"x.ckt", ampCircuit}, {"amp.s2p", amp("# GHZ g MA R 50")}},
           "linear x.ckt",
           "amp.s2p",
           2,
           "g parameters cannot be read: .*",
           "g",
           {{"amp.s2p", amp("# S MA R 50 GHZ")}}},
          {{{"x.ckt", ampCircuit}, {"amp.s2p", amp("# GHZ S MA R nan")}},
           "linear x.ckt",
           "amp.s2p",
           2,
           "The reference resistance nan must be a finite number of ohms above 0",
           "nan",
           {{"amp.s2p", amp("# GHZ S MA R 50.0")}}},
          {{{"x.ckt", ampCircuit}, {"amp.s2p", amp("# GHZ S MA R -50")}},
           "linear x.ckt",
           "amp.s2p",
           2,
           "The reference resistance -50 must be .*",
           "-50",
           {{"amp.s2p", amp("# GHZ S MA R 50")}}},
          {{{"x.ckt", ampCircuit}, {"amp.s2p", amp("# GHZ S MA R 0")}},
           "linear x.ckt",
           "amp.s2p",
           2,
           "The reference resistance 0 must be .*",
           "0",
           {{"amp.s2p", amp("# GHZ S MA R 50")}}},
          {{{"x.ckt", ampCircuit}, {"amp.s2p", amp("# GHZ S XX R 50")}},
           "linear x.ckt",
           "amp.s2p",
           2,
           "XX is no word of the option line: .*",
           "XX",
           {{"amp.s2p", amp("# GHZ S MA R 50")}}},
          {{{"x.ckt", ampCircuit}, {"amp.s2p", amp("# GHZ S MA X 50")}},
           "linear x.ckt",
           "amp.s2p",
           2,
           "X is no word of the option line: .*",
           "X",
           {{"amp.s2p", amp("# GHZ S MA")}}},
          {{{"x.ckt", ampCircuit}, {"amp.s2p", "! amplifier|# GHZ S MA R 50|1.0 0.5 -30|2.0 0.45 -60"}},
           "linear x.ckt",
           "amp.s2p",
           3,
           "The file's name gives 2 ports, whose frequency lines hold 9 numbers; this line holds 3",
           "1.0",
           {{"amp.s2p", amp("# GHZ S MA R 50")}}},
          // A cut row of a data file the engine translated: the user's line, not the translation's.
          {{{"x.ckt", "blk|  two 1 2 meas|  amp: 2por 1 2|end|freq|  step 1ghz 3ghz 1ghz|end|data|"
                      "  meas: file=amp.txt|end"},
            {"amp.txt",
             "! amp|# GHZ S MA R 50|" + kRow1 + "|2.0  0.45 -60  2.80 120  0.07 50  0.55|" + kRow3}},
           "linear x.ckt",
           "amp.txt",
           4,
           "This row holds 8 numbers, where a point of a two-port file holds 9 and a noise row 5 .*",
           "2.0",
           {{"amp.txt", amp("# GHZ S MA R 50")}}},
      });
}

// A data file takes its section from its base name, whatever that name is: "m" and "p" (the
// tolerance keywords), "file" or "save" are names like any other, and the line's echo is the line
// as written.
TEST(BadInput, DataFilesOfAnyBaseNameAreRead) {
  const fs::path dir = Scratch() / "names";
  fs::remove_all(dir);
  const std::string rows = kAmpHead + kRow1 + "|" + kRow2 + "|" + kRow3;
  const std::string circuit = "blk|  two 1 2 meas|  amp: 2por 1 2|end|freq|  step 1ghz 3ghz 1ghz|end|out|  "
                              "pri amp s|end|data|  meas: ";
  Write(dir / "amp.s2p", rows);
  Write(dir / "amp.ckt", circuit + "file=amp.s2p|end");
  const Outcome truth = StartIn(dir, QJENG_HOST, "linear amp.ckt");
  ASSERT_EQ(truth.exit, 0) << truth.errText;
  for (const std::string name : {"m.s2p", "p.s2p", "data/m.s2p", "r.s2p", "i.s2p", "max.s2p", "min.s2p",
                                 "file.s2p", "save.s2p", "intp.s2p", "pub.s2p"}) {
    SCOPED_TRACE(name);
    Write(dir / name, rows);
    Write(dir / "x.ckt", circuit + "file=" + name + "|end");
    const Outcome r = StartIn(dir, QJENG_HOST, "linear x.ckt");
    EXPECT_EQ(r.exit, 0) << r.errText;
    EXPECT_EQ(r.out, truth.out);
  }
  EXPECT_NE(truth.out.find("S21"), std::string::npos) << truth.out;
  // A CITI file named p: the one-port of its array.
  Write(dir / "p.cti", kCitiHead + "0.5,-0.1|0.4,-0.2|0.3,-0.3|END");
  Write(dir / "x.ckt", kCitiCircuit.substr(0, kCitiCircuit.find("file=")) + "file=p.cti|end");
  const Outcome citi = StartIn(dir, QJENG_HOST, "linear x.ckt");
  EXPECT_EQ(citi.exit, 0) << citi.errText;
  // A refusal on such a line echoes the line as it stands in the file.
  Write(dir / "x.ckt", circuit + "file=m.s2p save save|end");
  const Outcome twice = StartIn(dir, QJENG_HOST, "linear x.ckt");
  SCOPED_TRACE(twice.errText);
  EXPECT_NE(twice.errText.find("x.ckt:12: Error:   meas: file=m.s2p save save\n"), std::string::npos);
  EXPECT_NE(twice.errText.find("x.ckt:12: Error:                         ^\n"), std::string::npos);
}

TEST(BadInput, BlockCountsAndOptionsAreRefusedAtTheirField) {
  ExpectReaderRefusals(
      "blocks",
      {

          // DIST counts.
          {{{"x.ckt", kLinear + "|dist|  b5d nk 2.5|  1 2 3|end"}},
           "linear x.ckt",
           "x.ckt",
           9,
           "2.5 is not a whole number; .*",
           "2.5",
           {{"x.ckt", kLinear + "|dist|  b5d nk 1|  1 2 3|end"}}},
          {{{"x.ckt", kLinear + "|dist|  b5d nk 2147483647|  1 2 3|end"}},
           "linear x.ckt",
           "x.ckt",
           9,
           "The count 2147483647 must be a whole number from 1 to 2000",
           "2147483647",
           {{"x.ckt", kLinear + "|dist|  b5d nk 3|  1 2 3|end"}}},
          {{{"x.ckt", kLinear + "|dist|  b5d nk 1 isz 5.5|  1 2 3 4 5|end"}},
           "linear x.ckt",
           "x.ckt",
           9,
           "5.5 is not a whole number; .*",
           "5.5",
           {{"x.ckt", kLinear + "|dist|  b5d nk 1 isz 5|  1 2 3 4 5|end"}}},
          {{{"x.ckt", kLinear + "|dist|  cor nd 2.5|  1 0.5 1|end"}},
           "linear x.ckt",
           "x.ckt",
           9,
           "2.5 is not a whole number; .*",
           "2.5",
           {{"x.ckt", kLinear + "|dist|  cor nd 2|  1 0.5 1|end"}}},
          // A CTRL line with more than its option and value.
          {{{"x.ckt", kDiodeRun + "|ctrl|  maxiter 300 5|end"}},
           "--no-options nonlinear x.ckt 1",
           "x.ckt",
           13,
           "A CTRL line holds one option and its value: 5 after the value of maxiter is not read",
           "5",
           {{"x.ckt", kDiodeRun + "|ctrl|  maxiter 300|end"}}},
          // CTRL options that count, and a name mistyped.
          {{{"x.ckt", kDiodeRun + "|ctrl|  maxiter 2.9|end"}},
           "--no-options nonlinear x.ckt 1",
           "x.ckt",
           13,
           "maxiter takes a whole number of at most 2147483647 in size, not 2.9",
           "2.9",
           {{"x.ckt", kDiodeRun + "|ctrl|  maxiter 300|end"}}},
          {{{"x.ckt", kDiodeRun + "|ctrl|  printstep 1.5|end"}},
           "--no-options nonlinear x.ckt 1",
           "x.ckt",
           13,
           "printstep takes a whole number .*",
           "1.5",
           {{"x.ckt", kDiodeRun + "|ctrl|  printstep 2|end"}}},
          {{{"x.ckt", kDiodeRun + "|ctrl|  istart 0.5|end"}},
           "--no-options nonlinear x.ckt 1",
           "x.ckt",
           13,
           "istart takes a whole number .*",
           "0.5",
           {{"x.ckt", kDiodeRun + "|ctrl|  istart 1|end"}}},
          {{{"x.ckt", kDiodeRun + "|ctrl|  maxnstep 3.7|end"}},
           "--no-options nonlinear x.ckt 1",
           "x.ckt",
           13,
           "maxnstep takes a whole number .*",
           "3.7",
           {{"x.ckt", kDiodeRun + "|ctrl|  maxnstep 3|end"}}},
          {{{"x.ckt", kDiodeRun + "|ctrl|  hbtoll 1e-7|end"}},
           "--no-options nonlinear x.ckt 1",
           "x.ckt",
           13,
           "hbtoll is no control option; did you mean hbtol\\?",
           "hbtoll",
           {{"x.ckt", kDiodeRun + "|ctrl|  hbtol 1e-7|end"}}},
          // A source sweep beyond what a run solves.
          {{{"x.ckt", "blk|  diod 1 0 name=d1 is=1e-14 n=1|  sw: 1por 1|end|freq|  harm 3|  1ghz|end|"
                      "nexc|  v1 <h1> step 0.1 3 1e-9|end"}},
           "nonlinear x.ckt 1",
           "x.ckt",
           10,
           "The sweep gives more points than the limit of 1001",
           "1e-9",
           {{"x.ckt", "blk|  diod 1 0 name=d1 is=1e-14 n=1|  sw: 1por 1|end|freq|  harm 3|  1ghz|end|"
                      "nexc|  v1 <h1> step 0.1 0.3 0.1|end"}}},
      });
}

TEST(BadInput, ValuesAndAFullBufferAreRefusedAtTheirPlace) {
  ExpectReaderRefusals(
      "values", {

                    // The substrate's checks, at the value.
                    {{{"x.ckt", kMicrostrip + "alu ms h 0.635mm er 9.8 tand -0.001|end"}},
                     "linear x.ckt",
                     "x.ckt",
                     9,
                     "tand -0.001 lies outside what a substrate takes: tand must lie from 0 to 100",
                     "-0.001",
                     {{"x.ckt", kMicrostrip + "alu ms h 0.635mm er 9.8 tand 0.001|end"}}},
                    {{{"x.ckt", kMicrostrip + "alu ms h 0.635mm er 0.5|end"}},
                     "linear x.ckt",
                     "x.ckt",
                     9,
                     "er 0.5 lies outside what a substrate takes: er must lie from 1 to 200",
                     "0.5",
                     {{"x.ckt", kMicrostrip + "alu ms h 0.635mm er 1|end"}}},
                    {{{"x.ckt", kMicrostrip + "alu ms h -0.635mm er 9.8|end"}},
                     "linear x.ckt",
                     "x.ckt",
                     9,
                     "h -0.635mm lies outside what a substrate takes: h must lie above 0 and at most 10",
                     "-0.635mm",
                     {{"x.ckt", kMicrostrip + "alu ms h 0.635mm er 9.8|end"}}},
                    // A kind mark is no scale.
                    {{{"x.ckt", "blk|  res 1 2 r=1t|  lp: 2por 1 2|end|freq|  1ghz|end"}},
                     "linear x.ckt",
                     "x.ckt",
                     2,
                     "t marks the kind of the number before it and scales nothing.*",
                     "t",
                     {{"x.ckt", "blk|  res 1 2 r=1e12|  lp: 2por 1 2|end|freq|  1ghz|end"}}},
                    // A circuit beyond the text buffer (250,000 positions, 102 a line here):
                    // its first line that does not fit.
                    {{{"x.ckt", Comments(3000) + "|" + kLinear}},
                     "linear x.ckt",
                     "x.ckt",
                     2451,
                     "The circuit text buffer is full; this line was not stored:",
                     "",
                     {{"x.ckt", Comments(2000) + "|" + kLinear}}},
                });
}

// Y and Z values of a Touchstone file are normalised to its R: 1 + j0 of Z at R 50 is 50 ohms
// (matched, S11 0), Y 2 at R 50 is 0.04 S (25 ohms, S11 -1/3), Z 2 at R 25 is 50 ohms again.
TEST(BadInput, TouchstoneYAndZAreNormalisedToTheirReference) {
  struct Case {
    std::string options;
    std::string row;
    double s11;
  };
  const Case cases[] = {{"# GHZ Z RI R 50", "1 1 0", 0.0},
                        {"# GHZ Y RI R 50", "1 2 0", -1.0 / 3.0},
                        {"# GHZ Z MA R 25", "1 2 0", 0.0},
                        {"# Y GHZ R 100 DB", "1 0 0", 1.0 / 3.0}};
  const fs::path dir = Fresh("normalised");
  Write(dir / "x.ckt", "blk|  one 1 meas|  lp: 1por 1|end|freq|  1ghz|end|data|  meas: file=z.s1p|end|out|"
                       "  pri lp s|end");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    Write(dir / "z.s1p", c.options + "|" + c.row);
    const Outcome r = StartIn(dir, QJENG_HOST, "linear x.ckt");
    ASSERT_EQ(r.exit, 0) << r.errText;
    // "FREQ  S11 MAG  S11 ANG", then the row at 1 GHz.
    std::istringstream rows(r.out.substr(r.out.find("S11 ANG") + 7));
    double f = 0, magnitude = 0, angle = 0;
    rows >> f >> magnitude >> angle;
    const double s11 = magnitude * std::cos(angle * common::kPi / 180.0);
    EXPECT_NEAR(s11, c.s11, 1e-5) << r.out;
  }
}

// A command line qjeng does not take: the reason first, then the usage, exit 2; nothing is run, and
// no file is written (linopt would write its values back into the circuit).
// A port number of a response beyond what a port number can be is refused as written, not taken
// as the largest one.
TEST(BadInput, APortNumberBeyondAnyPortIsRefusedAsWritten) {
  const fs::path dir = Fresh("port_number");
  Write(dir / "x.ckt", "blk|  diod 1 0 name=d1 is=1e-14 n=1|  sw: 1por 1|end|freq|  harm 3|  1ghz|end|"
                       "nexc|  v1 <h1> 0.1|end");
  ASSERT_EQ(StartIn(dir, QJENG_HOST, "nonlinear x.ckt 5").exit, 0);
  for (const char *port : {"PO4294967298<H1>", "PO99999999999999999999<H1>"}) {
    const Outcome r = StartIn(dir, QJENG_HOST, std::string("trace --results x.out FREQ '") + port + "'");
    EXPECT_NE(r.exit, 0);
    const std::string number = std::string(port).substr(2, std::string(port).find('<') - 2);
    EXPECT_NE(r.errText.find("Error: " + number + " is no port or index number"), std::string::npos)
        << r.errText;
    EXPECT_EQ(r.errText.find("2147483647 is not"), std::string::npos) << r.errText;
  }
}

TEST(BadInput, ArgumentsAreRefusedWithTheirReasonBeforeAnyRun) {
  struct Case {
    std::string args;
    std::string reason;
  };
  const Case cases[] = {
      {"linopt x.ckt 3 -5", "ITER must be a whole number of at least 1, not -5"},
      {"linopt x.ckt 0 0", "ITER must be a whole number of at least 1, not 0"},
      {"linopt x.ckt 0 2.5", "ITER must be a whole number of at least 1, not 2.5"},
      {"nonlinear x.ckt 5 2", "S1 must be a whole number from 0 to 1, not 2"},
      {"nonlinear x.ckt 1 0 0 -1", "S3 must be a whole number from 0 to 1, not -1"},
      {"nonlinear x.ckt abc", "KIND must be a whole number, not abc"},
      {"nonlinear x.ckt 99999999999", "KIND must be a whole number, not 99999999999"},
      {"linopt x.ckt abc 10", "KIND must be a whole number, not abc"},
      {"yield x.ckt 0 10 -1", "SAMPLES must be a whole number of at least 0, not -1"},
      {"yield x.ckt 0 10 0 2", "MODEL must be a whole number from 0 to 1, not 2"},
      {"linear", "linear needs FILE after linear"},
      {"nonlinear x.ckt", "nonlinear needs KIND after x.ckt"},
      {"linopt x.ckt", "linopt needs KIND after x.ckt"},
      {"linopt x.ckt 3", "linopt needs ITER after 3"},
      {"linear x.ckt more", "linear takes nothing after FILE: more"},
      {"", "a command is due \\(linear, nonlinear, linopt ...\\)"},
      // The switches of trace and responses, each named with the value it refuses.
      {"trace --term abc x.ckt freq S21", "--term must be R or R,X in ohms, .* not abc"},
      {"trace --term nan x.ckt freq S21", "--term must be R or R,X .* not nan"},
      {"trace --term -50 x.ckt freq S21",
       "--term must be R or R,X in ohms, R a finite number above 0 .* not -50"},
      {"trace --term 0,5 x.ckt freq S21", "--term must be .* not 0,5"},
      {"trace --term 50,x x.ckt freq S21", "--term must be .* not 50,x"},
      {"trace --axis 9 x.ckt freq S21", "--axis must be a whole number from 1 to 4, not 9"},
      {"trace --axis 0 x.ckt freq S21", "--axis must be a whole number from 1 to 4, not 0"},
      {"trace --axis -3 x.ckt freq S21", "--axis must be a whole number from 1 to 4, not -3"},
      {"responses x.ckt --max-port -1", "--max-port must be a whole number of at least 1, not -1"},
      {"responses x.ckt --max-port abc", "--max-port must be a whole number of at least 1, not abc"},
      {"responses --results x.out --ports 0", "--ports must be a whole number of at least 1, not 0"},
      {"responses --results x.out --harmonics -1",
       "--harmonics must be a whole number of at least 0, not -1"},
  };
  const fs::path dir = Fresh("arguments");
  Write(dir / "x.ckt", kLinear);
  const std::map<std::string, std::string> before = FolderFiles(dir);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = StartIn(dir, QJENG_HOST, c.args);
    EXPECT_EQ(r.exit, 2);
    ASSERT_GE(r.err.size(), 2u) << r.errText;
    EXPECT_TRUE(std::regex_match(r.err[0], std::regex("qjeng: " + c.reason))) << r.err[0];
    EXPECT_EQ(r.err[1].rfind("usage: qjeng", 0), 0u) << r.err[1];
    std::map<std::string, std::string> after = FolderFiles(dir);
    after.erase("stderr.txt");
    EXPECT_EQ(after, before);
  }
  // The forms beside them run.
  EXPECT_EQ(StartIn(dir, QJENG_HOST, "linear x.ckt").exit, 0);
  EXPECT_EQ(StartIn(dir, QJENG_HOST, "trace --term 50,-5 --axis 4 x.ckt freq S21").exit, 0);
  EXPECT_EQ(StartIn(dir, QJENG_HOST, "responses x.ckt --max-port 1").exit, 0);
  Write(dir / "d.ckt", kDiodeRun);
  EXPECT_EQ(StartIn(dir, QJENG_HOST, "nonlinear d.ckt 1 0 0 1").exit, 0);
}

const std::string kDiode =
    "blk|  DIODE EXTRA|  bias 1 0 r=1000 v=5|  dc: 1por 1|end|freq|  harm 2|  1ghz|end";

// IMAX is the largest current of a diode's DC characteristic. The junction diode (js=) refuses a
// negative one at its element's line; for the diode with is= a value of 0 or below asks for no
// characteristic, as 0, the default, does for both.
TEST(BadInput, ImaxIsRefusedBelowZeroOrMeansNoCharacteristic) {
  for (const std::string imax : {"-1", "-2147483649", "-1e-30"}) {
    std::string text = kDiode;
    text.replace(text.find("DIODE EXTRA"), 11, "diod 1 0 name=d1 js=1e-14 imax=" + imax);
    Write(Scratch() / "im.ckt", text);
    ExpectRefusal(Qjeng("nonlinear im.ckt 1"), "im.ckt", 2, "IMAX must not be negative");
  }
  std::string text = kDiode;
  text.replace(text.find("DIODE EXTRA"), 11, "diod 1 0 name=d1 is=1e-14 imax=-1");
  Write(Scratch() / "im.ckt", text);
  const Outcome runs = Qjeng("nonlinear im.ckt 1");
  EXPECT_EQ(runs.exit, 0) << runs.errText;
  // The characteristic: none for 0 or below, one up to a positive IMAX (30 points).
  for (const std::string family : {"1 js=1e-14", "2 is=1e-14", "3 is=1e-14"}) {
    const Outcome none = Start(DEVDUMP, "diod " + family + " imax=0 iv");
    EXPECT_EQ(none.exit, 0) << none.errText;
    EXPECT_NE(none.out.find("points -1 axes 0"), std::string::npos) << family << none.out;
    const Outcome some = Start(DEVDUMP, "diod " + family + " imax=1e-3 iv");
    EXPECT_EQ(some.exit, 0) << some.errText;
    EXPECT_NE(some.out.find("points 30 axes 1"), std::string::npos) << family << some.out;
  }
  for (const std::string family : {"2 is=1e-14", "3 is=1e-14"}) {
    const Outcome below = Start(DEVDUMP, "diod " + family + " imax=-1 iv");
    EXPECT_EQ(below.exit, 0) << below.errText;
    EXPECT_NE(below.out.find("points -1 axes 0"), std::string::npos) << family << below.out;
  }
  const Outcome refused = Start(DEVDUMP, "diod 1 js=1e-14 imax=-1 iv");
  EXPECT_NE(refused.errText.find("IMAX must not be negative"), std::string::npos) << refused.errText;
}

// A mixer-noise plan: two tones, HARM N M, and a noise run.
const std::string kMixer = "blk|  diod 1 0 name=d1 is=1e-14 n=1|  res 1 2 r=50|  mix: 1por 2|end|"
                           "freq|  ORDERS|  tone 1 1ghz|  tone 2 1.1ghz|end|nexc|  v1 <h1+h0> 0.5|end";

TEST(BadInput, HarmonicOrdersAreWholeAndWithinTheLineLimit) {
  struct Case {
    std::string orders, field, message;
  };
  const Case cases[] = {
      {"harm 2147483647 1", "2147483647",
       "The order 2147483647 is above 31: the spectrum holds at most 31 lines above DC"},
      {"harm 1073741824 1", "1073741824", "The order 1073741824 is above 31: .*"},
      {"harm 3 2147483649", "2147483649", "The order 2147483649 is above 31: .*"},
      {"harm 32 1", "32", "The order 32 is above 31: .*"},
      {"harm 2.5 1", "2.5", "2.5 is not a whole number; node numbers, orders and counts take no fraction"},
      {"harm 3 1.5", "1.5", "1.5 is not a whole number; .*"},
  };
  for (const Case &c : cases) {
    std::string text = kMixer;
    text.replace(text.find("ORDERS"), 6, c.orders);
    Write(Scratch() / "mix.ckt", text);
    ExpectRefusal(Qjeng("nonlinear mix.ckt 6"), "mix.ckt", 7, c.message, c.field);
  }
}

TEST(BadInput, SweepStepsAndListsAsTheFrequencyBlockTakesThem) {
  // A source sweep whose step leads away from its stop, as FREQ refuses "step 1ghz 3ghz -1ghz".
  Write(Scratch() / "sw.ckt", "blk|  diod 1 0 name=d1 is=1e-14 n=1|  sw: 1por 1|end|freq|  harm 3|  1ghz|end|"
                              "nexc|  v1 <h1> step 0.2 1.0 -2|end");
  ExpectRefusal(Qjeng("nonlinear sw.ckt 1"), "sw.ckt", 10,
                "The step of a swept source leads away from its stop", "-2");
  Write(Scratch() / "fr.ckt", "blk|  res 1 2 r=50|  lp: 2por 1 2|end|freq|  step 1ghz 3ghz -1ghz|end");
  ExpectRefusal(Qjeng("linear fr.ckt"), "fr.ckt", 6, "The step leads away from the stop: .*", "-1ghz");
  // A step of 0 is the one below 1e-6 of the stop.
  Write(Scratch() / "fr.ckt", "blk|  res 1 2 r=50|  lp: 2por 1 2|end|freq|  step 1ghz 3ghz 0|end");
  ExpectRefusal(Qjeng("linear fr.ckt"), "fr.ckt", 6,
                "The STEP increment is below 1e-6 of the stop frequency");
  // A sweep longer than the list is refused in both analyses.
  Write(Scratch() / "fr.ckt", "blk|  res 1 2 r=50|  lp: 2por 1 2|end|freq|  step 1mhz 1002mhz 1mhz|end");
  ExpectRefusal(Qjeng("linear fr.ckt"), "fr.ckt", 6, "The sweep gives more points than the limit of 1001",
                "step");
  Write(Scratch() / "fr.ckt", "blk|  diod 1 0 name=d1 is=1e-14 n=1|  d: 1por 1|end|freq|  harm 1|"
                              "  step 1mhz 1002mhz 1mhz|end|nexc|  v1 <h1> 0.1|end");
  ExpectRefusal(Qjeng("nonlinear fr.ckt 1"), "fr.ckt", 7,
                "The sweep gives more points than the limit of 1001", "step");
  // Exactly 1001 frequencies fill the list without a word of anything dropped.
  Write(Scratch() / "fr.ckt", "blk|  res 1 2 r=50|  lp: 2por 1 2|end|freq|  estp 1hz 1ghz 1001|end");
  const Outcome full = Start(LINDUMP, "fr.ckt");
  EXPECT_EQ(full.exit, 0) << full.errText;
  EXPECT_EQ(full.errText.find("full"), std::string::npos) << full.errText;
  const auto s = Sparams(full.out);
  ASSERT_EQ(s.count("LP"), 1u) << full.out;
  EXPECT_EQ(s.at("LP").size(), 1001u);
  // From 0 an exponential sweep adds 0 ahead of its points: 1002 values are refused.
  Write(Scratch() / "fr.ckt", "blk|  res 1 2 r=50|  lp: 2por 1 2|end|freq|  estp 0 1ghz 1001|end");
  ExpectRefusal(Qjeng("linear fr.ckt"), "fr.ckt", 6, "The sweep gives more points than the limit of 1001",
                "estp");
}

// An option a CTRL block sets again: the later line holds, with a warning at it.
TEST(BadInput, AnOptionSetAgainIsToldAtItsLine) {
  Write(Scratch() / "again.ckt", kDiodeRun + "|ctrl|  hbtol 1e-6|  maxiter 300|  HBTOL 1e-7|end");
  const Outcome r = Qjeng("--no-options nonlinear again.ckt 1");
  EXPECT_EQ(r.exit, 0) << r.errText;
  EXPECT_NE(r.errText.find(
                "again.ckt:15: Warning: The option HBTOL is set again, so the value that line 13 gave it "
                "no longer holds\nagain.ckt:15: Warning:   HBTOL 1e-7\nagain.ckt:15: Warning:   ^\n"),
            std::string::npos)
      << r.errText;
}

// A switch of the options record is 1 or 0: another value is refused by the run, not read as off.
TEST(BadInput, OptionSwitchesOtherThanOnOrOffAreRefused) {
  Write(Scratch() / "sw.ckt", kDiodeRun);
  for (const char *setting : {"dcinit=2", "prevsol=-1", "hreset=7"}) {
    SCOPED_TRACE(setting);
    const Outcome r = Qjeng(std::string("--opt ") + setting + " nonlinear sw.ckt 5");
    EXPECT_NE(r.exit, 0);
    const std::string name(setting, std::string_view(setting).find('='));
    EXPECT_NE(r.errText.find("Error: The switch " + name +
                             " of the options record takes 1 (on) or 0 (off), not " +
                             std::string(setting).substr(name.size() + 1)),
              std::string::npos)
        << r.errText;
    EXPECT_NE(r.out.find("result: 30"), std::string::npos) << r.out;
  }
  EXPECT_EQ(Qjeng("--opt dcinit=0 nonlinear sw.ckt 5").exit, 0);
}

TEST(BadInput, OptionValuesThatAreNoFiniteNumberGiveOneMessage) {
  const std::string circuit = "blk|  diod 1 0 name=d1 is=1e-14 n=1|  bias 1 0 r=1000 v=5|  dc: 1por 1|end|"
                              "freq|  harm 2|  1ghz|end|ctrl|  hbtol VALUE|end";
  for (const std::string value : {"inf", "-inf", "nan", "1e999"}) {
    std::string text = circuit;
    text.replace(text.find("VALUE"), 5, value);
    Write(Scratch() / "ct.ckt", text);
    // The option's reason at its line, then the line with a marker.
    const Outcome ctrl = Qjeng("nonlinear ct.ckt 1");
    EXPECT_NE(ctrl.exit, 0);
    EXPECT_NE(
        ctrl.errText.find(
            "ct.ckt:11: Error: hbtol: the value must be a finite number\nct.ckt:11: Error:   hbtol " + value),
        std::string::npos)
        << ctrl.errText;
    text.replace(text.find("hbtol " + value), 6 + value.size(), "hbtol 1e-6");
    Write(Scratch() / "ct.ckt", text);
    const Outcome opt = Qjeng("--opt hbtol=" + value + " nonlinear ct.ckt 1");
    EXPECT_NE(opt.exit, 0);
    EXPECT_NE(opt.errText.find("hbtol: the value must be a finite number"), std::string::npos) << opt.errText;
  }
}

TEST(BadInput, DeviceChecksNameTheirElementLine) {
  struct Case {
    std::string line, message;
  };
  const Case cases[] = {
      {"diod 1 0 name=d2 is=-1e-14 n=1", "IS must not be negative"},
      {"diod 1 0 name=d2 js=1e-14 area=0", "AREA must be greater than zero"},
      {"bip 1 2 0 name=q1 npn is=-1", "IS must not be negative"},
      {"jfet 1 2 0 name=j1 beta=-1", "BETA must not be negative"},
      {"iprb 1 2 name=p1 r=-1", "R must be greater than zero"},
      {"vprb 1 0 name=p2 r=-1", "R must be greater than zero"},
  };
  for (const Case &c : cases) {
    Write(Scratch() / "dv.ckt", "blk|  diod 1 0 name=d1 is=1e-14 n=1|  bias 1 0 r=1000 v=5|  " + c.line +
                                    "|  dc: 1por 1|end|freq|  harm 2|  1ghz|end");
    const Outcome r = Qjeng("nonlinear dv.ckt 1");
    ExpectRefusal(r, "dv.ckt", 4, c.message);
  }
}

TEST(BadInput, ResultsFilesStayWhenARunSolvesNothingOrCannotWriteThem) {
  const std::string sweep = "blk|  diod 1 0 name=d1 is=1e-14 n=1|  sw: 1por 1|end|freq|  harm 7|  1ghz|end|"
                            "nexc|  v1 <h1> step 0.1 3 0.1|end";
  Write(Scratch() / "sw.ckt", sweep);
  const Outcome good = Qjeng("nonlinear sw.ckt 1");
  ASSERT_EQ(good.exit, 0) << good.errText;
  const std::string before = Read(Scratch() / "sw.out");
  ASSERT_FALSE(before.empty());
  // No point converges: the 30-point file stays as it was, and the run says so.
  const Outcome none = Qjeng("--opt hbtol=1e-30 nonlinear sw.ckt 1");
  EXPECT_NE(none.errText.find("The results file sw.out is left as it was: the run solved none of its points"),
            std::string::npos)
      << none.errText;
  EXPECT_EQ(Read(Scratch() / "sw.out"), before);
  // A sweep cut short after solved points (three iterations a point are too few for the larger
  // amplitudes): the file holds those, each converged, the failed point none.
  const Outcome some = Qjeng("--opt maxiter=3 nonlinear sw.ckt 1");
  EXPECT_NE(some.errText.find("the sweep may be incomplete"), std::string::npos) << some.errText;
  const Outcome dump = Start(OUTDUMP, "sw.out");
  ASSERT_EQ(dump.exit, 0) << dump.errText;
  int points = 0;
  std::istringstream records(dump.out);
  for (std::string l; std::getline(records, l);)
    if (l.rfind("P1' ", 0) == 0) {
      ++points;
      std::istringstream w(l.substr(l.find("I4")));
      std::string i4, r8;
      int iterations = 0;
      double error = 0.0;
      w >> i4 >> iterations >> r8 >> error;
      EXPECT_LE(iterations, 3) << l;
      EXPECT_LE(error, 1e-6) << l;
    }
  EXPECT_GE(points, 2) << dump.out;
  EXPECT_LT(points, 30) << dump.out;

  // A link at a name of the results' temporary's shape: the run writes its results beside it,
  // names it once, and leaves it as it is.
  const fs::path planted = Scratch() / ".sw.out.orvane-tmp-0123456789abcdef";
  fs::remove(planted);
  fs::create_symlink("elsewhere", planted);
  const Outcome past = Qjeng("nonlinear sw.ckt 1");
  EXPECT_EQ(past.exit, 0) << past.errText;
  EXPECT_NE(past.errText.find(planted.filename().string() + " has the name of a temporary"),
            std::string::npos)
      << past.errText;
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_EQ(fs::read_symlink(planted), "elsewhere");
  fs::remove(planted);

  // linopt writes the optimised values back into its circuit: a link is refused, and said to be.
  Write(Scratch() / "opt" / "pad.ckt", Read(fs::path(EXAMPLES) / "optim" / "pad6db.ckt"));
  fs::remove(Scratch() / "link.ckt");
  fs::create_symlink("opt/pad.ckt", Scratch() / "link.ckt");
  const Outcome linked = Qjeng("linopt link.ckt 0 2");
  EXPECT_NE(linked.exit, 0);
  EXPECT_NE(linked.errText.find(
                "The file link.ckt could not be written (refusing to write through a symbolic link"),
            std::string::npos)
      << linked.errText;
}

// Two-port data of an ideal through have no admittance form, which the element needs: the run is
// refused at the element's line with the element, its nodes and the frequency, and no S is printed.
TEST(BadInput, DataWithoutAnAdmittanceFormNameTheirElement) {
  Write(Scratch() / "thru.s2p", "# GHZ S MA R 50|1 0 0 1 0 1 0 0 0|2 0 0 1 0 1 0 0 0");
  Write(Scratch() / "thru.ckt", "blk|  res 1 0 r=100|  two 1 2 meas|  cap 2 0 c=1e-12|  amp: 2por 1 2|end|"
                                "freq|  1ghz|end|data|  meas: file=thru.s2p|end");
  const Outcome r = Qjeng("linear thru.ckt");
  ExpectRefusal(r, "thru.ckt", 3,
                R"(Element two on nodes 1 2: its N-port data have no admittance form at 1e\+09 Hz \(.*)",
                "two");
  EXPECT_EQ(r.out.find("S21"), std::string::npos) << r.out;
}

} // namespace
