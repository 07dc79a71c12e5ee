/*
 * Checks the dialogue reader and the report lines against literal texts. The fixture feeds AskOpt
 * from a list of answers and records what reaches the screen, so a test fills the list, asks and
 * then looks at both the returned fields and the prompt. The remaining tests need no dialogue:
 * they compare the formatted lines column by column and run PeriodicDue through a table of periods
 * and counts.
 */
#include "engine/optim/opt_text.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "common/files/file_block.h"
#include "common/msg/text_output.h"
#include "common/reader/line_reader.h"
#include "common/testing/console_answers.h"
#include "engine/core/blocks/circuit_blocks.h"

namespace qjeng {
namespace {

// Answers from a list and the screen lines, recorded.
class Dialogue : public ::testing::Test {
protected:
  void SetUp() override {
    common::reftest::AnswerFrom(answers_);
    // The sink captures this fixture, so TearDown has to put the previous one back before the
    // object is gone.
    previous_ = common::SetScreenSink([this](bool, std::string_view text) { screen_.emplace_back(text); });
    int32_t reset = 0;
    common::RdLine(common::kRdResetUnit, reset);
  }
  void TearDown() override {
    common::SetConsoleReader({});
    common::SetScreenSink(previous_);
  }
  std::deque<std::string> answers_;
  std::vector<std::string> screen_;
  common::ScreenSink previous_;
};

TEST_F(Dialogue, AnswersComeBackAsNumbersAndTexts) {
  // The list is filled after SetUp handed it to AnswerFrom, so the tests rely on the reader
  // drawing from this very deque.
  answers_ = {"10 y"};
  const OptAnswer a = AskOpt(OptQ::kGradientLimit);
  ASSERT_EQ(a.fields.size(), 2u);
  EXPECT_TRUE(a.fields[0].number);
  EXPECT_FLOAT_EQ(a.fields[0].value, 10.0f);
  EXPECT_FALSE(a.fields[1].number);
  EXPECT_EQ(a.fields[1].text, "y");
  EXPECT_FALSE(a.leave);
  ASSERT_FALSE(screen_.empty());
  // The table's text ends in a blank, which the recorded screen line no longer has.
  EXPECT_EQ(screen_.front(), " Number of iterations? (x/<0>):");
}

TEST_F(Dialogue, CmdLeavesAnEmptyAnswerGivesNoFieldAndTheEndLeaves) {
  answers_ = {"cmd", ""};
  EXPECT_TRUE(AskOpt(OptQ::kTrials).leave);
  const OptAnswer empty = AskOpt(OptQ::kTrials);
  EXPECT_TRUE(empty.fields.empty());
  EXPECT_FALSE(empty.leave);
  // The end of the input is never the empty answer (here: no trials, go on): it quits.
  EXPECT_TRUE(AskOpt(OptQ::kTrials).leave);
  EXPECT_TRUE(AskOpt(OptQ::kMoreTrials).leave);
}

TEST(OptText, ReportLinesFollowTheirColumns) {
  // 24.2 is written with a leading zero, 0.242 times 10 to the 2nd, in 13 columns.
  EXPECT_EQ(IterObjLine(1, 200, 24.2), " (     1/   200)  Obj. F.= 0.242000E+02");
  EXPECT_EQ(IterYieldLine(12, 0.5) + YieldText(87.5),
            " (    12)  Obj. F.= 0.500000E+00  Yield Est.=  87.50%");
  EXPECT_EQ(kVariableHeading.substr(0, 15), "      Variables");
  EXPECT_EQ(kVariableHeading.size(), 6u + 9u + 23u + 9u);
  EXPECT_EQ(kGradientSeparator, std::string(9, ' ') + "----****----");
  EXPECT_EQ(kWideSeparator, std::string(9, ' ') + "------******------");
}

TEST(OptText, PeriodicReanalysisOnlyForAPositivePeriod) {
  struct Case {
    int32_t period, count;
    bool due;
  };
  // The pair -2 and 4 divides without remainder, so only the test of the period's sign keeps it
  // from being due.
  const Case cases[] = {{3, 3, true},  {3, 6, true},   {3, 4, false}, {3, 0, false},
                        {0, 3, false}, {-2, 4, false}, {1, 1, true}};
  for (const Case &c : cases) {
    circuit().iterLimit = c.period;
    EXPECT_EQ(PeriodicDue(c.count), c.due) << c.period << " " << c.count;
  }
  // The circuit block is shared, so the period goes back to 0 for whatever runs next.
  circuit().iterLimit = 0;
}

} // namespace
} // namespace qjeng
