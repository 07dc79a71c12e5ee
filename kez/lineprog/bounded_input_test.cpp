// Input that would run without end, fill memory or half-apply is refused or bounded: sweeps past
// the point limit, batch files that cannot be read or that hold no line ends, keyword lines with
// a bad word.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/msgkeys.h"
#include "kez/lineprog/calc_test_session.h"
#include "platform/safe_file.h"

namespace kez {
namespace {

namespace key = common::msgkey;
using calctest::CalcSession;
using ::testing::HasSubstr;

bool errorSeen(const CalcSession &s) {
  const std::string &t = s.transcript();
  return t.rfind("Error:", 0) == 0 || t.find("\nError:") != std::string::npos;
}

TEST(BoundedInput, SweepsPastThePointLimitAreRefusedBeforeTheyStart) {
  struct Case {
    std::vector<std::string_view> lines;
    bool refused;
  };
  const Case cases[] = {
      {{"MS", "MM GHZ", "H=0.635 W=0.6 ER=9.8", "F=1 1e30 1", "ana"}, true},
      // 400 widths by 400 frequencies: each sweep is small, their product is not.
      {{"MS", "MM GHZ", "H=0.635 ER=9.8", "W 0.1 40 0.1", "F=0.1 40 0.1", "ana"}, true},
      {{"MS", "MM GHZ", "H=0.635 W=0.6 ER=9.8", "F=1 10 1", "ana"}, false},
      {{"SL", "MM GHZ", "B=2 ER=2.2", "W 0.1 1 0.1", "F=1 100 1", "ana"}, false},
  };
  for (const Case &c : cases) {
    CalcSession s;
    for (std::string_view l : c.lines)
      s.feed(l);
    EXPECT_EQ(s.hasKey(key::kLineSweepTooLarge), c.refused) << c.lines[3];
    if (c.refused) {
      EXPECT_TRUE(s.rows().empty());
      EXPECT_TRUE(errorSeen(s));
    } else {
      EXPECT_FALSE(s.rows().empty());
    }
  }
}

class BatchFiles : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::current_path() / ("batchfiles_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(BatchFiles, AFileThatCannotBeRunIsAnErrorOnTheScreen) {
  const std::filesystem::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string names[] = {(dir_ / "missing.txt").string(), dir_.string(), fifo.string()};
  for (const std::string &name : names) {
    CalcSession s;
    s.feed("BATCH " + name);
    EXPECT_TRUE(s.hasKey(key::kLineBatchUnreadable)) << name;
    EXPECT_TRUE(errorSeen(s)) << name;
    EXPECT_THAT(s.transcript(), HasSubstr(name));
    s.feed("NOBATCH");
  }
}

TEST_F(BatchFiles, RecordsWithoutLineEndsAreRefusedWithoutHoldingThem) {
  const std::filesystem::path file = dir_ / "long.txt";
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string(8u << 20, 'x') << "\nMS\nH=0.635 W=0.6 ER=9.8\nF=10\nana\n";
  }
  CalcSession s;
  s.feed("BATCH " + file.string());
  EXPECT_TRUE(s.hasKey(key::kLineTooLong));
  // The lines after the long one still run.
  EXPECT_FALSE(s.hasKey(key::kLineBatchUnreadable));
  s.feed("NOBATCH");
}

// A command file past the input bound (here a sparse one, all zero bytes after its first lines) is
// read no further than the bound and ends the run with an error; its first lines have run.
TEST_F(BatchFiles, AFilePastTheInputBoundEndsTheRunAtTheBound) {
  const std::filesystem::path file = dir_ / "huge.txt";
  {
    std::ofstream out(file, std::ios::binary);
    out << "MS\nMM GHZ\nH=0.635 W=0.6 ER=9.8\nF=10\nana\n";
  }
  std::filesystem::resize_file(file, platform::kInputFileLimit + 4096);
  CalcSession s;
  s.feed("BATCH " + file.string());
  EXPECT_TRUE(s.hasKey(key::kLineBatchUnreadable));
  EXPECT_TRUE(errorSeen(s));
  EXPECT_THAT(s.transcript(), HasSubstr(file.string()));
  s.feed("NOBATCH");
}

} // namespace
} // namespace kez

namespace kez {
namespace {

// A keyword line applies whole or not at all, wherever its bad word stands.
TEST(KeywordLines, ALineWithABadWordChangesNothing) {
  const std::string_view lines[] = {"H=0.635 W=0.6 ER=9.8 BOGUS=1", "BOGUS=1 H=0.635 W=0.6 ER=9.8",
                                    "H=0.635 W=0.6 ER=9.8 TAND=-1"};
  for (std::string_view line : lines) {
    calctest::CalcSession s;
    s.run({"MS", "MM GHZ", "H=1 W=1 ER=2.2", "F=10"});
    const DesignCommon before = designCommon();
    s.feed(line);
    EXPECT_TRUE(s.hasKey(common::msgkey::kLineBadKeyword)) << line;
    EXPECT_EQ(designCommon().values, before.values) << line;
    EXPECT_EQ(designCommon().er, before.er) << line;
    s.clear();
    s.feed("ana");
    EXPECT_TRUE(s.result("Z0").has_value()) << line; // the design as it was still analyses
  }
}

} // namespace
} // namespace kez
