// A harmonic-balance tone of its own at 0 Hz or below, refused by qjeng and hbdump at its line:
// "FILE:LINE: Error: text", the line echoed with a caret under the tone, exit status 1 and no results
// file. A linear analysis keeps its point at 0 Hz.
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
  int line;                      // the tone's line in the file
  std::string field;             // the tone as written
  std::string message;
};

std::string Circuit(const std::vector<std::string> &freq) {
  std::string text =
      "* a diode driven at its tone\nBLK\n  DIOD 1 0 NAME=D1 IS=1E-14\n  rect: 1POR 1\nEND\nFREQ\n";
  for (const std::string &l : freq)
    text += "  " + l + "\n";
  return text + "END\nNEXC\n  V1 <H1> 1.0\nEND\n";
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
const std::string kNegative = "A tone frequency must not be negative (reader error 2051)";

TEST(ToneRefusal, ZeroAndNegativeTonesAreRefusedAtTheirLine) {
  const fs::path dir = common::reftest::TestScratchDir("tone_refusal");
  fs::create_directories(dir);
  for (const Case &c : {Case{"zero", {"HARM 5", "0GHZ"}, 8, "0GHZ", kZero},
                        Case{"zero_first", {"0", "HARM 5"}, 7, "0", kZero},
                        Case{"zero_second", {"INTM 3", "TONE 1 1GHZ", "TONE 2 0MHZ"}, 9, "0MHZ", kZero},
                        Case{"negative", {"HARM 5", "-1GHZ"}, 8, "-1GHZ", kNegative}}) {
    const std::string file = c.name + ".ckt";
    std::ofstream(dir / file) << Circuit(c.freq);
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
