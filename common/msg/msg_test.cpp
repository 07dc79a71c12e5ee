// Tests of the message queue: deferral, hold mode, abort modes and client registration.
#include "common/msg/messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common {
namespace {

struct Seen {
  int32_t severity;
  std::string context;
  std::string text;
  bool operator==(const Seen &) const = default;
};
using Lists = std::vector<std::vector<Seen>>;

Lists &received() {
  static Lists lists;
  return lists;
}

std::vector<Seen> copyList(const MessageList *list) {
  std::vector<Seen> out;
  for (int32_t i = 0; i < list->count; ++i) {
    const MessageRecord *r = list->records[i];
    out.push_back({r->severity, r->context ? r->context : "<none>", r->text});
  }
  return out;
}

void recorder(const MessageList *list) { received().push_back(copyList(list)); }

class MessageQueue : public ::testing::Test {
protected:
  void SetUp() override {
    msg_reset();
    received().clear();
  }
  void TearDown() override { msg_reset(); }
};

TEST_F(MessageQueue, DeferGroupsMessagesUntilLowered) {
  msg_add_client(recorder);
  msg_set_defer(1);
  msg_post(4, "w1");
  msg_post(4, "ctx", "w2");
  msg_post(4, "w3");
  EXPECT_TRUE(received().empty());
  msg_set_defer(0);
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0], (std::vector<Seen>{{4, "<none>", "w1"}, {4, "ctx", "w2"}, {4, "<none>", "w3"}}));

  received().clear();
  for (const char *t : {"a", "b", "c"})
    msg_post(4, t);
  EXPECT_EQ(received().size(), 3u);
  // Flushing an empty queue calls nobody.
  msg_flush();
  EXPECT_EQ(received().size(), 3u);
}

TEST(MessageSeverity, WordsFollowTheMaskedValue) {
  const std::vector<std::pair<int32_t, std::string_view>> cases = {
      {1, "Debug"},        {2, "Information"}, {4, "Warning"},     {8, "Error"},
      {16, "System"},      {32, "Fatal"},      {0, "Information"}, {3, "Information"},
      {64, "Information"}, {72, "Error"},      {24, "Information"}};
  for (const auto &[severity, word] : cases)
    EXPECT_EQ(msg_severity_word(severity), word) << severity;
  EXPECT_TRUE(msg_is_error(8 + 64));
  EXPECT_FALSE(msg_is_error(24));
}

TEST_F(MessageQueue, SeverityAboveMaskIsDeferrable) {
  msg_add_client(recorder);
  msg_set_defer(1);
  msg_post(64, "masked to zero");
  EXPECT_TRUE(received().empty());
  msg_set_defer(0);
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0][0].severity, 64); // stored as posted
}

TEST_F(MessageQueue, SystemDeliversWaitingRecordsThenThrows) {
  msg_add_client(recorder);
  msg_set_defer(1);
  msg_post(8, "waiting error");
  EXPECT_THROW(msg_post(16, "system"), EngineAbort);
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].size(), 2u);
  // The run is over: later messages are delivered normally.
  EXPECT_EQ(msg_defer(), 0);
  msg_post(2, "after");
  EXPECT_EQ(received().size(), 2u);
}

TEST(MessageQueueDeathTest, ExitModeWritesAbortingAndEndsWithCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        msg_reset();
        msg_set_abort_mode(AbortMode::kExit);
        msg_set_defer(1);
        msg_post(8, "waiting");
        msg_post(32, "fatal");
      },
      ::testing::ExitedWithCode(1), "aborting\n");
}

TEST_F(MessageQueue, HoldModeWaitsForFlushAndSystemDeliversHeldRecords) {
  msg_add_client(recorder);
  SetMsgHold(1);
  msg_post(4, "h1");
  msg_post(8, "h2");
  EXPECT_TRUE(received().empty());
  SetMsgHold(0);
  FlushHeldMsgs();
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].size(), 2u);

  received().clear();
  msg_set_defer(1);
  msg_post(4, "main waiting");
  SetMsgHold(1);
  msg_post(4, "held");
  EXPECT_THROW(msg_post(16, "system in hold"), EngineAbort);
  ASSERT_EQ(received().size(), 2u);
  EXPECT_EQ(received()[0], (std::vector<Seen>{{4, "<none>", "main waiting"}}));
  EXPECT_EQ(received()[1].size(), 2u);
  EXPECT_EQ(received()[1][1].text, "system in hold");
  EXPECT_FALSE(msg_hold_mode());
}

TEST_F(MessageQueue, HoldFlagUsesTheLowByteOnly) {
  SetMsgHold(0x100);
  EXPECT_FALSE(msg_hold_mode());
  SetMsgHold(0x101);
  EXPECT_TRUE(msg_hold_mode());
}

TEST_F(MessageQueue, AppendPendingJoinsTheNextHeldMessage) {
  msg_add_client(recorder);
  SetMsgHold(1);
  msg_post(8, "Line 7: ");
  msg_set_append_pending();
  msg_post(4, "ctx", "bad value");
  msg_post(4, "separate");
  FlushHeldMsgs();
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0],
            (std::vector<Seen>{{8, "<none>", "Line 7: bad value"}, {4, "<none>", "separate"}}));
}

void recorder2(const MessageList *list) { received().push_back(copyList(list)); }

TEST_F(MessageQueue, DoubleRegistrationAndRemovalNotices) {
  ::testing::internal::CaptureStderr();
  msg_remove_client(recorder);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Client list is empty\n");

  msg_add_client(recorder);
  msg_add_client(recorder);
  msg_post(2, "x");
  EXPECT_EQ(received().size(), 2u);
  msg_remove_client(recorder);
  msg_post(2, "y");
  EXPECT_EQ(received().size(), 3u);

  ::testing::internal::CaptureStderr();
  msg_remove_client(recorder2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Client obj and disp not found in client list\n");
  EXPECT_EQ(msg_client_count(), 1);
}

void objectClient(void *object, const MessageList *list) { *static_cast<int *>(object) += list->count; }

TEST_F(MessageQueue, ObjectClientsAreMatchedByObjectAndCallback) {
  int a = 0, b = 0;
  msg_add_client_obj(&a, objectClient);
  msg_add_client_obj(&b, objectClient);
  msg_post(2, "one");
  msg_remove_client_obj(&a, objectClient);
  msg_post(2, "two");
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

// Clients that change the client set or post while a list is being delivered.
void removesRecorder2(const MessageList *) { msg_remove_client(recorder2); }
void addsRecorder(const MessageList *) {
  if (received().empty())
    msg_add_client(recorder);
}
void postsFromClient(const MessageList *list) {
  received().push_back(copyList(list));
  if (list->records[0]->text == std::string("first"))
    msg_post(2, "from client");
}

TEST_F(MessageQueue, ClientsChangingClientsDoNotDisturbTheDelivery) {
  msg_add_client(removesRecorder2);
  msg_add_client(recorder2);
  msg_add_client(addsRecorder);
  msg_post(2, "x");
  EXPECT_TRUE(received().empty()); // recorder2 was removed before its turn; recorder added too late
  msg_post(2, "y");
  EXPECT_EQ(received().size(), 1u);
}

TEST_F(MessageQueue, MessagePostedByClientComesInALaterList) {
  msg_add_client(postsFromClient);
  msg_add_client(recorder);
  msg_post(2, "first");
  ASSERT_EQ(received().size(), 4u);
  EXPECT_EQ(received()[0][0].text, "first");
  EXPECT_EQ(received()[1][0].text, "first");
  EXPECT_EQ(received()[1].size(), 1u);
  EXPECT_EQ(received()[2][0].text, "from client");
  EXPECT_EQ(received()[3][0].text, "from client");
}

// Twenty-five of one message, each a held group of a position line, the message and two echo
// lines, between others: the first kRepeatLimit groups whole, the rest gone without a trace
// (no orphaned position line, no echo), the other messages all there, and one line at the end
// saying how many were not shown.
TEST_F(MessageQueue, RepeatsBeyondTheLimitAreCountedNotShown) {
  constexpr int32_t kKey = 1010359;
  constexpr int32_t kOther = 1010350;
  msg_add_client(recorder);
  msg_repeat_begin();
  for (int i = 0; i < 25; ++i) {
    SetMsgHold(1);
    msg_post_keyed(8, {}, "Line " + std::to_string(i) + " of the circuit file: ", kAppendNextKey);
    msg_set_append_pending();
    msg_post_keyed(8, {}, "bad " + std::to_string(i), kKey);
    msg_post_keyed(8, {}, "echo " + std::to_string(i), kEchoKey);
    msg_post_keyed(8, {}, "^", kEchoKey);
    SetMsgHold(0);
    FlushHeldMsgs();
    msg_post_keyed(4, {}, "other " + std::to_string(i), i < 12 ? kOther : 0);
  }
  msg_repeat_end();
  std::vector<std::string> texts;
  for (const auto &list : received())
    for (const Seen &m : list)
      texts.push_back(m.text);
  std::vector<std::string> want;
  for (int i = 0; i < 25; ++i) {
    if (i < kRepeatLimit)
      want.insert(want.end(), {"Line " + std::to_string(i) + " of the circuit file: bad " + std::to_string(i),
                               "echo " + std::to_string(i), "^"});
    if (i < kRepeatLimit || i >= 12)
      want.push_back("other " + std::to_string(i));
  }
  ASSERT_GE(texts.size(), want.size() + 2);
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + static_cast<long>(want.size())), want);
  // The summaries name the first message each did not show; then the counts start again.
  EXPECT_THAT(texts[want.size()], ::testing::HasSubstr("15"));
  EXPECT_THAT(texts[want.size()], ::testing::HasSubstr("bad 10"));
  EXPECT_THAT(texts[want.size() + 1], ::testing::HasSubstr("other 10"));
  received().clear();
  {
    const MessageRepeatScope again;
    msg_post_keyed(8, {}, "bad again", kKey);
  }
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0][0].text, "bad again");
  // Outside any stretch nothing is held back.
  received().clear();
  for (int i = 0; i < 2 * kRepeatLimit; ++i)
    msg_post_keyed(8, {}, "unbounded", kKey);
  EXPECT_EQ(received().size(), static_cast<size_t>(2 * kRepeatLimit));
}

// A warning without a position that repeats one of the stretch word for word is said once (a run
// that warns at every evaluation) and counted in the stretch's summary; another text, another
// stretch, a warning at a line of the file, a warning outside any stretch and each warning of a
// session of commands are all said.
TEST_F(MessageQueue, RepeatedWarningsAreSaidOncePerStretch) {
  constexpr int32_t kKey = 1103;
  msg_add_client(recorder);
  const auto texts = [] {
    std::vector<std::string> t;
    for (const auto &list : received())
      for (const Seen &m : list)
        t.push_back(m.text);
    received().clear();
    return t;
  };
  {
    const MessageRepeatScope run;
    for (int i = 0; i < 6; ++i)
      msg_post_keyed(4, {}, "Source port 1 has no DC path", kKey);
    msg_post_keyed(4, {}, "Source port 2 has no DC path", kKey);
    msg_post_keyed(8, {}, "an error", kKey); // errors are counted as before, not merged
    msg_post_keyed(8, {}, "an error", kKey);
    for (int i = 0; i < 2; ++i) {
      SetMsgHold(1);
      msg_post_keyed(4, {}, "Line 3 of the circuit file: ", kAppendNextKey);
      msg_set_append_pending();
      msg_post_keyed(4, {}, "Source port 1 has no DC path", kKey);
      SetMsgHold(0);
      FlushHeldMsgs();
    }
  }
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "Source port 1 has no DC path", "Source port 2 has no DC path", "an error",
                         "an error", "Line 3 of the circuit file: Source port 1 has no DC path",
                         "Line 3 of the circuit file: Source port 1 has no DC path",
                         "Not shown: 5 more of the message 'Source port 1 has no DC path'"}));
  {
    const MessageRepeatScope next;
    msg_post_keyed(4, {}, "Source port 1 has no DC path", kKey);
  }
  msg_post_keyed(4, {}, "Source port 1 has no DC path", kKey);
  msg_post_keyed(4, {}, "Source port 1 has no DC path", kKey);
  EXPECT_EQ(texts().size(), 3u);
  {
    // A session of commands says each command's warning, only counting past the limit.
    const MessageRepeatScope session(WordRepeats::kSayEach);
    for (int i = 0; i < 3; ++i)
      msg_post_keyed(4, {}, "Source port 1 has no DC path", kKey);
  }
  EXPECT_EQ(texts().size(), 3u);
}

// The abort severities are never held back, however often they come.
TEST_F(MessageQueue, SystemMessagesAreNeverSuppressed) {
  msg_add_client(recorder);
  msg_set_abort_mode(AbortMode::kThrow);
  const MessageRepeatScope stretch;
  for (int i = 0; i < 2 * kRepeatLimit; ++i)
    msg_post_keyed(8, {}, "error", 7);
  EXPECT_THROW(msg_post_keyed(16, {}, "system", 7), EngineAbort);
  EXPECT_EQ(received().back().back().text, "system");
}

} // namespace
} // namespace common
