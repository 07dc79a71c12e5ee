#include "engine/input/data/data_prescan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::Entry;
using testing::LoadLines;

std::vector<std::string> NamesOf(const std::vector<std::string> &lines) {
  DataNameScan scan;
  for (const std::string &l : lines)
    scan.Line(l);
  std::vector<std::string> names;
  for (const DataNameScan::Name &n : scan.Names())
    names.push_back(n.name);
  return names;
}

TEST(DataPreScan, ItemLinesGiveNamesOtherLinesNone) {
  const std::vector<std::string> lines = {
      "amp s",
      "1e9 0.5 0 0.9 -90 0.9 -90 0.5 0",
      "noi rn",
      "2e9 1 0.5 10 0.3",
      ".model q1 npn (is=1e-15)",
      ".lib nom.lib",
      "fet data nvgs 2 nvds 1",
      "vgs -1 vds 2 p 1 rdgm 2 c 3",
      "vds 3 vgs -1 p 1 rdgm 2 c 3",
      "sub ms er 9.8 h 0.635mm",
      "-3 4",
      "AMP s", // a second definition is the DATA reader's to refuse
      "vgs 1", // no longer a row: an item of that name
  };
  EXPECT_EQ(NamesOf(lines), (std::vector<std::string>{"amp", "fet", "sub", "vgs"}));
}

// The names of a DATA block are in the table before the blocks are read, after every label, so an
// OPT goal can name a goal table; an item nothing names is passed over (and warned about).
TEST(DataPreScan, LoadEntersItemNamesAfterTheLabels) {
  const std::vector<std::string> file = {"DATA",
                                         "  tbl goal",
                                         "  1e9 -1",
                                         "  spare s",
                                         "  1e9 0.5 0 0.9 -90 0.9 -90 0.5 0",
                                         "END",
                                         "BLK",
                                         "  RES 1 2 R=50",
                                         "  amp: 2POR 1 2",
                                         "END",
                                         "FREQ",
                                         "  1GHZ 2GHZ",
                                         "END",
                                         "OPT",
                                         "  amp",
                                         "  IS21 tbl",
                                         "END"};
  const auto r = LoadLines(file);
  EXPECT_TRUE(r.ok) << r.texts;
  EXPECT_EQ(Entry("amp"), 0);
  ASSERT_EQ(Entry("tbl"), 1);
  EXPECT_EQ(circuitTable().kinds[1], 14.0f) << r.texts;
  EXPECT_EQ(Entry("spare"), 2);
  EXPECT_EQ(circuitTable().kinds[2], 0.0f);

  // Twenty labels leave no room for an item: the pre-scan fails as for a 21st label.
  std::vector<std::string> full;
  for (int i = 1; i <= kMaxCircuits; ++i) {
    full.push_back("BLK");
    full.push_back("  RES 1 2 R=50");
    full.push_back("  c" + std::to_string(i) + ": 2POR 1 2");
    full.push_back("END");
  }
  full.insert(full.end(), {"DATA", "  tbl goal", "END"});
  EXPECT_TRUE(LoadLines(full).has(mk::kTooManyCircuits));
}

// A named value written in the DATA block fills the element uses that wait for it.
TEST(DataPreScan, NamedValuesOfTheDataBlockReachTheirUses) {
  const auto r = LoadLines({"BLK", "  RES 1 2 R=gain", "  amp: 2POR 1 2", "END", "FREQ", "  1GHZ", "END",
                            "DATA", "  gain 75", "END"});
  EXPECT_TRUE(r.ok) << r.texts;
  const int32_t e = Entry("gain");
  ASSERT_GE(e, 0);
  EXPECT_EQ(circuitTable().kinds[static_cast<size_t>(e)], static_cast<float>(kCktValue));
  const auto at = static_cast<int32_t>(circuitTable().results[static_cast<size_t>(e)]);
  EXPECT_EQ(circuit().at(at), 75.0f);
  // The resistor's value word holds the value's position.
  bool used = false;
  for (int32_t w = 51; w < at; ++w)
    used = used || (circuit().at(w) == static_cast<float>(at) && circuit().at(w - 1) == 3.0f);
  EXPECT_TRUE(used);
}

} // namespace
} // namespace qjeng
