// Tests of keyed formatting: kind matching of the typed reporter, the checks that keep a message
// text from misusing an argument, positional reporters, and output bounds under random input.
#include "common/msg/message_args.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/messages.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"

namespace common {
namespace {

// Checks message formatting from single conversions up to whole posted reports. Most tests hand a
// format and arguments to the typed or positional expander and compare the text, and some also
// check what reaches stderr. The report tests go through message posting instead: they register
// keepTexts as a client, and it copies what is posted into these shared vectors. Those tests
// therefore call msg_reset and clear gTexts before posting, or texts of an earlier test would
// shift the indexes they check.
std::vector<std::string> gTexts, gContexts;

// A null context is stored as an empty string, because a std::string cannot be built from a null
// pointer.
void keepTexts(const MessageList *list) {
  for (int32_t i = 0; i < list->count; ++i) {
    gTexts.emplace_back(list->records[i]->text);
    gContexts.emplace_back(list->records[i]->context ? list->records[i]->context : "");
  }
}

TEST(MessageFormat, TypedArgumentsAreMatchedByKind) {
  auto list = msglist_new();
  msglist_add_int(list.get(), 7);
  msglist_add_text(list.get(), "name    ");
  // The text is taken for %s although the integer was added first, and its trailing blanks are
  // gone. Expansion also empties the list, so the next arguments start afresh.
  EXPECT_EQ(msgfmt_expand_typed("%s ... %d", list.get(), 0), "name ... 7");
  EXPECT_TRUE(list->cells.empty());

  // A real conversion takes a double when that is the first real-kind argument left.
  msglist_add_double(list.get(), 2.5);
  // Doubles and floats wait in one queue in the order added. Both values are exact in binary, so
  // %g prints them without rounding noise.
  msglist_add_real(list.get(), 1.25f);
  EXPECT_EQ(msgfmt_expand_typed("%g %g", list.get(), 0), "2.5 1.25");
}

struct TypedCase {
  const char *format;
  std::vector<MessageArg> args;
  const char *expected;
  bool diagnostic;
};

TEST(MessageFormat, ConversionTable) {
  // A missing argument or one of the wrong kind prints "?" silently, while a refused conversion
  // prints nothing and is reported. The refused piece can be longer than it looks: in "x%-n%dy" it
  // reaches through the d, so the 4 is not printed and "xy" is left.
  const std::vector<TypedCase> cases = {
      {"%d and %d", {MessageArg::Int(1)}, "1 and ?", false},
      {"100%", {}, "100?", false},
      {"50%% done", {MessageArg::Int(3)}, "50% done", false},
      {"[%c]", {MessageArg::Int(65)}, "[?]", false},
      {"[%s]", {MessageArg::Int(65)}, "[?]", false},
      {"[%ld]", {MessageArg::Int(-5)}, "[-5]", false},
      {"[%5.2f]", {MessageArg::Real(common::kPiSingle)}, "[ 3.14]", false},
      {"[%-4d]", {MessageArg::Int(7)}, "[7   ]", false},
      {"[%x]", {MessageArg::Int(-1)}, "[ffffffff]", false},
      {"[%08.3e]", {MessageArg::Double(-1.5)}, "[-1.500e+00]", false},
      {"[%.3s]", {MessageArg::Text("abcdef")}, "[abc]", false},
      {"[%ls]", {MessageArg::Text("wide?")}, "[wide?]", false},
      {"a%*db", {MessageArg::Int(1), MessageArg::Int(2)}, "ab", true},
      {"a%nb", {MessageArg::Int(1)}, "a", true},
      {"x%-n%dy", {MessageArg::Int(4)}, "xy", true},
      {"%5.2.1f|", {MessageArg::Double(1.0)}, "|", true},
  };
  for (const TypedCase &c : cases) {
    MessageArgs list;
    for (const MessageArg &a : c.args)
      list.cells.push_back(a);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(msgfmt_expand_typed(c.format, &list, 42), c.expected) << c.format;
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.diagnostic) {
      // Searching backwards from position 0 can only match at the start, so this is a prefix test.
      EXPECT_EQ(err.rfind("Error conversion string: ", 0), 0u) << c.format;
      EXPECT_NE(err.find("key: 42\n"), std::string::npos) << c.format;
    } else {
      EXPECT_EQ(err, "") << c.format;
    }
  }
}

TEST(MessageFormat, ClassesOfConversions) {
  EXPECT_EQ(msgfmt_class("%"), kClassNone);
  EXPECT_EQ(msgfmt_class("%d"), kClassInt);
  EXPECT_EQ(msgfmt_class("%12.4G"), kClassReal);
  EXPECT_EQ(msgfmt_class("%-20s"), kClassText);
  EXPECT_EQ(msgfmt_class("%lu"), kClassInt);
  // A class apart from the integers, which is why "[%c]" with Int(65) gives "[?]" in the table
  // above.
  EXPECT_EQ(msgfmt_class("%c"), kClassChar);
  EXPECT_EQ(msgfmt_class("%*d"), kClassInvalid);
  EXPECT_EQ(msgfmt_class("%n"), kClassInvalid);
  EXPECT_EQ(msgfmt_conversion("ab%-8.3fcd", 2), "%-8.3f");
  // With no conversion letter to end it, the piece runs to the end of the text.
  EXPECT_EQ(msgfmt_conversion("ab%zz", 2), "%zz");
}

// What the formatter cannot print as a text's writer meant: a per cent sign written alone (before a
// blank, before a quote, at the end) and a conversion that prints no argument.
TEST(MessageFormat, FaultsOfATextAreNamed) {
  const std::pair<const char *, bool> cases[] = {
      {"did not settle to 0.1 % within", true}, // "% wi" read as a conversion
      {"must be %", true},
      {"Give a percentage with \"%\", not", true},
      {"a step of 5 % of", true}, // "% o" would print an argument
      {"[%c]", true},
      {"a%*db", true},
      {"to 0.1 %% within", false},
      {"%d of %s at %g Hz (%-8.3f)", false},
      {"no conversion at all", false},
  };
  for (const auto &[text, fault] : cases)
    EXPECT_EQ(msgfmt_fault(text).has_value(), fault) << text;
}

TEST(MessageFormat, TextArgumentsArePackedAndCut) {
  MessageArgs list;
  msglist_add_text(&list, std::string(500, 'y') + "   ");
  // The length of 7 is needed to get the bytes after the NUL into the string; the packed text must
  // still stop at "ab".
  msglist_add_text(&list, std::string("ab\0cd  ", 7));
  ASSERT_EQ(list.cells.size(), 2u);
  EXPECT_EQ(list.cells[0].text.size(), kMsgPackedTextMax);
  EXPECT_EQ(list.cells[1].text, "ab");
  EXPECT_FALSE(msglist_add_int(nullptr, 1));
}

TEST(MessageFormat, PositionalReportersCheckKinds) {
  EXPECT_EQ(msg_fmt_context("%s:%d", "file.cpp", 12), "file.cpp:12");
  // Unlike the typed list, arguments are taken strictly in order, and a mismatch still uses one
  // up: %d meets "text", %s meets 3, and %f still gets 2.0.
  EXPECT_EQ(msg_fmt_context("%d|%s|%f", "text", 3, 2.0), "?|?|2.000000");
  // 1 << 40 does not fit in 32 bits, so a cut to int would show here.
  EXPECT_EQ(msg_fmt_context("%ld %lu %lld", 5, size_t{6}, int64_t{1} << 40), "5 6 1099511627776");
  EXPECT_EQ(msg_fmt_context("%s %s", std::string("a")), "a ?");
  EXPECT_EQ(msg_fmt_context("%s", std::string(5000, 'z')).size(), kMsgVarargMax - 1);
}

TEST(MessageFormat, TypedOutputIsBounded) {
  MessageArgs list;
  for (int i = 0; i < 60; ++i)
    msglist_add_text(&list, std::string(399, 'q'));
  std::string format;
  for (int i = 0; i < 60; ++i)
    format += "%s";
  EXPECT_EQ(msgfmt_expand_typed(format, &list, 0).size(), kMsgTypedMax - 1);
  msglist_add_int(&list, 1);
  // The width is beyond the range of a 32-bit int, yet the result must still stop one below the
  // limit.
  EXPECT_EQ(msgfmt_expand_typed("%99999999999d", &list, 0).size(), kMsgTypedMax - 1);
}

TEST(MessageFormat, KeyedReportsPostAndEmptyTheList) {
  msg_reset();
  gTexts.clear();
  gContexts.clear();
  msg_add_client(keepTexts);
  MsgInit();
  MsgAddTxt("Widget    ");
  MsgAddInt(99); // not used by the text: dropped
  // The shared list is emptied even of the unused 99, which could otherwise turn up in a later
  // report.
  msg_report_key_args(kSevError, msgkey::kNotAvailable, MsgArgs());
  EXPECT_TRUE(MsgArgs()->cells.empty());
  msg_report_key(msg_fmt_context("%s:%d", "here.cpp", 5), kSevWarning, msgkey::kNotAvailable, "Gadget");
  msg_report_key_plain(kSevWarning, msgkey::kNotAvailable, "Gizmo");
  msg_report_text("", kSevWarning, "%d%%", 50);
  ASSERT_EQ(gTexts.size(), 4u);
  EXPECT_EQ(gTexts[0], "Widget is not available");
  EXPECT_EQ(gTexts[1], "Gadget is not available");
  EXPECT_EQ(gContexts[1], "here.cpp:5");
  EXPECT_EQ(gTexts[2], "Gizmo is not available");
  // keepTexts stores the same empty string for a null and an empty context, so either passes.
  EXPECT_EQ(gContexts[2], "");
  EXPECT_EQ(gTexts[3], "50%");
  msg_reset();
}

TEST(MessageFormat, CircuitLineKeyJoinsTheNextHeldMessage) {
  msg_reset();
  gTexts.clear();
  msg_add_client(keepTexts);
  SetMsgHold(1);
  MsgAddInt(12);
  // Posts no message of its own while messages are held; its text is put in front of the next one,
  // hence the single text below.
  msg_report_key_args(kSevError, msgkey::kCircuitLineTail, MsgArgs());
  msg_post(kSevError, "unknown element");
  SetMsgHold(0);
  FlushHeldMsgs();
  ASSERT_EQ(gTexts.size(), 1u);
  EXPECT_NE(gTexts[0].find("12"), std::string::npos);
  // "unknown element" is 15 characters long, so this compares the end of the joined text.
  EXPECT_EQ(gTexts[0].substr(gTexts[0].size() - 15), "unknown element");
  msg_reset();
}

// Random formats with random arguments: never a crash, output always within its limit.
TEST(MessageFormat, RandomFormatsStayInBounds) {
  std::mt19937 rng(20261212);
  const std::string alphabet = "%%%%dsfgcxXnlhp*.-#+ 0123456789eEGiouabz$";
  // Gives 0 to n - 1, so n must not be 0, where n - 1 would wrap around. pick(40) makes formats of
  // 0 to 39 characters.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  ::testing::internal::CaptureStderr();
  for (int round = 0; round < 3000; ++round) {
    std::string format;
    const size_t length = pick(40);
    for (size_t i = 0; i < length; ++i)
      format.push_back(alphabet[pick(alphabet.size())]);
    std::vector<MessageArg> args;
    const size_t count = pick(6);
    for (size_t i = 0; i < count; ++i) {
      switch (pick(4)) {
      case 0:
        args.push_back(MessageArg::Int(static_cast<int32_t>(rng())));
        break;
      case 1:
        args.push_back(MessageArg::Real(static_cast<float>(rng()) / 7.0f));
        break;
      case 2:
        // Products above about 1.8e308 become infinity, so both infinities and very long finite
        // numbers are tried.
        args.push_back(MessageArg::Double(static_cast<double>(rng()) * 1e300));
        break;
      default:
        args.push_back(MessageArg::Text(std::string(pick(600), 'k')));
        break;
      }
    }
    // The typed expansion empties its list, so it works on a copy and args stays whole for the
    // positional call.
    MessageArgs list;
    for (const MessageArg &a : args)
      list.cells.push_back(a);
    EXPECT_LT(msgfmt_expand_typed(format, &list, 1).size(), kMsgTypedMax);
    EXPECT_LT(msgfmt_expand_positional(format, args, kMsgVarargMax, 1).size(), kMsgVarargMax);
  }
  ::testing::internal::GetCapturedStderr();
}

} // namespace
} // namespace common
