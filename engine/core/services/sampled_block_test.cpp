/*
 * Runs blocks of sample text through RdNumBlk on a real scratch unit and checks the records or the
 * error code that come back. The shared run helper writes the lines, converts them and reads the
 * unit again, so input and output pass through the same unit as in the engine. A cosine is checked
 * against its known spectrum; gap filling, rotation and holding are checked by converting an
 * equivalent full grid and comparing the two results. Refused blocks must give their code and
 * leave their lines on the unit.
 */
#include "engine/core/services/sampled_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/numeric/constants.h"

namespace qjeng {
namespace {

constexpr int32_t kUnit = common::CnstBlk::kScratchTextUnit;

struct Result {
  // Starts at a value that is no result code, so a call that leaves it unset cannot pass for
  // success.
  int32_t error = -1;
  int32_t count = 0;
  std::vector<std::string> records;
};

class RdNumBlkTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(common::UnitOpen(kUnit, "", "SCRATCH"), 0); }
  void TearDown() override { common::UnitClose(kUnit); }

  // Returns what the unit holds after the conversion. There is no rewind before the reading loop:
  // it relies on RdNumBlk leaving the unit at its start, on success and on error.
  Result run(const std::vector<std::string> &lines, bool fromData, float step = 0.0f, int32_t expected = 0,
             int32_t points = 0, int32_t offset = 0, int32_t differentiate = 0) {
    common::UnitRewind(kUnit);
    for (const std::string &l : lines)
      common::UnitWriteText(kUnit, l);
    common::UnitRewind(kUnit);
    Result r;
    r.count = expected;
    RdNumBlk(r.count, differentiate, fromData ? 1 : 0, step, offset, points, r.error);
    std::string line;
    while (common::UnitReadLine(kUnit, line) == 0)
      r.records.push_back(line);
    return r;
  }
};

// Nine significant digits are enough to bring a float back unchanged from text. With no values the
// result is a lone number, which serves as the offset field.
std::string sample(double t, std::vector<double> values) {
  std::ostringstream s;
  s.precision(9);
  s << t;
  for (double v : values)
    s << ' ' << v;
  return s.str();
}

// The numbers of a record.
std::vector<double> numbers(const std::string &record) {
  std::istringstream s(record);
  std::vector<double> out;
  double v;
  while (s >> v)
    out.push_back(v);
  return out;
}

TEST_F(RdNumBlkTest, CosineOnABinGivesItsAmplitudeAndPhase) {
  // Five whole periods fit the 64 samples, so the cosine falls on one bin: frequency 5 / 0.064 =
  // 78.125, magnitude 2 * 64 * 0.001 / 2 = 0.064.
  const int32_t N = 64, h = 5;
  const double dt = 1e-3, A = 2.0;
  std::vector<std::string> lines;
  for (int32_t i = 0; i < N; ++i)
    lines.push_back(sample(i * dt, {A * std::cos(2 * common::kPi * h * i / N)}));
  const Result r = run(lines, true);
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.count, N / 2);
  ASSERT_EQ(r.records.size(), 32u);
  EXPECT_EQ(r.records[0].substr(0, 16), " 0.000000000E+00");
  // Layout: 1X, E15.9, " 0 0 ", E12.6, " ", F7.2, " 1 0 0 0".
  EXPECT_EQ(r.records[1].size(), 1u + 15 + 5 + 12 + 1 + 7 + 8);
  for (int32_t i = 0; i < N / 2; ++i) {
    const auto v = numbers(r.records[i]);
    ASSERT_EQ(v.size(), 9u);
    EXPECT_NEAR(v[0], i / (dt * N), 1e-3 * (1 + i / (dt * N)));
    EXPECT_NEAR(v[3], i == h ? A * N * dt / 2 : 0.0, 1e-5) << i;
    // Elsewhere the magnitude is rounding noise and its angle means nothing.
    if (i == h) {
      EXPECT_NEAR(v[4], 0.0, 0.01);
    }
  }
}

TEST_F(RdNumBlkTest, GridFillingRotationAndHolding) {
  // Multiples of 0.5 are exact in binary, so the interpolated ramp equals the full one bit for bit
  // and the records can be compared as text.
  auto ramp = [](int32_t i) { return 0.5 * i + 1; };
  const double dt = 0.01;
  // Samples at indices 1, 4 and 32 only: the rest linear, equal to the full ramp.
  std::vector<std::string> full, sparse;
  for (int32_t i = 0; i < 32; ++i)
    full.push_back(sample(i * dt, {ramp(i), -ramp(i)}));
  sparse = {full[0], full[3], full[31]};
  const Result a = run(full, false, dt, 32, 32);
  const Result b = run(sparse, false, dt, 3, 32);
  ASSERT_EQ(a.error, 0);
  EXPECT_EQ(a.records, b.records);

  // A first time of -2 steps: the two early samples move to the end.
  std::vector<std::string> early, rotated;
  for (int32_t i = 0; i < 32; ++i) {
    early.push_back(sample((i - 2) * dt, {std::sin(i * 0.4)}));
    // Sample i here is sample i + 2 of the early series; the last two, i = 30 and 31, wrap to its
    // samples 0 and 1.
    rotated.push_back(sample(i * dt, {std::sin(((i + 2) % 32) * 0.4)}));
  }
  const Result c = run(early, false, dt, 32, 32);
  const Result d = run(rotated, false, dt, 32, 32);
  ASSERT_EQ(c.error, 0);
  EXPECT_EQ(c.records, d.records);

  // Point count 64, ten lines ending on index 40: the last values held from 41 to 64.
  const std::vector<int32_t> at{1, 5, 9, 13, 17, 21, 25, 29, 33, 40};
  std::vector<std::string> ten, explicitGrid;
  for (int32_t i : at)
    ten.push_back(sample((i - 1) * dt, {double(i * i)}));
  // Computes the expected grid independently: i = 3 lies between 1 (value 1) and 5 (value 25),
  // giving 1 + 24 * 2 / 4 = 13. Beyond index 40 the value stays 1600.
  for (int32_t i = 1; i <= 64; ++i) {
    double v = 40.0 * 40.0;
    for (size_t k = 1; k < at.size(); ++k)
      if (i <= at[k]) {
        const double a0 = at[k - 1] * at[k - 1], a1 = at[k] * at[k];
        v = a0 + (a1 - a0) * (i - at[k - 1]) / double(at[k] - at[k - 1]);
        break;
      }
    explicitGrid.push_back(sample((i - 1) * dt, {v}));
  }
  const Result e = run(ten, false, dt, 10, 64);
  const Result g = run(explicitGrid, false, dt, 64, 64);
  ASSERT_EQ(e.error, 0);
  ASSERT_EQ(g.error, 0);
  ASSERT_EQ(e.records.size(), g.records.size());
  // Compared with a tolerance: the engine interpolates in float, the loop above in double.
  for (size_t i = 0; i < e.records.size(); ++i) {
    const auto x = numbers(e.records[i]), y = numbers(g.records[i]);
    EXPECT_NEAR(x[3], y[3], 1e-4 * (1 + std::abs(y[3]))) << i;
  }
}

TEST_F(RdNumBlkTest, OffsetAndFourColumnLayouts) {
  std::vector<std::string> lines;
  // The leading 7 is the offset field; the records show 00001 in its place, so it is not carried
  // over.
  for (int32_t i = 0; i < 32; ++i)
    lines.push_back(sample(7, {}) + " " + sample(i * 0.5, {1, 2, 3, 4}));
  const Result r = run(lines, true, 0.0f, 0, 0, 1);
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.records[0].substr(0, 7), " 00001 ");
  EXPECT_EQ(numbers(r.records[0]).size(), 1u + 1 + 8);
}

TEST_F(RdNumBlkTest, BadBlocksGiveTheirCodesAndWriteNothing) {
  auto lines = [](int32_t n, double dt, double t0 = 0) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < n; ++i)
      out.push_back(sample(t0 + i * dt, {1.0}));
    return out;
  };
  struct Case {
    const char *what;
    std::vector<std::string> text;
    bool fromData;
    float step;
    int32_t expected, points, code;
  };
  // The 21st line jumps back to time 3 after time 19, which rounds to an index already filled.
  auto notIncreasing = lines(40, 1.0);
  notIncreasing[20] = sample(3.0, {1.0});
  auto changed = lines(40, 1.0);
  changed[5] = sample(5.0, {1.0, 2.0});
  // Some blocks break several rules, and the check made first decides the code. Sixteen samples
  // are too few before the line count matters; the tiny step exceeds 512 before the limit of 64
  // points is tested; the single line is held to 32 points and then fails for having fewer than
  // two lines.
  const std::vector<Case> cases{
      {"48 samples", lines(48, 1.0), true, 0, 0, 0, kSampNotPowerOfTwo},
      {"text field", {"0 1", "1 x"}, true, 0, 0, 0, kSampNotNumeric},
      {"four columns", {"0 1 2 3"}, true, 0, 0, 0, kSampColumns},
      {"columns changed", changed, true, 0, 0, 0, kSampColumnsChanged},
      {"first time above 0", lines(40, 1.0, 0.5), true, 0, 0, 0, kSampFirstTimeLate},
      {"more than 512", lines(600, 1.0), true, 0, 0, 0, kSampTooMany},
      {"huge time", {"0 1", "1 1", "1e30 1"}, true, 0, 0, 0, kSampTooMany},
      {"tiny given step", {"0 1", "1 1"}, false, 1e-38f, 2, 64, kSampTooMany},
      {"times not increasing", notIncreasing, true, 0, 0, 0, kSampNotIncreasing},
      {"negative step", {"0 1", "-1 1"}, true, 0, 0, 0, kSampStepNegative},
      {"zero step", {"0 1", "0 1"}, true, 0, 0, 0, kSampStepZero},
      {"too few samples", lines(16, 1.0), true, 0, 0, 0, kSampTooFew},
      {"one line, given step", {"0 1"}, false, 1.0f, 1, 32, kSampFewLines},
      {"line count", lines(32, 1.0), false, 1.0f, 40, 32, kSampLineCount},
      {"beyond the point count", lines(40, 1.0), false, 1.0f, 40, 32, kSampBeyondPoints},
      {"far before time 0", lines(32, 1e-3, -1.0), true, 0, 0, 0, kSampTooEarly},
  };
  for (const Case &c : cases) {
    const Result r = run(c.text, c.fromData, c.step, c.expected, c.points);
    EXPECT_EQ(r.error, c.code) << c.what;
    EXPECT_EQ(r.records.size(), c.text.size()) << c.what; // the unit as it was
  }
}

} // namespace
} // namespace qjeng
