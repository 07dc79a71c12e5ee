#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/keyed_stores.h"
#include "engine/input/data/data_block.h"
#include "engine/input/reader.h"
#include "engine/input/testing/data_block_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
// The DATA block's test support: ReadData, Read, ExpectRecord, ItemEntry, KeyOf.
using namespace testing;

const std::vector<float> kFreqs = {1e9f, 2e9f, 3e9f};
constexpr int32_t kTwoPort = 39; // data-form code of a two-port table

// Record words: head, then blocks of (kind + 8 values) per analysis frequency.
std::vector<float> TwoPortRecord(int32_t type, float rref, int32_t kind, const std::vector<float> &values) {
  std::vector<float> r = {static_cast<float>(type), rref, 0, 0};
  for (int f = 0; f < 3; ++f) {
    r.push_back(static_cast<float>(kind));
    r.insert(r.end(), values.begin(), values.end());
  }
  r.push_back(0.0f);
  return r;
}

TEST(DataTables, OnePointTablesAreCopiedPerFrequency) {
  const std::vector<float> v = {0.5f, 0, 0.9f, -90, 0.9f, -90, 0.5f, 0};
  struct Case {
    std::string header;
    int32_t type, kind;
  };
  const Case cases[] = {
      {"amp s", 1, 1}, {"amp y", 2, -2}, {"amp z", 3, -3}, {"amp s ri", 1, -1}, {"amp", 0, 0}};
  for (const Case &c : cases) {
    const Read r = ReadData({{"amp", {kTwoPort}}}, {c.header, "1e9 0.5 0 0.9 -90 0.9 -90 0.5 0"}, kFreqs);
    if (c.type == 0) {
      EXPECT_EQ(r.keys, std::vector<int32_t>{KeyOf(64)}) << r.texts;
      continue;
    }
    EXPECT_TRUE(r.keys.empty()) << c.header << "\n" << r.texts;
    ExpectRecord(TwoPortRecord(c.type, 50, c.kind, v), c.header);
    EXPECT_EQ(circuitTable().kinds[0], 4.0f);
  }
  // Without a frequency, and with a repeated one (dropped with a warning).
  Read r = ReadData({{"amp", {kTwoPort}}}, {"amp s rref 75", "0.5 0 0.9 -90 0.9 -90 0.5 0"}, kFreqs);
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  ExpectRecord(TwoPortRecord(1, 75, 1, v), "frequency-independent");
  r = ReadData({{"amp", {kTwoPort}}},
               {"amp s", "1e9 0.5 0 0.9 -90 0.9 -90 0.5 0", "1e9 0.1 0 0.1 -90 0.1 -90 0.1 0", "end"},
               kFreqs);
  EXPECT_NE(r.texts.find("given twice"), std::string::npos) << r.texts;
  EXPECT_EQ(r.errors, 0);
  ExpectRecord(TwoPortRecord(1, 50, 1, v), "repeated");
}

TEST(DataTables, PointsWithFrequenciesAreInterpolated) {
  const Read r = ReadData({{"amp", {kTwoPort}}},
                          {"amp s", "1e9 0.5 10 0.9 -90 0.9 -90 0.5 20", "2e9 0.4 10 0.8 -90 0.8 -90 0.4 20",
                           "3e9 0.3 10 0.7 -90 0.7 -90 0.3 20", "lst dataitems a"},
                          kFreqs);
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  const CompiledCircuit &c = circuit();
  const float mags[] = {0.5f, 0.4f, 0.3f};
  for (int k = 0; k < 3; ++k) {
    const int32_t block = kRecordStart + 4 + 9 * k;
    EXPECT_EQ(c.at(block), 1.0f) << k;
    EXPECT_NEAR(c.at(block + 1), mags[k], 1e-5) << k;
    EXPECT_NEAR(c.at(block + 2), 10.0f, 1e-3) << k;
  }
  EXPECT_EQ(c.at(kRecordStart + 4 + 27), 0.0f);
}

TEST(DataTables, HeaderAndLineErrors) {
  struct Case {
    std::vector<std::string> body;
    int32_t code;
    int32_t form;
  };
  std::vector<std::string> many = {"amp s"};
  for (int i = 1; i <= 1002; ++i)
    many.push_back(std::to_string(i) + "e6 0.5 0 0.9 -90 0.9 -90 0.5 0");
  const std::vector<Case> cases = {
      {{"amp s mp ri"}, 183, kTwoPort},
      {{"amp rref 50 ri"}, 64, kTwoPort},
      {{"amp s s"}, 63, kTwoPort},
      {{"amp s rref 50 rref 60"}, 61, kTwoPort},
      {{"amp s rref x"}, 62, kTwoPort},
      {many, 40, kTwoPort},
      {{"amp s", "1e9 1 2 3 4 5 6", "1 2 3", "1 2 3 4 5 6"}, 73, 40},
      {{"amp s", "1e9 ?1? 2 3 4 5 6 7 8"}, 73, kTwoPort},
      {{"zin imp", "1e9 50 db"}, 202, 12},
      {{"tbl gaol", "1e9 1"}, 123, 32},
  };
  for (const Case &c : cases) {
    const std::string name = c.body[0].substr(0, c.body[0].find(' '));
    const Read r = ReadData({{name, {c.form}}}, c.body, kFreqs);
    ASSERT_FALSE(r.keys.empty()) << c.body[0];
    EXPECT_EQ(r.keys[0], KeyOf(c.code)) << c.body[0] << "\n" << r.texts;
  }
}

TEST(DataTables, ImpedanceAndGoalTables) {
  Read r = ReadData({{"zin", {12}}}, {"zin imp", "50 10"}, kFreqs);
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  ExpectRecord({-4, 50, 10, -4, 50, 10, -4, 50, 10, 0}, "impedance");

  r = ReadData({{"tbl", {32}}}, {"tbl goal", "1e9 3"}, kFreqs);
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  ExpectRecord({11, 3, 11, 3, 11, 3, 0}, "goal of one value");

  // Goal tables of two ports: four values a point, lines of 4 and 5 numbers are data lines.
  r = ReadData({{"g2", {kTwoPort}}}, {"g2 goal", "1 2 3 4"}, kFreqs);
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  ExpectRecord({14, 1, 2, 3, 4, 14, 1, 2, 3, 4, 14, 1, 2, 3, 4, 0}, "goal of four values");
  r = ReadData({{"g2", {kTwoPort}}}, {"g2 goal", "1e9 1 2 3 4", "3e9 1 2 3 4"}, kFreqs);
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  EXPECT_EQ(circuit().at(kRecordStart), 14.0f);
  EXPECT_NEAR(circuit().at(kRecordStart + 5 + 3), 3.0f, 1e-5);
  EXPECT_EQ(circuit().at(kRecordStart + 15), 0.0f);
  r = ReadData({{"zin", {12}}}, {"zin imp", "1e9 50 10", "3e9 70 30"}, kFreqs);
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  EXPECT_NEAR(circuit().at(kRecordStart + 3 + 1), 60.0f, 1e-3); // halfway between the points

  // Several points without frequencies must number the analysis frequencies.
  r = ReadData({{"tbl", {32}}}, {"tbl goal", "1", "2"}, kFreqs);
  EXPECT_EQ(r.keys, std::vector<int32_t>{KeyOf(74)});
}

// A unit impulse (area 1) and a unit step both have a transfer of magnitude 1 and angle 0 at
// every frequency; the samples are turned into S21 of a two-port, S12 1 and the reflections 0.
TEST(DataTables, TimeResponsesBecomeFrequencyData) {
  constexpr int32_t kSamples = 32;
  constexpr double kStep = 1e-10;
  for (const bool step : {false, true}) {
    std::vector<std::string> body = {step ? "amp ts" : "amp ti"};
    for (int32_t i = step ? -1 : 0; i < kSamples - (step ? 1 : 0); ++i) {
      const double v = step ? (i >= 0 ? 1.0 : 0.0) : (i == 0 ? 1.0 / kStep : 0.0);
      char line[64];
      std::snprintf(line, sizeof line, "%.6g %.6g", i * kStep, v);
      body.emplace_back(line);
    }
    body.emplace_back("end");
    const Read r = ReadData({{"amp", {kTwoPort}}}, body, kFreqs);
    EXPECT_TRUE(r.keys.empty()) << r.texts;
    const CompiledCircuit &c = circuit();
    EXPECT_EQ(c.at(kRecordStart), 1.0f);
    EXPECT_EQ(c.at(kRecordStart + 1), 50.0f);
    for (int k = 0; k < 3; ++k) {
      const int32_t block = kRecordStart + 4 + 9 * k;
      EXPECT_EQ(c.at(block), 1.0f) << k;
      EXPECT_NEAR(c.at(block + 1), 0.0f, 1e-4) << k;
      EXPECT_NEAR(c.at(block + 3), 1.0f, 1e-3) << step << " " << k;
      EXPECT_NEAR(c.at(block + 4), 0.0f, 0.5f) << step << " " << k;
      EXPECT_NEAR(c.at(block + 5), 1.0f, 1e-4) << k;
    }
    EXPECT_EQ(c.at(kRecordStart + 4 + 27), 0.0f);
  }
  // Too few samples and a wrong line: counted errors, the item ends with its terminating word.
  const Read r = ReadData({{"amp", {kTwoPort}}}, {"amp ti", "0 1", "1e-10 0", "2e-10 0 1 1", "end"}, kFreqs);
  EXPECT_EQ(r.errors, 2) << r.texts;
  EXPECT_EQ(r.keys.front(), KeyOf(73));
  EXPECT_EQ(circuit().at(kRecordStart + 4), 0.0f);
}

TEST(DataTables, ThreePortPointsSpanThreeLines) {
  const Read r = ReadData({{"t3", {40}}}, {"t3 s", "1 0 0 0 0 0", "0 0 1 0 0 0", "0 0 0 0 1 0"}, kFreqs);
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  std::vector<float> want = {1, 50, 0, 0};
  for (int f = 0; f < 3; ++f) {
    want.push_back(1);
    for (float v : {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0})
      want.push_back(v);
  }
  want.push_back(0);
  ExpectRecord(want, "three ports");
}

TEST(DataTables, NoiseSectionsExtendTheRecord) {
  const std::vector<float> freqs = {1e9f};
  const Read r =
      ReadData({{"amp", {kTwoPort}}},
               {"amp s", "1e9 0.5 0 0.9 -90 0.9 -90 0.5 0", "noi rn 50", "1e9 3 0.5 90 0.4"}, freqs);
  EXPECT_TRUE(r.keys.empty()) << r.texts;
  const CompiledCircuit &c = circuit();
  const int32_t noise = kRecordStart + 4 + 9; // after the head and the one S block
  EXPECT_EQ(c.at(noise), 1.0f);
  EXPECT_EQ(c.at(noise + 1), 50.0f);
  EXPECT_EQ(c.at(noise + 2), 5.0f);
  EXPECT_NEAR(c.at(noise + 3), 3.0f, 1e-5);
  EXPECT_NEAR(c.at(noise + 7), 1.99527f, 1e-4); // the linear figure
  EXPECT_NEAR(c.at(noise + 9), 0.5f, 1e-5);     // Gamma opt, imaginary part
  EXPECT_NEAR(c.at(noise + 10), 20.0f, 1e-4);   // rn = R x 0.4
  EXPECT_EQ(c.at(noise + 11), 0.0f);
  EXPECT_EQ(c.upFill, noise + 12);

  // A stand-alone noise table of four-number lines; a "noi" line with nothing before it.
  Read s = ReadData({{"nz", {13}}}, {"nz nc 50", "3 0.5 90 4"}, kFreqs);
  EXPECT_TRUE(s.keys.empty()) << s.texts;
  EXPECT_EQ(circuit().at(kRecordStart), 2.0f);
  EXPECT_EQ(circuit().at(kRecordStart + 2 + 18), -5.0f); // the third block
  EXPECT_EQ(circuit().at(kRecordStart + 2 + 27), 0.0f);
  s = ReadData({}, {"noi rn"}, kFreqs);
  EXPECT_EQ(s.keys, std::vector<int32_t>{KeyOf(118)});
  s = ReadData({{"nz", {13}}}, {"nz rn rn", "3 0.5 90 4"}, kFreqs);
  EXPECT_EQ(s.keys, std::vector<int32_t>{KeyOf(77)});
}

TEST(DataTables, LargePortTablesGoToKeyedTables) {
  // Five ports (code 42): each point a first line of 11 fields and four rows of 10 numbers.
  std::vector<std::string> body = {"big s"};
  for (int f = 1; f <= 3; f += 2)
    for (int row = 0; row < 5; ++row) {
      std::string line = row == 0 ? std::to_string(f) + "e9" : "";
      for (int k = 0; k < 10; ++k)
        line += " " + std::to_string(row * 10 + k + f);
      body.push_back(line);
    }
  body.emplace_back("lst dataitems a");
  const Read r = ReadData({{"big", {42}}, {"lst", {11}}}, body, kFreqs);
  ASSERT_TRUE(r.keys.empty()) << r.texts;
  EXPECT_EQ(circuit().at(kRecordStart), 1.0f);
  EXPECT_EQ(circuitTable().kinds[0], 7.0f); // T - 35
  const float key = circuit().at(kRecordStart + 4);
  EXPECT_GE(key, 1.0f);
  uint32_t word = 0;
  int32_t status = 0;
  dtab_get(static_cast<int32_t>(key), 2, 1, word, status); // analysis frequency 2, first value
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(WordReal(word), 2.0f, 1e-4);  // halfway between 1 and 3
  EXPECT_EQ(circuitTable().kinds[1], 7.0f); // the next item was read after the table
}

} // namespace
} // namespace qjeng
