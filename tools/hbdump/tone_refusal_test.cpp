// A harmonic-balance tone of its own at 0 Hz or below, an order or tone number out of its range, and
// a block of the linear road (EXCT, OUT, OPT) that names a circuit the nonlinear file does not
// have, refused by qjeng and hbdump at the line: "FILE:LINE: Error: text", the line echoed with a
// caret under the field at fault, a failed exit status and no results file; so is a plan whose
// spectrum the run cannot hold. A linear analysis keeps its point at 0 Hz, and a plan of DC alone
// (HARM 0) still runs.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

using common::reftest::RunCommand;
namespace fs = std::filesystem;

struct Case {
  std::string name;
  std::vector<std::string> freq; // the FREQ block's lines
  int line;                      // the line at fault in the file
  std::string field;             // the field at fault as written
  std::string message;
  std::string blocks = ""; // more blocks after NEXC
  std::string source = "V1 <H1> 1.0";
};

std::string Circuit(const Case &c) {
  std::string text =
      "* a diode driven at its tone\nBLK\n  DIOD 1 0 NAME=D1 IS=1E-14\n  rect: 1POR 1\nEND\nFREQ\n";
  for (const std::string &l : c.freq)
    text += "  " + l + "\n";
  return text + "END\nNEXC\n  " + c.source + "\nEND\n" + c.blocks;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    v.push_back(l);
  return v;
}

const std::string kZero =
    "A harmonic-balance tone must lie above 0 Hz: at 0 Hz every spectral line would be DC";
const std::string kNegative =
    "A frequency must not be negative: only a deviation from tone 1 (after FDEV) may be";

// Runs each case through qjeng and hbdump: refused at its line with the echo and the caret.
void ExpectRefusedAtTheirLine(const std::vector<Case> &cases) {
  const fs::path dir = common::reftest::TestScratchDir("tone_refusal");
  fs::create_directories(dir);
  for (const Case &c : cases) {
    const std::string file = c.name + ".ckt";
    std::ofstream(dir / file) << Circuit(c);
    for (const std::string &program : {std::string(QJENG_BIN) + " nonlinear", std::string(HBDUMP_BIN)}) {
      SCOPED_TRACE(c.name + " " + program);
      fs::remove(dir / (c.name + ".out"));
      int status = 0;
      const std::string err =
          RunCommand("cd " + dir.string() + " && " + program + " " + file + " 5 2>&1 >/dev/null", status);
      EXPECT_NE(status, 0) << err;
      const std::vector<std::string> lines = Lines(err);
      ASSERT_GE(lines.size(), 3u) << err;
      const std::string front = file + ":" + std::to_string(c.line) + ": Error: ";
      EXPECT_EQ(lines[0], front + c.message);
      ASSERT_EQ(lines[1].rfind(front, 0), 0u) << err;
      ASSERT_EQ(lines[2].rfind(front, 0), 0u) << err;
      EXPECT_EQ(lines[2].find('^'), lines[1].find(c.field, front.size())) << err;
      EXPECT_FALSE(fs::exists(dir / (c.name + ".out")));
    }
  }
}

TEST(ToneRefusal, ZeroAndNegativeTonesAreRefusedAtTheirLine) {
  ExpectRefusedAtTheirLine({Case{"zero", {"HARM 5", "0GHZ"}, 8, "0GHZ", kZero},
                            Case{"zero_first", {"0", "HARM 5"}, 7, "0", kZero},
                            Case{"zero_second", {"INTM 3", "TONE 1 1GHZ", "TONE 2 0MHZ"}, 9, "0MHZ", kZero},
                            Case{"negative", {"HARM 5", "-1GHZ"}, 8, "-1GHZ", kNegative}});
}

// An order below the least its plan takes (a one-tone plan may hold DC alone, a mixer needs
// harmonics and sidebands, an intermodulation plan order 2), and a tone number other than 1, 2 or
// 3, are refused at their own field, before any NEXC or NOUT line is read against them; a source
// at a line the orders leave out is refused at its list, with the orders named.
TEST(ToneRefusal, OrdersAndToneNumbersOutOfRangeAreRefusedAtTheirField) {
  const std::vector<std::string> tones = {"TONE 1 1GHZ", "TONE 2 1.1GHZ"};
  const auto two = [&](const std::string &order) {
    std::vector<std::string> freq = {order};
    freq.insert(freq.end(), tones.begin(), tones.end());
    return freq;
  };
  const auto below = [](const std::string &order, int least, const std::string &item) {
    return "The order " + order + " is below " + std::to_string(least) + ", the least that " + item +
           " takes";
  };
  const std::string twoSources = "V1 <H1+H0> 1.0\n  V1 <H0+H1> 0.1";
  ExpectRefusedAtTheirLine({
      Case{"harm_negative", {"HARM -1", "1GHZ"}, 7, "-1", below("-1", 0, "HARM")},
      Case{"dc_plan_driven",
           {"HARM 0", "1GHZ"},
           11,
           "<H1>",
           "The line <H1> lies outside the spectrum that HARM 0 plans"},
      Case{"intm_beyond", two("INTM 3"), 13, "<H2+H2>",
           "The line <H2+H2> lies outside the spectrum that INTM 3 plans", "",
           "V1 <H1+H0> 1.0\n  V1 <H2+H2> 0.1"},
      Case{"intm_zero", two("INTM 0"), 7, "0", below("0", 2, "INTM"), "", twoSources},
      Case{"intm_negative", two("INTM -3"), 7, "-3", below("-3", 2, "INTM"), "", twoSources},
      Case{"intm_one", two("INTM 1"), 7, "1", below("1", 2, "INTM"), "", twoSources},
      Case{"mixer_no_sidebands", two("HARM 3 0"), 7, "0", below("0", 1, "HARM with two orders"), "",
           twoSources},
      Case{"mixer_no_harmonics", two("HARM 0 1"), 7, "0", below("0", 1, "HARM with two orders"), "",
           twoSources},
      Case{"tone_zero",
           {"INTM 3", "TONE 0 1GHZ", "TONE 2 1.1GHZ"},
           8,
           "0",
           "The tone number 0 is not 1, 2 or 3",
           "",
           twoSources},
      Case{"tone_four",
           {"INTM 3", "TONE 1 1GHZ", "TONE 4 1.1GHZ"},
           9,
           "4",
           "The tone number 4 is not 1, 2 or 3",
           "",
           twoSources},
  });
}

// A two-tone plan whose spectrum needs more than its 31 lines is refused at its HARM or INTM item
// with the count and the largest plan of its kind that fits. With the tones 10 MHz apart no
// product falls below 0 Hz or onto another, so the counts are the closed forms of the sets: the
// diamond of INTM M holds (M + 1) M lines, the box of HARM N M (2 M + 1) N + M.
TEST(ToneRefusal, PlansBeyondTheSpectrumNameTheLargestThatFits) {
  const std::vector<std::string> tones = {"TONE 1 1GHZ", "TONE 2 1.01GHZ"};
  const auto diamond = [](int m) { return (m + 1) * m; };
  const auto box = [](int n, int m) { return (2 * m + 1) * n + m; };
  const auto said = [](const std::string &plan, int lines, const std::string &fits, int fitLines) {
    return "The spectrum of " + plan + " needs " + std::to_string(lines) +
           " lines; at most 31 are possible: write " + fits + ", the largest plan of its kind that fits (" +
           std::to_string(fitLines) + " lines)";
  };
  std::vector<Case> cases;
  const auto add = [&](const std::string &plan, const std::string &first, const std::string &message) {
    std::vector<std::string> freq = {plan};
    freq.insert(freq.end(), tones.begin(), tones.end());
    cases.push_back(Case{"plan" + std::to_string(cases.size()), freq, 7, first, message, "",
                         "V1 <H1+H0> 1.0\n  V1 <H0+H1> 0.1"});
  };
  add("INTM 7", "7", said("INTM 7", diamond(7), "INTM 5", diamond(5)));
  add("INTM 31", "31", said("INTM 31", diamond(31), "INTM 5", diamond(5)));
  add("HARM 8 3", "8", said("HARM 8 3", box(8, 3), "HARM 4 3", box(4, 3)));
  // Where even one harmonic of tone 1 does not fit, the sidebands are lowered.
  add("HARM 1 17", "1", said("HARM 1 17", box(1, 17), "HARM 1 10", box(1, 10)));
  ExpectRefusedAtTheirLine(cases);
}

// A nonlinear file's EXCT, OUT and OPT blocks have no effect on its run, but a circuit they name
// must exist, as in a linear file: the line is refused at the name.
TEST(ToneRefusal, LinearBlocksNamingNoCircuitAreRefusedInNonlinearFiles) {
  const std::vector<std::string> freq = {"HARM 5", "1GHZ"};
  ExpectRefusedAtTheirLine({
      Case{"exct_nosuch", freq, 14, "nosuch", "nosuch names no circuit", "EXCT\n  nosuch 1 0.5\nEND\n"},
      Case{"out_nosuch", freq, 14, "nosuch",
           "nosuch is neither a circuit of this file with ports nor a response: an output line names a "
           "circuit (rect) and a response such as s, sdb, y or z",
           "OUT\n  pri nosuch s\nEND\n"},
      Case{"opt_nosuch", freq, 14, "nosuch", "nosuch is neither the name of a circuit nor a goal keyword",
           "OPT\n  nosuch z1 25\n  ms11 -20 db lt\nEND\n"},
  });
}

// The same blocks naming the file's own circuit, and a plan of DC alone, leave the run as it was.
TEST(ToneRefusal, LinearBlocksOfItsOwnCircuitAndAPlanOfDcAloneRun) {
  const fs::path dir = common::reftest::TestScratchDir("tone_refusal");
  fs::create_directories(dir);
  const Case cases[] = {
      {"own_blocks",
       {"HARM 5", "1GHZ"},
       0,
       "",
       "",
       "EXCT\n  rect 1 0.5\nEND\nOUT\n  pri rect s\nEND\nOPT\n  rect z1 25\n  ms11 -20 db lt\nEND\n"},
      {"dc_alone", {"HARM 0", "1GHZ"}, 0, "", "", "", "V1 <H0> 0.5"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / (c.name + ".ckt")) << Circuit(c);
    int status = 0;
    const std::string out = RunCommand(
        "cd " + dir.string() + " && " + QJENG_BIN + " nonlinear " + c.name + ".ckt 5 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
  }
}

// A linear analysis at 0 Hz and above still runs.
TEST(ToneRefusal, LinearPointAtZeroHertzRuns) {
  const fs::path dir = common::reftest::TestScratchDir("tone_refusal");
  fs::create_directories(dir);
  std::ofstream(dir / "dc.ckt")
      << "* a resistor at DC\nBLK\n  RES 1 0 R=50\n  r: 1POR 1\nEND\nFREQ\n  0 1GHZ\nEND\n";
  int status = 0;
  const std::string out =
      RunCommand("cd " + dir.string() + " && " + QJENG_BIN + " linear dc.ckt 2>&1", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("result: 10"), std::string::npos) << out;
}

} // namespace
