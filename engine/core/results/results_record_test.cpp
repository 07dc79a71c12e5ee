// The record layer against the file's layout: item bytes, framing on disk, and the cursor's
// refusal to read past a record.
#include "engine/core/results/results_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "common/files/units.h"
#include "engine/core/results/results_format.h"

namespace qjeng {
namespace {

// Checks the record layer from both sides: builders are compared with literal bytes, then read
// back through cursors, and one test writes through a real unit and inspects the file. This helper
// turns a builder's bytes into plain integers for those literal comparisons. The last test covers
// the version gates and the count names, which need no record.
std::vector<uint8_t> asBytes(std::span<const std::byte> b) {
  std::vector<uint8_t> v;
  for (std::byte x : b)
    v.push_back(std::to_integer<uint8_t>(x));
  return v;
}

TEST(ResultsRecord, ItemsAreLittleEndianWithFixedWidths) {
  RecordBuilder b;
  b.putI4(1999);
  b.putL4(true);
  b.putL4(false);
  b.putR8(8.5);
  b.putC16({1.0, -2.0});
  // 1999 is 0x07CF, so its low byte CF comes first.
  const std::vector<uint8_t> expect = {
      0xCF, 0x07, 0x00, 0x00,                         // 1999
      0xFF, 0xFF, 0xFF, 0xFF,                         // true
      0x00, 0x00, 0x00, 0x00,                         // false
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x40, // 8.5
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, // 1.0
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, // -2.0
  };
  EXPECT_EQ(asBytes(b.bytes()), expect);
}

TEST(ResultsRecord, TextIsCutOrBlankPadded) {
  RecordBuilder b;
  b.putCh80("amp");
  b.putCh80(std::string(100, 'x'));
  ASSERT_EQ(b.size(), 160u);
  RecordCursor c(b.bytes());
  EXPECT_EQ(c.getCh80(), "amp" + std::string(77, ' '));
  EXPECT_EQ(c.getCh80(), std::string(80, 'x'));
  EXPECT_TRUE(c.ok());
}

TEST(ResultsRecord, ValueGroupHoldsDcThenLines) {
  const std::complex<double> lines[] = {{1, 2}, {3, 4}};
  RecordBuilder dcOnly, three;
  // With H at 0 the two lines passed in are ignored and only the eight bytes of the DC value are
  // written.
  dcOnly.putValueGroup(0.5, lines, 0);
  three.putValueGroup(0.5, lines, 3); // line 3 is not held: 0
  EXPECT_EQ(dcOnly.size(), 8u);
  ASSERT_EQ(three.size(), 8u + 3 * 16u);
  RecordCursor c(three.bytes());
  EXPECT_EQ(c.getR8(), 0.5);
  EXPECT_EQ(c.getC16(), std::complex<double>(1, 2));
  EXPECT_EQ(c.getC16(), std::complex<double>(3, 4));
  EXPECT_EQ(c.getC16(), std::complex<double>(0, 0));
  EXPECT_EQ(c.remaining(), 0u);
}

TEST(ResultsRecord, NonFiniteValuesKeepTheirBits) {
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), -0.0};
  RecordBuilder b;
  for (double v : values)
    b.putR8(v);
  RecordCursor c(b.bytes());
  // Compared as bits because a NaN is unequal even to itself, and -0.0 equals 0.0, so a lost sign
  // would go unnoticed.
  for (double v : values)
    EXPECT_EQ(std::bit_cast<uint64_t>(c.getR8()), std::bit_cast<uint64_t>(v));
}

TEST(ResultsRecord, ReadingPastTheEndFailsAndLeftoversAreSkipped) {
  RecordBuilder b;
  b.putI4(7);
  b.putI4(-3);
  RecordCursor few(b.bytes());
  EXPECT_EQ(few.getI4(), 7); // the second item is left
  EXPECT_TRUE(few.ok());
  RecordCursor more(b.bytes());
  EXPECT_EQ(more.getI4(), 7);
  EXPECT_EQ(more.getI4(), -3);
  // The two integers used all eight bytes, so nothing is left for the double.
  EXPECT_EQ(more.getR8(), 0.0);
  EXPECT_FALSE(more.ok());
  EXPECT_EQ(more.getI4(), 0); // stays failed
  EXPECT_FALSE(more.ok());
  // A fresh cursor, since the previous one stays failed. Eight bytes are too few for 80
  // characters, and the result is empty, not a shortened text.
  RecordCursor text(b.bytes());
  EXPECT_TRUE(text.getCh80().empty());
  EXPECT_FALSE(text.ok());
}

TEST(ResultsRecord, RecordsAreFramedByLengthWordsOnDisk) {
  const std::string path = testing::TempDir() + "results_record_framing.bin";
  // A file left by an earlier run would otherwise be opened again, as the status is UNKNOWN.
  std::remove(path.c_str());
  ASSERT_EQ(common::UnitOpen(83, path, "UNKNOWN", common::UnitForm::Unformatted), 0);
  RecordBuilder header, empty;
  header.putI4(1999);
  header.putR8(8.5);
  ASSERT_EQ(header.write(83), 0);
  ASSERT_EQ(empty.write(83), 0);
  ASSERT_EQ(common::UnitClose(83), 0);

  // Read only after the unit is closed, so that the whole file is on disk.
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> expect = {12, 0, 0, 0};
  for (uint8_t x : asBytes(header.bytes()))
    expect.push_back(x);
  // The 12 closes the header's frame; the two zero words are the frame of the empty record, which
  // holds no data. The file is 28 bytes in all: 4 + 12 + 4 for the header and 4 + 4 for the empty
  // record.
  for (uint8_t x : {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
    expect.push_back(x);
  EXPECT_EQ(file, expect);
}

// The reader's gates: the writer's own file passes all; older files lose the newer records.
TEST(ResultsFormat, VersionGatesOpenByYearAndVersion) {
  // Year and version must both pass. 1997 with 8.5 opens nothing because the year has to be above
  // 1997, and 1998 with 8.5 misses only the last gate, which needs a year above 1998. The 8.499999
  // row sits exactly on a gate, which counts as open.
  const struct {
    int32_t year;
    double version;
    bool acpr, acprExtra, udmNoise;
  } cases[] = {
      {1999, 8.5, true, true, true},      {1998, 8.5, true, true, false}, {1997, 8.5, false, false, false},
      {1999, 7.5, true, false, false},    {1999, 8.0, true, true, false}, {1999, 7.4999, false, false, false},
      {1999, 8.499999, true, true, true},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(gateOpen(c.year, c.version, kGateAcpr), c.acpr) << c.year << " " << c.version;
    EXPECT_EQ(gateOpen(c.year, c.version, kGateAcprExtra), c.acprExtra) << c.year << " " << c.version;
    EXPECT_EQ(gateOpen(c.year, c.version, kGateUdmNoise), c.udmNoise) << c.year << " " << c.version;
  }
  EXPECT_EQ(countName(1), "outputCount");
  // countIndex counts from 0 and countName from 1, hence the added 1: index 38 becomes position
  // 39.
  EXPECT_EQ(countName(countIndex(CountItem::acprPortCount) + 1), "acprPortCount");
  EXPECT_EQ(countName(kCountItems), "vectorLength2");
  EXPECT_TRUE(countName(42).empty());
}

} // namespace
} // namespace qjeng
