// The previous-solution store and the variables file: the written text against a file written by
// hand from the field list, the read-back within single precision, a user's edits, the refusals of
// malformed files (with what stays in the store), and the safety of the write (the old file kept on
// failure, a link at the name replaced, its target untouched).
#include "engine/hb/control/prev_solution.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/testing/scratch_dir.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/input/nlstore/circuit_setup.h"

namespace qjeng {
namespace {

namespace fs = std::filesystem;
namespace mk = common::msgkey;

template <class... A> std::string Text(int32_t key, const A &...args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

// The part of a key's text after its last argument.
std::string Tail(int32_t key) {
  const std::string text = common::errmsg_text(key);
  const size_t at = text.rfind('%');
  return at == std::string::npos ? text : text.substr(at + 2);
}

std::string Slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(const fs::path &p, const std::string &text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// One state, H = 2, DC 0.5 with the user's limits 0 and 1, line 1 = 0.1 at 30 degrees, line 2 = 0,
// f1 = 1 GHz; the expected text is written by hand from the field list.
constexpr char kOneState[] =
    "V   1\n"
    "   H   0   0   0   OPT  0.0000000000000E+00 0.1000000000000E+01 0.5000000000000E+00\n"
    "   H   1   0   0   OPT  0.1000000000000E+00    30.0000000000000\n"
    "   H   2   0   0   OPT  0.0000000000000E+00     0.0000000000000\n"
    "F  0.10000000000E+10\n"
    "END\n";

class PrevSolutionTest : public ::testing::Test {
protected:
  void SetUp() override {
    Reset();
    dir_ = common::reftest::TestScratchDir("prev_solution");
    // Empty also on a repeated run of the test, which the scratch folder keeps as it was.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    savedWork_ = common::fileBlk().workName;
    common::fileBlk().workName = (dir_ / "EX10.DAT").string();
    nlScan().unknowns = 1;
    HbSpectrum &sp = hbSpectrum();
    sp.lines = 2;
    sp.harmonics[1] = {1, 0, 0};
    sp.harmonics[2] = {2, 0, 0};
    hbCtl().tones = 1;
    PortSpectrum &s = portState().at(1);
    s.dc = 0.5;
    s.line(1) = std::polar(0.1, 30.0 * common::kRadPerDeg);
    dcLimitTable().at(1) = {0.0, 1.0, -1};
    hbState().toneFreq[0] = 1e9;
    ctrlStoreValue(kOptPrevSol, 1.0);
  }
  void TearDown() override {
    Reset();
    common::fileBlk().workName = savedWork_;
  }
  static void Reset() {
    testing::ResetRunBlocks();
    prevsol_clear();
    nlScan() = NlScan{};
  }
  fs::path varFile() const { return dir_ / "EX10.var"; }

  int32_t read(const std::string &text) {
    Put(varFile(), text);
    int32_t status = 0;
    ReadVarFile(status);
    return status;
  }

  fs::path dir_;
  std::string savedWork_;
};

TEST_F(PrevSolutionTest, WritesTheFieldsOfTheHandWrittenFile) {
  int32_t status = -5;
  WriteVarFile(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Slurp(varFile()), kOneState);
  // Without the user's limits the DC record holds the value alone; a negative value keeps its sign
  // in the nineteen characters by dropping the leading zero.
  dcLimitTable().at(1) = {-10.0, 10.0, 0};
  portState().at(1).dc = -0.5;
  WriteVarFile(status);
  EXPECT_NE(Slurp(varFile()).find("\n   H   0   0   0   OPT  -.5000000000000E+00\n"), std::string::npos);
}

TEST_F(PrevSolutionTest, ReadsBackWithinSinglePrecision) {
  int32_t status = 0;
  WriteVarFile(status);
  ReadVarFile(status);
  ASSERT_EQ(status, 0);
  int32_t groups = 0, hasFrequency = 0;
  prevsol_count(groups, hasFrequency, status);
  EXPECT_EQ(groups, 1);
  EXPECT_EQ(hasFrequency, 1);
  int32_t count = 0;
  prevsol_var_size(1, count, status);
  ASSERT_EQ(count, 3);
  struct Want {
    std::array<int32_t, 3> k;
    double value, second, third;
  };
  const std::vector<Want> want{
      {{0, 0, 0}, 0.5, 0.0, 1.0}, {{1, 0, 0}, 0.1, 30.0, 0.0}, {{2, 0, 0}, 0.0, 0.0, 0.0}};
  for (int32_t j = 1; j <= 3; ++j) {
    int32_t n = 0, kind = 0, k1 = 0, k2 = 0, k3 = 0;
    double second = 0, value = 0, third = 0, again = 0;
    prevsol_get_harm(1, j, n, kind, k1, k2, k3, second, value, third, again, status);
    const Want &w = want[static_cast<size_t>(j - 1)];
    EXPECT_EQ(status, 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(kind, kEntryOptimised);
    EXPECT_EQ((std::array<int32_t, 3>{k1, k2, k3}), w.k);
    EXPECT_NEAR(value, w.value, 1e-7 * std::max(1.0, w.value));
    EXPECT_NEAR(second, w.second, 1e-6 * std::max(1.0, w.second));
    EXPECT_EQ(again, second);
    EXPECT_NEAR(third, w.third, 1e-7);
  }
  double f = 0.0;
  prevsol_get_freq(f, status);
  EXPECT_NEAR(f, 1e9, 1e9 * 1e-7);

  // The spectrum plan takes it over and the store is empty again.
  PrevSolStore taken;
  ReadVarFile(taken, status);
  ASSERT_EQ(taken.groups.size(), 1U);
  EXPECT_EQ(taken.groups[0].size(), 3U);
  EXPECT_EQ(taken.frequencies, 1);
  prevsol_count(groups, hasFrequency, status);
  EXPECT_EQ(groups, 0);
}

TEST_F(PrevSolutionTest, UsersEditsAndDcLimits) {
  struct Case {
    const char *line;
    int32_t status;
    int32_t kind;
    double value, second, third;
    const char *message;
  };
  const std::vector<Case> cases{
      {"  h 1 0 0 fix 0.25 45", 0, kEntryFixed, 0.25, 45.0, 0.0, nullptr},
      {"H 0 0 0 Opt 0 2 1 ; widened by hand", 0, kEntryOptimised, 1.0, 0.0, 2.0, nullptr},
      {"h 0 0 0 opt -.5000000000000E+00", 0, kEntryOptimised, -0.5, 0.0, 0.0, nullptr},
      {"h 0 0 0 fix 3", 0, kEntryFixed, 3.0, 0.0, 0.0, nullptr},
      {"h 0 0 0 opt 0 1 2", -1, 0, 0, 0, 0, "greater than the upper limit"},
      {"h 0 0 0 opt 1 2 0", -1, 0, 0, 0, 0, "less than the lower limit"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    common::MessageCapture capture;
    EXPECT_EQ(read(std::string("v 2\n") + c.line + "\nend\n"), c.status);
    int32_t count = 0, status = 0;
    prevsol_var_size(1, count, status);
    if (c.status != 0) {
      EXPECT_EQ(count, 0);
      EXPECT_TRUE(capture.contains(Text(mk::kVarFileDcLimit, c.message, 2), common::kSevError));
      continue;
    }
    ASSERT_EQ(count, 1);
    int32_t n = 0, kind = 0, k1 = 0, k2 = 0, k3 = 0;
    double second = 0, value = 0, third = 0, again = 0;
    prevsol_get_harm(1, 1, n, kind, k1, k2, k3, second, value, third, again, status);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(kind, c.kind);
    EXPECT_NEAR(value, c.value, 1e-7);
    EXPECT_NEAR(second, c.second, 1e-6);
    EXPECT_NEAR(third, c.third, 1e-7);
  }
  // A negative DC value goes round through the file.
  portState().at(1).dc = -0.5;
  int32_t status = 0;
  WriteVarFile(status);
  ReadVarFile(status);
  int32_t n = 0, kind = 0, k1 = 0, k2 = 0, k3 = 0;
  double second = 0, value = 0, third = 0, again = 0;
  prevsol_get_harm(1, 1, n, kind, k1, k2, k3, second, value, third, again, status);
  EXPECT_EQ(value, -0.5);
  EXPECT_EQ(second, -0.5); // the lower limit widened to hold it
}

TEST_F(PrevSolutionTest, MalformedFilesStopAtTheirFirstBadLine) {
  std::string manyGroups, longGroup = "v 1\n";
  for (int32_t k = 1; k <= 11; ++k)
    manyGroups += "v " + std::to_string(k % 10 + 1) + "\n";
  for (int32_t j = 0; j <= 32; ++j)
    longGroup += "h " + std::to_string(j) + " 0 0 opt 1" + (j == 0 ? "" : " 0") + "\n";
  struct Case {
    std::string text;
    int32_t key;
    int32_t groupsKept;
  };
  const std::vector<Case> cases{
      {"h 1 0 0 opt 1 0\nend\n", mk::kVarFileLine, 0},
      {"v 1\nh 1 0 0 opt 1\nend\n", mk::kVarFileLine, 1},
      {"v 1\nh 0 0 0 fix 1 2\nend\n", mk::kVarFileLine, 1},
      {"v 1\nh 0 0 0 opt 0 1\nend\n", mk::kVarFileLine, 1},
      {"v 1\nh 1 0 0 opt 1 2 3\nend\n", mk::kVarFileLine, 1},
      {"v 1\nh 1 0 0 free 1 2\nend\n", mk::kVarFileKind, 1},
      {"v 1\nh 1 0 0 opt 1 2\n", mk::kVarFileNoEnd, 1},
      {"v 0\nend\n", mk::kVarFileLine, 0},
      {"v 11\nend\n", mk::kVarFileLine, 0},
      {"v 1e30\nend\n", mk::kVarFileLine, 0},
      {"v 1\nh 1 0 0 opt 1e99 0\nend\n", mk::kVarFileLine, 1},
      {"v 1\nh 1e12 0 0 opt 1 0\nend\n", mk::kVarFileLine, 1},
      {manyGroups + "end\n", mk::kVarFileLine, 10},
      {longGroup + "end\n", mk::kVarFileLine, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    common::MessageCapture capture;
    EXPECT_EQ(read(c.text), -1);
    EXPECT_TRUE(capture.contains(Tail(c.key), common::kSevError)) << capture.texts();
    int32_t groups = 0, hasFrequency = 0, status = 0;
    prevsol_count(groups, hasFrequency, status);
    EXPECT_EQ(groups, c.groupsKept);
  }
  // What was read before the bad line stays: 32 entries of the long group.
  read(longGroup + "end\n");
  int32_t count = 0, status = 0;
  prevsol_var_size(1, count, status);
  EXPECT_EQ(count, kMaxPrevSolEntries);

  // Long lines, binary bytes and unknown words neither crash nor count.
  std::string junk = "garbage " + std::string(30000, 'x') + "\n";
  constexpr char kBinary[] = "\x01\xff\x00\x7f v";
  junk += std::string(kBinary, sizeof kBinary - 1) + "\n";
  junk += "v 3 ; a comment\n* a comment line\nf 2e9\nEND\n";
  EXPECT_EQ(read(junk), 0);
  int32_t groups = 0, hasFrequency = 0;
  prevsol_count(groups, hasFrequency, status);
  EXPECT_EQ(groups, 1);
  EXPECT_EQ(hasFrequency, 1);
}

TEST_F(PrevSolutionTest, MissingFileAndOptionOff) {
  common::MessageCapture capture;
  int32_t status = 0;
  ReadVarFile(status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(capture.contains(Text(mk::kVarFileMissing, varFile().string()), common::kSevWarning));
  ctrlStoreValue(kOptPrevSol, 0.0);
  Put(varFile(), "v 1\nend\n");
  ReadVarFile(status);
  EXPECT_EQ(status, 0);
  int32_t groups = -1, hasFrequency = -1;
  prevsol_count(groups, hasFrequency, status);
  EXPECT_EQ(groups, 0);
  EXPECT_EQ(hasFrequency, 0);
  EXPECT_EQ(status, 0);
}

TEST_F(PrevSolutionTest, StoreRoutinesRefuseWhatIsNotThere) {
  EXPECT_EQ(prevsol_add_harm(1, 1, 0, 0, 0, 1.0, 0.0, 0.0), -1);
  EXPECT_EQ(prevsol_add_var(0), -1);
  EXPECT_EQ(prevsol_add_var(3), 0);
  EXPECT_EQ(prevsol_add_harm(3, 1, 0, 0, 0, 1.0, 0.0, 0.0), 0);
  int32_t count = 0, status = 0;
  prevsol_var_size(2, count, status);
  EXPECT_EQ(status, -1);
  int32_t n = 0, kind = 0, k1 = 0, k2 = 0, k3 = 0;
  double second = 0, value = 0, third = 0, again = 0;
  prevsol_get_harm(1, 2, n, kind, k1, k2, k3, second, value, third, again, status);
  EXPECT_EQ(status, -1);
  double f = 0.0;
  prevsol_reset();
  prevsol_get_freq(f, status);
  EXPECT_EQ(f, -1.0);
}

TEST_F(PrevSolutionTest, AFailedWriteKeepsTheOldFileAndALinkStays) {
  // A link at the name is neither followed nor replaced: the run says so and goes on without the
  // file; the file it names stays as it was.
  const fs::path target = dir_ / "elsewhere.txt";
  Put(target, "keep\n");
  fs::create_symlink(target, varFile());
  int32_t status = -5;
  {
    common::MessageCapture capture;
    WriteVarFile(status);
    EXPECT_TRUE(
        capture.contains(Text(mk::kBesideLink, varFile().string(), "solution file"), common::kSevWarning))
        << capture.texts();
  }
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fs::is_symlink(varFile()));
  EXPECT_EQ(Slurp(target), "keep\n");
  // So is a file of the user's (no group or frequency line first).
  fs::remove(varFile());
  Put(varFile(), "my own notes\n");
  WriteVarFile(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Slurp(varFile()), "my own notes\n");
  // Nor is a link at the name read: the reading fails as an unopenable file.
  fs::remove(varFile());
  fs::create_symlink(target, varFile());
  {
    common::MessageCapture capture;
    ReadVarFile(status);
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(capture.records().empty());
  }
  fs::remove(varFile());

  // A directory that cannot take the file (read-only, or for a privileged user one that is a
  // plain file): the file and the system's reason, status 1 and nothing left behind.
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  ::chmod(locked.c_str(), 0555);
  fs::path work = locked / "EX10.DAT";
  if (::access(locked.c_str(), W_OK) == 0) {
    Put(dir_ / "plain", "");
    work = dir_ / "plain" / "EX10.DAT";
  }
  common::fileBlk().workName = work.string();
  common::MessageCapture capture;
  WriteVarFile(status);
  EXPECT_EQ(status, 1);
  const fs::path failed = work.parent_path() / "EX10.var";
  EXPECT_NE(capture.texts().find("The file " + failed.string() +
                                 " could not be written (cannot create a file beside"),
            std::string::npos)
      << capture.texts();
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(locked, ec));
  ::chmod(locked.c_str(), 0755);
}

} // namespace
} // namespace qjeng
