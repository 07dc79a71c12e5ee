#include "engine/input/data/copy_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/linebuf/line_buffer.h"
#include "common/reader/line_reader.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

// The fields the line reader makes of the records, continuation records joined.
std::vector<std::string> FieldsOf(const std::vector<std::string> &records) {
  testing::SetLineRange(records);
  int32_t count = 0;
  common::RdLine(common::kLineBufferUnit, count);
  std::vector<std::string> out;
  for (int32_t k = 1; k <= count; ++k)
    out.emplace_back(common::fieldTable().text(k));
  return out;
}

std::string Words(size_t length, size_t word) {
  std::string s;
  for (size_t i = 0; s.size() < length; ++i) {
    if (!s.empty())
      s += ' ';
    s += std::string(word, static_cast<char>('a' + i % 26));
  }
  return s.substr(0, length);
}

TEST(FoldDataLine, RecordsStayShortAndReadBackToTheSameFields) {
  for (size_t length : {75u, 76u, 300u}) {
    const std::string line = Words(length, 6);
    const auto records = FoldDataLine(line);
    EXPECT_EQ(records.size() == 1, length <= 75) << length;
    for (const std::string &r : records)
      EXPECT_LE(r.size(), 75u) << length;
    EXPECT_EQ(FieldsOf(records), FieldsOf({line})) << length;
  }
}

TEST(FoldDataLine, AFieldWithoutBlanksIsNeverSplit) {
  const std::string line = "aa " + std::string(120, 'x') + " bb cc";
  const auto records = FoldDataLine(line);
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(FieldsOf(records), FieldsOf({line}));
  const std::string run(120, 'y');
  EXPECT_EQ(FoldDataLine(run), std::vector<std::string>{run});
}

TEST(FoldLabelLine, ShortLongAndWithoutBlank) {
  EXPECT_EQ(FoldLabelLine("t1: ", "1 2 3"), std::vector<std::string>{"t1: 1 2 3"});
  const std::string line = Words(100, 5);
  const auto records = FoldLabelLine("t1: ", line);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1][0], '+');
  const std::string run(100, 'z');
  EXPECT_EQ(FoldLabelLine("t1: ", run), (std::vector<std::string>{"t1: ", "+" + run}));
}

} // namespace
} // namespace qjeng
