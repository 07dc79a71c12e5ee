// Tests of the phase-shifter set-up: the host's request, the dialogue and the port list.
#include "engine/optim/phase_shifter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/reader/line_reader.h"
#include "engine/core/blocks/linear_blocks.h"
#include "engine/core/blocks/optim_blocks.h"
#include "engine/optim/goal_term.h"
#include "engine/optim/testing/goal_fixture.h"
#include "engine/optim/testing/screen_host.h"

namespace qjeng {
namespace {

using test::Entry;
using test::GoalFixture;
using test::Termination;
using test::Words;

// A float, because goal entries are laid out as words of the compiled circuit, which are floats.
constexpr float kPhaseShifterType = 36.0f;

// Runs PShftr on a small compiled circuit made by GoalFixture. The option and linear blocks are
// shared between tests, so they are reset before each one and the linear block again afterwards.
class PhaseShifterTest : public testing::ScreenHostTest {
protected:
  void SetUp() override {
    ScreenHostTest::SetUp();
    optSpec() = OptSpec{};
    linCtl() = LinCtl{};
  }
  void TearDown() override {
    linCtl() = LinCtl{};
    ScreenHostTest::TearDown();
  }

  // A plain goal section first, then the phase-shifter goal's section with `ports` terminations.
  static void Lay(GoalFixture &g, const std::vector<Words> &terms) {
    g.Block(11, 0.0f, 1e12f, {g.Group(0.0f, 0.0f, 1e12f, {Entry(1, 1, 1, 0.5f)})}, {Termination(1, 50.0f)});
    // The search has to pass a whole section and then an entry of another kind and type before it
    // meets the goal. Its kind 1001 counts as 1, since only the remainder modulo 1000 matters, and
    // 45 is its target.
    g.Block(12, 0.0f, 1e12f,
            {g.Group(0.0f, 0.0f, 1e12f, {Entry(2, 1, 3), Entry(1001, 1, kPhaseShifterType, 45.0f)})}, terms);
  }
  static void Reset() {
    int32_t reset = 0;
    common::RdLine(common::kRdResetUnit, reset);
  }
};

TEST_F(PhaseShifterTest, TheHostsRequest) {
  GoalFixture g({1e9f});
  // Two terminations make this a two-port goal: kind 1 stores two values, kind 14 a port number.
  Lay(g, {Termination(1, 50.0f, 0.0f), Termination(14, 2.0f)});
  // Switch off: the defaults, no analysis request, no port list.
  PShftr();
  EXPECT_EQ(optSpec().phaseMode, 0);
  for (float w : optSpec().phaseWeights)
    EXPECT_EQ(w, 1.0f);
  EXPECT_EQ(linCtl().portCount, 0);
  // The circuit and the goal value are filled in even with the switch off, because PShftr sets
  // them before it looks at the host's request.
  EXPECT_EQ(optSpec().phaseCircuit, 12) << "the goal's section is found below the first";
  EXPECT_EQ(optSpec().phaseGoal, 45.0f);
  // Switch on: the seven values, the request and the section's ports.
  optCtl().phaseShifter = 1;
  // The phase difference comes first, followed by the six weights.
  optCtl().phase = {90, 1, 2, 3, 4, 5, 6};
  PShftr();
  EXPECT_EQ(common::errorWords().status, 0);
  EXPECT_EQ(optSpec().phaseMode, 2);
  EXPECT_EQ(optSpec().phaseDifference, 90.0f);
  EXPECT_EQ(optSpec().phaseWeights, (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(linCtl().portCount, 2);
  // A termination of kind 1 has no port number, so the entry keeps the 0 of its reset.
  EXPECT_EQ(linCtl().ports[0].port, 0);
  EXPECT_EQ(linCtl().ports[0].value[0], 50.0f);
  EXPECT_EQ(linCtl().ports[1].port, -2) << "kind 14 lists the port number negated";
}

TEST_F(PhaseShifterTest, TheDialogue) {
  GoalFixture g({1e9f});
  Lay(g, {Termination(1, 50.0f), Termination(12, 3.0f)});
  // Any marker other than 1 sends PShftr to the dialogue instead of the host's request.
  optCtl().libMarker = 0;
  // In order: yes to the phase shifter, a difference of 90, a call for help, and a weights line
  // that gives just w1.
  Answer({"y", "90", "h", "2"});
  Reset();
  PShftr();
  EXPECT_EQ(optSpec().phaseMode, 2);
  EXPECT_EQ(optSpec().phaseDifference, 90.0f);
  EXPECT_EQ(optSpec().phaseWeights[0], 2.0f);
  EXPECT_EQ(optSpec().phaseWeights[1], 1.0f);
  // The prompt comes once before the help and once after it, with unchanged weights both times.
  EXPECT_EQ(Count(" Weights? (w1,w2,w3,w4,w5,w6/H/< 1. 1. 1. 1. 1. 1.>):"), 2) << Screen();
  EXPECT_EQ(Count(" Phase shifter? (Y/<N>):"), 1);
  const std::vector<std::string> help = {" Help message:",
                                         "  w1 = weight for phase error",
                                         "  w2 = weight for differential insertion loss",
                                         "  w3 = weight for differential input refl. coeff.",
                                         "  w4 = weight for maximum input refl. coeff.",
                                         "  w5 = weight for differential output refl. coeff.",
                                         "  w6 = weight for maximum output refl. coeff."};
  // The help goes out as a single message with line feeds, and each of its lines is expected as a
  // screen line of its own.
  for (const std::string &line : help)
    EXPECT_EQ(std::count(screen_.begin(), screen_.end(), line), 1) << line << "\n" << Screen();
  ASSERT_EQ(linCtl().portCount, 2);
  // Kind 12 keeps the port number positive, in contrast to kind 14 in the host's test.
  EXPECT_EQ(linCtl().ports[1].port, 3);
}

TEST_F(PhaseShifterTest, DialogueAnswersThatDeclineOrLeave) {
  // `request` is the phaseMode expected afterwards and `ports` the expected length of the port
  // list.
  struct Case {
    std::vector<std::string> answers;
    int32_t request;
    int32_t ports;
  };
  // The order matters: the port list is not reset inside the loop, so the one case that loads a
  // list stands last. Placed earlier, its count would still be there for a case that declines.
  const Case cases[] = {
      {{""}, 0, 0},               // declined
      {{"no"}, 0, 0},             // not the beginning of "yes"
      {{"cmd"}, 0, 0},            // abandoned at once
      {{"yes", "cmd"}, 1, 0},     // abandoned with the request already set
      {{"Y", "", "5 x 7"}, 1, 1}, // one port: three weights; a text field keeps its weight
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answers.front());
    // SetUp runs once for the whole table, so the recorded lines and the options are cleared by
    // hand for each case; otherwise the prompt count and the request would include earlier cases.
    screen_.clear();
    optSpec() = OptSpec{};
    GoalFixture g({1e9f});
    Lay(g, {Termination(2, 50.0f, 10.0f)});
    optCtl().libMarker = 0;
    Answer(c.answers);
    Reset();
    PShftr();
    EXPECT_EQ(optSpec().phaseMode, c.request);
    EXPECT_EQ(linCtl().portCount, c.ports);
    if (c.ports == 1) {
      EXPECT_EQ(Count(" Weights? (w1,w2,w3/H/< 1. 1. 1.>):"), 1) << Screen();
      // 5 and 7 replace w1 and w3, the text "x" leaves w2 at 1, and the last three stay at 1
      // because a one-port goal asks for three weights.
      EXPECT_EQ(optSpec().phaseWeights, (std::array<float, 6>{5, 1, 7, 1, 1, 1}));
      // Kind 2 stores both of its values, here 50 and 10; the second is the one checked.
      EXPECT_EQ(linCtl().ports[0].value[1], 10.0f);
    }
  }
}

TEST_F(PhaseShifterTest, ABadPortKindOrPositionIsRefused) {
  {
    GoalFixture g({1e9f});
    // The first port is valid and the second has kind 7, which LoadPortList doesn't know, so the
    // fault arises in the middle of the list.
    Lay(g, {Termination(1, 50.0f), Termination(7, 1.0f)});
    optCtl().phaseShifter = 1;
    // The capture has to exist before PShftr runs in order to see its message.
    common::MessageCapture capture;
    PShftr();
    EXPECT_EQ(common::errorWords().status, 505);
    EXPECT_EQ(common::errorWords().detail, 1);
    EXPECT_EQ(common::messageContext().currentRoutine, "PShftr");
    EXPECT_TRUE(capture.contains(common::errmsg_text(common::msgkey::kPortListKind), common::kSevError))
        << capture.texts();
  }
  {
    // A goal list that points outside the compiled circuit.
    GoalFixture g({1e9f});
    const int32_t b = g.Block(11, 0.0f, 1e12f, {g.Group(0.0f, 0.0f, 1e12f, {Entry(1, 1, 1)})}, {});
    // The walk finds this position outside and stops there, so PShftr refuses before it reads a
    // goal or a port list.
    circuit().at(b + 3) = 60000.0f;
    common::errorWords() = common::ErrorWords{};
    common::MessageCapture capture;
    PShftr();
    EXPECT_EQ(common::errorWords().status, 505);
    EXPECT_EQ(common::errorWords().detail, 1);
    // A walk that ends outside leaves the section at 0, so the kind is 0, the same as without a
    // phase-shifter goal.
    EXPECT_EQ(PhsShftKind(), 0);
  }
}

} // namespace
} // namespace qjeng
