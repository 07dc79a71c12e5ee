// Bad command lines through kezline: each refusal names the field at fault at its deck line, with
// the line echoed and a caret under the field; a deck of many bad lines shows the first few of
// each message and counts the rest; a deck with refused lines makes kezline exit with 1 while the
// lines around them still run, and a value the refused line gave brings no second message. P and
// E beside other values, and a message with a per cent sign.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct DeckRun {
  std::string out, err;
  int status = -1;
  std::string deck; // the deck's name as kezline was given it
};

DeckRun runDeck(const std::string &deck) {
  const fs::path dir = common::reftest::TestScratchDir("kezline");
  const fs::path file = dir / "deck.txt", err = dir / "stderr.txt";
  std::ofstream(file) << deck;
  const std::string cmd = "KEZ_LOG_DIR='" + dir.string() + "' '" + std::string(KEZLINE_PATH) + "' '" +
                          file.string() + "' 2>'" + err.string() + "'";
  DeckRun r;
  r.deck = file.string();
  int status = 0;
  r.out = common::reftest::RunCommand(cmd, status);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  r.err = text.str();
  return r;
}

std::size_t lineCount(const std::string &text) {
  std::size_t n = 0;
  for (char c : text)
    n += c == '\n' ? 1 : 0;
  return n;
}

// A microstrip the deck can analyse; the bad line comes after it and takes nothing away.
constexpr const char *kGoodDesign = "MS H=25MIL ER=9.8 W=24MIL F=1GHZ\n";

// Where field n of a command line begins (fields between blanks and "="), from 0.
std::size_t fieldStart(const std::string &line, int n) {
  std::size_t at = 0;
  for (int k = 0; k < n; ++k) {
    at = line.find_first_not_of(" =", k == 0 ? 0 : line.find_first_of(" =", at));
    if (at == std::string::npos)
      return at;
  }
  return at;
}

TEST(KezlineRefusal, ARefusedLineNamesTheFieldAtFault) {
  struct Case {
    const char *line;
    const char *names;
    int field; // the field at fault, from 1
  };
  const Case cases[] = {
      {"MS H=25 ER=9.8 W=24 TAND=NaN", "The value of TAND is not a number: NaN", 9},
      {"MS H=1e ER=9.8", "The value of H is not a number: 1e", 3},
      {"MS G=1..2 H=25", "The value of G is not a number: 1..2", 3},
      {"MS ER=0.5", "The value of ER must be at least 1: 0.5", 3},
      {"MS TAND=-0.1", "The value of TAND must be at least 0: -0.1", 3},
      {"T=0", "The value of T must be greater than 0: 0", 2},
      {"MS H", "H needs a value", 2},
      {"MS W=1 2 3 4", "W takes at most three values", 2},
      {"MS XYZ=2", "XYZ is no keyword of the line program", 2},
      // A word a letter off a keyword is named with the keyword meant.
      {"MS H=25 WX=24", "WX is no keyword of the line program; did you mean W?", 4},
      {"MS EER=9.8 H=25", "EER is no keyword of the line program; did you mean ER?", 2},
      // A sweep runs up from its start to its stop by a step above 0, as a FREQ sweep of a circuit.
      {"MS F=2 10 -2", "The step of F must be above 0: -2", 5},
      {"MS W=10 20 0", "The step of W must be above 0: 0", 5},
      {"MS F=10 2 2", "The stop of F must lie above its start: 2", 4},
      {"MS F=0 -1 5", "The stop of F must lie above its start: -1", 4},
      {"MS D 1 D 2 1", "D is given twice on the line", 4},
      // A dimension or a target of 0 or below is refused at its field: a 0 would read as "not
      // given". A cover height of 0 is none; below 0 it is refused.
      {"MS W=0", "The value of W must be greater than 0: 0", 3},
      {"SL B=0", "The value of B must be greater than 0: 0", 3},
      {"MS H=1 S=-0.2", "The value of S must be greater than 0: -0.2", 5},
      {"CAB D=0 DO=3", "The value of D must be greater than 0: 0", 3},
      {"CPW G=0", "The value of G must be greater than 0: 0", 3},
      {"MS Z0=-50", "The value of Z0 must be greater than 0: -50", 3},
      {"MS ZE=70 ZO=0", "The value of ZO must be greater than 0: 0", 5},
      {"MS W=0 1 0.1", "The value of W must be greater than 0: 0", 3},
      {"MS HU=-2", "The value of HU must be at least 0: -2", 3},
      // A session keyword is one only as a word of its own.
      {"NOBATCHend", "NOBATCHend is no keyword of the line program", 1},
  };
  const std::string good = runDeck(std::string(kGoodDesign) + "ana\n").out;
  const std::size_t z0 = good.find("#Z0=");
  ASSERT_NE(z0, std::string::npos) << good;
  const std::string z0Line = good.substr(z0, good.find('\n', z0) - z0 + 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const DeckRun r = runDeck(std::string(kGoodDesign) + c.line + "\nana\n");
    EXPECT_EQ(r.status, 1);
    // At the deck's line 2: the refusal, what is wrong, the line and a caret under the field.
    const std::string front = r.deck + ":2: Warning: ";
    const std::string line = c.line;
    EXPECT_EQ(r.err, front + "This line could not be applied to the design: " + line + "\n" + front +
                         c.names + "\n" + front + line + "\n" + front +
                         std::string(fieldStart(line, c.field), ' ') + "^\n");
    // The design before the refused line analyses as it did without it.
    EXPECT_NE(r.out.find(z0Line), std::string::npos) << r.out;
  }
}

// The correct forms of the sweeps beside the refused ones: every point of the sweep is a row.
TEST(KezlineRefusal, SweepsUpToTheirStopRun) {
  for (const char *line : {"MS F=2 10 2", "MS F=2GHZ 10000MHZ 2GHZ"}) {
    const DeckRun r = runDeck(std::string(kGoodDesign) + line + "\nana\n");
    EXPECT_EQ(r.status, 0) << line << r.err;
    // The table's rows: the frequency and the width of 24.
    std::size_t rows = 0;
    for (std::size_t at = r.out.find("   24.000 "); at != std::string::npos;
         at = r.out.find("   24.000 ", at + 1))
      ++rows;
    EXPECT_EQ(rows, 5u) << line << r.out;
  }
}

// Four fields of keyword pairs are no sweep: the line's values are the design's, and the results
// and the lengths of the run follow as after any other line.
TEST(KezlineRefusal, KeywordPairsAreNoSweep) {
  const DeckRun r = runDeck("CPW\nMM GHZ\nH=0.635 ER=9.8\nW=0.3 G=0.2\nP=100\nF=10\nana\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("#W=0.3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("#Z0="), std::string::npos) << r.out;
  const std::size_t e = r.out.find("#E=");
  ASSERT_NE(e, std::string::npos) << r.out;
  EXPECT_GT(std::stod(r.out.substr(e + 3)), 100.0) << r.out;
}

// A dispersion law used outside the range its source states: a warning at the result; beyond the
// margin (the frequency measure over 125 % of its bound, or a permittivity or width ratio outside
// while the law moves the figure by more than 5 %) an error, asterisks in the row and no result.
TEST(KezlineRefusal, DispersionLawsOutsideTheirRangeAreSaid) {
  struct Case {
    const char *deck;
    int status;
    std::vector<std::string> says; // in the messages, in order
    bool z0Sent, asterisks;
  };
  const std::string jk =
      "Z0: the dispersion law of Jansen and Kirschning 1983 holds for F*H up to 29.98 GHz*mm, "
      "ER 1 to 18, W/H 0.1 to 10; at ";
  const std::string kj = "Keff: the dispersion law of Kirschning and Jansen 1982 holds for F*H up to 38.97 "
                         "GHz*mm, ER 1 to 20, W/H 0.1 to 100; at ";
  const std::string beyond = " it is too far outside that range for a valid figure";
  const Case cases[] = {
      {"MS\nMM GHZ\nH=1 W=1 ER=9.8 F=10\nana\n", 0, {}, true, false},
      {"MS\nMM GHZ\nH=1 W=1 ER=9.8 F=35\nana\n",
       0,
       {"Warning: " + jk + "F*H = 35 GHz*mm it is used outside"},
       true,
       false},
      {"MS\nMM GHZ\nH=1 W=1 ER=9.8 F=60\nana\n",
       1,
       {"Error: " + kj + "F*H = 60 GHz*mm" + beyond, "Error: " + jk + "F*H = 60 GHz*mm" + beyond},
       false,
       true},
      {"MS\nMM GHZ\nH=1 W=0.046 ER=67.9 F=35.6\nana\n",
       1,
       {"Error: Keff: the dispersion law of Kobayashi 1988 holds for ER 1 to 128, W/H 0.1 to 10; at W/H = "
        "0.046" +
            beyond,
        "Error: " + jk + "F*H = 35.6 GHz*mm, ER = 67.9, W/H = 0.046" + beyond},
       false,
       true},
      // Near the static value a law out of its permittivity range is only said.
      {"MS\nMM GHZ\nH=1 W=0.5 ER=67.9 F=1\nana\n",
       0,
       {"Warning: " + jk + "ER = 67.9 it is used outside"},
       true,
       false},
      {"MS CPL\nMM GHZ\nH=1 W=1 S=0.5 ER=9.8 F=17\nana\n",
       0,
       {"Warning: ZE, ZO and their Keff: the dispersion law of Kirschning and Jansen 1984 holds for F*H up "
        "to 15 "
        "GHz*mm, ER 1 to 18, W/H 0.1 to 10, S/H 0.1 to 10; at F*H = 17 GHz*mm it is used outside"},
       true,
       false},
      {"MS CPL\nMM GHZ\nH=1 W=1 S=0.5 ER=9.8 F=30\nana\n", 1, {"Error: ZE, ZO and their Keff"}, false, true},
      {"CPW\nMM GHZ\nH=1 W=1 G=0.5 ER=9.8 F=400\nana\n",
       1,
       {"Error: Keff and Z0: the dispersion law of Frankel and others 1991 holds for F/FTE up to 10, ER 1.5 "
        "to 12, "
        "W/H 0.1 to 5, W/G 0.1 to 5; at F/FTE = 15.8"},
       false,
       true},
      // A synthesis whose impedance law is beyond its margin at the width found has no answer.
      {"MS\nMM GHZ\nH=1 ER=9.8 Z0=50 ZI\nF=40\nsyn\n",
       1,
       {"Error: " + jk + "F*H = 40 GHz*mm" + beyond},
       false,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.deck);
    const DeckRun r = runDeck(c.deck);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::size_t at = 0;
    for (const std::string &s : c.says) {
      at = r.err.find(s, at);
      EXPECT_NE(at, std::string::npos) << s << "\n" << r.err;
    }
    if (c.says.empty()) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.out.find("#Z0=") != std::string::npos, c.z0Sent) << r.out;
    EXPECT_EQ(r.out.find("******") != std::string::npos, c.asterisks) << r.out;
  }
}

TEST(KezlineRefusal, ADeckWithoutRefusalsSucceeds) {
  const DeckRun r = runDeck(std::string(kGoodDesign) + "ana\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// 2,000 bad lines: ten of each message, then one line per message saying how many more there were.
TEST(KezlineRefusal, ManyBadLinesAreCountedNotPrinted) {
  std::string deck = kGoodDesign;
  for (int i = 0; i < 2000; ++i)
    deck += "XYZ 1\n";
  const DeckRun r = runDeck(deck + "ana\n");
  EXPECT_EQ(r.status, 1);
  // Each shown refusal: its two messages, the line and the caret.
  EXPECT_EQ(lineCount(r.err), 10u * 4u + 2u) << r.err;
  EXPECT_NE(
      r.err.find("Information: Not shown: 1990 more of the message 'This line could not be applied to the "
                 "design: XYZ 1'\n"),
      std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Information: Not shown: 1990 more of the message 'XYZ is no keyword of the line "
                       "program'\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("#Z0="), std::string::npos);
}

// A calculation that lacks a value because the line that gave it was refused stops without a
// message of its own: the refusal alone names the line (a word that is no keyword counts as the
// keyword it was likely meant for). Without the line, the calculation says what it lacks.
TEST(KezlineRefusal, ARefusedLineBringsNoFollowOnMessage) {
  struct Case {
    const char *design;  // line 1
    const char *line;    // line 2, refused
    const char *lacking; // what the calculation says without line 2
  };
  const char *er = "The relative permittivity ER must be at least 1";
  const Case cases[] = {
      {"MS", "H=0.635 W=0.6 EER=9.8", er},
      {"MS", "H=0.635 W=0.6 ER=9.8 TAND=NaN", er},
      {"MS", "W=0.6 ER=9.8 H=0.635 XYZ", er},
      {"MS ER=9.8", "H=0.635 WX=0.6 TAND=0.0002", "A required input is missing: w"},
      {"MS ER=9.8 W=0.6", "HX=0.635 TAND=0.0002", "A required input is missing: h"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const std::string design = std::string(c.design) + "\n";
    const DeckRun r = runDeck(design + c.line + "\nF=10\nana\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lineCount(r.err), 4u) << r.err;
    EXPECT_EQ(r.err.find(r.deck + ":2: Warning: This line could not be applied to the design: "), 0u)
        << r.err;
    const DeckRun without = runDeck(design + "F=10\nana\n");
    EXPECT_NE(without.err.find(c.lacking), std::string::npos) << without.err;
  }
}

// P and E, the lengths of the line, are taken beside other values as alone on their line: the
// length the run gives is the same, and it is the closed form E = 360 P sqrt(Keff) f / c with the
// Keff the analysis prints.
TEST(KezlineRefusal, LengthsAreTakenBesideOtherValues) {
  const std::string design = "MS\nMM GHZ\nH=0.635 W=0.6 ER=9.8 TAND=0.0002\n";
  const auto result = [](const std::string &out, const std::string &key) {
    const std::size_t at = out.find("#" + key + "=");
    return at == std::string::npos ? -1.0 : std::stod(out.substr(at + key.size() + 2));
  };
  const DeckRun alone = runDeck(design + "F=10\nP=5\nana\n");
  const DeckRun beside = runDeck(design + "F=10 P=5\nana\n");
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(beside.err, "");
  EXPECT_EQ(result(beside.out, "E"), result(alone.out, "E")) << beside.out;
  // The row of the analysis: frequency, width, W/H, Z0, Keff.
  const std::size_t row = beside.out.rfind('\n', beside.out.find("#W=") - 2);
  std::istringstream fields(beside.out.substr(row + 1));
  double f = 0, w = 0, wh = 0, z0 = 0, keff = 0;
  fields >> f >> w >> wh >> z0 >> keff;
  ASSERT_GT(keff, 1.0) << beside.out;
  EXPECT_NEAR(result(beside.out, "E"), 360.0 * 5e-3 * std::sqrt(keff) * 10e9 / 299792458.0, 0.1)
      << beside.out;
  // A synthesis for an electrical length: E beside the frequency as alone.
  const std::string target = "MS\nMM GHZ\nH=0.635 ER=9.8 Z0=50\n";
  const DeckRun eAlone = runDeck(target + "F=10\nE=90\nsyn\n");
  const DeckRun eBeside = runDeck(target + "F=10 E=90\nsyn\n");
  EXPECT_EQ(eBeside.status, 0) << eBeside.err;
  EXPECT_GT(result(eBeside.out, "P"), 0.0) << eBeside.out;
  EXPECT_EQ(result(eBeside.out, "P"), result(eAlone.out, "P")) << eBeside.out;
}

// A message whose text holds a per cent sign prints whole: a suspended stripline far beyond its
// solver's reach warns that its field solution did not settle to 0.1 %.
TEST(KezlineRefusal, AMessageWithAPerCentSignPrintsWhole) {
  const char *lines[] = {"H=0.254 HU=1 HL=1 ER=50 TAND=0.0009\nW=5 A=200\nF=100",
                         "H=0.254 HU=1 HL=1 ER=12 TAND=0.0009\nW=20 A=200\nF=30",
                         "H=0.254 HU=1 HL=1 ER=50 TAND=0.0009\nW=0.05 A=200\nF=100"};
  int warned = 0;
  for (const char *line : lines) {
    const DeckRun r = runDeck(std::string("SS\nMM GHZ\n") + line + "\nana\n");
    EXPECT_EQ(r.err.find("conversion"), std::string::npos) << r.err;
    if (r.err.find("did not settle") == std::string::npos)
      continue;
    ++warned;
    EXPECT_NE(
        r.err.find("Warning: The field solution of this line did not settle to 0.1 % within the largest "
                   "basis its solver takes; its figures may be less accurate than that\n"),
        std::string::npos)
        << r.err;
  }
  EXPECT_GT(warned, 0) << "no deck left its field solution unsettled: choose one that does";
}

} // namespace
