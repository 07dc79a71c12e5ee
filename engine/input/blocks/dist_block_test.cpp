#include "engine/input/blocks/dist_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/input/block_readers.h"
#include "engine/input/reader.h"
#include "engine/input/testing/load_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

using testing::KeyOf;

struct Read {
  std::vector<int32_t> keys;
  std::string texts;
  int32_t errors = 0;
};

// The block body (the lines after "dist") read by the reader, with a fresh table unless kept.
Read ReadBlock(std::vector<std::string> body, bool fresh = true) {
  if (fresh)
    ResetDistTable();
  common::MessageCapture capture;
  testing::SetLineRange(body);
  cktReader().keys.clear();
  cktState().errCount = 0;
  RdDistBlk();
  return {cktReader().keys, capture.texts(), cktState().errCount};
}

std::vector<float> Matrix() {
  const DistTable &d = distTable();
  return {d.matrix.begin(), d.matrix.begin() + d.matrixCount};
}

TEST(DistBlock, FactorsTheCorrelationMatrixSoThatLdltGivesItBack) {
  const Read r = ReadBlock({"cor nd 3", "4 2 2", "5 3", "6", "end"});
  ASSERT_EQ(r.errors, 0) << r.texts;
  const std::vector<float> want = {4, 0.5f, 0.5f, 4, 0.5f, 4};
  const std::vector<float> got = Matrix();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-6) << i;
  EXPECT_EQ(distTable().correlated, 1);
  EXPECT_EQ(distTable().DistSize, 0); // only a matrix: accepted
  // L D L^T rebuilt from the packed factors gives back the input.
  const int n = 3;
  auto at = [&](int i, int j) { return got[static_cast<size_t>(PackedIndex(n, i, j))]; };
  auto l = [&](int i, int k) { return i == k ? 1.0 : (k < i ? at(k, i) : 0.0); };
  const double input[3][3] = {{4, 2, 2}, {2, 5, 3}, {2, 3, 6}};
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0;
      for (int k = 1; k <= n; ++k)
        s += l(i, k) * at(k, k) * l(j, k);
      EXPECT_NEAR(s, input[i - 1][j - 1], 1e-5) << i << "," << j;
    }
}

TEST(DistBlock, PivotsAtZeroAndBelowZero) {
  std::vector<float> zero = {0, 0, 1};
  EXPECT_TRUE(FactorLdl(2, zero));
  EXPECT_FLOAT_EQ(zero[0], 1e-8f);

  common::MessageCapture capture;
  std::vector<float> negative = {-1, 1, 1};
  EXPECT_FALSE(FactorLdl(2, negative));
  EXPECT_NE(capture.texts().find("-1"), std::string::npos) << capture.texts();
  EXPECT_FLOAT_EQ(negative[0], -1.0f);
  EXPECT_FLOAT_EQ(negative[1], -1.0f);
}

TEST(DistBlock, SampleListsAndTheirCounts) {
  Read r = ReadBlock({"b5d nk 2 isz 6", "1 2 3", "4 5 6", "end"});
  EXPECT_EQ(r.errors, 0) << r.texts;
  EXPECT_EQ(distTable().DistSize, 6);
  EXPECT_EQ(distTable().DistNk, 2);
  EXPECT_FLOAT_EQ(distTable().samples[5], 6.0f);

  r = ReadBlock({"b5d isz 3 nk 1", "7 8 9", "end"});
  EXPECT_EQ(r.errors, 0) << r.texts;
  EXPECT_EQ(distTable().DistNk, 1);

  r = ReadBlock({"b5d nk 1", "7 8", "end"});
  EXPECT_EQ(distTable().DistSize, 2); // counted when not declared

  std::vector<std::string> many = {"b5d nk 3"};
  for (int i = 0; i < 200; ++i)
    many.emplace_back("1 2 3 4 5 6 7 8 9 10");
  many.emplace_back("2001");
  many.emplace_back("end");
  r = ReadBlock(many);
  EXPECT_EQ(r.keys, std::vector<int32_t>{KeyOf(524)});
}

TEST(DistBlock, BadInputGetsItsCode) {
  struct Case {
    std::vector<std::string> body;
    int32_t key;
  };
  const Case cases[] = {
      {{"b5d nk 3 isz 10", "1 2 3 4 5 6 7 8 9", "end"}, KeyOf(523)},
      {{"end"}, KeyOf(18)},
      {{"b5d nk 2", "end"}, KeyOf(18)},
      {{"b5d nk 2", "1 2", "b5d nk 2", "end"}, KeyOf(140)},
      {{"b5d nk", "end"}, KeyOf(521)},
      {{"b5d nk x", "end"}, KeyOf(521)},
      {{"b5d nk 2 isz", "end"}, KeyOf(173)},
      {{"b5d nk 2 iss 4", "end"}, KeyOf(522)},
      {{"b5d isz 2 nk", "end"}, KeyOf(173)},
      {{"b5d isx 2 nk 3", "end"}, KeyOf(522)},
      {{"b5d abc 2 nk 3", "end"}, KeyOf(522)},
      {{"1 2 3", "end"}, KeyOf(12)},
      {{"b5d nk 1", "1 x 3", "end"}, KeyOf(165)},
      {{"cor 3", "end"}, KeyOf(173)},
      {{"cor nd 3", "4 2 2 5 3", "end"}, KeyOf(173)}, // a short triangle
      {{"cor nd 20", "1", "end"}, mk::kCountRange},   // 210 entries do not fit
      // Counts are whole numbers within what the tables hold.
      {{"b5d nk 2.5", "1 2 3", "end"}, KeyOf(kRdErrNotWhole)},
      {{"b5d nk 2147483647", "1 2 3", "end"}, mk::kCountRange},
      {{"b5d nk 0", "1 2 3", "end"}, mk::kCountRange},
      {{"b5d nk 1 isz 5.5", "1 2 3", "end"}, KeyOf(kRdErrNotWhole)},
      {{"b5d isz 2001 nk 1", "1 2 3", "end"}, mk::kCountRange},
      {{"cor nd 2.5", "1 0 1", "end"}, KeyOf(kRdErrNotWhole)},
      {{"cor nd 0", "end"}, mk::kCountRange},
      {{"b5d nk 1", "1"}, KeyOf(6)},
      {{"cur nd 2", "end"}, mk::kUnknownBlockWord},
  };
  for (const Case &c : cases) {
    const Read r = ReadBlock(c.body);
    EXPECT_EQ(r.keys, std::vector<int32_t>{c.key}) << c.body[0] << "\n" << r.texts;
    EXPECT_GT(r.errors, 0) << c.body[0];
  }
}

TEST(DistBlock, SecondBlockAndShortListAfterEarlierLoad) {
  ReadBlock({"b5d nk 1", "1 2", "end"});
  Read r = ReadBlock({"b5d nk 1", "1 2", "end"}, false);
  EXPECT_EQ(r.keys, std::vector<int32_t>{KeyOf(520)});

  // A matrix of an earlier block leaves nothing that a short list could be factored over.
  ReadBlock({"cor nd 2", "1 0.5 1", "end"});
  ResetDistTable();
  r = ReadBlock({"cor nd 2", "1 0.5", "end"}, false);
  EXPECT_EQ(r.keys, std::vector<int32_t>{KeyOf(173)});
}

TEST(DistBlock, ALoadClearsTheTable) {
  const testing::Loaded l = testing::LoadLines({"DIST", "b5d nk 1", "1 2", "END"});
  EXPECT_EQ(distTable().DistSize, 2) << l.texts;
  testing::LoadLines({"FREQ", "1GHZ", "END"});
  EXPECT_EQ(distTable().DistSize, 0);
}

} // namespace
} // namespace qjeng
