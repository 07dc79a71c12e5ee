#include "common/interp/data_interp.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/files/units.h"
#include "common/interp/interp_target.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "common/numeric/stop_fake.h"

namespace common {
namespace {

constexpr int32_t kWords = 50000;
constexpr int32_t kUnit = 41;

// The compiled-circuit stand-in: 50,000 words, the frequency list, keyed tables and records.
class Fixture : public InterpTarget {
public:
  std::vector<float> words = std::vector<float>(kWords + 1, 0.0f);
  int32_t up = 51, down = kWords;
  bool nonlinear = false;
  std::vector<float> freqs;
  bool pairs = false;
  float step = 0.0f;
  bool warned = false, dataItem = false;
  int32_t errors = 0;
  struct Record {
    TdataWords words;
    int32_t points = 0;
    std::vector<float> x;
    std::vector<std::vector<float>> columns;
  };
  std::vector<Record> records;
  std::map<int32_t, std::vector<std::vector<float>>> tables; // key -> columns (entries from 1)

  int32_t upward() const override { return up; }
  void setUpward(int32_t p) override { up = p; }
  int32_t downward() const override { return down; }
  bool setWord(int32_t p, float v) override {
    if (p < 1 || p > kWords)
      return false;
    words[p] = v;
    return true;
  }
  float word(int32_t p) const override { return p >= 1 && p <= kWords ? words[p] : 0.0f; }
  bool nonlinearAnalysis() const override { return nonlinear; }
  int32_t frequencyCount() const override { return static_cast<int32_t>(freqs.size()); }
  float frequency(int32_t k) const override { return freqs[k - 1]; }
  bool groupDelayPairs() const override { return pairs; }
  float gdStep() const override { return step; }
  bool extrapWarned() const override { return warned; }
  void setExtrapWarned() override { warned = true; }
  bool dataItemFlag() const override { return dataItem; }
  int32_t readerErrors() const override { return errors; }
  void setReaderErrors(int32_t c) override { errors = c; }
  int32_t dataUnit() const override { return kUnit; }
  int32_t dtabCreate(int32_t key, int32_t length, int32_t columns) override {
    tables[key].assign(columns + 1, std::vector<float>(length + 1, 0.0f));
    return 0;
  }
  int32_t dtabSet(int32_t key, int32_t column, int32_t entry, float v) override {
    tables.at(key).at(column).at(entry) = v;
    return 0;
  }
  int32_t dtabSetHeader(int32_t key, int32_t column, float v) override {
    tables.at(key).at(column).at(0) = v;
    return 0;
  }
  int32_t tdataAdd(int32_t column, int32_t, const TdataWords &w, int32_t points, std::span<const float> x,
                   std::span<const float> values) override {
    if (column == 1)
      records.push_back({w, points, std::vector<float>(x.begin(), x.begin() + points), {}});
    records.back().columns.emplace_back(values.begin(), values.begin() + points);
    return 0;
  }
  void tdataGetSize(int32_t record, int32_t &points, int32_t &mode) override {
    if (record < 1 || record > static_cast<int32_t>(records.size())) {
      points = -1;
      return;
    }
    points = records[record - 1].points;
    mode = records[record - 1].words.mode;
  }
  int32_t tdataGetColumn(int32_t record, int32_t column, int32_t &points, std::span<float> x, TdataWords &w,
                         std::span<float> values) override {
    if (record < 1 || record > static_cast<int32_t>(records.size()) || column < 1 ||
        column > static_cast<int32_t>(records[record - 1].columns.size()))
      return -1;
    const Record &r = records[record - 1];
    points = r.points;
    w = r.words;
    std::copy(r.x.begin(), r.x.end(), x.begin());
    std::copy(r.columns[column - 1].begin(), r.columns[column - 1].end(), values.begin());
    return 0;
  }

  // The noise tables written again from their records: (first value, rows) per call.
  std::vector<std::pair<int32_t, int32_t>> noiseRewrites;
  void noiseRowsRewritten(int32_t first, int32_t rows) override { noiseRewrites.emplace_back(first, rows); }

  // Block k's word j at the fill pointer where the call started.
  float block(int32_t start, int32_t vpp, int32_t k, int32_t j, int32_t extra = 0) const {
    return words[start + (k - 1) * (vpp + extra + 1) + j];
  }
};

class DataInterpTest : public ::testing::Test {
protected:
  Fixture f;
  MessageCapture capture;
  void SetUp() override {
    SetInterpTarget(&f);
    ASSERT_EQ(UnitOpen(kUnit, "", "SCRATCH"), 0);
    ResetErrorReport();
  }
  void TearDown() override {
    UnitClose(kUnit);
    SetInterpTarget(nullptr);
  }
  void lines(const std::vector<std::string> &text) {
    UnitRewind(kUnit);
    for (const std::string &l : text)
      UnitWriteText(kUnit, l);
  }
  // Runs data-line mode and returns the fill pointer the blocks start at.
  int32_t run(int32_t count, int32_t &kind, int32_t n, int32_t mode = 0, int32_t skip = 0) {
    const int32_t start = f.up;
    int32_t key = 0;
    DataInterp(count, skip, kind, n, mode, key);
    return start;
  }
};

TEST_F(DataInterpTest, OnePointIsConstantAndTwoPointsAStraightLine) {
  f.freqs = {0.5f, 1.0f, 2.0f, 3.0f};
  lines({"1.0 7.5"});
  int32_t kind = 11;
  int32_t at = run(1, kind, 1);
  for (int32_t k = 1; k <= 4; ++k) {
    EXPECT_EQ(f.block(at, 1, k, 0), 11.0f);
    EXPECT_FLOAT_EQ(f.block(at, 1, k, 1), 7.5f);
  }
  EXPECT_EQ(f.up, at + 4 * 2);
  lines({"1.0 10", "* a comment", "2.0 20"});
  at = run(2, kind, 1);
  EXPECT_FLOAT_EQ(f.block(at, 1, 1, 1), 5.0f);  // below the table
  EXPECT_FLOAT_EQ(f.block(at, 1, 2, 1), 10.0f); // on the first point
  EXPECT_FLOAT_EQ(f.block(at, 1, 3, 1), 20.0f);
  EXPECT_FLOAT_EQ(f.block(at, 1, 4, 1), 30.0f); // above the table
}

TEST_F(DataInterpTest, SplineOfACubicAndLinearMode) {
  f.freqs = {1.5f, 2.25f, 3.7f};
  auto cubic = [](float x) { return 1 + x - 0.5f * x * x + 0.1f * x * x * x; };
  std::vector<std::string> text;
  for (float x : {1.0f, 1.4f, 2.0f, 3.1f, 4.0f, 5.5f})
    text.push_back(std::to_string(x) + " " + std::to_string(cubic(x)));
  lines(text);
  int32_t kind = 11;
  int32_t at = run(6, kind, 1);
  for (int32_t k = 1; k <= 3; ++k)
    EXPECT_NEAR(f.block(at, 1, k, 1), cubic(f.freqs[k - 1]), 2e-4) << k;
  lines({"1 0", "2 10", "4 10"});
  at = run(3, kind, 1, 1);
  EXPECT_FLOAT_EQ(f.block(at, 1, 1, 1), 5.0f);
}

TEST_F(DataInterpTest, AnglesThroughCosineAndSine) {
  // Kind -12: magnitude and angle. 170 and -170 degrees: 180 halfway.
  f.freqs = {1.5f};
  lines({"1 1 170", "2 1 -170"});
  int32_t kind = -12;
  int32_t at = run(2, kind, 1);
  EXPECT_EQ(f.block(at, 2, 1, 0), -12.0f); // the layout the goal reads its pair by
  EXPECT_NEAR(std::abs(f.block(at, 2, 1, 2)), 180.0f, 1e-3);
}

TEST_F(DataInterpTest, ExtrapolationWarningOnceAndNotAtTheEndPoint) {
  f.freqs = {2.0f + 1e-8f, 3.0f, 4.0f};
  lines({"1 1", "2 2"});
  int32_t kind = 11;
  run(2, kind, 1);
  EXPECT_EQ(capture.records().size(), 1u);
  EXPECT_TRUE(f.warned);
  EXPECT_TRUE(capture.contains("3", kSevWarning));
  EXPECT_EQ(errorWords().ErrFlag, 1);
  EXPECT_EQ(f.errors, 0); // a warning, not a failure
  capture.clear();
  f.warned = false;
  f.freqs = {2.0f};
  lines({"1 1", "2 2"});
  run(2, kind, 1);
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(DataInterpTest, DecibelDataBecomeMagnitudesAndKindOne) {
  f.freqs = {1.0f};
  lines({"1 20 45"});
  int32_t kind = 31;
  const int32_t at = run(1, kind, 1); // one port: 2 values
  EXPECT_EQ(kind, 1);
  EXPECT_NEAR(f.block(at, 2, 1, 1), 10.0f, 1e-5);
  EXPECT_NEAR(f.block(at, 2, 1, 2), 45.0f, 1e-4);
  EXPECT_EQ(f.block(at, 2, 1, 0), 1.0f);
}

TEST_F(DataInterpTest, BadDataLinesAndFullArray) {
  f.freqs = {1.0f};
  lines({"1 2 3"}); // kind 11 takes one value
  int32_t kind = 11;
  const int32_t start = f.up;
  run(1, kind, 1);
  EXPECT_EQ(f.errors, 1);
  EXPECT_TRUE(capture.contains("Too many values", kSevError));
  EXPECT_EQ(f.up, start);
  run(1, kind, 5);
  EXPECT_EQ(f.errors, 2);
  f.errors = 0;
  f.down = f.up + 1; // room for one word; the block needs two
  lines({"1 2"});
  capture.clear();
  run(1, kind, 1);
  EXPECT_EQ(f.errors, -1);
  EXPECT_TRUE(capture.contains("no room", kSevError));
  EXPECT_EQ(f.words[start], 0.0f);
}

TEST_F(DataInterpTest, RecordModeWritesTheSameBlocksInEveryAnalysis) {
  f.nonlinear = true;
  f.freqs = {1.5f, 2.5f};
  lines({"1 1 10", "2 2 20", "3 4 40"});
  int32_t kind = -12;
  const int32_t at = run(3, kind, 1);
  ASSERT_EQ(f.records.size(), 1u);
  const std::vector<float> first(f.words.begin() + at, f.words.begin() + at + 6);
  std::fill(f.words.begin() + at, f.words.begin() + at + 6, 0.0f);
  for (bool nonlinear : {true, false}) {
    f.nonlinear = nonlinear;
    const int32_t fill = f.up;
    int32_t key = 0, again = -12;
    DataInterp(-1, 1, again, 1, 0, key);
    EXPECT_EQ(f.up, fill); // record mode leaves the fill pointer
    EXPECT_EQ(std::vector<float>(f.words.begin() + at, f.words.begin() + at + 6), first) << nonlinear;
    std::fill(f.words.begin() + at, f.words.begin() + at + 6, 0.0f);
  }
}

// A noise table of a nonlinear load, written again from its record at new frequencies with the
// record's own kind: its four values per row follow the straight line between its two rows, the
// angle column through its cosine and sine, and the target hears once that the rows' derived words
// are due again. A table read from data lines is the reader's to complete.
TEST_F(DataInterpTest, RecordModeOfANoiseTableAsksForItsRowsAgain) {
  constexpr int32_t kNoiseForm = 7;
  f.nonlinear = true;
  f.freqs = {1.0f, 2.0f};
  lines({"1 1.2 0.40 40 0.25", "2 1.6 0.30 60 0.21"});
  int32_t kind = 5;
  const int32_t at = run(2, kind, kNoiseForm);
  ASSERT_EQ(f.records.size(), 1u);
  EXPECT_TRUE(f.noiseRewrites.empty());
  f.freqs = {1.25f, 1.75f};
  int32_t again = f.records[0].words.kind, key = 0;
  DataInterp(-1, 1, again, f.records[0].words.ports, 0, key);
  ASSERT_EQ(f.noiseRewrites.size(), 1u);
  EXPECT_EQ(f.noiseRewrites[0], std::make_pair(at + 1, 2));
  const std::array<std::array<float, 4>, 2> expected = {
      {{1.3f, 0.375f, 45.0f, 0.24f}, {1.5f, 0.325f, 55.0f, 0.22f}}};
  for (int32_t k = 1; k <= 2; ++k)
    for (int32_t j = 1; j <= 4; ++j)
      EXPECT_NEAR(f.block(at, 4, k, j, 4), expected[static_cast<size_t>(k - 1)][static_cast<size_t>(j - 1)],
                  j == 3 ? 0.3f : 1e-5f)
          << k << " " << j;
}

TEST_F(DataInterpTest, AbsentRecordWritesNothing) {
  f.freqs = {1.0f};
  int32_t kind = 11, key = 0;
  const std::vector<float> before = f.words;
  DataInterp(-1, 3, kind, 1, 0, key);
  EXPECT_EQ(f.errors, -1);
  EXPECT_EQ(f.words, before);
  EXPECT_TRUE(capture.contains("record 3", kSevError));
}

TEST_F(DataInterpTest, WorkArraysThatCannotBeHadWriteNothing) {
  f.freqs = {1.0f};
  int32_t kind = 26, key = 0;
  const std::vector<float> before = f.words;
  CallInterpa(1 << 30, 1 << 30, 0, kind, 1, 0, 16, key);
  EXPECT_TRUE(capture.contains("could not be allocated", kSevError));
  EXPECT_EQ(f.words, before);
  EXPECT_EQ(f.up, 51);
}

TEST_F(DataInterpTest, StopWhileComputingCoefficients) {
  f.freqs = {1.0f};
  lines({"1 1", "2 2"});
  int32_t kind = 11;
  StopAfter stop(1);
  run(2, kind, 1);
  EXPECT_EQ(f.errors, -1);
}

TEST_F(DataInterpTest, KeyedTableForManyPorts) {
  f.freqs = {1.0f, 2.0f};
  // n = 273: one port into a keyed table, one line per point, vpp 2.
  lines({"1 3 4", "2 5 6"});
  int32_t kind = 1, key = 7;
  const int32_t start = f.up;
  DataInterp(2, 0, kind, 273, 0, key);
  EXPECT_EQ(key, 8);
  EXPECT_EQ(f.words[start], 8.0f);
  EXPECT_EQ(f.up, start + 1);
  ASSERT_TRUE(f.tables.count(8));
  EXPECT_EQ(f.tables[8][1][0], 1.0f);
  EXPECT_FLOAT_EQ(f.tables[8][2][1], 5.0f);
}

TEST(DataInterpSpline, CubicsAreReproducedByTheEndConditions) {
  // Any cubic through 4 to 10 unequal points.
  auto cubic = [](float x) { return 2.0f - x + 0.3f * x * x - 0.05f * x * x * x; };
  for (int32_t n = 4; n <= 10; ++n) {
    std::vector<float> x(n), pairs(2 * n), b(2 * n), c(2 * n), d(2 * n);
    for (int32_t i = 0; i < n; ++i) {
      x[i] = i + 0.1f * i * i;
      pairs[2 * i] = cubic(x[i]);
    }
    SplCof(n, 1, x, pairs, b, c, d);
    for (float u : {0.05f, 1.3f, x[n - 1] - 0.2f}) {
      int32_t status = 0;
      EXPECT_NEAR(SplVal(n, 1, u, x, pairs, b, c, d, 1, status, 0), cubic(u), 2e-4) << n << " " << u;
      EXPECT_EQ(status, 0);
    }
    int32_t status = 0;
    const float above = x[n - 1] + 1.0f;
    const float slope = (pairs[2 * (n - 1)] - pairs[2 * (n - 2)]) / (x[n - 1] - x[n - 2]);
    EXPECT_NEAR(SplVal(n, 1, above, x, pairs, b, c, d, 1, status, 0), pairs[2 * (n - 1)] + slope, 1e-4);
    EXPECT_EQ(status, 100);
  }
}

} // namespace
} // namespace common
