// Tests of the numbered-unit file layer.
#include "common/files/units.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace common {
namespace {

namespace fs = std::filesystem;

class Units : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("units_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    UnitCloseAll();
    fs::remove_all(dir_);
  }
  std::string path(const char *name) const { return (dir_ / name).string(); }
  static std::string contents(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(Units, OpenStatuses) {
  std::string f = path("a.txt");
  EXPECT_EQ(UnitOpen(20, f, "OLD"), kIoStatNotFound);
  EXPECT_FALSE(fs::exists(f)) << "a failed OLD creates nothing";
  EXPECT_EQ(UnitOpen(20, f, "NEW"), kIoStatOk);
  EXPECT_EQ(UnitOpen(20, f, "UNKNOWN"), kIoStatAlreadyOpen);
  EXPECT_EQ(UnitClose(20), kIoStatOk);
  EXPECT_EQ(UnitOpen(21, f, "new"), kIoStatExists);
  EXPECT_EQ(UnitOpen(21, f, "old"), kIoStatOk);
  EXPECT_EQ(UnitOpen(100, f, "old"), kIoStatBadUnit);
  EXPECT_EQ(UnitOpen(-1, f, "old"), kIoStatBadUnit);
  EXPECT_EQ(UnitOpen(22, f, "maybe"), kIoStatOpen);
  EXPECT_EQ(UnitOpen(22, dir_.string(), "old"), kIoStatOpen);
  EXPECT_EQ(UnitWriteText(55, "x"), kIoStatBadUnit);
  std::string line;
  EXPECT_EQ(UnitReadLine(55, line), kIoStatBadUnit);
  EXPECT_EQ(UnitClose(21, UnitDisposition::Delete), kIoStatOk);
  EXPECT_FALSE(fs::exists(f));
  EXPECT_TRUE(UnitIsOpen(5));
  EXPECT_TRUE(UnitIsOpen(6));
}

TEST_F(Units, RecordsWithoutLineEndStayBounded) {
  std::string f = path("long.ckt");
  {
    std::ofstream out(f, std::ios::binary);
    out << std::string(3 * kUnitLineLimit, 'x') << "\nnext\n";
  }
  ASSERT_EQ(UnitOpen(10, f, "OLD"), kIoStatOk);
  std::string line;
  EXPECT_EQ(UnitReadLine(10, line), kIoStatOk);
  EXPECT_EQ(line.size(), kUnitLineLimit) << "the rest of the record is skipped, not held";
  EXPECT_EQ(UnitReadLine(10, line), kIoStatOk);
  EXPECT_EQ(line, "next");
  EXPECT_EQ(UnitRewind(10), kIoStatOk);
  EXPECT_EQ(UnitReadLine(10, line, 5), kIoStatOk);
  EXPECT_EQ(line, "xxxxx");
}

TEST_F(Units, FormattedRecords) {
  std::string f = path("c.ckt");
  {
    std::ofstream out(f, std::ios::binary);
    out << "first\r\nsecond line that is long\nlast";
  }
  ASSERT_EQ(UnitOpen(10, f, "OLD"), kIoStatOk);
  std::string line;
  EXPECT_EQ(UnitReadLine(10, line), kIoStatOk);
  EXPECT_EQ(line, "first") << "a trailing CR is dropped";
  std::array<char, 6> text{};
  int32_t length = 0;
  EXPECT_EQ(UnitReadLine(10, text, length), kIoStatOk);
  EXPECT_EQ(std::string(text.data(), 6), "second") << "over-long records keep their first characters";
  EXPECT_EQ(length, 6);
  EXPECT_EQ(UnitReadLine(10, line), kIoStatOk);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(UnitReadLine(10, line), kIoStatEnd);
  EXPECT_EQ(UnitBackspace(10), kIoStatOk);
  EXPECT_EQ(UnitReadLine(10, line), kIoStatOk);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(UnitRewind(10), kIoStatOk);
  EXPECT_EQ(UnitReadLine(10, line), kIoStatOk);
  EXPECT_EQ(line, "first");
  // Writing after a read makes the written record the last one.
  EXPECT_EQ(UnitWriteText(10, "new"), kIoStatOk);
  EXPECT_EQ(UnitClose(10), kIoStatOk);
  EXPECT_EQ(contents(f), "first\r\nnew\n");
}

TEST_F(Units, OpenRecordsAndAppend) {
  std::string f = path("log.txt");
  ASSERT_EQ(UnitOpen(8, f, "UNKNOWN"), kIoStatOk);
  EXPECT_EQ(UnitWriteText(8, " prompt> ", false), kIoStatOk);
  EXPECT_EQ(UnitWriteText(8, "answer"), kIoStatOk);
  EXPECT_EQ(UnitWriteText(8, " open", false), kIoStatOk);
  EXPECT_EQ(UnitClose(8), kIoStatOk);
  EXPECT_EQ(contents(f), " prompt> answer\n open\n") << "close ends an open record";
  UnitOpenSpec append;
  append.access = UnitAccess::Append;
  ASSERT_EQ(UnitOpen(8, f, append), kIoStatOk);
  EXPECT_EQ(UnitWriteText(8, "more"), kIoStatOk);
  EXPECT_EQ(UnitClose(8), kIoStatOk);
  EXPECT_EQ(contents(f), " prompt> answer\n open\nmore\n");
}

TEST_F(Units, UnformattedAndDirectRecords) {
  std::string f = path("r.out");
  ASSERT_EQ(UnitOpen(30, f, "NEW", UnitForm::Unformatted), kIoStatOk);
  const std::array<int32_t, 3> a{1, 2, 3};
  const std::array<int32_t, 1> b{9};
  EXPECT_EQ(UnitWriteRecord(30, std::as_bytes(std::span(a))), kIoStatOk);
  EXPECT_EQ(UnitWriteRecord(30, std::as_bytes(std::span(b))), kIoStatOk);
  EXPECT_EQ(UnitWriteText(30, "text"), kIoStatWrite);
  EXPECT_EQ(UnitRewind(30), kIoStatOk);
  std::array<int32_t, 2> got{};
  int32_t length = 0;
  EXPECT_EQ(UnitReadRecord(30, std::as_writable_bytes(std::span(got)), length), kIoStatOk);
  EXPECT_EQ(length, 8) << "the rest of a longer record is skipped";
  EXPECT_EQ(got[1], 2);
  EXPECT_EQ(UnitReadRecord(30, std::as_writable_bytes(std::span(got)), length), kIoStatOk);
  EXPECT_EQ(got[0], 9);
  EXPECT_EQ(UnitReadRecord(30, std::as_writable_bytes(std::span(got)), length), kIoStatEnd);
  EXPECT_EQ(UnitBackspace(30), kIoStatOk);
  EXPECT_EQ(UnitReadRecord(30, std::as_writable_bytes(std::span(got)), length), kIoStatOk);
  EXPECT_EQ(got[0], 9);
  EXPECT_EQ(UnitClose(30), kIoStatOk);

  std::string d = path("data.bin");
  ASSERT_EQ(UnitOpen(27, d, "UNKNOWN", UnitForm::Unformatted, UnitAccess::Direct, 8), kIoStatOk);
  const std::array<char, 3> rec3{'x', 'y', 'z'};
  EXPECT_EQ(UnitWriteDirect(27, 3, std::as_bytes(std::span(rec3))), kIoStatOk);
  std::array<char, 8> back{};
  EXPECT_EQ(UnitReadDirect(27, 3, std::as_writable_bytes(std::span(back))), kIoStatOk);
  EXPECT_EQ(back[2], 'z');
  EXPECT_EQ(back[3], '\0');
  EXPECT_EQ(UnitReadDirect(27, 1, std::as_writable_bytes(std::span(back))), kIoStatOk);
  EXPECT_EQ(UnitReadDirect(27, 4, std::as_writable_bytes(std::span(back))), kIoStatEnd);
  EXPECT_EQ(UnitClose(27), kIoStatOk);
  EXPECT_EQ(fs::file_size(d), 24u);
  EXPECT_EQ(UnitOpen(27, d, "OLD", UnitForm::Unformatted, UnitAccess::Direct, 0), kIoStatOpen);
}

TEST_F(Units, ScratchFilesArePrivateAndGoAway) {
  ASSERT_EQ(UnitOpen(22, "", "SCRATCH"), kIoStatOk);
  std::string name = UnitFileName(22);
  ASSERT_TRUE(fs::exists(name));
  auto perms = fs::status(fs::path(name).parent_path()).permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_EQ(UnitWriteText(22, "tmp"), kIoStatOk);
  EXPECT_EQ(UnitClose(22, UnitDisposition::Keep), kIoStatOk);
  EXPECT_FALSE(fs::exists(name)) << "a scratch file is gone after close";
}

TEST_F(Units, NoFollowRefusesLinks) {
  std::string target = path("real.txt");
  std::string link = path("QB_OK");
  std::ofstream(target) << "x\n";
  fs::create_symlink(target, link);
  UnitOpenSpec spec;
  spec.noFollow = true;
  EXPECT_EQ(UnitOpen(50, link, spec), kIoStatOpen);
  spec.status = UnitStatus::New;
  EXPECT_EQ(UnitOpen(50, link, spec), kIoStatOpen);
  EXPECT_EQ(contents(target), "x\n");
  spec.status = UnitStatus::Unknown;
  EXPECT_EQ(UnitOpen(50, target, spec), kIoStatOk) << "a plain file opens";
}

std::string sunk;
void sink(std::string_view text, bool endRecord) {
  sunk += text;
  if (endRecord)
    sunk += '\n';
}

TEST_F(Units, StdoutUnitSink) {
  SetStdoutUnitSink(&sink);
  EXPECT_EQ(UnitWriteText(6, " a", false), kIoStatOk);
  EXPECT_EQ(UnitWriteText(6, "b"), kIoStatOk);
  SetStdoutUnitSink(nullptr);
  EXPECT_EQ(sunk, " ab\n");
  EXPECT_EQ(UnitClose(6), kIoStatOk);
  EXPECT_TRUE(UnitIsOpen(6));
}

} // namespace
} // namespace common
