// The output menu over points in the scratch store: output codes, typed terminations, the
// two-port rule, group-delay pairs and the answers that leave.
#include <gtest/gtest.h>

#include "common/msg/message_capture.h"
#include "engine/core/services/scratch_store.h"
#include "engine/report/linear/lin_common.h"
#include "engine/report/linear/testing/linout_kit.h"

namespace qjeng {
namespace {

using C = std::complex<float>;

// Word position of the circuit's stored result: the form word, followed by the matrix as real and
// imaginary pairs.
constexpr int32_t kLoc = 3000;

// Builds a one-circuit table, writes its points to the scratch store and feeds typed answers to
// the menu, while screen lines and messages are captured for the checks.
class LinMenu : public ::testing::Test {
protected:
  // n ports, form 2 (Y), the same matrix at every frequency.
  void points(int32_t n, std::vector<float> freqs, std::vector<C> y) {
    kit::reset();
    circuitTable() = CircuitTable{};
    kit::portCircuit(1, "CKT", n, kLoc);
    CompiledCircuit &cc = circuit();
    cc.nFreq = static_cast<int32_t>(freqs.size());
    cc.freqListPos = kit::kFreqPos;
    for (size_t k = 0; k < freqs.size(); ++k)
      cc.at(kit::kFreqPos + static_cast<int32_t>(k)) = freqs[k];
    // Puts the fill mark beyond the result. For two ports the result takes words 3000 to 3008 and
    // the mark is 3014, so the group-delay words written there do not overlap it.
    cc.upFill = kLoc + 3 * n * n + 2;
    ScrInit();
    scratchStore().nextRecord = 1;
    for (size_t k = 0; k < freqs.size(); ++k) {
      // Same layout as LoadSFreq reads: form word, then the entries in row order. The words are
      // written into the circuit first, and ScrPutPt then stores them as one point.
      cc.at(kLoc) = 2.0f;
      int32_t w = kLoc + 1;
      for (const C &v : y) {
        cc.at(w++) = v.real();
        cc.at(w++) = v.imag();
      }
      ScrPutPt();
    }
    OutReq &req = outReq();
    req.circuit = 1;
    req.n = n;
    req.resultLoc = kLoc;
    req.display = kDispScreen;
    req.term.fill(C(50, 0));
  }
  void TearDown() override { circuitTable() = CircuitTable{}; }
  void answers(std::vector<std::string> lines) {
    // The old Answers object is destroyed before the new one is built; a plain assignment would
    // construct the new one while the old one still lived.
    input.reset();
    input = std::make_unique<kit::Answers>(std::move(lines));
  }
  kit::Screen screen;
  common::MessageCapture messages;
  std::unique_ptr<kit::Answers> input;
};

// Admittances of a 50-ohm series element. The Y table prints them in thousandths, as 20 and -20.
const std::vector<C> kSeries{C(0.02f), C(-0.02f), C(-0.02f), C(0.02f)};

TEST_F(LinMenu, TypedTerminationsOfTheVoltageGain) {
  points(2, {1e9f}, kSeries);
  // Preset to show that "vg 25 5", with one pair, leaves the second port's termination alone.
  outReq().term[1] = C(75, 0);
  answers({"vg 25 5"});
  LinOutMenu();
  EXPECT_EQ(outReq().term[0], C(25, 5));
  EXPECT_EQ(outReq().term[1], C(75, 0));
  EXPECT_TRUE(screen.has("ZS =   25.0+J   5.0 OHMS")) << screen.all();
  answers({"vg 50 0 1000 0"});
  LinOutMenu();
  EXPECT_EQ(outReq().term[0], C(50, 0));
  EXPECT_EQ(outReq().term[1], C(1000, 0));
}

TEST_F(LinMenu, TwoPortCodesOnAThreePort) {
  points(3, {1e9f}, std::vector<C>(9, C(0.01f)));
  // The two-port code is refused, the empty line and the unknown word bring the help, and "q"
  // leaves, so all four answers are consumed and no title is printed.
  answers({"s2", "", "bogus", "q"});
  LinOutMenu();
  EXPECT_TRUE(messages.contains("Output code s2 needs a two-port circuit")) << messages.texts();
  EXPECT_EQ(input->next, 4u);
  EXPECT_TRUE(screen.has("S   => S-MATRIX"));
  EXPECT_FALSE(screen.has("CIRCUIT:"));
}

TEST_F(LinMenu, AnswersThatLeave) {
  for (const char *answer : {"q", "QU", "quit", "c"}) {
    points(2, {1e9f}, kSeries);
    answers({answer});
    LinOutMenu();
    EXPECT_FALSE(screen.has("CIRCUIT:")) << answer;
    EXPECT_EQ(input->next, 1u) << answer;
  }
  points(2, {1e9f}, kSeries);
  // The depth must drop to 0, which shows that "cmd" ends the table as well as leaving the menu.
  common::commandStack().depth = 2;
  answers({"cmd"});
  LinOutMenu();
  EXPECT_EQ(common::commandStack().depth, 0);
}

TEST_F(LinMenu, TableOfEveryPoint) {
  points(2, {1e9f, 2e9f, 3e9f}, kSeries);
  answers({"y"});
  LinOutMenu();
  EXPECT_TRUE(screen.has(" CIRCUIT: CKT")) << screen.all();
  size_t rows = 0;
  for (const auto &l : screen.lines)
    rows += l.find("20.00") != std::string::npos && l.find("-20.00") != std::string::npos;
  // Three points with two matrix rows each; both rows hold 20 and -20.
  EXPECT_EQ(rows, 6u) << screen.all();
}

TEST_F(LinMenu, GroupDelayPairsPrintEverySecondPoint) {
  points(2, {1e9f, 1.0001e9f, 2e9f, 2.0001e9f}, kSeries);
  circuit().GroupDelayPairs = 1;
  // One group-delay entry with code 5, which means row 2, column 1. Its delay goes into the S row
  // itself, so no separate GD line follows.
  circuit().at(circuit().upFill) = 1.0f;
  circuit().at(circuit().upFill + 1) = 5.0f;
  answers({"s"});
  LinOutMenu();
  ASSERT_EQ(kit::status(), 0);
  size_t rows = 0;
  for (const auto &l : screen.lines)
    rows += l.rfind("   1.0001", 0) == 0 || l.rfind("   2.0001", 0) == 0 || l.rfind("   1.0000", 0) == 0 ||
            l.rfind("   2.0000", 0) == 0;
  // The prefixes cover both frequencies of each pair, so a count of 2 also proves that the other
  // point of the pair printed nothing.
  EXPECT_EQ(rows, 2u) << screen.all();
}

TEST_F(LinMenu, StoredFormBelowOne) {
  points(2, {1e9f}, kSeries);
  // Changed after the points were stored: the menu checks the form word in the circuit before it
  // fetches the first point, so the 2 in the scratch store does not hide the 0.
  circuit().at(kLoc) = 0.0f;
  common::commandStack().depth = 2;
  answers({"s"});
  LinOutMenu();
  EXPECT_EQ(kit::status(), 702);
  EXPECT_EQ(kit::detail(), 2);
  EXPECT_EQ(common::commandStack().depth, 0);
}

TEST_F(LinMenu, TerminationRecordOutsideTheArrayEndsTheTable) {
  points(2, {1e9f}, kSeries);
  // A record position equal to the array size makes the port records fail to load, which the menu
  // turns into status 710, detail 4.
  outReq().portList[1] = kCompiledCircuitWords;
  answers({"s"});
  LinOutMenu();
  EXPECT_EQ(kit::status(), 710);
  EXPECT_EQ(kit::detail(), 4);
}

} // namespace
} // namespace qjeng
