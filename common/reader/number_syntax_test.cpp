#include "common/reader/number_syntax.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

TEST(NumberSyntax, ClassesOfFieldTexts) {
  struct Case {
    std::string text;
    NumberSyntax want;
  };
  const Case cases[] = {
      // What the reader holds, with or without a unit.
      {"1", NumberSyntax::kNumber},
      {"-2.5e-3", NumberSyntax::kNumber},
      {"3ghz", NumberSyntax::kNumber},
      {"1e-999", NumberSyntax::kNumber}, // below the smallest value: 0
      {"3.4e38", NumberSyntax::kNumber},
      // Beyond single precision, or no value at all.
      {"1e999", NumberSyntax::kNotFinite},
      {"-1e999", NumberSyntax::kNotFinite},
      {"1e39", NumberSyntax::kNotFinite},
      {"1e400ghz", NumberSyntax::kNotFinite},
      {"inf", NumberSyntax::kNotFinite},
      {"-INF", NumberSyntax::kNotFinite},
      {"Infinity", NumberSyntax::kNotFinite},
      {"nan", NumberSyntax::kNotFinite},
      {"+NaN", NumberSyntax::kNotFinite},
      // Begun as numbers and spoilt.
      {"1..2", NumberSyntax::kMalformed},
      {"1e", NumberSyntax::kMalformed},
      {"3.0x", NumberSyntax::kMalformed},
      {"2e5q", NumberSyntax::kMalformed},
      {"-.5.5", NumberSyntax::kMalformed},
      // Words.
      {"NANGHZ", NumberSyntax::kWord},
      {"amp", NumberSyntax::kWord},
      {"-", NumberSyntax::kWord},
      {".", NumberSyntax::kWord},
      {"", NumberSyntax::kWord},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ClassifyNumberText(c.text), c.want) << c.text;
}

} // namespace
} // namespace common
