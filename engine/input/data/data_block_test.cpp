#include "engine/input/data/data_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/keyed_stores.h"
#include "engine/input/block_readers.h"
#include "engine/input/elements/named_values.h"
#include "engine/input/reader.h"
#include "engine/input/testing/data_block_fixture.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
// The DATA block's test support: ReadData, Read, ExpectRecord, ItemEntry, KeyOf.
using namespace testing;

TEST(DataBlock, ResolutionAndDispatch) {
  struct Case {
    std::vector<ItemEntry> entries;
    std::vector<std::string> body;
    std::vector<int32_t> keys;
    bool stopped;
  };
  const std::vector<Case> cases = {
      // Nothing names the items: their lines and numeric lines pass.
      {{{"amp"}}, {"amp s", "1e9 0.5 0 0.9 -90 0.9 -90 0.5 0", ".noise x", "* c"}, {}, false},
      {{{"amp", {8, 7}}}, {"amp s"}, {KeyOf(23)}, true},
      {{{"lst", {11}}}, {"lst dataitems a 1", "lst dataitems b 2"}, {KeyOf(10)}, true},
      {{{"amp", {6}}}, {"amp s"}, {KeyOf(60)}, true},
      {{{"amp", {8}}}, {"amp 1 file x.s2p"}, {KeyOf(70)}, true},
      {{{"amp", {8}}}, {"amp file pub amp"}, {KeyOf(71)}, true},
      // A card for a model that no element names passes without effect.
      {{}, {".model m nmos (is=1)"}, {}, false},
      // A number after the name makes a named value; a use that expects a table does not take it.
      {{{"amp", {8}}}, {"amp 5 6"}, {KeyOf(27)}, false},
  };
  for (const Case &c : cases) {
    const Read r = ReadData(c.entries, c.body);
    EXPECT_EQ(r.keys, c.keys) << c.body[0] << "\n" << r.texts;
    if (c.keys.empty())
      EXPECT_EQ(r.errors, 0);
    else
      EXPECT_EQ(r.errors, c.stopped ? -1 : 1) << c.body[0];
  }
}

TEST(DataBlock, ItemResolutionLinksEveryRecord) {
  const Read r = ReadData({{"lst", {11, 11}}}, {"lst dataitems gain 10 mode"});
  ASSERT_EQ(r.errors, 0) << r.texts;
  for (int32_t link : r.links)
    EXPECT_EQ(circuit().at(link), static_cast<float>(kRecordStart));
  EXPECT_EQ(circuitTable().kinds[0], 7.0f);
  EXPECT_EQ(circuitTable().results[0], static_cast<float>(kRecordStart));
  ExpectRecord({1}, "list counter");
  std::array<ListItem, 4> items{};
  int32_t count = 0, status = 0;
  dlist_get(1, count, items, status);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::string(items[0].name.data(), 4), "gain");
  EXPECT_EQ(items[0].value(), 10.0);
  EXPECT_EQ(std::string(items[1].name.data(), 4), "mode");
  EXPECT_EQ(items[1].value(), 0.0);
}

TEST(DataBlock, BrokenChainsStopTheBlock) {
  Read r = ReadData({{"lst", {11}}}, {});
  circuit().at(r.links[0]) = 70000.0f; // a link outside the array
  circuitTable().kinds[0] = 0.0f;
  circuitTable().results[0] = static_cast<float>(r.links[0]);
  r = testing::RunBlock({"lst dataitems a"});
  EXPECT_EQ(r.errors, -1);
  EXPECT_NE(r.texts.find("70000"), std::string::npos) << r.texts;
}

} // namespace
} // namespace qjeng
