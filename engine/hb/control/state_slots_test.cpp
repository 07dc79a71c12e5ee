// The state slots, the state norms, the dB record of powers and the folding of coincident lines
// against hand-worked values.
#include "engine/hb/control/state_slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/testing/run_blocks.h"

namespace qjeng {
namespace {

using cplx = std::complex<double>;

// Two states on two lines of one tone plus a line of tone 2 (k = (0, 1)), with slots for three
// lines.
class StateSlotsTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing::ResetRunBlocks();
    hbDims().states = 2;
    HbSpectrum &sp = hbSpectrum();
    sp.lines = 3;
    sp.DistinctCount = 3;
    sp.harmonics[1] = {1, 0, 0};
    sp.harmonics[2] = {2, 0, 0};
    sp.harmonics[3] = {0, 1, 0};
    for (int32_t h = 0; h <= 3; ++h)
      sp.LineMap[static_cast<size_t>(h)] = h;
    dc.assign(2 * 2, 0.0);
    spec.assign(3 * 2 * 2, cplx{});
    HbArrays arrays;
    arrays.r11 = dc;
    arrays.r12 = spec;
    slots = StateSlots::Of(arrays);
    SetState(1.0);
  }
  void TearDown() override {
    testing::ResetRunBlocks();
    BindOutputEvaluation(nullptr);
  }
  // State i: DC i x scale, line h: (i + h) x scale + j.
  static void SetState(double scale) {
    for (int32_t i = 1; i <= 2; ++i) {
      portState().at(i).dc = i * scale;
      for (int32_t h = 1; h <= 3; ++h)
        portState().at(i).line(h) = cplx{(i + h) * scale, 1.0};
    }
  }
  std::vector<double> dc;
  std::vector<cplx> spec;
  StateSlots slots;
};

TEST_F(StateSlotsTest, SlotsFollowTheSweepLine) {
  EXPECT_EQ(slots.n, 2);
  EXPECT_EQ(slots.m, 3);
  // The first point is saved in both slots, a later one only in slot 2.
  hbState().sweepStep = 1;
  SaveState(slots, false);
  EXPECT_EQ(slots.Dc(2, kSlotStart), 2.0);
  EXPECT_EQ(slots.Dc(2, kSlotLatest), 2.0);
  hbState().sweepStep = 5;
  SetState(3.0);
  SaveState(slots, false);
  EXPECT_EQ(slots.Dc(2, kSlotStart), 2.0);
  EXPECT_EQ(slots.Spec(3, 1, kSlotLatest), cplx(12.0, 1.0));
  // The first point after a sweep line wrapped refreshes slot 1.
  SetState(4.0);
  SaveState(slots, true);
  EXPECT_EQ(slots.Dc(1, kSlotStart), 4.0);

  // A passed calculation keeps its own state for the next; a failed one starts from slot 2.
  SetState(9.0);
  int32_t status = 0;
  LoadState(1, slots, status);
  EXPECT_EQ(portState().at(1).dc, 9.0);
  hbState().pointFailed = -1;
  LoadState(1, slots, status);
  EXPECT_EQ(portState().at(1).dc, 4.0);
  EXPECT_EQ(portState().at(2).line(1), cplx(12.0, 1.0));
  // Selector 0 starts from slot 1.
  SetState(9.0);
  LoadState(kLoadFromStart, slots, status);
  EXPECT_EQ(portState().at(2).dc, 8.0);
  EXPECT_EQ(status, 0);
}

TEST_F(StateSlotsTest, StateNormsAgainstHandSums) {
  // Lines of state 1: (2,1) (3,1) (4,1); of state 2: (3,1) (4,1) (5,1); DC 1 and 2.
  const double lines = (4 + 1) + (9 + 1) + (16 + 1) + (9 + 1) + (16 + 1) + (25 + 1);
  EXPECT_DOUBLE_EQ(StateNorm(kNormLines), std::sqrt(lines));
  EXPECT_DOUBLE_EQ(StateNorm(kNormWithDc), std::sqrt(lines + 1 + 4));
  // Tone 1 alone: lines 1 and 2; tone 2 alone: line 3.
  EXPECT_DOUBLE_EQ(StateNorm(-1), std::sqrt((4 + 1) + (9 + 1) + (9 + 1) + (16 + 1)));
  EXPECT_DOUBLE_EQ(StateNorm(-2), std::sqrt((16 + 1) + (25 + 1)));
}

// Powers of zero watts are recorded at the floor; a noise factor or conversion gain of 0 is minus
// infinity, and one without a value stays without.
TEST_F(StateSlotsTest, PowersOfZeroWattsAreRecordedAtTheFloor) {
  OutputQuantityTable &out = outputQuantityTable();
  out.count = 5;
  out.at(2) = OutputQuantity{kMixerOutput, 1, 1, 0, 0, kUnitDecibel};
  out.at(3) = OutputQuantity{30, 1, 1, 0, 0, kUnitDecibel};
  out.at(4) = OutputQuantity{kNoiseTwoTone, 1, 1, 0, 0, 1}; // plain unit: kept
  out.at(5) = OutputQuantity{kNoiseTwoTone, 1, 1, 0, 0, kUnitDecibel};
  hbState().sweepStep = 2;
  pathStore().outputs[1] = {7.0, 0.0, 0.0, 0.0, kUndefinedValue, 0.0};
  OutToDb();
  EXPECT_EQ(pathStore().outputs[1][1], kMinusInfinityDb);
  EXPECT_DOUBLE_EQ(pathStore().outputs[1][2], -220.0);
  EXPECT_EQ(pathStore().outputs[1][3], 0.0);
  EXPECT_TRUE(IsUndefinedValue(pathStore().outputs[1][4]));
  EXPECT_EQ(pathStore().outputs[1][0], 7.0) << "output 1 is never converted";
}

TEST_F(StateSlotsTest, CoincidentLinesAreFoldedAndSuppliesRecomputed) {
  // Line 3 coincides with line 1, and line 2 with DC.
  HbSpectrum &sp = hbSpectrum();
  sp.LineMap[2] = 0;
  sp.LineMap[3] = 1;
  sp.DistinctCount = 1;
  // Two bias ports behind 3 device ports: port 1 without RF entries (E = 2 V), port 2 with RF
  // entries (R = 50 ohms, a 0 V supply) and a current of 1e12 A.
  hbDims().devicePorts = 3;
  hbDims().externalPorts = 2;
  biasSourceTable().count = 2;
  biasSourceTable().port = {1, 2};
  hbPorts()[0] = HbPortTerm{};
  hbPorts()[0].dc = 2.0;
  hbPorts()[1] = HbPortTerm{{50.0, 0.0}, 1, 1, 0.0, 0};
  hbLinCurrents().C0(4) = -0.25;
  hbLinCurrents().C0(5) = 1e12;
  static int32_t evaluations = 0;
  evaluations = 0;
  BindOutputEvaluation([](int32_t &status) {
    ++evaluations;
    status = 0;
  });

  int32_t status = -1;
  FoldLines(slots, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(evaluations, 1);
  // State 1: DC 1 + Re(3) = 4; line 1 (2,1) + (4,1) = (6,2), copied to line 3; line 2 the DC.
  EXPECT_EQ(portState().at(1).dc, 4.0);
  EXPECT_EQ(portState().at(1).line(1), cplx(6.0, 2.0));
  EXPECT_EQ(portState().at(1).line(3), cplx(6.0, 2.0));
  EXPECT_EQ(portState().at(1).line(2), cplx(4.0, 0.0));
  // Slot 2 holds the state before folding, which RestoreState brings back.
  EXPECT_EQ(slots.Spec(3, 1, kSlotLatest), cplx(4.0, 1.0));
  RestoreState(slots);
  EXPECT_EQ(portState().at(1).line(3), cplx(4.0, 1.0));

  const DcSupplyTable &s = dcSupplyTable();
  EXPECT_DOUBLE_EQ(s.supplies[0].PDC, 0.5);
  EXPECT_DOUBLE_EQ(s.supplies[0].out, 50.0 * 0.25 * 0.25 + 2.0 * 0.25) << "V I out of the circuit";
  EXPECT_DOUBLE_EQ(s.supplies[1].PDC, 0.0);
  EXPECT_DOUBLE_EQ(s.supplies[1].out, 50.0 * 1e24) << "the termination's share, its current capped";
  EXPECT_DOUBLE_EQ(s.PDCT, 0.5);
}

} // namespace
} // namespace qjeng
