// Bridges of the host callback table: labels, cuts, flag conversions and the error flag.
#include "engine/core/services/callbacks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/reader/line_reader.h"
#include "engine/core/services/api_state.h"

namespace qjeng {
namespace {

// The slots are plain function pointers, which a lambda converts to only without captures, so the
// fake hosts below leave what they saw in one global object.
struct Seen {
  std::string label, unit, saved, line;
  // Neither 0 nor 1, the two values a host can receive, so an untouched flag is recognisable.
  int flag = -1;
  int sourceCalls = 0;
  // This one goes the other way: a test sets it and the fake host returns it.
  int pollAnswer = 0;
  int messageCalls = 0;
};
Seen gSeen;

class CallbacksTest : public ::testing::Test {
protected:
  // The callback table and both flags belong to the process, not to the fixture, so each test must
  // start by clearing what the one before it left.
  void SetUp() override {
    gSeen = Seen{};
    ClearEngineCallbacks(&apiState().callbacks);
    apiState().stopFlag = 0;
    apiState().errorFlag = 0;
  }
  EngineCallbacks &cb() { return apiState().callbacks; }
};

TEST_F(CallbacksTest, HostSourceLabelsAndUnits) {
  cb().source = [](const char *label, double, const char *unit) {
    gSeen.label = label;
    gSeen.unit = unit;
    ++gSeen.sourceCalls;
  };
  struct Case {
    int kind, n;
    std::vector<int32_t> h;
    const char *label;
    const char *unit;
  };
  // The first four cases change only the kind and so show its letter and unit. The last two cover
  // the signs: no plus before a negative term, and a negative term in first place.
  const Case cases[] = {
      {1, 1, {1, 0}, "E1<H1+H0>", "V"},        {2, 1, {1, 0}, "P1<H1+H0>", "W"},
      {3, 1, {1, 0}, "P1<H1+H0>", "dBm"},      {4, 1, {1, 0}, "J1<H1+H0>", "A"},
      {2, 3, {1, -1, 2}, "P3<H1-H1+H2>", "W"}, {1, 7, {-2}, "E7<-H2>", "V"},
  };
  for (const Case &c : cases) {
    HostSource(c.kind, c.n, static_cast<int32_t>(c.h.size()), c.h, 1.5);
    EXPECT_EQ(gSeen.label, c.label);
    EXPECT_EQ(gSeen.unit, c.unit);
  }
  const int before = gSeen.sourceCalls;
  const std::vector<int32_t> h{1};
  // 5 and 0 lie just outside the valid kinds 1 to 4 on either side, and the host must not be
  // called for them.
  HostSource(5, 1, 1, h, 0.0);
  HostSource(0, 1, 1, h, 0.0);
  EXPECT_EQ(gSeen.sourceCalls, before);
}

TEST_F(CallbacksTest, HostSourceLabelNeverOverflows) {
  std::array<char, 32> label{};
  std::string_view unit;
  // "J2000000000<" takes 12 characters and the first term 12 more, making 24. The second would
  // reach 36, over the 30 allowed, so the label closes there with 25 characters, and the short
  // final term is dropped too.
  const std::vector<int32_t> h{-2000000000, -2000000000, -2000000000, 5};
  ASSERT_TRUE(HostSourceLabel(4, 2000000000, 4, h, unit, label));
  const std::string s(label.data());
  EXPECT_LE(s.size(), 31u);
  EXPECT_EQ(s.back(), '>');
}

TEST_F(CallbacksTest, SavedNameCutTo260AndLineFlag) {
  cb().cktSaved = [](const char *name) { gSeen.saved = name; };
  cb().writeLine = [](int flag, const char *text) {
    gSeen.flag = flag;
    gSeen.line = text;
  };
  // A vector of integers selects the overload with one integer per character; the string views
  // below select the other.
  const std::vector<int32_t> longName(300, 'a');
  HostCktSaved(longName);
  EXPECT_EQ(gSeen.saved.size(), 260u);

  HostWriteLine(5, std::string_view("abc"));
  EXPECT_EQ(gSeen.flag, 1);
  EXPECT_EQ(gSeen.line, "abc");
  // The 400 characters are cut to the 256 a host line may have.
  HostWriteLine(0, std::string(400, 'x'));
  EXPECT_EQ(gSeen.flag, 0);
  EXPECT_EQ(gSeen.line.size(), 256u);
  // The 0 ends the text, so the x behind it must not arrive. The flag of -3 shows that negative
  // values also become 1.
  std::vector<int32_t> chars = {'h', 'i', 0, 'x'};
  HostWriteLine(-3, chars);
  EXPECT_EQ(gSeen.line, "hi");
  EXPECT_EQ(gSeen.flag, 1);
}

TEST_F(CallbacksTest, NullSlotsAreSkippedAndAnswerZero) {
  EXPECT_EQ(PollAbort(), 0);
  EXPECT_EQ(HostMoreIter(), 0);
  EXPECT_EQ(HostRunPhase(3), 0);
  EXPECT_EQ(HostQueryVal(1, 2.0, 3), 0);
  EXPECT_EQ(HostDCNote(nullptr, nullptr, nullptr, nullptr), 0);
  HostCktSaved(std::string_view("x"));
  HostWriteLine(0, std::string_view("x"));
  HostBegin();
  HostEnd();
  // The buffer starts as zeros, so the blanks found afterwards were written by HostReadLine,
  // although no host answered.
  std::array<char, 8> text{};
  EXPECT_FALSE(HostReadLine(text)) << "a host without a line slot has no answers at all";
  EXPECT_EQ(std::string(text.data(), text.size()), std::string(8, ' '));
  EXPECT_EQ(apiState().stopFlag, 0);
}

TEST_F(CallbacksTest, OnlyAnswerOneStops) {
  cb().pollAbort = [] { return gSeen.pollAnswer; };
  // 2 and -1 would pass a plain truth test; they are here to show that the answer is compared with
  // 1.
  for (int answer : {0, 2, -1}) {
    gSeen.pollAnswer = answer;
    EXPECT_EQ(PollAbort(), 0);
  }
  EXPECT_EQ(apiState().stopFlag, 0);
  gSeen.pollAnswer = 1;
  EXPECT_EQ(PollAbort(), 1);
  EXPECT_EQ(apiState().stopFlag, 1);
}

TEST_F(CallbacksTest, ReadLineEndsAtByte255) {
  // A host that fills the whole buffer without a terminator still yields 255 characters.
  cb().readLine = [](char *buffer, int size) { std::memset(buffer, 'z', static_cast<size_t>(size)); };
  // Larger than any answer: the z must fill positions 0 to 254, and the 45 places from 255 to 299
  // must be blank.
  std::array<char, 300> text{};
  HostReadLine(text);
  const std::string got(text.data(), text.size());
  EXPECT_EQ(got.find_first_not_of('z'), 255u);
  EXPECT_EQ(got.substr(255), std::string(45, ' '));

  cb().readLine = [](char *buffer, int) { std::strcpy(buffer, "answer"); };
  // The answer is cut to three characters with no closing 0, so the comparison below gives the
  // length itself.
  std::array<char, 3> shortText{};
  HostReadLine(shortText);
  EXPECT_EQ(std::string(shortText.data(), 3), "ans");
}

// The host's answers reach the engine's dialogues through the console reader; its end of input
// (the answer QJENG_END_OF_INPUT) ends the console's input, and an empty answer is an empty line.
TEST_F(CallbacksTest, TheHostsEndOfInputEndsTheConsoleInput) {
  // Static, because the lambda below cannot capture a local variable; the assignment that follows
  // refills it on every run of the test.
  static std::vector<std::string> answers;
  answers = {"scr", "", QJENG_END_OF_INPUT, "never read"};
  cb().readLine = [](char *buffer, int size) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", answers.front().c_str());
    answers.erase(answers.begin());
  };
  common::SetConsoleReader(HostConsoleReader());
  std::vector<int32_t> counts;
  // The four reads give 1 for "scr", 0 for the empty line and -1 for the end. The fourth gives -1
  // without calling the host, which is why one answer is left over.
  for (int k = 0; k < 4; ++k) {
    int32_t count = 0;
    common::RdLine(common::kConsoleUnit, count);
    counts.push_back(count);
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{1, 0, -1, -1}));
  EXPECT_EQ(answers.size(), 1u) << "the ended input is not asked again";
  // The console reader is global, so it is reset here and does not reach this fake host in later
  // tests.
  common::SetConsoleReader({});
}

TEST_F(CallbacksTest, ErrorFlagFromSeverities) {
  cb().messages = [](MessageList *) { ++gSeen.messageCalls; };
  auto deliver = [](std::vector<int32_t> severities) {
    // The pointers are collected only once this vector is complete, since a push_back may move the
    // records and leave earlier pointers dangling.
    std::vector<MessageRecord> records;
    for (int32_t s : severities)
      records.push_back({s, nullptr, "t"});
    std::vector<MessageRecord *> ptrs;
    for (auto &r : records)
      ptrs.push_back(&r);
    MessageList list{static_cast<int32_t>(ptrs.size()), ptrs.data()};
    OnEngineMessages(&list);
  };
  // Neither 2 nor 4 has a bit of 0x38.
  deliver({2, 4});
  EXPECT_EQ(apiState().errorFlag, 0);
  EXPECT_EQ(gSeen.messageCalls, 1);
  // 72 is 64 + 8, and the 8 is what raises the flag.
  deliver({2, 72});
  EXPECT_EQ(apiState().errorFlag, 1);
  // The flag is cleared by hand because a delivery only sets it; otherwise the next check would
  // pass on the old value.
  apiState().errorFlag = 0;
  deliver({8});
  EXPECT_EQ(apiState().errorFlag, 1);
  apiState().errorFlag = 0;
  // A null list raises no error, yet it is still handed to the host, which makes this the fourth
  // call counted below.
  OnEngineMessages(nullptr);
  EXPECT_EQ(apiState().errorFlag, 0);
  EXPECT_EQ(gSeen.messageCalls, 4);
}

TEST_F(CallbacksTest, ClearEngineCallbacksNullsEverySlot) {
  EngineCallbacks table;
  // A pattern without zero bytes, so that a slot the clearing missed would show.
  std::memset(&table, 0xAB, sizeof table);
  EXPECT_EQ(ClearEngineCallbacks(&table), &table);
  const auto *bytes = reinterpret_cast<const unsigned char *>(&table);
  for (size_t i = 0; i < sizeof table; ++i)
    ASSERT_EQ(bytes[i], 0u);
  // A null table is accepted and simply handed back.
  EXPECT_EQ(ClearEngineCallbacks(nullptr), nullptr);
}

} // namespace
} // namespace qjeng
