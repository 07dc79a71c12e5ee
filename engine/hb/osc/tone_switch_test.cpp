// The single-tone switch on a two-tone plan and back: the kept plan words, the order the single
// tone takes from each plan type, the seeded multi-tone state with every single-tone harmonic on
// its own line; the move of the single-tone lines when the ranges overlap; and the YK save copies
// with their size checks.
#include "engine/hb/osc/tone_switch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/setup/sampling_plan.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/solver/error_eval.h"
#include "engine/hb/testing/bench_services.h"
#include "engine/hb/testing/fake_port_network.h"

namespace qjeng {
namespace {

using C = std::complex<double>;

// Drives the spectrum switch against a fake one-port network and compares the shared solver blocks
// before and after. Each test starts from reset blocks with one device port and two states; most
// then build a plan through Plan, call a switch function with the fixture's arrays, and read the
// result back from the control, state, spectrum and port-state blocks. Those blocks are global, so
// whatever one case leaves in them is seen by the next unless SetUp runs in between. The last two
// tests need no plan and set just the words they use.
class SpectrumSwitchTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing::ResetRunBlocks();
    hbEvalState() = HbEvalState{};
    hbDims().devicePorts = 1;
    hbDims().states = 2;
  }
  void TearDown() override { ctrlClearValues(); }

  // A two-tone plan of the given type with distinct order words (NH 3, MAXOR 5, NO 4, NB 2).
  static void Plan(int32_t type) {
    HbCtl &ctl = hbCtl();
    HbState &st = hbState();
    ctl.IMD = type;
    // The tens digit of the type is the tone count: 21 and 22 give 2, 10 gives 1.
    ctl.tones = type / 10;
    st.NH = 3;
    st.MAXOR = 5;
    st.NO = 4;
    st.NB = 2;
    st.toneFreq = {1e9, 1.13e9, 0.0};
    hbSpectrum().PointCount = 1;
    int32_t status = 0;
    BuildSpectrum(status);
    ASSERT_EQ(status, 0);
    SetFftSizes(status);
    ASSERT_EQ(status, 0);
  }
  SwitchArrays Arrays() { return SwitchArrays{y0_, yk_, ykn_, work_}; }

  // Must stay declared before services_, which takes its address; members are built in declaration
  // order and destroyed in reverse. In the same way ykn_ copies its size from yk_.
  testing::FakePortNetwork network_{1, {{testing::Branch::kR, 1, 0, 50.0}}};
  testing::BenchServices services_{&network_};
  std::vector<double> y0_ = std::vector<double>(kMaxSubnetPorts * kMaxSubnetPorts);
  std::vector<C> yk_ = std::vector<C>(kMaxSubnetPorts * kMaxSubnetPorts * kMaxSpectralLines);
  std::vector<C> ykn_ = yk_;
  std::vector<int32_t> work_ = std::vector<int32_t>(20 * 63 * 10);
};

TEST_F(SpectrumSwitchTest, OneToneTakesTheOrderOfItsPlanType) {
  struct Case {
    int32_t type;
    bool oscillator;
    int32_t order; // the single tone's harmonics
    int32_t single;
  };
  // As Plan gives every order word a different value, the resulting order shows which word was
  // taken: 5 is MAXOR for type 21, 4 is NO for type 22, and 3 is NH for type 10.
  const Case cases[] = {{21, true, 5, 15}, {22, true, 4, 15}, {10, true, 3, 15}, {10, false, 3, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    // The framework runs SetUp once per test, not per loop pass, so each case resets the blocks
    // itself.
    SetUp();
    SetFlag(analysisFlags().OSCFLAG, c.oscillator);
    Plan(c.type);
    const TonePlan before = CurrentTonePlan();
    TonePlan kept;
    int32_t status = 0;
    ToOneTone(Arrays(), kept, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(kept, before);
    EXPECT_EQ(hbCtl().IMD, c.single);
    EXPECT_EQ(hbCtl().tones, 1);
    EXPECT_EQ(hbState().NH, c.order);
    EXPECT_EQ(hbState().NB, 0);
    EXPECT_EQ(hbSpectrum().lines, c.order);
    // One real value for DC and two for each line: order 5 with one device port gives 11 unknowns.
    EXPECT_EQ(hbDims().NUnknowns, (2 * c.order + 1) * hbDims().devicePorts);
    for (int32_t k = 1; k <= c.order; ++k)
      EXPECT_DOUBLE_EQ(hbSpectrum().LineFreq[static_cast<size_t>(k)], k * 1e9);
  }
}

TEST_F(SpectrumSwitchTest, RestoreSeedsTheMultiToneState) {
  for (const int32_t type : {21, 22}) {
    SCOPED_TRACE(type);
    SetUp();
    SetFlag(analysisFlags().OSCFLAG, true);
    Plan(type);
    const TonePlan before = CurrentTonePlan();
    const int32_t H = hbSpectrum().lines;
    TonePlan kept;
    int32_t status = 0;
    ToOneTone(Arrays(), kept, status);
    ASSERT_EQ(status, 0);
    const int32_t H1 = hbSpectrum().lines;
    std::vector<C> single;
    for (int32_t k = 1; k <= H1; ++k) {
      // Every harmonic gets its own value, such as 0.25 - 0.2i for k = 2, and state 2 holds twice
      // state 1, so a mix-up of lines or of states shows.
      single.push_back(C(0.5 / k, -0.1 * k));
      portState().at(1).line(k) = single.back();
      portState().at(2).line(k) = 2.0 * single.back();
    }
    RestoreTones(Arrays(), kept, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(CurrentTonePlan(), before);
    EXPECT_EQ(hbCtl().tones, 2);
    ASSERT_EQ(hbSpectrum().lines, H);
    // Maps each multi-tone line to the single-tone harmonic expected on it; 0 marks a line that
    // must hold the seed.
    std::vector<int32_t> place(static_cast<size_t>(H) + 1, 0);
    for (int32_t k = 1; k <= H1; ++k) {
      const int32_t L = HrmIndex(k, 0, 0);
      ASSERT_GE(L, 1);
      place[static_cast<size_t>(L)] = k;
    }
    const C seed(2e-5, 1e-5);
    for (int32_t l = 1; l <= H; ++l) {
      const int32_t k = place[static_cast<size_t>(l)];
      const C want = k > 0 ? single[static_cast<size_t>(k - 1)] : std::pow(0.1, l - 1) * seed;
      EXPECT_NEAR(std::abs(portState().at(1).line(l) - want), 0.0, 1e-12 * std::abs(want)) << l;
      EXPECT_NEAR(std::abs(portState().at(2).line(l) - (k > 0 ? 2.0 * want : want)), 0.0,
                  2e-12 * std::abs(want))
          << l;
    }
  }
}

TEST_F(SpectrumSwitchTest, FailedRebuildPutsThePlanBack) {
  SetFlag(analysisFlags().NOISEFLAG, true);
  Plan(21);
  const TonePlan before = CurrentTonePlan();
  TonePlan kept;
  int32_t status = 0;
  // Four words cannot hold the Jacobian layout, whose entry map alone starts at word 12 N, so the
  // rebuild has to fail after the plan has been changed.
  std::vector<int32_t> tooSmall(4);
  ToOneTone(SwitchArrays{y0_, yk_, ykn_, tooSmall}, kept, status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(CurrentTonePlan(), before);
  EXPECT_TRUE(IsOn(analysisFlags().NOISEFLAG));
}

TEST_F(SpectrumSwitchTest, MovedLinesKeepTheirValuesWhenRangesOverlap) {
  struct Case {
    int32_t H1, H;
  };
  for (const Case c : {Case{5, 5}, Case{3, 5}, Case{2, 7}}) {
    portState() = PortSpectrumSet{};
    std::vector<C> old;
    for (int32_t k = 1; k <= c.H; ++k) {
      old.push_back(C(k, -k));
      portState().at(1).line(k) = old.back();
    }
    MoveToneLines(c.H1, c.H);
    for (int32_t k = 1; k <= c.H1; ++k)
      EXPECT_EQ(portState().at(1).line(c.H - c.H1 + k), old[static_cast<size_t>(k - 1)]) << c.H1 << " " << k;
  }
}

TEST_F(SpectrumSwitchTest, SaveCopiesCheckTheirSizes) {
  hbDims().externalPorts = 1; // n = 2
  hbSpectrum().lines = 3;
  std::vector<C> yk(2 * 2 * 3);
  // The imaginary part of 1 keeps each element different from the zeros the slots start with.
  for (size_t i = 0; i < yk.size(); ++i)
    yk[i] = C(static_cast<double>(i), 1.0);
  std::vector<C> slots(3 * 3 * 4);
  const YkSaveSlots saved{slots, 3, 4};
  ASSERT_TRUE(SaveLinY(yk, saved));
  // The two arrays have different strides, so the same element sits at different offsets: 1 + 0 +
  // 9*2 = 19 in the slots with d = 3, and 1 + 0 + 4*2 = 9 in YK with n = 2.
  EXPECT_EQ(slots[StackAt(3, 2, 1, 3)], yk[StackAt(2, 2, 1, 3)]);
  std::vector<C> back(yk.size());
  ASSERT_TRUE(RestoreLinY(back, saved));
  EXPECT_EQ(back, yk);
  EXPECT_FALSE(SaveLinY(yk, YkSaveSlots{slots, 1, 4})); // n > d
  EXPECT_FALSE(SaveLinY(yk, YkSaveSlots{slots, 3, 2})); // H > H'
  EXPECT_FALSE(RestoreLinY(back, YkSaveSlots{std::span<C>(slots).first(5), 3, 4}));
}

} // namespace
} // namespace qjeng
