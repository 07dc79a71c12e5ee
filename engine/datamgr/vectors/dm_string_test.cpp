// The data manager's owned text: null and empty differ, concatenation and case-blind equality.
#include <gtest/gtest.h>

#include <string>

#include "engine/datamgr/vectors/dm_string.h"

namespace qjeng::dm {
namespace {

// Checks that a null text and an empty one stay apart in comparison, joining and assignment, and
// that equality ignores case. Null operands are tried on both sides, since each side is tested
// separately in the code.
TEST(DmString, NullAndEmptyDiffer) {
  const DmString null1, null2, empty(""), text("Freq");
  EXPECT_TRUE(null1.EqualsNoCase(null2));
  EXPECT_FALSE(null1.EqualsNoCase(empty));
  EXPECT_FALSE(empty.EqualsNoCase(null1));
  EXPECT_FALSE(null1.EqualsNoCase("x"));
  EXPECT_FALSE(null1.EqualsNoCase(""));
  EXPECT_TRUE(empty.EqualsNoCase(""));
  EXPECT_TRUE(text.EqualsNoCase("FREQ"));
  EXPECT_TRUE(text.EqualsNoCase(DmString("fReQ")));
  EXPECT_FALSE(text.EqualsNoCase(static_cast<const char *>(nullptr)));
  EXPECT_EQ(DmString(static_cast<const char *>(nullptr)).Text(), nullptr);
  EXPECT_EQ(null1.Length(), 0);
  // A capacity of 0 has no room even for the NUL and gives null, while 8 gives an empty text.
  EXPECT_TRUE(DmString::WithCapacity(0).IsNull());
  EXPECT_STREQ(DmString::WithCapacity(8).Text(), "");
}

TEST(DmString, ConcatenationSkipsNullOperands) {
  const DmString null, mag("MAG");
  EXPECT_STREQ((null + mag).Text(), "MAG");
  EXPECT_STREQ((mag + null).Text(), "MAG");
  EXPECT_STREQ((mag + "(S21)").Text(), "MAG(S21)");
  // Uses the overload with the C text on the left; the order of the operands is kept.
  EXPECT_STREQ(("DB" + mag).Text(), "DBMAG");
  // Two null operands give an empty text, not a null one.
  EXPECT_FALSE((null + null).IsNull());
  EXPECT_EQ((null + null).Length(), 0);
}

TEST(DmString, AssignmentAndUpperCase) {
  DmString s("volt");
  s.ToUpper();
  EXPECT_STREQ(s.Text(), "VOLT");
  s = static_cast<const char *>(nullptr);
  EXPECT_TRUE(s.IsNull());
  // Upper-casing a null text must leave it null and not create an empty one.
  s.ToUpper();
  EXPECT_TRUE(s.IsNull());
  // A text that was set to null can take a new value.
  s = "ohm";
  EXPECT_EQ(s.Length(), 3);
}

} // namespace
} // namespace qjeng::dm
