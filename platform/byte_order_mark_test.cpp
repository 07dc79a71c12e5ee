// A leading UTF-8 byte-order mark is passed over by every form of text reading, and nothing else
// is: a text without one, a mark that is not at the head, a head that only begins like one.
#include "platform/byte_order_mark.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace platform {
namespace {

struct Case {
  std::string text;
  std::string afterwards; // what a reader must see
};

const Case kCases[] = {
    {"\xEF\xBB\xBF"
     "blk\nend\n",
     "blk\nend\n"},
    {"blk\nend\n", "blk\nend\n"},
    {"\xEF\xBB\xBF", ""},
    {"", ""},
    {"ab", "ab"},
    {"\xEF\xBB", "\xEF\xBB"},                       // shorter than a mark
    {"\xEF\xBB\x41rest", "\xEF\xBB\x41rest"},       // begins like one
    {"x\xEF\xBB\xBFy", "x\xEF\xBB\xBFy"},           // not at the head
    {"\xEF\xBB\xBF\xEF\xBB\xBFz", "\xEF\xBB\xBFz"}, // only the first is the mark
};

std::string Rest(std::istream &in) {
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ByteOrderMark, DroppedFromTextReadWhole) {
  for (const Case &c : kCases) {
    std::string text = c.text;
    EXPECT_EQ(DropByteOrderMark(text), c.text.size() != c.afterwards.size()) << c.text;
    EXPECT_EQ(text, c.afterwards);
  }
}

TEST(ByteOrderMark, SkippedInAFileAndInStreams) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("bom_test_" + std::to_string(::getpid()) + ".txt");
  for (const Case &c : kCases) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.text;
    }
    std::FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    SkipByteOrderMark(f);
    std::string seen;
    for (int ch = std::fgetc(f); ch != EOF; ch = std::fgetc(f))
      seen += static_cast<char>(ch);
    std::fclose(f);
    EXPECT_EQ(seen, c.afterwards) << "FILE: " << c.text;

    std::ifstream file(path, std::ios::binary);
    SkipByteOrderMark(file);
    EXPECT_EQ(Rest(file), c.afterwards) << "ifstream: " << c.text;

    std::istringstream memory(c.text);
    SkipByteOrderMark(memory);
    EXPECT_EQ(Rest(memory), c.afterwards) << "istringstream: " << c.text;
  }
  std::filesystem::remove(path);
}

} // namespace
} // namespace platform
