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
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/optim/opt_control.h"
#include "engine/optim/testing/control_fixture.h"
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
  EXPECT_EQ(common::errorWords().detail, kOptAlreadySaid) << "the missing goals are said";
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
  EXPECT_EQ(common::errorWords().detail, kOptAlreadySaid) << "the missing goals are said";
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

// The optimisation control with a host-driven run on a two-variable bowl.
class CommandLoopSearch : public qjeng::testing::OptControlFixture {};

// The command loop's code 14 runs the gradient search on what the loop has; here after the
// optimisation control's own pass, from the command stack.
TEST_F(CommandLoopSearch, TheGradientSearchCommandRunsTheSearch) {
  qjeng::testing::TestObjective objective = Objective();
  qjeng::testing::LayGoals(1, 1, false);
  circuit().circuitState = 2; // read
  circuit().nVars = 2;
  common::BufClr();
  common::CommandLevel &l = Level();
  l = common::CommandLevel{};
  l.code = 14;
  common::PutNxt();
  common::MessageCapture capture;
  CmdLoop();
  EXPECT_FALSE(capture.contains(common::errmsg_text(common::msgkey::kNotAvailable).substr(0, 10)))
      << capture.texts();
  EXPECT_EQ(common::errorWords().status, 0) << capture.texts();
  EXPECT_EQ(Count(" Initial Variables and Gradients"), 2) << "the control's pass, then code 14's search";
  EXPECT_NEAR(objective.values()[0], 3.0, 0.04);
  EXPECT_NEAR(objective.values()[1], 2.0, 0.04);
}

} // namespace
