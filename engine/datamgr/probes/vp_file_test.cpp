// The probe file: opens that never create, the version check, the close counter, the frequency
// section, the circuit records and lists, and files that break the format.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/msg/message_capture.h"
#include "engine/datamgr/probes/testing/vp_fixture.h"
#include "engine/datamgr/probes/vp_file.h"
#include "engine/include/qjeng.h"
#include "qjeng.h"

namespace qjeng {
namespace {

using testing::VpBlockData;
using testing::VpImageData;
using testing::VpRecordData;

class VpFile : public testing::VpFixture {};

// A file of one frequency and n top-level one-port circuits, each with its own empty block.
VpImageData Flat(int32_t n) {
  VpImageData d;
  d.frequencies = {1e9};
  VpBlockData b;
  b.ports = 1;
  b.kinds = {0};
  b.matrices = {{0.02}};
  d.blocks.push_back(b);
  for (int32_t i = 0; i < n; ++i)
    d.records.push_back(
        VpRecordData{-1, i, i, "C" + std::to_string(i), "P" + std::to_string(i), 1, i, {1, 0}, -1});
  return d;
}

// SUB (a definition), its instance X1 inside MAIN, and MAIN, the current circuit.
VpImageData Hierarchy() {
  VpImageData d = Flat(0);
  d.records = {VpRecordData{-1, 7, 0, "SUB", "SUB", 1, 0, {1, 0}, -1},
               VpRecordData{2, 7, 1, "SUB", "X1", 1, 1, {2, 0}, -1},
               VpRecordData{-1, 1, 1, "MAIN", "MAIN", 1, 2, {1, 0}, -1}};
  return d;
}

TEST_F(VpFile, MissingFileFailsEveryOpenAndCreatesNothing) {
  EXPECT_EQ(vpLoad(), 0);
  EXPECT_EQ(vpOpen(), 0);
  EXPECT_EQ(vpClose(), 1);
  EXPECT_EQ(vpOpenForRun(), 0);
  EXPECT_FALSE(Exists());
  EXPECT_EQ(vpCktIndex("MAIN"), -1);
  EXPECT_EQ(vpCurCktName(), nullptr);
  EXPECT_TRUE(vpCktNodes("MAIN").empty());
  ProbeCircuitList list{};
  EXPECT_EQ(vpCircuitList(nullptr, &list), 0);
  EXPECT_FALSE(Exists());
}

TEST_F(VpFile, WrongVersionFailsEveryOpenButCreate) {
  VpImageData d = Hierarchy();
  d.version = 2;
  Write(d);
  EXPECT_EQ(vpLoad(), 0);
  EXPECT_EQ(vpOpen(), 0);
  vpClose();
  EXPECT_EQ(vpOpenForRun(), 0);
  EXPECT_EQ(vpCreate(), 1);
  EXPECT_EQ(vpClose(), 2);
  EXPECT_EQ(vpLoad(), 1);
  EXPECT_EQ(vpCktIndex("X1"), -1); // the new file has no records
}

TEST_F(VpFile, CloseCountsFromTheLastLoad) {
  Write(Hierarchy());
  ASSERT_EQ(vpLoad(), 1);
  EXPECT_EQ(vpClose(), 1);
  EXPECT_EQ(vpClose(), 2);
  // A run opens only after a close since the last circuit load.
  vpInit();
  Write(Hierarchy());
  EXPECT_EQ(vpOpenForRun(), 0);
  EXPECT_EQ(vpClose(), 1);
  EXPECT_EQ(vpOpenForRun(), 1);
}

TEST_F(VpFile, CreateWritesTheFrequenciesOnce) {
  ASSERT_EQ(vpCreate(), 1);
  EXPECT_TRUE(Exists());
  const std::vector<double> f{1e9, 2e9, 3.5e9};
  EXPECT_EQ(vpPutFrequencies(3, f), 1);
  EXPECT_EQ(vpPutFrequencies(3, f), 0);
  EXPECT_EQ(vpPutFrequencies(4, f), 0); // more than given
  vpClose();
  std::ifstream in(VpPath(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 124u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[8], 1); // slot 1: key 1 at offset 100
  int32_t at = 0, next = 0;
  std::memcpy(&at, bytes.data() + 12, 4);
  std::memcpy(&next, bytes.data() + 4, 4);
  EXPECT_EQ(at, 100);
  EXPECT_EQ(next, 124);
  double second = 0.0;
  std::memcpy(&second, bytes.data() + 108, 8);
  EXPECT_EQ(second, 2e9);
  EXPECT_EQ(vpOpen(), 1);
}

TEST_F(VpFile, RecordsAnswerTheQueries) {
  Write(Hierarchy());
  EXPECT_STREQ(vpCurCktName(), "MAIN");
  EXPECT_EQ(vpCktIndex("x1"), 1);
  EXPECT_STREQ(vpCktName("X1"), "SUB");
  EXPECT_EQ(vpCktAttr("X1"), 1);
  EXPECT_EQ(vpCktAttr("NONE"), 0);
  EXPECT_EQ(vpCktNodes("NONE"), std::vector<int32_t>{0});
  ProbeCircuitList list{};
  ASSERT_EQ(cGetCircuitList(nullptr, &list), 1);
  ASSERT_EQ(list.count, 2);
  EXPECT_STREQ(list.pathNames[0], "SUB");
  EXPECT_STREQ(list.pathNames[1], "MAIN");
  ASSERT_EQ(cGetCircuitList("MAIN", &list), 1);
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(list.pathNames[0], "X1");
  EXPECT_STREQ(list.shortNames[0], "SUB");
  ASSERT_EQ(cGetCircuitList("NOSUCH", &list), 1);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(cGetCircuitList(nullptr, nullptr), 0);
}

TEST_F(VpFile, ListsTheFirstFiftyCircuitsAndCutsUnterminatedNames) {
  VpImageData d = Flat(60);
  d.records[0].shortName = "LONGNAME9";   // fills the 9-character field: no NUL
  d.records[0].pathName = "PATHNAME0123"; // fills the 12-character field
  Write(d);
  ProbeCircuitList list{};
  ASSERT_EQ(vpCircuitList(nullptr, &list), 1);
  EXPECT_EQ(list.count, 50);
  EXPECT_STREQ(list.shortNames[0], "LONGNAME");
  EXPECT_STREQ(list.pathNames[0], "PATHNAME012");
  EXPECT_STREQ(list.pathNames[49], "P49");
}

TEST_F(VpFile, IsOnOnlyWithTheSwitchAndLoadableData) {
  Write(Hierarchy());
  EXPECT_EQ(cIsVPOn(), 0);
  circuitTable().probeSwitch = 1;
  EXPECT_EQ(cIsVPOn(), 1);
  std::filesystem::remove(VpPath());
  vpClose();
  EXPECT_EQ(cIsVPOn(), 0);
  EXPECT_FALSE(Exists());
}

TEST_F(VpFile, BrokenFilesAreRefused) {
  common::MessageCapture capture;
  const std::string good = testing::BuildVp(Hierarchy());
  struct Case {
    const char *what;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"truncated block", good.substr(0, good.size() - 8)});
  cases.push_back({"truncated header", good.substr(0, 40)});
  std::string overlap = good;
  std::memcpy(overlap.data() + 20, overlap.data() + 12, 4); // section 2 at section 1's offset
  cases.push_back({"overlapping sections", overlap});
  VpImageData wide = Hierarchy();
  wide.records[0].portNodes.assign(48, 1); // 24 ports
  cases.push_back({"24 ports", testing::BuildVp(wide)});
  VpImageData manyNodes = Hierarchy();
  manyNodes.blocks[0].nodes = {1, 2};
  manyNodes.blocks[0].t = {{{1.0}}}; // K = 2 but one vector: the block runs past the file
  cases.push_back({"node count", testing::BuildVp(manyNodes)});
  std::string count = good;
  const int32_t huge = 1 << 30;
  std::memcpy(count.data() + 100 + 8 + 4, &huge, 4); // frequency count of the table
  cases.push_back({"frequency count", count});
  for (const Case &c : cases) {
    vpInit();
    WriteBytes(c.bytes);
    EXPECT_EQ(vpLoad(), 0) << c.what;
    EXPECT_EQ(vpOpen(), 0) << c.what;
    EXPECT_EQ(vpCktIndex("X1"), -1) << c.what;
  }
  EXPECT_TRUE(capture.contains("outside 23 ports"));
}

TEST_F(VpFile, InitRemovesOnlyARegularFile) {
  Write(Hierarchy());
  vpInit();
  EXPECT_FALSE(Exists());
  const std::string target = (dir_ / "elsewhere.vp").string();
  ASSERT_TRUE(testing::WriteVp(target, "keep"));
  std::filesystem::create_symlink(target, VpPath());
  vpInit();
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_TRUE(std::filesystem::is_symlink(VpPath()));
  // A probe file that is a link is not opened either.
  EXPECT_EQ(vpLoad(), 0);
}

} // namespace
} // namespace qjeng
