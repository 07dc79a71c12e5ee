/*
 * Feeds small DATA block bodies to the reader through ReadData and compares the message keys, the
 * error count and the words of the compiled record. One test covers the poly, data and noise forms
 * of device tables, the other covers circuit tables selected by a value. Expected records are
 * spelled out word by word, so a change of record layout shows up here.
 */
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

TEST(DataDeviceTables, DeviceTables) {
  Read r = ReadData({{"dev", {55}}}, {"dev poly vgmx 2"});
  ASSERT_TRUE(r.keys.empty()) << r.texts;
  // Two head words and 13 pairs make 28 words, so the last index is 27 past the start. The given
  // vgmx leads with its number 2, and the defaults follow without a second 2.
  ExpectRecord({kRecordStart + 27,
                1,
                2,
                2,
                1,
                -1e6f,
                3,
                -1e6f,
                4,
                1e6f,
                5,
                -1,
                6,
                -1,
                7,
                -1,
                8,
                0,
                9,
                0,
                10,
                0,
                11,
                0,
                12,
                0,
                13,
                0},
               "poly");
  EXPECT_EQ(circuit().at(r.links[0] - 1), 1.0f);

  r = ReadData({{"dev", {55}}}, {"dev poly p 1 1 0.5"});
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  // The written p block takes four words instead of two, which moves the end from 27 to 29.
  ExpectRecord({kRecordStart + 29, 1, 5, 1, 1, 0.5f, 1, -1e6f}, "p block");

  // 2 by 3 asks for six rows; the blank line after the third must not count as one.
  std::vector<std::string> rows = {"dev data nvgs 2 nvds 3"};
  for (int i = 0; i < 6; ++i) {
    rows.push_back("vgs " + std::to_string(i) + " vds 1 p 2 rdgm 3 c 4");
    if (i == 2)
      rows.emplace_back("");
  }
  r = ReadData({{"dev", {55}}}, rows);
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  ExpectRecord({kRecordStart + 33, 2, 2, 3, 0, 1, 2, 3, 4, 1, 1, 2, 3, 4}, "data rows");

  r = ReadData({{"dev", {55}}}, {"dev fn 1", "vgs 0 vds 1 fmin 2 mgo 0.5 pgo 30 rn 10"});
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  ExpectRecord({kRecordStart + 14, 3, 1, 1, 1, 0, 1, 2, 0.5f, 30, 10, -1, -1, -1, -1}, "noise row");

  struct Case {
    std::vector<std::string> body;
    int32_t key;
  };
  // Row lines fail for a missing rdgm, for an "end" where a second row is due, and for a numeric
  // line left over after the one row asked for. That last line is met once the table is complete,
  // so key 58 comes from outside the table reader.
  const std::vector<Case> cases = {
      {{"dev poly p 2 1 0.5 0.5"}, KeyOf(122)},
      {{"dev data nvgs 1 nvds 1", "vgs 0 vds 1 p 2 c 4"}, KeyOf(118)},
      {{"dev data nvgs 2 nvds 1", "vgs 0 vds 1 p 2 rdgm 3 c 4", "end"}, KeyOf(72)},
      {{"dev data nvgs 1 nvds 1", "vgs 0 vds 1 p 2 rdgm 3 c 4", "1 2 3"}, KeyOf(58)},
      {{"dev nvgs 1 nvds 1", "vgs 0 vds 1 fmin 2 mgo 0.5 pgo 30 rn 10"}, KeyOf(118)},
      {{"dev"}, KeyOf(118)},
      {{"dev poly vgmx"}, KeyOf(73)},
      {{"dev poly zz 1"}, mk::kUnknownBlockWord},
  };
  for (const Case &c : cases) {
    r = ReadData({{"dev", {55}}}, c.body);
    EXPECT_EQ(r.keys, std::vector<int32_t>{c.key}) << c.body[0] << "\n" << r.texts;
    EXPECT_EQ(r.errors, -1);
  }
}

TEST(DataDeviceTables, CircuitTables) {
  const std::vector<ItemEntry> circuits = {
      {"amp", {}, 202, 300.0f}, {"amp2", {}, 202, 400.0f}, {"one", {}, 201, 500.0f}, {"val", {}, 1, 600.0f}};
  // The table goes in front so that it is entry 0, which the uses of kinds[0] and results[0] below
  // rely on.
  auto with = [&](ItemEntry table) {
    std::vector<ItemEntry> e = {table};
    e.insert(e.end(), circuits.begin(), circuits.end());
    return e;
  };
  const ItemEntry sel{"sel", {14, 14}, 0, 0.0f, 2};
  Read r = ReadData(with(sel), {"sel", "1 amp", "2 amp2", "lst dataitems a"});
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  ExpectRecord({2, 1, 300, 2, 400, 0}, "circuit table");
  EXPECT_EQ(circuitTable().kinds[0], 10.0f);
  for (int32_t link : r.links) {
    EXPECT_EQ(circuit().at(link), static_cast<float>(kRecordStart));
    EXPECT_EQ(circuit().at(link - 1), 1.0f);
  }

  struct Case {
    ItemEntry table;
    std::vector<std::string> body;
    int32_t key;
  };
  // The table serves two ports: "one" has kind 201 and thus one port, "val" has kind 1, outside
  // the port kinds, and "1 amp x" has a field too many.
  const std::vector<Case> cases = {
      {sel, {"sel", "1 one"}, KeyOf(199)},
      {sel, {"sel", "1 val"}, KeyOf(196)},
      {sel, {"sel", "1 amp x"}, KeyOf(197)},
      {sel, {"sel x"}, KeyOf(198)},
  };
  for (const Case &c : cases) {
    r = ReadData(with(c.table), c.body);
    EXPECT_EQ(r.keys, std::vector<int32_t>{c.key}) << c.body.back() << "\n" << r.texts;
  }
  // Records of 2 and 3 ports name one table.
  std::vector<ItemEntry> mixed = with(sel);
  // An empty body is enough to lay out the records. The lines below then set the chain by hand to
  // its unresolved state, entry to first link to second link to 0, with the code 14 in the word
  // before each link.
  r = ReadData(mixed, {});
  CompiledCircuit &c = circuit();
  c.at(r.links[1] - kStatePortWordBack) = 251.0f;
  circuitTable().kinds[0] = 0.0f;
  circuitTable().results[0] = static_cast<float>(r.links[0]);
  c.at(r.links[0]) = static_cast<float>(r.links[1]);
  c.at(r.links[1]) = 0.0f;
  c.at(r.links[0] - 1) = 14.0f;
  c.at(r.links[1] - 1) = 14.0f;
  r = testing::RunBlock({"sel"});
  EXPECT_EQ(r.keys, std::vector<int32_t>{mk::kDataPortsDiffer});
  EXPECT_NE(r.texts.find("sel"), std::string::npos) << r.texts;
}

} // namespace
} // namespace qjeng
