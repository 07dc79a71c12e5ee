// Tests of the routine-level wrappers, the error words, the I/O and plot reporters and the
// command stack.
#include "common/msg/error_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/files/units.h"
#include "common/msg/message_args.h"
#include "common/msg/message_files.h"
#include "common/msg/messages.h"
#include "common/msg/text_output.h"
#include "common/msgkeys.h"

namespace common {
namespace {

// Posts messages through the reporting wrappers and checks what a recording client receives. Each
// delivery becomes one inner vector with one string per record, so the outer size counts
// deliveries and an inner size shows how many messages were grouped. Flags, contexts, the client
// list and the command stack are process-wide, which is why the fixture resets messages and error
// state both before and after a test. Several tests hold a group open first and then check that a
// later call delivers it whole.
std::vector<std::vector<std::string>> &lists() {
  static std::vector<std::vector<std::string>> l;
  return l;
}

// Copies the texts, so the checks do not depend on how long the records live. A record's text must
// not be null, since a string is built from it directly.
void recorder(const MessageList *list) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < list->count; ++i)
    texts.emplace_back(list->records[i]->text);
  lists().push_back(texts);
}

void discardStdout(std::string_view, bool) {}

class Wrappers : public ::testing::Test {
protected:
  void SetUp() override {
    msg_reset();
    ResetErrorReport();
    lists().clear();
    // Batch tests set this to -1 and leave it so; clearing it here keeps them from affecting the
    // next test.
    fileBlk().batchFlag = 0;
    fileBlk().errorReported = 0;
    // Must follow msg_reset, which empties the client list.
    msg_add_client(recorder);
    SetStdoutUnitSink(discardStdout); // the plot placeholder writes blank lines to unit 6
  }
  void TearDown() override {
    SetStdoutUnitSink(nullptr);
    msg_reset();
    ResetErrorReport();
  }
  static std::string text(int32_t key) { return errmsg_text(key); }
};

TEST_F(Wrappers, RoutineNameLineFollowsWhenSubjectIsKnown) {
  SetRtnCtx("  Resistor", "second", 3);
  SetSubNam("  amplifier");
  MsgRptI(msgkey::kNotAvailable, kSevError, kModeDeliverNamed, "Yield");
  ASSERT_EQ(lists().size(), 1u);
  // The message and its routine line arrive as two records of one delivery.
  ASSERT_EQ(lists()[0].size(), 2u);
  EXPECT_EQ(lists()[0][0], "Yield is not available");
  EXPECT_NE(lists()[0][1].find("Resistor"), std::string::npos);
  EXPECT_NE(lists()[0][1].find("amplifier"), std::string::npos);
  EXPECT_EQ(errorWords().ErrFlag, 1);

  // A routine name beginning with "1" gives the subject-only line.
  SetRtnCtx("1abc", "", 0);
  MsgRptI(msgkey::kNotAvailable, kSevWarning, kModeDeliverNamed, "X");
  ASSERT_EQ(lists().size(), 2u);
  EXPECT_EQ(lists()[1][1].find("1abc"), std::string::npos);
  EXPECT_NE(lists()[1][1].find("amplifier"), std::string::npos);

  // Leaves nothing to name: a subject still known would give a second line even with a blank
  // routine, as the next test shows.
  ClrRtnCtx();
  MsgRptI(msgkey::kNotAvailable, kSevError, kModeDeliverNamed, "Y");
  ASSERT_EQ(lists().size(), 3u);
  EXPECT_EQ(lists()[2].size(), 1u);
}

TEST_F(Wrappers, BlankRoutineNameDiffersBetweenIntegerAndRealWrappers) {
  SetSubNam("filter");
  // No routine has been set since the reset. The first records differ by "A" and "B" anyway, so
  // the comparison below is of the second ones.
  MsgRptI(msgkey::kNotAvailable, kSevWarning, kModeDeliverNamed, "A");
  MsgRptR(msgkey::kNotAvailable, kSevWarning, kModeDeliverNamed, "B");
  ASSERT_EQ(lists().size(), 2u);
  // MsgRptI takes the subject-only form, MsgRptR the routine form with an empty routine.
  EXPECT_NE(lists()[0][1], lists()[1][1]);
  EXPECT_EQ(errorWords().ErrFlag, 0); // warnings raise no flag
}

// A blank subject names nothing worked on: the line names the routine alone, or is left out.
TEST_F(Wrappers, ABlankSubjectLeavesNoEmptyWorkingOn) {
  SetSubNam("   ");
  SetRtnCtx("DataInterp", "", 0);
  MsgRptI(msgkey::kNotAvailable, kSevError, kModeDeliverNamed, "A");
  // The "1" suppresses the routine and the blank subject leaves nothing else to say, so no second
  // record follows. With a known subject the same name still produces one.
  SetRtnCtx("1abc", "", 0);
  MsgRptI(msgkey::kNotAvailable, kSevError, kModeDeliverNamed, "B");
  ClrRtnCtx();
  MsgRptI(msgkey::kNotAvailable, kSevError, kModeDeliverNamed, "C");
  ASSERT_EQ(lists().size(), 3u);
  EXPECT_EQ(lists()[0], (std::vector<std::string>{"A is not available",
                                                  "Message was issued by program module: DataInterp"}));
  EXPECT_EQ(lists()[1], std::vector<std::string>{"B is not available"});
  EXPECT_EQ(lists()[2], std::vector<std::string>{"C is not available"});
}

TEST_F(Wrappers, OpenGroupIsDeliveredByTheNextDeliveringMessage) {
  // Held, not delivered: the next call delivers "first" and "second" together as one list of two.
  MsgRptI(msgkey::kNotAvailable, kSevError, kModeHold, "first");
  EXPECT_TRUE(lists().empty());
  MsgRptD(msgkey::kNotAvailable, kSevError, kModeDeliver, "second");
  ASSERT_EQ(lists().size(), 1u);
  EXPECT_EQ(lists()[0].size(), 2u);
  // MsgRptD raises no flag: the flag here came from MsgRptI.
  errorWords().ErrFlag = 0;
  MsgRptD(msgkey::kNotAvailable, kSevError, kModeDeliver, "third");
  EXPECT_EQ(errorWords().ErrFlag, 0);
  // Any mode but 13 delivers for MsgRptD; MsgRelease delivers an open group.
  MsgRptI(msgkey::kNotAvailable, kSevInformation, 99, "odd mode holds");
  // Still two lists, the pair and "third"; the information message waits in an open group until
  // MsgRelease.
  EXPECT_EQ(lists().size(), 2u);
  MsgRelease();
  EXPECT_EQ(lists().size(), 3u);
}

TEST_F(Wrappers, AbsentArgumentsAddNothing) {
  // Five asterisks with trailing blanks count as an absent text, so the placeholder prints as "?"
  // just as it does for kAbsentText.
  MsgRptI(msgkey::kNotAvailable, kSevWarning, kModeDeliver, "*****   ", kAbsentInt, kAbsentInt);
  MsgRptR(msgkey::kNotAvailable, kSevWarning, kModeDeliver, kAbsentText, kAbsentInt, kAbsentReal);
  MsgRptD(msgkey::kNotAvailable, kSevWarning, kModeDeliver, kAbsentText, kAbsentText, kAbsentInt, kAbsentInt,
          kAbsentDouble, kAbsentDouble);
  ASSERT_EQ(lists().size(), 3u);
  for (const auto &l : lists())
    EXPECT_EQ(l[0], "? is not available");
  // The shared argument list ends empty, so nothing from one report can show up in the next.
  EXPECT_TRUE(MsgArgs()->cells.empty());
}

TEST_F(Wrappers, NegativeDetailSuppressesOneReport) {
  errorWords().status = 714;
  errorWords().detail = -3;
  // The negative detail silences this call but still marks an error as reported. Its sign is
  // flipped to 3, so the second call below is delivered.
  RptErr(kSevError, msgkey::kNotAvailable, MsgArgs());
  EXPECT_TRUE(lists().empty());
  EXPECT_EQ(errorWords().detail, 3);
  EXPECT_EQ(fileBlk().errorReported, 1);
  MsgAddTxt("Table");
  RptErr(kSevError, msgkey::kNotAvailable, MsgArgs());
  ASSERT_EQ(lists().size(), 1u);
  ASSERT_EQ(lists()[0].size(), 2u);
  EXPECT_EQ(lists()[0][0], "Table is not available");
  EXPECT_NE(lists()[0][1].find("714"), std::string::npos);
  // 714 contains no 3, so this match cannot come from the status number.
  EXPECT_NE(lists()[0][1].find("3"), std::string::npos);
}

TEST_F(Wrappers, LinearDeviceReportsItsKey) {
  LinearDEV();
  EXPECT_EQ(errorWords().code, msgkey::kLinearDevice);
  EXPECT_EQ(errorWords().ErrFlag, 1);
  EXPECT_EQ(messageContext().currentRoutine, "LinearDEV");
  ASSERT_EQ(lists().size(), 1u);
  EXPECT_EQ(lists()[0][0], text(msgkey::kLinearDevice));
}

TEST_F(Wrappers, CommandStackPushesPopsAndRefusesTheEleventh) {
  CommandStack &stack = commandStack();
  // Fills all ten places with codes 101 to 110, each with its own arg1, so that the pops below can
  // check the order.
  for (int32_t i = 1; i <= 10; ++i) {
    stack.current.code = 100 + i;
    stack.current.arg1 = i;
    PutNxt();
  }
  EXPECT_EQ(errorWords().ErrFlag, 0);
  stack.current.code = 999;
  PutNxt();
  EXPECT_EQ(errorWords().ErrFlag, 1);
  // The refused push changes neither the depth nor the current command, so 999 is still there for
  // the caller.
  EXPECT_EQ(stack.depth, 10);
  EXPECT_EQ(stack.current.code, 999);
  EXPECT_TRUE(lists().empty()); // mode 13 keeps the group open
  MsgRelease();
  ASSERT_EQ(lists().size(), 1u);
  // One record for the full stack and one for each of the ten stored commands; the last names 110,
  // the code of the tenth push.
  ASSERT_EQ(lists()[0].size(), 11u);
  EXPECT_EQ(lists()[0][0], text(msgkey::kCmdStackFull));
  EXPECT_NE(lists()[0][10].find("110"), std::string::npos);

  // Last in, first out: the first pop brings back 110 and replaces the refused 999.
  for (int32_t i = 10; i >= 1; --i) {
    PopNxt();
    EXPECT_EQ(stack.current.code, 100 + i);
    EXPECT_EQ(stack.current.arg1, i);
  }
  // Popping an empty stack is allowed: it yields the end command with a zero argument and blank
  // text.
  PopNxt();
  EXPECT_EQ(stack.current.code, kCommandEnd);
  EXPECT_EQ(stack.current.arg1, 0);
  EXPECT_EQ(std::string(stack.current.text1.data(), 16), std::string(16, ' '));
}

TEST_F(Wrappers, IoFailureInBatchRunNamesTheWorkFile) {
  fileBlk().batchFlag = -1;
  fileBlk().workName = "amp.ckt";
  RptIOErr(12, 29);
  // The status text and the line naming the work file are separate deliveries, not one group.
  ASSERT_EQ(lists().size(), 2u);
  EXPECT_EQ(lists()[0][0], text(msgkey::kIoStatus29));
  EXPECT_NE(lists()[1][0].find("amp.ckt"), std::string::npos);
  // The leading blank keeps 12 from matching the tail of a longer number.
  EXPECT_NE(lists()[1][0].find(" 12"), std::string::npos);
  EXPECT_NE(lists()[1][0].find(" 29"), std::string::npos);
  EXPECT_EQ(fileBlk().errorReported, 1);

  // Outside batch runs only the status key is reported; a status without a key reports nothing.
  fileBlk().batchFlag = 0;
  RptIOErr(12, -1);
  RptIOErr(12, 77);
  // Two lists from the batch run and one for end of file; status 77 adds none.
  ASSERT_EQ(lists().size(), 3u);
  EXPECT_EQ(lists()[2][0], text(msgkey::kIoEndOfFile));
}

TEST_F(Wrappers, PlotReportLeavesTheClientSetAsItFoundIt) {
  for (int32_t batch : {0, -1}) {
    for (bool withPrinters : {false, true}) {
      // Also drops the clients of the previous combination, so the recorder has to be added again.
      msg_reset();
      msg_add_client(recorder);
      if (withPrinters) {
        msg_add_client(msg_print_client);
        msg_add_client(msg_stderr_client);
      }
      fileBlk().batchFlag = batch;
      const int32_t before = msg_client_count();
      ::testing::internal::CaptureStderr();
      RptPlotMsg(kSevWarning, msgkey::kNotAvailable, MsgArgs());
      const std::string err = ::testing::internal::GetCapturedStderr();
      // These complaints would appear if the report tried to remove a client that was not
      // installed, as when withPrinters is false.
      EXPECT_EQ(err.find("not found in client list"), std::string::npos);
      EXPECT_EQ(err.find("Client list is empty"), std::string::npos);
      EXPECT_EQ(msg_client_count(), before);
      // Checked besides the count, which would not notice one client exchanged for another.
      EXPECT_EQ(msg_has_client(msg_print_client), withPrinters);
      EXPECT_EQ(msg_has_client(msg_stderr_client), withPrinters);
      EXPECT_FALSE(msg_has_client(msg_draw_client));
      // The standard-error client was out of the way for this report.
      const bool stderrPrinted = err.find("is not available") != std::string::npos;
      // Of the four combinations only a batch run with the printers installed leaves the report on
      // standard error.
      EXPECT_EQ(stderrPrinted, batch != 0 && withPrinters);
    }
  }
}

TEST_F(Wrappers, SystemSeverityUnwindsWithTheFlagRaised) {
  // The exception comes after delivery, so the flag and the recorded list can both be checked once
  // it is caught.
  EXPECT_THROW(MsgRptI(msgkey::kNotAvailable, kSevSystem, kModeDeliver, "core"), EngineAbort);
  EXPECT_EQ(errorWords().ErrFlag, 1);
  ASSERT_EQ(lists().size(), 1u);
  EXPECT_EQ(msg_defer(), 0);
}

TEST_F(Wrappers, ContextSetters) {
  SetRtn("   Solve   ");
  EXPECT_EQ(messageContext().currentRoutine, "Solve");
  EXPECT_TRUE(ContextRoutine().empty()); // SetRtn does not name the routine line
  SetRtnCtx("LongRoutineName", "", 0);
  // Replaces only the first eight characters: "MLIN" and "X" are padded to eight, and "ineName"
  // remains from the longer name.
  SetRtn8("MLIN", "X");
  EXPECT_EQ(ContextRoutine(), "MLINX   ineName");
  SetRtn(std::string(200, 'r'));
  // A name of 200 characters is cut to the context length rather than refused.
  EXPECT_EQ(messageContext().currentRoutine.size(), kContextNameLength);
}

} // namespace
} // namespace common
