// Engineering prefixes of annotated values.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/datamgr/catalog/unit_kind.h"
#include "engine/datamgr/devtables/eng_prefix.h"

namespace qjeng::dm {
namespace {

TEST(EngPrefix, ScalesWithinTheExponentRange) {
  struct Case {
    double value;
    double scaled;
    const char *prefix;
  };
  const Case cases[] = {
      {0.005, 5.0, "m"},    {0.5, 0.5, ""},     {12345.0, 12.345, "k"}, {0.0123, 12.3, "m"},
      {2e-19, 2e-19, ""},   {1e14, 1e14, ""},   {9.99e13, 99.9, "T"},   {0.0, 0.0, ""},
      {-4.7e-6, -4.7, "u"}, {1e-17, 10.0, "a"}, {3.3e9, 3.3, "G"},      {-2e6, -2.0, "M"},
      {1e-15, 1.0, "f"},    {8e-13, 0.8, "p"},  {1.5e-9, 1.5, "n"},     {999.0, 999.0, ""},
  };
  for (const Case &c : cases) {
    for (UnitKind kind : {kUnitVolt, kUnitAmpere}) {
      double v = c.value;
      EXPECT_EQ(std::string(engPrefix(kind, v)), c.prefix) << c.value;
      EXPECT_NEAR(v, c.scaled, 1e-12 * std::abs(c.scaled)) << c.value;
    }
  }
}

TEST(EngPrefix, UnitsWithoutPrefixAndValuesWithoutExponent) {
  for (int32_t kind :
       {int32_t{kUnitDbm}, int32_t{kUnitDb}, int32_t{kUnitDegree}, int32_t{kUnitNone}, 12, -1}) {
    double v = 0.005;
    EXPECT_TRUE(engPrefix(kind, v).empty()) << kind;
    EXPECT_EQ(v, 0.005);
  }
  double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(engPrefix(kUnitVolt, nan).empty());
  double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(engPrefix(kUnitVolt, inf).empty());
}

} // namespace
} // namespace qjeng::dm
