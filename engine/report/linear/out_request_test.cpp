// The output commands: stored requests, the display, circuit and termination prompts, and the
// command levels they push.
#include <gtest/gtest.h>

#include "common/msg/message_capture.h"
#include "engine/report/linear/lin_common.h"
#include "engine/report/linear/testing/linout_kit.h"

namespace qjeng {
namespace {

using C = std::complex<float>;

// Places in the compiled circuit, far enough apart that the results, the record and the list do
// not overlap.
constexpr int32_t kLoc1 = 3000, kLoc2 = 3100, kReq = 30000, kList = 40000;

class OutRequest : public ::testing::Test {
protected:
  // Leaves a two-port AMP as the only circuit, with form 2 in the first word of its results, and
  // no stored requests. Tests with several cases call it again between them.
  void SetUp() override {
    kit::reset();
    circuitTable() = CircuitTable{};
    linCtl().OutListStart = 0;
    kit::portCircuit(1, "AMP", 2, kLoc1);
    circuit().at(kLoc1) = 2.0f;
  }
  void TearDown() override { circuitTable() = CircuitTable{}; }
  void answers(std::vector<std::string> lines) {
    // The old answers are destroyed before the new ones are made, so two sets never exist at the
    // same time.
    input.reset();
    input = std::make_unique<kit::Answers>(std::move(lines));
  }
  // A stored request: kind, circuit location, code, gd codes, n and the triples (kind, a, b).
  void request(int32_t kind, int32_t loc, int32_t code, std::vector<int32_t> gd, int32_t n,
               std::vector<std::array<float, 3>> triples) {
    CompiledCircuit &cc = circuit();
    cc.at(kList) = static_cast<float>(kReq);
    // The list is read downwards, so a zero just below its start makes this record the only one.
    cc.at(kList - 1) = 0.0f;
    linCtl().OutListStart = kList;
    int32_t r = kReq;
    for (float v : {float(kind), float(loc), float(code), float(gd.size())})
      cc.at(r++) = v;
    for (int32_t g : gd)
      cc.at(r++) = static_cast<float>(g);
    cc.at(r++) = static_cast<float>(n);
    for (const auto &t : triples)
      for (float v : t)
        cc.at(r++) = v;
  }
  // The codes from the bottom of the stack to the top, so the last one is the level on top.
  std::vector<int32_t> levels() const {
    std::vector<int32_t> out;
    const auto &s = common::commandStack();
    for (int32_t i = 0; i < s.depth; ++i)
      out.push_back(s.levels[static_cast<size_t>(i)].code);
    return out;
  }
  kit::Screen screen;
  common::MessageCapture messages;
  std::unique_ptr<kit::Answers> input;
};

TEST_F(OutRequest, NoStoredRequestRunsTheAnalysisFirst) {
  OutCmd(0);
  EXPECT_EQ(levels(), (std::vector<int32_t>{21, 3}));
  EXPECT_EQ(kit::status(), 0);
}

TEST_F(OutRequest, StoredRequestIsCopied) {
  // The first triple is an impedance. The second, kind 12, points to place 5000, so it must appear
  // in the port list and not among the impedances.
  request(1, kLoc1, kOutVG, {5}, 2, {{1, 25, 5}, {12, 5000, 0}});
  OutCmd(0);
  ASSERT_EQ(kit::status(), 0);
  EXPECT_EQ(levels(), (std::vector<int32_t>{21, 3}));
  const OutReq &req = outReq();
  EXPECT_EQ(req.code, kOutVG);
  EXPECT_EQ(req.circuit, 1);
  EXPECT_EQ(req.term[0], C(25, 5));
  EXPECT_EQ(req.portList[1], 5000);
  EXPECT_EQ(req.listPtr, kList - 1);
  // The delay codes were copied to the free space: first their count, then the code 5.
  EXPECT_EQ(circuit().at(circuit().upFill), 1.0f);
  EXPECT_EQ(circuit().at(circuit().upFill + 1), 5.0f);
}

TEST_F(OutRequest, BadStoredRequests) {
  struct Case {
    const char *what;
    int32_t code;
    int32_t n;
    float tripleKind;
    int32_t loc;
    int32_t detail;
  };
  // Each case has a single fault and expects its own detail, so the checks before that one must
  // pass. The five-port record needs no more than two triples, because its count is refused before
  // any is read.
  const Case cases[] = {{"five ports", kOutS, 5, 1, kLoc1, 3},
                        {"code 13", 13, 2, 1, kLoc1, 2},
                        {"triple kind 7", kOutS, 2, 7, kLoc1, 4},
                        {"unknown circuit", kOutS, 2, 1, 4444, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    request(1, c.loc, c.code, {}, c.n, {{c.tripleKind, 50, 0}, {c.tripleKind, 50, 0}});
    OutCmd(0);
    EXPECT_EQ(kit::status(), 704);
    EXPECT_EQ(kit::detail(), c.detail);
  }
  SetUp();
  request(1, kLoc1, kOutS, {}, 2, {});
  // The list now points so close to the end that the fourth word of the record falls outside,
  // which is refused before its contents are used.
  circuit().at(kList) = static_cast<float>(kCompiledCircuitWords - 2);
  OutCmd(0);
  EXPECT_EQ(kit::status(), 704);
  EXPECT_EQ(kit::detail(), 1);
}

TEST_F(OutRequest, OnePortCircuitIsChosenWithoutItsName) {
  // The empty line takes the default for port 1, and "7" alone gives port 2 no reactance. A
  // two-port asks nothing more, so "7 3" is never read.
  answers({"scr", "", "7", "7 3"});
  OutCmd(1);
  ASSERT_EQ(kit::status(), 0);
  EXPECT_FALSE(screen.has("Circuit name"));
  EXPECT_EQ(outReq().circuit, 1);
  EXPECT_EQ(outReq().term[0], C(50, 0));
  EXPECT_EQ(outReq().term[1], C(7, 0));
  EXPECT_EQ(levels(), (std::vector<int32_t>{21, 22}));
  // Each level names the other one as its last argument.
  EXPECT_EQ(common::commandStack().levels[0].arg2, 22);
  EXPECT_EQ(common::commandStack().levels[1].arg2, 21);
}

TEST_F(OutRequest, PortPromptAsksTheSamePortAgain) {
  answers({"scr", "x", "7 3", "y 1", ""});
  OutCmd(1);
  EXPECT_EQ(outReq().term[0], C(7, 3));
  EXPECT_EQ(outReq().term[1], C(50, 0));
  // All five lines are used: "x" and "y 1" each cost a repeated question, and the empty line
  // accepts 50 ohms for port 2.
  EXPECT_EQ(input->next, 5u);
}

TEST_F(OutRequest, SeveralCircuitsAskForAName) {
  kit::portCircuit(2, "FILTER", 2, kLoc2);
  // In turn: an empty line with no current circuit warns, "h" and the unknown name both show the
  // list, "filter" matches whatever its case, and two empty lines accept the default terminations.
  answers({"scr", "", "h", "nosuch", "filter", "", ""});
  OutCmd(1);
  EXPECT_TRUE(messages.contains("No circuit was named")) << messages.texts();
  EXPECT_TRUE(screen.has("NAMES OF AVAILABLE CIRCUITS FOR DISPLAY:")) << screen.all();
  EXPECT_TRUE(screen.has(" AMP ")) << screen.all();
  EXPECT_EQ(outReq().circuit, 2);
  EXPECT_EQ(outReq().resultLoc, kLoc2);
}

TEST_F(OutRequest, TooManyPortsForTheTables) {
  circuitTable() = CircuitTable{};
  kit::portCircuit(1, "BIG", 6, kLoc1);
  answers({"scr"});
  // Marks the terminations, so that the check below shows the refusal came before they were
  // changed.
  outReq().term.fill(C(1, 1));
  OutCmd(1);
  EXPECT_EQ(kit::status(), 710);
  EXPECT_EQ(kit::detail(), 1);
  EXPECT_EQ(outReq().term[3], C(1, 1));
  EXPECT_EQ(outReq().circuit, 0);
}

TEST_F(OutRequest, QuitAndCmdLeaveTheDialogue) {
  // The empty line counts as quitting at the display question.
  for (const char *answer : {"q", "QU", "quit", ""}) {
    SetUp();
    answers({answer});
    OutCmd(1);
    EXPECT_TRUE(levels().empty()) << answer;
  }
  for (std::vector<std::string> lines : {std::vector<std::string>{"cmd"}, {"scr", "cmd"}}) {
    SetUp();
    // A second circuit is needed for the name question to appear, where the second set of answers
    // gives its "cmd".
    kit::portCircuit(2, "FILTER", 2, kLoc2);
    // Levels already on the stack show that "cmd" clears it and does not merely add nothing.
    common::commandStack().depth = 3;
    answers(lines);
    OutCmd(1);
    EXPECT_EQ(common::commandStack().depth, 0);
  }
}

TEST_F(OutRequest, TerminationsFromAGoalBlock) {
  // Goal start at 45000 (its trailer word), one section listed below it; the header names the
  // circuit, its terminations from the sixth word.
  constexpr int32_t kStart = 45000, kHeader = 20000;
  CompiledCircuit &cc = circuit();
  linCtl().OptGoalStart = kStart;
  cc.at(kStart - 1) = static_cast<float>(kHeader);
  // A zero word ends the list of sections below the one just entered.
  cc.at(kStart - 2) = 0.0f;
  cc.at(kHeader) = static_cast<float>(kLoc1);
  const float triples[] = {1, 30, 4, 2, 60, 0};
  for (int32_t i = 0; i < 6; ++i)
    cc.at(kHeader + 5 + i) = triples[i];
  // Only the display is answered, since the terminations must come from the section without a
  // question.
  answers({"scr"});
  OutCmd(1);
  // Put back before the ASSERT, which could otherwise leave the test with the goal block still
  // set.
  linCtl().OptGoalStart = 0;
  ASSERT_EQ(kit::status(), 0);
  EXPECT_FALSE(screen.has("Port impedances?"));
  EXPECT_EQ(outReq().term[0], C(30, 4));
  EXPECT_EQ(outReq().term[1], C(60, 0));
}

TEST_F(OutRequest, PlotAnswersPushThePlotLevel) {
  // One answer is enough, because a plot asks for neither a circuit nor terminations.
  answers({"pl"});
  OutCmd(1);
  EXPECT_EQ(levels(), (std::vector<int32_t>{21, 17}));
  EXPECT_EQ(outReq().display, kDispPlot);
}

} // namespace
} // namespace qjeng
