// Tests of the data-file search, the per-frequency check, the print unit and the small services.
#include "engine/core/services/file_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/private_temp.h"
#include "common/files/units.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/text/text.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/services/small_services.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace qjeng;

// The fixed part of a key's text, before its first conversion.
std::string Lead(int32_t key) {
  const std::string t = common::errmsg_text(key);
  return t.substr(0, t.find('%'));
}

// The keys reported, in order, among the given ones.
std::vector<int32_t> Keys(const common::MessageCapture &c, std::initializer_list<int32_t> keys) {
  std::vector<int32_t> out;
  for (const auto &r : c.records())
    for (int32_t k : keys)
      if (r.text.starts_with(Lead(k)))
        out.push_back(k);
  return out;
}

class DataFiles : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("datafile_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "home");
    ::setenv("ORVANE_REGISTRY", (dir_ / "registry.ini").c_str(), 1);
    platform::RegSetString(platform::kDirectoriesKey, platform::kHomeDirValue, (dir_ / "home").string());
    const std::string exe = fs::read_symlink("/proc/self/exe").filename().string();
    std::ofstream(dir_ / "home" / (exe + ".ini")) << "[qjenv]\ndevlib=" << (dir_ / "lib").string() << "\n";
    common::fileBlk().directory = (dir_ / "run").string() + "/";
    fs::create_directories(dir_ / "run");
    fs::create_directories(dir_ / "lib");
    fs::create_directories(dir_ / "sub");
  }
  void TearDown() override {
    ::unsetenv("ORVANE_REGISTRY");
    common::fileBlk().directory.clear();
    fs::remove_all(dir_);
  }
  void Touch(const fs::path &p) { std::ofstream(p) << "x\n"; }

  // Runs the search on a 96-character text.
  std::pair<bool, std::string> Find(const std::string &name) {
    std::array<char, 96> text{};
    common::putPadded(name, text);
    bool found = false;
    FndDatFil(text, found);
    return {found, std::string(common::trimmedRight(std::string_view(text.data(), text.size())))};
  }

  fs::path dir_;
};

TEST_F(DataFiles, SearchOrderOfTheDataFileLocator) {
  Touch(dir_ / "lib" / "nom.lib");
  EXPECT_EQ(Find("devlib\\nom.lib"), std::make_pair(true, (dir_ / "lib" / "nom.lib").string()));
  EXPECT_EQ(Find("devlib/nom.lib"), std::make_pair(true, (dir_ / "lib" / "nom.lib").string()));

  // A name with a directory part that exists is used as given, though the setting's directory and
  // the run directory hold files of the same name.
  Touch(dir_ / "sub" / "x.dat");
  Touch(dir_ / "lib" / "x.dat");
  Touch(dir_ / "run" / "x.dat");
  const std::string given = (dir_ / "sub" / "x.dat").string();
  EXPECT_EQ(Find(given), std::make_pair(true, given));

  // A plain name is never taken from the current directory.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_ / "sub");
  fs::remove(dir_ / "run" / "x.dat");
  EXPECT_EQ(Find("x.dat"), std::make_pair(false, std::string("x.dat")));
  // In the run's directory it is found.
  Touch(dir_ / "run" / "y.dat");
  EXPECT_EQ(Find("y.dat"), std::make_pair(true, (dir_ / "run" / "y.dat").string()));
  // Only the base name counts there.
  EXPECT_EQ(Find("nowhere/y.dat"), std::make_pair(true, (dir_ / "run" / "y.dat").string()));
  fs::current_path(cwd);

  // A path that would not fit the text is not taken.
  const fs::path deep = dir_ / std::string(90, 'd');
  fs::create_directories(deep);
  Touch(deep / "z.dat");
  common::fileBlk().directory = deep.string() + "/";
  EXPECT_FALSE(Find("z.dat").first);
}

TEST_F(DataFiles, BinaryDataFilesOpenOnTheirUnit) {
  std::ofstream(dir_ / "t.dat") << "1 2 3\n";
  std::ofstream(dir_ / "b.dat", std::ios::binary) << std::string("\x01\xff\xfe data", 8);
  int32_t result = 9;
  OpnBinDat((dir_ / "none.dat").string(), result);
  EXPECT_EQ(result, -1);
  OpnBinDat((dir_ / "t.dat").string(), result);
  EXPECT_EQ(result, 1);
  common::putPadded((dir_ / "b.dat").string(), dataItem().fileName);
  OpnBinDat((dir_ / "b.dat").string(), result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(common::UnitIsOpen(common::CnstBlk::kBinaryDataUnit));
  common::UnitClose(common::CnstBlk::kBinaryDataUnit);
  common::putPadded("", dataItem().fileName);
}

// A compiled circuit with one value list of one entry at the current frequency point.
struct FreqFixture {
  static constexpr int32_t kList = 100;  // the list record
  static constexpr int32_t kValue = 200; // the value record
  static constexpr int32_t kTarget = 300;

  FreqFixture(float entryKind, float type, float a, float b) {
    CompiledCircuit &c = circuit();
    c.words.fill(0.0f);
    c.lastValueListPtr = 10;
    c.at(10) = kList;
    c.at(kList + 3) = 2; // m
    c.at(kList + 2 + 4) = 1;
    c.at(kList + 2 + 5) = entryKind;
    c.at(kList + 2 + 6) = kTarget; // with point 1 the slot is the offset itself
    c.at(kList + 2 + 7) = kValue;
    c.at(kValue) = type;
    c.at(kValue + 1) = a;
    c.at(kValue + 2) = b;
    linCtl().freqIndex = 1;
    common::errorWords() = common::ErrorWords{};
  }
};

TEST(FrequencyCheck, ImpedanceBecomesAdmittance) {
  FreqFixture f(14, 2, 50, 0);
  ChkFrqLst();
  EXPECT_EQ(common::errorWords().status, 0);
  EXPECT_EQ(circuit().at(FreqFixture::kTarget), 3.0f);
  EXPECT_FLOAT_EQ(circuit().at(FreqFixture::kTarget + 1), 0.02f);
  EXPECT_EQ(circuit().at(FreqFixture::kTarget + 2), 0.0f);

  FreqFixture g(14, 2, 3, 4); // 1 / (3 + 4j) = 0.12 - 0.16j
  ChkFrqLst();
  EXPECT_FLOAT_EQ(circuit().at(FreqFixture::kTarget + 1), 0.12f);
  EXPECT_FLOAT_EQ(circuit().at(FreqFixture::kTarget + 2), -0.16f);

  FreqFixture h(14, 3, 0.5f, -0.25f); // an admittance is copied
  ChkFrqLst();
  EXPECT_FLOAT_EQ(circuit().at(FreqFixture::kTarget + 2), -0.25f);
}

TEST(FrequencyCheck, DamagedListsAreReportedWithTheirCodes) {
  struct Case {
    float kind, type, a;
    int32_t detail;
  };
  const Case cases[] = {{14, 2, 1e-8f, 5}, {7, 2, 50, 1}, {14, 9, 50, 4}};
  for (const Case &c : cases) {
    FreqFixture f(c.kind, c.type, c.a, 0);
    common::MessageCapture capture;
    ChkFrqLst();
    EXPECT_EQ(common::errorWords().status, 714);
    EXPECT_EQ(common::errorWords().detail, c.detail);
    EXPECT_EQ(Keys(capture, {common::msgkey::kFreqEntryBad, common::msgkey::kFreqListBad}),
              (std::vector<int32_t>{common::msgkey::kFreqEntryBad, common::msgkey::kFreqListBad}));
  }
  {
    FreqFixture f(14, 2, 50, 0);
    circuit().lastValueListPtr = 60000;
    common::MessageCapture capture;
    ChkFrqLst();
    EXPECT_EQ(common::errorWords().status, 714);
    EXPECT_EQ(common::errorWords().detail, 1);
    EXPECT_EQ(Keys(capture, {common::msgkey::kFreqEntryBad, common::msgkey::kFreqListBad}),
              (std::vector<int32_t>{common::msgkey::kFreqListBad}));
  }
  {
    // Positions past the array are never read: a list record at the very end.
    FreqFixture f(14, 2, 50, 0);
    circuit().at(10) = kCompiledCircuitWords - 1;
    ChkFrqLst();
    EXPECT_EQ(common::errorWords().status, 714);
    FreqFixture g(14, 2, 50, 0);
    circuit().at(FreqFixture::kList + 2 + 4) = 1e9f; // an entry count running off the end
    ChkFrqLst();
    EXPECT_EQ(common::errorWords().status, 714);
    FreqFixture h(14, 2, 50, 0);
    circuit().at(FreqFixture::kList + 2 + 7) = 49999; // the value record's words past the end
    ChkFrqLst();
    EXPECT_EQ(common::errorWords().detail, 3);
  }
  circuit().lastValueListPtr = 0;
  circuit().words.fill(0.0f);
}

TEST(PrintUnit, OpensThePrivateFileOnceAndCloses) {
  ::unsetenv("QB_PRT");
  bool privateFile = false;
  const std::string target = prt_file_name(privateFile);
  EXPECT_TRUE(privateFile);
  EXPECT_NE(target.find("/prt_" + std::to_string(::getpid())), std::string::npos);
  EXPECT_EQ(target.rfind(common::PrivateTempDir(), 0), 0u) << "never in a shared directory";

  bool ok = false;
  ReopenUnit(ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(common::cnstblk().printFlag, -1);
  ReopenUnit(ok);
  EXPECT_FALSE(ok) << "unit 30 open: nothing changes";
  EXPECT_EQ(common::cnstblk().printFlag, -1);
  ClsPrtUnit();
  EXPECT_FALSE(common::UnitIsOpen(common::CnstBlk::kPrintUnit));
  EXPECT_EQ(common::cnstblk().printFlag, 0);

  // A named file must exist; a command never runs.
  ::setenv("QB_PRT", "  /nonexistent/dir/printout", 1);
  EXPECT_EQ(prt_file_name(privateFile), "/nonexistent/dir/printout");
  EXPECT_FALSE(privateFile);
  common::MessageCapture capture;
  ReopenUnit(ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(common::cnstblk().printFlag, 0);
  EXPECT_EQ(Keys(capture, {common::msgkey::kPrintOpenFailed}),
            std::vector<int32_t>{common::msgkey::kPrintOpenFailed});
  ::setenv("QB_PRT", "", 1);
  EXPECT_TRUE(prt_file_name(privateFile).find("prt_") != std::string::npos) << "empty counts as not set";
  ::unsetenv("QB_PRT");
}

TEST(SmallServices, TerminationRotationAndPlaceholders) {
  float re = 0;
  float im = 1;
  GetDefTerm(re, im);
  EXPECT_EQ(re, 50.0f);
  EXPECT_EQ(im, 0.0f);
  SetDefTerm(75.0, -2.0);
  GetDefTerm(re, im);
  EXPECT_EQ(re, 75.0f);
  EXPECT_EQ(im, -2.0f);
  SetDefTerm(50.0, 0.0);

  std::vector<double> v(16);
  for (int i = 0; i < 16; ++i)
    v[static_cast<size_t>(i)] = i + 1;
  PermC8(16, v);
  const std::vector<double> want{15, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  EXPECT_EQ(v, want);
  PermC8(12, v); // not a multiple of 8
  EXPECT_EQ(v, want);
  PermC8(32, v); // more than the values
  EXPECT_EQ(v, want);

  EXPECT_EQ(FileHookStub("x"), 0);
  EXPECT_EQ(NoOpStub1(5), 0);
  EXPECT_EQ(ConsCmdStub(), 0);
  EXPECT_EQ(ConsCmdStub2(), 0);
  EXPECT_EQ(DataSkipStub(), 0);
}

} // namespace
