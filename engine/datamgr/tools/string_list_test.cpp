// The string lists handed to the host: sizing limits, the slot after each text, release, and the
// character search.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/datamgr/tools/string_list.h"
#include "engine/input/testing/message_fixture.h"

namespace qjeng::dm {
namespace {

namespace mk = common::msgkey;

// Checks the string list at its limits: a full pool, used-up slots, zero and negative sizes, and
// null arguments. Lists are held in a unique_ptr with this deleter, which hands them to
// dm::freeStringList even when a failed ASSERT leaves the test early. The refused size is checked
// through the message it reports as well as through the null result.
struct Free {
  void operator()(StringList *l) const { dm::freeStringList(l); }
};
using List = std::unique_ptr<StringList, Free>;

// Counts every NUL, since poolEnd lies just behind the last one.
size_t Used(const StringList &l) { return static_cast<size_t>(l.poolEnd - l.slots[0]); }

TEST(StringList, PoolAndSlotLimits) {
  List list(newStringList(3, 10));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->capacity, 3);
  EXPECT_EQ(list->slotLimit, 3);
  EXPECT_EQ(list->poolSize, 10);
  EXPECT_EQ(addString(list.get(), "ab"), 1);
  EXPECT_EQ(addString(list.get(), "abc"), 1);
  // 3 bytes for "ab" and 4 for "abc".
  EXPECT_EQ(Used(*list), 7u);
  EXPECT_EQ(addString(list.get(), "abcd"), 0); // 5 more bytes would pass 10
  EXPECT_EQ(list->count, 2);
  // No text starts at slot 2 yet; it marks the end of the used pool, and the refused text has not
  // moved it.
  EXPECT_EQ(list->slots[2], list->slots[1] + 4);
  EXPECT_EQ(list->slots[2], list->poolEnd);
  EXPECT_STREQ(list->slots[0], "ab");
  EXPECT_STREQ(list->slots[1], "abc");
  EXPECT_EQ(addString(list.get(), "ab"), 1); // exactly fills the pool
  EXPECT_EQ(Used(*list), 10u);

  // With 100 bytes in the pool, only the single slot can cause the second refusal.
  List one(newStringList(1, 100));
  EXPECT_EQ(addString(one.get(), "a"), 1);
  EXPECT_EQ(addString(one.get(), "b"), 0);
  EXPECT_EQ(one->count, 1);
  EXPECT_EQ(addString(nullptr, "a"), 0);
  EXPECT_EQ(addString(one.get(), nullptr), 0);
}

TEST(StringList, EmptyAndRefusedSizes) {
  List empty(newStringList(0, 0));
  ASSERT_TRUE(empty);
  // Even an empty text needs a byte for its NUL and a slot, and this list has neither.
  EXPECT_EQ(addString(empty.get(), ""), 0);
  common::MessageCapture capture;
  EXPECT_EQ(newStringList(-1, 10), nullptr);
  EXPECT_TRUE(qjeng::testing::Reported(capture.texts(), mk::kDmNoMemory)) << capture.texts();
  // rfind from position 0 answers 0 only when the context starts with the module name.
  EXPECT_EQ(capture.records().front().context.rfind("strlist:", 0), 0u);
}

TEST(StringList, FreeAnswers) {
  EXPECT_EQ(dm::freeStringList(nullptr), 0);
  // Not wrapped in List, whose deleter would free the record a second time.
  EXPECT_EQ(dm::freeStringList(newStringList(2, 8)), 1);
}

TEST(StringList, CharPos) {
  EXPECT_EQ(charPos("a\nb", '\n'), 2);
  EXPECT_EQ(charPos("abc", 'z'), -1);
  EXPECT_EQ(charPos("abc", 'a'), 1);
  EXPECT_EQ(charPos("abc", '\0'), -1);
  EXPECT_EQ(charPos(nullptr, 'a'), -1);
}

} // namespace
} // namespace qjeng::dm
