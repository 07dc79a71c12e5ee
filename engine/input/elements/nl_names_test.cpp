// Hierarchical element names and their parameter columns.
#include <gtest/gtest.h>

#include <string>

#include "engine/input/elements/nl_circuit_store.h"

namespace qjeng {
namespace {

// A store with one circuit and one device of the given name.
void OneDevice(const std::string &name) {
  int32_t status = 0;
  // The reset drops the device of an earlier call, so the new one is device 1; circuits[0] can be
  // used only after nlckt_new_circuit.
  nlckt_reset(1, status);
  nlckt_new_circuit(status);
  NlDeviceRecord d;
  d.seq = 1;
  d.name = name;
  nlStore()->circuits[0]->devices.push_back(std::move(d));
}

TEST(NlNames, FullName) {
  OneDevice("amp_2.d1");
  std::array<char, 80> text{};
  int32_t length = -1;
  // With neither device nor element given, length must change from -1 to 0 and the text be
  // blanked.
  ElmFullName(text, 0, 0, length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(std::string(text.data(), 80), std::string(80, ' '));
  ElmFullName(text, 1, 0, length);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(std::string(text.data(), 8), "amp_2.d1");
}

TEST(NlNames, ParameterColumns) {
  OneDevice("amp_2.d1");
  std::array<char, 80> text{};
  ElmParName(text, 1, 0, "IS      ");
  const std::string s(text.data(), 80);
  EXPECT_EQ(s.substr(0, 16), "amp_2.d1        ");
  EXPECT_EQ(s.substr(16, 2), "IS") << "columns 17 and 18";
  EXPECT_EQ(s.substr(18), std::string(62, ' '));
  // The name alone would reach index 78; the 8 letters start at 80 - 8 = 72 and replace its end.
  OneDevice(std::string(79, 'x'));
  ElmParName(text, 1, 0, "ABCDEFGH");
  EXPECT_EQ(std::string(text.data() + 72, 8), "ABCDEFGH") << "from column 73";
  int32_t status = 0;
  nlckt_reset(0, status);
}

TEST(NlNames, DumpWithoutStore) {
  int32_t status = 0;
  nlckt_reset(0, status);
  // Without circuits or port pairs only the fixed headings remain, so the column heading is the
  // last line.
  const auto lines = NlDumpLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], " Circuit Hierarchy:");
  EXPECT_EQ(lines.back(), "   HOT  REF");
}

} // namespace
} // namespace qjeng
