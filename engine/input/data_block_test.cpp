#include "engine/input/data_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/api/seams/input.h"
#include "engine/input/block_readers.h"
#include "engine/input/data_block_fixture.h"
#include "engine/input/keyed_stores.h"
#include "engine/input/load_fixture.h"
#include "engine/input/named_values.h"
#include "engine/input/reader.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

using testing::ExpectRecord;
using testing::ItemEntry;
using testing::kRecordStart;
using testing::Read;
using testing::ReadData;

int32_t KeyOf(int32_t code) { return ReaderErrorMessage(code).key; }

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
      {{{"amp", {8}}}, {"amp file pub amp"}, {mk::kNotAvailable}, true},
      {{}, {".model m nmos (is=1)"}, {mk::kNotAvailable}, false},
      {{{"amp", {8}}}, {"amp 5 6"}, {mk::kNotAvailable}, true},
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

TEST(DataBlock, Substrates) {
  struct Case {
    std::string line;
    std::vector<int32_t> keys;
    std::vector<float> record;
  };
  // Microstrip slots: h er hu tand rgh met1 met2 met3 msat mrem tanm rs, five blank cells.
  const std::vector<float> empty = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1e9f, 0};
  const std::vector<Case> cases = {
      {"sub ms h 0.635mm er 9.8", {}, {1, 1, 6.35e-4f, 1, 9.8f, 0, 0,    0, 0, 0, 0, 0, 0,
                                       0, 0, 0,        0, 0,    0, 1e9f, 0, 0, 0, 0, 0, 0}},
      {"sub ms h 1 er 2 met1 rc 2", {}, {1, 1, 1, 1, 2, 0, 0, 0, 0, CodeWord("rc"), 6.858e-5f}},
      {"sub ms h 1 er 2 rs 0.01", {}, {1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.01f, 1e9f, 0}},
      {"sub ms h ?1? er 2", {}, {1, 2, 0, 1, 2, 1, 2}},
      {"sub cpw h 1 er 2", {mk::kNotAvailable}, {}},
      {"sub ms h 1", {KeyOf(78)}, {}},
      {"sub ms h 1 er 2 h 2", {KeyOf(77)}, {}},
      {"sub ms h 1 er 2 met1 rc 1.5", {KeyOf(194)}, {}},
      {"sub ms h 1 er 2 met2 au 1um", {KeyOf(119)}, {}},
      {"sub ms h 1 er 2 met1 au 1um rs 0.01", {KeyOf(286)}, {}},
      {"sub ms h 1 er 2 met1 xx 1", {KeyOf(76)}, {}},
      {"sub ms h 1 er 2 xx 3", {mk::kUnknownBlockWord}, {}},
      {"sub ms h 1 er 2 rgh x", {KeyOf(75)}, {}},
      {"sub qq h 1", {mk::kUnknownBlockWord}, {}},
  };
  for (const Case &c : cases) {
    const Read r = ReadData({{"sub", {11}}}, {c.line, "* the next line is read"});
    EXPECT_EQ(r.keys, c.keys) << c.line << "\n" << r.texts;
    if (!c.record.empty())
      ExpectRecord(c.record, c.line);
  }
  const Read r = ReadData({{"sub", {11}}}, {"sub sl b 2 er 3 rs 0.5 2"});
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  ExpectRecord({2, 1, 2, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 2, 0}, "stripline");
}

TEST(DataBlock, ProcessData) {
  Read r = ReadData({{"tf", {154}}}, {"tf nicr"});
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  ExpectRecord({1, 0}, "resistor");
  r = ReadData({{"tc", {159}}}, {"tc agm 0.1 dtc"});
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  ExpectRecord({19, 0, 0.1f, -0.00223f, 0.00203f}, "coefficients");
  EXPECT_NEAR(circuit().at(kRecordStart + 17), 2.89e-07f, 1e-12);
  r = ReadData({{"tc", {150}}}, {"tc agm 0.1"});
  EXPECT_EQ(r.keys, std::vector<int32_t>{KeyOf(122)});
  r = ReadData({{"tc", {159}}}, {"tc agm x"});
  EXPECT_EQ(r.keys, std::vector<int32_t>{KeyOf(75)});
  r = ReadData({{"tc", {159}}}, {"tc zz"});
  EXPECT_EQ(r.keys, std::vector<int32_t>{mk::kUnknownBlockWord});
}

TEST(DataBlock, DeviceTables) {
  Read r = ReadData({{"dev", {55}}}, {"dev poly vgmx 2"});
  ASSERT_TRUE(r.keys.empty()) << r.texts;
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
  ExpectRecord({kRecordStart + 29, 1, 5, 1, 1, 0.5f, 1, -1e6f}, "p block");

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

TEST(DataBlock, CircuitTables) {
  const std::vector<ItemEntry> circuits = {
      {"amp", {}, 202, 300.0f}, {"amp2", {}, 202, 400.0f}, {"one", {}, 201, 500.0f}, {"val", {}, 1, 600.0f}};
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
  r = ReadData(mixed, {});
  CompiledCircuit &c = circuit();
  c.at(r.links[1] - 3) = 251.0f;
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
