#include "engine/input/elements/param_quantity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace qjeng {
namespace {

using common::Quantity;

struct Case {
  std::string_view keyword;
  int32_t variant;
  std::string_view name;
  std::optional<Quantity> quantity;
};

// An element's own list first, then the element, then the devices (for the device elements
// only), then the general row; names and keywords in any case.
TEST(ParamQuantity, TheNarrowestRowThatNamesTheParameterDecides) {
  const Case cases[] = {
      {"res", 0, "r", Quantity::kResistance},   // general row
      {"RES", 0, "R", Quantity::kResistance},   // case does not matter
      {"res", 0, "f", Quantity::kAny},          // the element's row (f:*) before the general f:F
      {"ind", 0, "f", Quantity::kFrequency},    // no row of its own: the general one
      {"fet", 14, "l", Quantity::kLength},      // a MOSFET list's length, not the general l:H
      {"fet", 3, "l", Quantity::kInductance},   // another FET list keeps the general row
      {"bip", 0, "is", Quantity::kCurrent},     // the devices' row
      {"res", 0, "is", std::nullopt},           // ... which other elements never read
      {"kez", 1, "a", Quantity::kPerLength},    // the list's own row
      {"kez", 3, "a", Quantity::kNumber},       // a list without one: the general a:N
      {"bip", 0, "fc", Quantity::kFrequency},   // the element before the devices (fc:N)
      {"jfet", 0, "fc", Quantity::kNumber},     // the devices before the general fc:F
      {"mui", 0, "m89", Quantity::kInductance}, // the last entry of a long row
      {"fet", 8, "k2d", Quantity::kVoltage},    // one model's reading of a coefficient ...
      {"fet", 1, "k2d", Quantity::kAny},        // ... and another's, whose card chooses its unit
      {"fet", 6, "a0", Quantity::kCurrent},     // the cubic model's own row
      {"diod", 4, "w", Quantity::kAny},         // a list no model reads, before the general w:L
      {"cap", 0, "zz", std::nullopt},           // named nowhere
      {"", 0, "", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " list " + std::to_string(c.variant) + " " + std::string(c.name));
    EXPECT_EQ(FindParamQuantity(c.keyword, c.variant, c.name), c.quantity);
    EXPECT_EQ(ParamQuantity(c.keyword, c.variant, c.name), c.quantity.value_or(Quantity::kAny));
  }
}

} // namespace
} // namespace qjeng
