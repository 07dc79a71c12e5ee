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

TEST(DataKeywordItems, Substrates) {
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

TEST(DataKeywordItems, ProcessData) {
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

} // namespace
} // namespace qjeng
