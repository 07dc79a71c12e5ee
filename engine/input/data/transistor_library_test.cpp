#include "engine/input/data/transistor_library.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/private_temp.h"
#include "common/files/units.h"
#include "common/msg/message_capture.h"
#include "engine/core/blocks/circuit_blocks.h"

namespace qjeng {
namespace {

using Record = std::array<char, 80>;

void PutWord(Record &r, size_t at, uint32_t w) {
  for (size_t i = 0; i < 4; ++i)
    r[at + i] = static_cast<char>((w >> (8 * i)) & 0xFF);
}

// A library of `entries` entries with L data records each, 20 tail records, record 1 giving R.
std::vector<Record> Library(int32_t entries, int32_t dataRecords = 1) {
  std::vector<Record> recs(1);
  for (int32_t k = 0; k < entries; ++k) {
    Record r{};
    std::string name = "T" + std::to_string(k);
    name.resize(8, ' ');
    std::memcpy(r.data(), name.data(), 8);
    std::memcpy(r.data() + 8, "SECOND  ", 8);
    PutWord(r, 16, static_cast<uint32_t>(k));
    float f = 1.5f;
    uint32_t fw = 0;
    std::memcpy(&fw, &f, 4);
    PutWord(r, 20, fw);
    PutWord(r, 44, static_cast<uint32_t>(dataRecords));
    recs.push_back(r);
    for (int32_t j = 0; j < dataRecords + 1; ++j)
      recs.push_back(Record{});
  }
  for (int j = 0; j < 20; ++j)
    recs.push_back(Record{});
  recs[0] = Record{};
  PutWord(recs[0], 0, static_cast<uint32_t>(recs.size()));
  return recs;
}

struct Opened {
  bool opened = false;
  std::string texts;
  bool read = false;
};

Opened Load(const std::vector<Record> &recs) {
  common::PrivateTempFile f = common::MakePrivateTempFile("trnlib");
  for (const Record &r : recs)
    EXPECT_EQ(::write(f.fd, r.data(), r.size()), 80);
  ::close(f.fd);
  DataItem &item = dataItem();
  item.fileName.fill(' ');
  std::copy_n(f.path.begin(), std::min(f.path.size(), item.fileName.size()), item.fileName.begin());
  common::MessageCapture capture;
  Opened o;
  int32_t status = 0;
  OpnTrnLib(status);
  o.opened = status == -1;
  if (o.opened)
    o.read = RdTrnLib();
  o.texts = capture.texts();
  common::UnitClose(common::CnstBlk::kBinaryDataUnit);
  std::remove(f.path.c_str());
  return o;
}

TEST(TransistorLibrary, ReadsEntriesWithTheirFields) {
  std::vector<Record> recs = Library(3);
  recs[1][0] = '\x80'; // a byte above 127 marks the file as binary
  const Opened o = Load(recs);
  ASSERT_TRUE(o.opened) << o.texts;
  EXPECT_TRUE(o.read) << o.texts;
  const TransistorTable &t = transistorTable();
  ASSERT_EQ(t.count, 3);
  EXPECT_EQ(std::string(t.entries[1].name.data(), 8), "T1      ");
  EXPECT_EQ(std::string(t.entries[1].secondName.data(), 8), "SECOND  ");
  EXPECT_EQ(t.entries[2].code, 2);
  EXPECT_EQ(t.entries[2].reals[0], 1.5f);
  EXPECT_EQ(std::string(t.entries[2].status.data(), 8), "notf    ");
  EXPECT_EQ(t.entries[1].record, 5); // 2 + L + 2
}

TEST(TransistorLibrary, StopsAfter1100EntriesWithProgressLines) {
  std::vector<Record> recs = Library(1101, 0);
  recs[1][0] = '\x80';
  const Opened o = Load(recs);
  ASSERT_TRUE(o.opened) << o.texts;
  EXPECT_FALSE(o.read);
  EXPECT_EQ(transistorTable().count, 1100);
  EXPECT_NE(o.texts.find("1100 entries"), std::string::npos) << o.texts;
}

TEST(TransistorLibrary, BrokenFilesAndMissingOnes) {
  // A negative L would walk backwards.
  std::vector<Record> recs = Library(2);
  recs[1][0] = '\x80';
  PutWord(recs[1], 44, static_cast<uint32_t>(-3));
  Opened o = Load(recs);
  EXPECT_FALSE(o.read);
  EXPECT_NE(o.texts.find("broken"), std::string::npos) << o.texts;

  // R beyond the file's records.
  recs = Library(2);
  recs[1][0] = '\x80';
  PutWord(recs[0], 0, 500);
  o = Load(recs);
  EXPECT_FALSE(o.read);

  DataItem &item = dataItem();
  item.fileName.fill(' ');
  const std::string missing = "/nonexistent/trn.lib";
  std::copy(missing.begin(), missing.end(), item.fileName.begin());
  common::MessageCapture capture;
  int32_t status = 7;
  OpnTrnLib(status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(capture.texts().find(missing), std::string::npos) << capture.texts();
}

TEST(TransistorLibrary, TableRowsAsText) {
  common::PrivateTempFile f = common::MakePrivateTempFile("rows");
  ::close(f.fd);
  ASSERT_EQ(common::UnitOpen(40, f.path, "OLD"), 0);
  std::vector<float> table(kTabRows * kTabColumns, 0.0f);
  for (int j = 0; j < kTabColumns; ++j) {
    table[static_cast<size_t>(j * kTabRows)] = static_cast<float>(j + 1);
    table[static_cast<size_t>(j * kTabRows + 1)] = 1500.0f;
  }
  int32_t counter = 0;
  WrtTabRows(table, 2, 40, counter, true);
  common::UnitClose(40);
  EXPECT_EQ(counter, 2);
  std::ifstream in(f.path);
  std::string l1, l2;
  std::getline(in, l1);
  std::getline(in, l2);
  EXPECT_EQ(l1.substr(0, 4), "1   ");
  EXPECT_NE(l1.find("1 2 3 4 5 6 7 8 9 10 11 12"), std::string::npos) << l1;
  EXPECT_EQ(l2.substr(0, 4), "2   ");
  EXPECT_EQ(l2.substr(4, 10), "1500 1500 ") << l2;
  std::remove(f.path.c_str());
}

} // namespace
} // namespace qjeng
