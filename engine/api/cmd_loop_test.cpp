// Tests of the command loop of the optimisation runs.
#include "engine/api/cmd_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "common/linebuf/line_buffer.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "engine/api/standins/not_available.h"
#include "engine/core/circuit_blocks.h"
#include "engine/core/linear_blocks.h"
#include "engine/optim/opt_control.h"
#include "qjeng.h"

namespace {

using namespace qjeng;

class CommandLoop : public ::testing::Test {
protected:
  void SetUp() override {
    common::ResetErrorReport();
    common::BufClr();
    circuit().circuitState = 2;
    circuit().AnalysisKind = kAnalysisLinear;
    circuit().nVars = 0;
    cktState().errCount = 0;
    linCtl().OptGoalStart = 0;
  }
  void TearDown() override { circuit().nVars = 0; }
};

TEST_F(CommandLoop, MoreThanFourVariablesAreRefused) {
  circuit().nVars = 5;
  common::MessageCapture capture;
  CmdLoop();
  EXPECT_EQ(cktState().errCount, -1);
  const std::string text = common::errmsg_text(common::msgkey::kTooManyOptVars);
  ASSERT_EQ(capture.records().size(), 1u) << capture.texts();
  EXPECT_EQ(capture.records()[0].text,
            text.substr(0, text.find('%')) + "4" + text.substr(text.find('%') + 2));
  EXPECT_EQ(capture.records()[0].severity, common::kSevError);
  EXPECT_EQ(common::commandStack().depth, 0) << "the stack is left empty";
}

TEST_F(CommandLoop, ACircuitReadAlreadyStartsWithTheOptimisationControl) {
  common::MessageCapture capture;
  CmdLoop();
  // The optimisation control is the first and only step: the circuit is not read again, and the
  // control refuses a circuit without goals.
  for (const auto &r : capture.records())
    EXPECT_EQ(r.text.find(kInputName), std::string::npos) << r.text;
  EXPECT_EQ(cktState().errCount, 0);
  EXPECT_EQ(common::errorWords().status, kOptRunFailed);
  EXPECT_EQ(common::errorWords().detail, kOptNoGoals);
  EXPECT_EQ(common::commandStack().depth, 0);
}

TEST_F(CommandLoop, AFailedScanEndsTheSequenceBeforeAnyCommand) {
  // The frame's tests keep the "not available" circuit reader: its scan fails.
  circuit().circuitState = 0;
  common::BufPut("BLK");
  common::MessageCapture capture;
  CmdLoop();
  EXPECT_EQ(cktState().errCount, -1);
  EXPECT_EQ(circuit().circuitState, 0) << "the circuit never counts as read";
  ASSERT_EQ(capture.records().size(), 1u) << capture.texts();
  EXPECT_NE(capture.records()[0].text.find(kInputName), std::string::npos);
  EXPECT_EQ(common::commandStack().depth, 0);
}

// The synthesis loop: read, optimise, synthesise; no variable limit.
TEST_F(CommandLoop, TheSynthesisLoopOptimisesFirstWithoutAVariableLimit) {
  circuit().nVars = 5; // the optimisation loop refuses these
  common::MessageCapture capture;
  SimCmdLoop();
  for (const auto &r : capture.records())
    EXPECT_EQ(r.text.find(common::errmsg_text(common::msgkey::kTooManyOptVars).substr(0, 10)),
              std::string::npos)
        << r.text;
  EXPECT_EQ(cktState().errCount, 0);
  // The optimisation control ran: without goals it refuses the run.
  EXPECT_EQ(common::errorWords().status, kOptRunFailed);
  EXPECT_EQ(common::errorWords().detail, kOptNoGoals);
  EXPECT_EQ(common::commandStack().depth, 0) << "the synthesis step pushed first is not left behind";
}

TEST_F(CommandLoop, TheSynthesisLoopEndsAfterAFailedScanWithAnEmptyStack) {
  circuit().circuitState = 0;
  common::BufPut("BLK");
  common::MessageCapture capture;
  SimCmdLoop();
  EXPECT_EQ(cktState().errCount, -1);
  EXPECT_EQ(circuit().circuitState, 0);
  ASSERT_EQ(capture.records().size(), 1u) << capture.texts();
  EXPECT_NE(capture.records()[0].text.find(kInputName), std::string::npos);
  EXPECT_EQ(common::commandStack().depth, 0);
}

} // namespace
