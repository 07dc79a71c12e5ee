// Bad command lines through kezline: each refusal names the field at fault, a deck of many bad
// lines shows the first few of each message and counts the rest, and a deck with refused lines
// makes kezline exit with 1 while the lines around them still run.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "common/testing/run_command.h"
#include "common/testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct DeckRun {
  std::string out, err;
  int status = -1;
};

DeckRun runDeck(const std::string &deck) {
  const fs::path dir = common::reftest::TestScratchDir("kezline");
  const fs::path file = dir / "deck.txt", err = dir / "stderr.txt";
  std::ofstream(file) << deck;
  const std::string cmd = "KEZ_LOG_DIR='" + dir.string() + "' '" + std::string(KEZLINE_PATH) + "' '" +
                          file.string() + "' 2>'" + err.string() + "'";
  DeckRun r;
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
constexpr const char *kGoodDesign = "MS H=25 ER=9.8 W=24 F=1GHZ\n";

TEST(KezlineRefusal, ARefusedLineNamesTheFieldAtFault) {
  struct Case {
    const char *line;
    const char *names;
  };
  const Case cases[] = {
      {"MS H=25 ER=9.8 W=24 TAND=NaN", "Warning: The value of TAND is not a number: NaN\n"},
      {"MS H=1e ER=9.8", "Warning: The value of H is not a number: 1e\n"},
      {"MS G=1..2 H=25", "Warning: The value of G is not a number: 1..2\n"},
      {"MS ER=0.5", "Warning: The value of ER must be at least 1: 0.5\n"},
      {"MS TAND=-0.1", "Warning: The value of TAND must be at least 0: -0.1\n"},
      {"T=0", "Warning: The value of T must be greater than 0: 0\n"},
      {"MS H", "Warning: H needs a value\n"},
      {"MS W=1 2 3 4", "Warning: W takes at most three values\n"},
      {"MS XYZ=2", "Warning: XYZ is no keyword of the line program\n"},
      // A sweep runs up from its start to its stop by a step above 0, as a FREQ sweep of a circuit.
      {"MS F=2 10 -2", "Warning: The step of F must be above 0: -2\n"},
      {"MS W=10 20 0", "Warning: The step of W must be above 0: 0\n"},
      {"MS F=10 2 2", "Warning: The stop of F must lie above its start: 2\n"},
      {"MS F=0 -1 5", "Warning: The stop of F must lie above its start: -1\n"},
      {"MS D 1 D 2 1", "Warning: D is given twice on the line\n"},
  };
  const std::string good = runDeck(std::string(kGoodDesign) + "ana\n").out;
  const std::size_t z0 = good.find("#Z0=");
  ASSERT_NE(z0, std::string::npos) << good;
  const std::string z0Line = good.substr(z0, good.find('\n', z0) - z0 + 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const DeckRun r = runDeck(std::string(kGoodDesign) + c.line + "\nana\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Warning: This line could not be applied to the design: " + std::string(c.line) + "\n" +
                         c.names);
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
  EXPECT_EQ(lineCount(r.err), 22u) << r.err;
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

} // namespace
