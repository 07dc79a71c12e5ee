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
  // A row cut to the five fields of a noise line is no noise line: it is said to be no complete
  // point, and the first row alone stands for 2 and 3 GHz, with the warning.
  Write(Scratch() / "amp.s2p", kAmpHead + kRow1 + "|2.0  0.45 -60  2.80 1");
  const Outcome cut = Start(LINDUMP, "amp.ckt");
  EXPECT_EQ(cut.exit, 0) << cut.errText;
  EXPECT_NE(cut.errText.find("amp.s2p whose values do not form complete points: 1"), std::string::npos)
      << cut.errText;
  EXPECT_NE(cut.errText.find("extrapolated"), std::string::npos) << cut.errText;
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

  // A temporary that is a link: the run names the file to remove.
  fs::remove(Scratch() / ".sw.out.part");
  fs::create_symlink("elsewhere", Scratch() / ".sw.out.part");
  const Outcome planted = Qjeng("nonlinear sw.ckt 1");
  EXPECT_NE(planted.exit, 0);
  EXPECT_NE(planted.errText.find(".sw.out.part is a symbolic link or not a regular file: remove it"),
            std::string::npos)
      << planted.errText;
  fs::remove(Scratch() / ".sw.out.part");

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

} // namespace
