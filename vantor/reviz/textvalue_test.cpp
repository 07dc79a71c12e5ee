// TextValue comparisons and concatenation, TextList order and printing.
#include "vantor/reviz/text_value.h"

#include <gtest/gtest.h>

#include <sstream>

namespace reviz {
namespace {

TEST(TextValue, AbsentAndPresent) {
  const TextValue absent;
  const TextValue alsoAbsent(static_cast<const char *>(nullptr));
  EXPECT_TRUE(absent.EqualsNoCase(alsoAbsent));
  EXPECT_FALSE(absent.EqualsNoCase(TextValue("")));
  EXPECT_FALSE(TextValue("x").EqualsNoCase(absent));
  EXPECT_FALSE(absent.EqualsNoCase("x"));
  EXPECT_FALSE(absent.EqualsNoCase(""));
  EXPECT_TRUE(absent.IsEmpty());
  EXPECT_EQ(absent.Length(), 0u);
  EXPECT_TRUE(TextValue::WithRoom(0).IsEmpty());
  EXPECT_FALSE(TextValue::WithRoom(8).IsEmpty());
  EXPECT_EQ(TextValue::WithRoom(8).Length(), 0u);
}

TEST(TextValue, CompareAndConvert) {
  TextValue v("Alpha");
  EXPECT_TRUE(v.EqualsNoCase("aLPHA"));
  EXPECT_FALSE(v == "alpha");
  EXPECT_TRUE(v == "Alpha");
  v.ToLower();
  EXPECT_EQ(v.Text(), "alpha");
  v.ToUpper();
  EXPECT_EQ(v.Text(), "ALPHA");
  TextValue absent;
  absent.ToLower();
  EXPECT_TRUE(absent.IsEmpty());
  v = nullptr;
  EXPECT_TRUE(v.IsEmpty());
}

TEST(TextValue, Concatenation) {
  TextValue a("ab");
  a += "cd";
  a += TextValue();
  EXPECT_EQ(a.Text(), "abcd");
  EXPECT_EQ((a + "e").Text(), "abcde");
  EXPECT_EQ(("z" + a).Text(), "zabcd");
  EXPECT_EQ((TextValue() + TextValue("q")).Text(), "q");
  EXPECT_TRUE((TextValue() + TextValue()).IsEmpty());
  std::ostringstream out;
  out << TextValue() << a;
  EXPECT_EQ(out.str(), "abcd");
}

TEST(TextList, KeepsOrderAcrossGrowth) {
  TextList list;
  std::ostringstream empty;
  empty << list;
  EXPECT_EQ(empty.str(), "nil list\n");
  for (int i = 0; i < 400; ++i)
    ASSERT_EQ(list.Append(TextValue(std::to_string(i))), 0);
  ASSERT_EQ(list.Count(), 400u);
  int expected = 0;
  for (const TextValue *v = list.Next(); v != nullptr; v = list.Next())
    EXPECT_EQ(v->Text(), std::to_string(expected++));
  EXPECT_EQ(expected, 400);
  list.ResetCursor();
  EXPECT_EQ(list.Next()->Text(), "0");
  TextList two;
  two.Append(TextValue("a"));
  two.Append(TextValue("b"));
  std::ostringstream out;
  out << two;
  EXPECT_EQ(out.str(), "a b ");
}

} // namespace
} // namespace reviz
