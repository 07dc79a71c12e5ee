#include "engine/input/data/data_line_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "common/msgkeys.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

TEST(DataLineChecks, FrequenciesRiseAndAreNotNegative) {
  FrequencyOrder order;
  int32_t key = 0;
  EXPECT_TRUE(order.Accept(0.0, "0", true, key));
  EXPECT_TRUE(order.Accept(1e9, "1ghz", true, key));
  EXPECT_EQ(order.previous(), "1ghz");
  EXPECT_FALSE(order.Accept(1e9, "1e9", true, key)); // strict: a repeat goes back
  EXPECT_EQ(key, mk::kDataFreqNotRising);
  EXPECT_TRUE(order.Accept(1e9, "1e9", false, key)); // not strict: the caller's repeat
  EXPECT_FALSE(order.Accept(0.5e9, "0.5ghz", false, key));
  EXPECT_EQ(key, mk::kDataFreqNotRising);
  EXPECT_EQ(order.previous(), "1e9"); // a refused frequency is not taken
  EXPECT_FALSE(order.Accept(-5.0, "-5", false, key));
  EXPECT_EQ(key, mk::kDataFreqNegative);
  FrequencyOrder first;
  EXPECT_FALSE(first.Accept(-1.0, "-1", true, key)); // negative also as the first point
  EXPECT_EQ(key, mk::kDataFreqNegative);
}

} // namespace
} // namespace qjeng
