// The large-signal sources by port and harmonic: terminations turned into admittances at current
// sources and back into impedances where they were given as admittances (closed forms), the DC and
// RF source checks, the coincident-source warning, the optimised limits against
// sqrt(8 R 10^(x/10 - 3)), the sweep entries of swept sources and the stability checks.
#include "engine/hb/setup/hb_sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/source_values.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/testing/record_fixture.h"
#include "engine/input/nlstore/circuit_setup.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using C = std::complex<double>;

// Checks SetHbSources on small circuits built from records. A test calls Plan for a one-tone
// spectrum and its ports, may overwrite port terminations, enters sources through the record
// fixture and calls Run. The results are then read from the global port, bias, RF and sweep
// tables, and refusals from captured messages. The order matters: Reset wipes the plan and the
// terminations, so tests with several cases build each case again from Plan.
constexpr int32_t kSevError = 8;
constexpr int32_t kSevWarning = 4;

template <class... A> std::string Text(int32_t key, const A &...args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

using Src = testing::NexcEntry;
// Zero indices put the source on the DC line; with kLevelAmperes as unit it becomes a current
// source.
Src Dc(int32_t port, double volts, int32_t unit = kLevelVolts) {
  return Src{.port = port, .k = {0, 0, 0}, .unit = unit, .value = volts};
}

class HbSourcesTest : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    testing::ResetRunBlocks();
    nlScan() = NlScan{};
    ResetCompiledCircuitWords();
  }
  // A one-tone plan of NH harmonics at 1 GHz and NP terminated ports.
  static void Plan(int32_t NH, int32_t NP) {
    hbCtl().IMD = kTypeHarmonics;
    hbCtl().tones = 1;
    hbState().NH = NH;
    hbState().toneFreq = {1e9, 0.0, 0.0};
    hbSpectrum().PointCount = 1;
    hbDims().externalPorts = NP;
    // Equal port counts make NT_ and NP_ the same in the set-up, so terminations are converted at
    // each port of the plan.
    nlScan().outerPorts = nlScan().circuitPorts = NP;
    int32_t status = 0;
    BuildSpectrum(status);
    // In a helper, ASSERT leaves the helper alone: the test goes on, but the failure is recorded.
    ASSERT_EQ(status, 0);
  }
  void Sources(const std::vector<Src> &list) { records_.sources(list); }
  static int32_t Run() {
    int32_t status = 0;
    SetHbSources(status);
    return status;
  }
  static HbPortTerm &Port(int32_t p) { return hbPorts()[static_cast<size_t>(p - 1)]; }

  testing::RecordFixture records_;
};

// Covers the paths a termination can take: inverted at a current source, inverted at a voltage
// source when given as an admittance, and converted by the last step at a port without a source.
TEST_F(HbSourcesTest, TerminationsFollowTheSourceKind) {
  Plan(3, 4);
  Port(1).value = C(50.0, 0.0);    // current source: 0.02 S
  Port(2).value = C(-0.02, -0.01); // voltage source, termination given as an admittance
  Port(3).value = C(-0.0, -0.01);  // voltage source, a reactive admittance
  Port(4).value = C(-0.02, 0.0);   // no source, an admittance
  Sources({Dc(1, 0.001, kLevelAmperes), Dc(2, 1.0), Dc(3, 2.0)});
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(Port(1).flag, kCurrentSourcePort);
  EXPECT_NEAR(std::abs(Port(1).value - C(0.02, 0.0)), 0.0, 1e-15);
  EXPECT_EQ(Port(2).flag, kVoltageSourcePort);
  EXPECT_NEAR(std::abs(Port(2).value - 1.0 / C(0.02, 0.01)), 0.0, 1e-12);
  EXPECT_EQ(Port(3).flag, kVoltageSourcePort);
  // -j0.01 S becomes -j100 ohm, whose real part is still 0; a last step that looked at the real
  // part alone would invert it a second time.
  EXPECT_NEAR(std::abs(Port(3).value - C(0.0, -100.0)), 0.0, 1e-12) << "not turned back by the last step";
  EXPECT_EQ(Port(4).flag, 0);
  EXPECT_NEAR(std::abs(Port(4).value - C(50.0, 0.0)), 0.0, 1e-12);
  // The DC values at their ports, in source order.
  EXPECT_EQ(biasSourceTable().count, 3);
  // BiasSourceValue counts from 0: index 2 is the third source, 2 V at port 3, while port 2 holds
  // the second source with 1 V.
  EXPECT_EQ(BiasSourceValue(2), 2.0);
  EXPECT_EQ(Port(2).dc, 1.0);
  EXPECT_EQ(Port(2).state, 0);
  // A port without a source keeps the "none" state, which differs from the 0 of a DC source.
  EXPECT_EQ(Port(4).state, kNoSourceState);
}

TEST_F(HbSourcesTest, SourceSetUpLetsTheSubnetworkClassifyAfresh) {
  Plan(3, 1);
  hbState().classFrozen = 1; // classes the last run's sources fixed
  // The default entry is 1 V at port 1 on the fundamental.
  Sources({Src{}});
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(hbState().classFrozen, 0);
}

TEST_F(HbSourcesTest, TerminationHelpersAgainstClosedForms) {
  EXPECT_EQ(CurrentSourceTerm(C(50.0, 0.0)), C(0.02, 0.0));
  EXPECT_EQ(CurrentSourceTerm(C(-0.02, 0.01)), C(0.02, -0.01)) << "already an admittance";
  // Doubles near 1e15 lie 0.125 apart, so a tolerance of 1 is a relative error of 1e-15.
  EXPECT_NEAR(std::abs(CurrentSourceTerm(C(1e-20, 0.0)) - C(1e15, 0.0)), 0.0, 1.0) << "raised, then inverted";
  EXPECT_NEAR(std::abs(ImpedanceOfAdmittance(C(0.0, 0.0)) - C(1e15, 0.0)), 0.0, 1.0);
  EXPECT_NEAR(std::abs(ImpedanceOfAdmittance(C(-0.02, -0.01)) - C(40.0, -20.0)), 0.0, 1e-12);
}

TEST_F(HbSourcesTest, RfSourceFillsItsSpectralEntry) {
  Plan(3, 1);
  Sources({Src{}});
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(rfSourceValues().count(), 1);
  const RfSourceValue &e = rfSourceValues().at(1);
  EXPECT_EQ(e.port, 1);
  EXPECT_EQ(e.line, HrmIndex(1, 0, 0));
  EXPECT_EQ(e.E, C(1.0, 0.0));
  // Available power is E squared over 8 R, here 1 / 400 = 2.5 mW.
  EXPECT_NEAR(e.PAV, 1.0 / (8.0 * 50.0), 1e-15);
  // The state now holds the line number 1, which tells an RF port from a DC port with state 0.
  EXPECT_EQ(Port(1).state, 1);
  // The placeholder 0 of placeRf has been replaced by the number of the source's first spectral
  // entry.
  EXPECT_EQ(rfSourceTable().sourceFirst, std::vector<int32_t>{1});
  EXPECT_EQ(rfSourceTable().lastPort, 1);
}

TEST_F(HbSourcesTest, RefusedEntries) {
  struct Case {
    const char *what;
    std::vector<Src> sources;
    std::string text;
  };
  // Nine different ports, so that the full table refuses the ninth source and not a second source
  // at the same port.
  const std::vector<Src> nineDc{Dc(1, 1), Dc(2, 1), Dc(3, 1), Dc(4, 1), Dc(5, 1),
                                Dc(6, 1), Dc(7, 1), Dc(8, 1), Dc(9, 1)};
  // The value 1 also lies outside the reversed limits, so this case raises two messages; the check
  // looks for the one about their order.
  Src optimisedReversed{.value = 1.0, .valueKind = -2, .lower = 2.0, .upper = 0.5};
  Src optimisedOutside{.value = 5.0, .valueKind = -2, .lower = 1.0, .upper = 2.0};
  const Case cases[] = {
      {"port outside", {Dc(10, 1)}, Text(mk::kSrcPortRange, 10, 9)},
      {"ninth DC source", nineDc, Text(mk::kSrcDcFull, kMaxBiasSources)},
      {"two DC at a port", {Dc(1, 1), Dc(1, 2)}, Text(mk::kSrcTwoAtPort, 1)},
      {"DC then RF at a port", {Dc(1, 1), Src{}}, Text(mk::kSrcTwoAtPort, 1)},
      {"RF then DC at a port", {Src{}, Dc(1, 1)}, Text(mk::kSrcTwoAtPort, 1)},
      {"current then voltage", {Dc(2, 1, kLevelAmperes), Src{.port = 2}}, Text(mk::kSrcKindClash, 2)},
      {"voltage then current", {Src{.port = 2}, Dc(2, 1, kLevelAmperes)}, Text(mk::kSrcKindClash, 2)},
      {"negative volts", {Src{.value = -1.0}}, Text(mk::kSrcNegative, 1)},
      {"limits reversed", {optimisedReversed}, Text(mk::kSrcLimitsOrder, 1)},
      {"value outside its limits", {optimisedOutside}, Text(mk::kSrcOutsideLimits, 1)},
      {"swept lists of two lengths",
       {Src{.valueKind = 2, .list = {1, 2, 3}}, Src{.port = 2, .valueKind = 2, .list = {1, 2}}},
       Text(mk::kSrcSweepLengths)},
      {"RF off the plan", {Src{.k = {7, 0, 0}}}, Text(mk::kSrcNoLine, 1)},
  };
  for (const Case &c : cases) {
    Reset();
    // Three harmonics and nine ports: index 7 is then off the plan and port 10 is the first one
    // outside.
    Plan(3, 9);
    Sources(c.sources);
    // Starts after Plan, so the capture holds messages of the source set-up alone.
    common::MessageCapture capture;
    EXPECT_EQ(Run(), -1) << c.what;
    // The severity is part of the check, so the same text given as a warning would not pass.
    EXPECT_TRUE(capture.contains(c.text, kSevError)) << c.what << "\n" << capture.texts();
  }
}

TEST_F(HbSourcesTest, CoincidentRfSourcesWarnAndGoOn) {
  Plan(3, 2);
  Sources({Src{}, Src{.port = 2}});
  common::MessageCapture capture;
  EXPECT_EQ(Run(), 0);
  // Written out instead of built from the key, so it also checks how LineIndicesText puts the
  // harmonic into the message.
  EXPECT_TRUE(capture.contains("Multiple rf sources are defined at harm no. 1.", kSevWarning))
      << capture.texts();
  EXPECT_EQ(rfSourceValues().count(), 2);
}

TEST_F(HbSourcesTest, OptimisedDbmLevelGetsSixDbEitherSide) {
  Plan(3, 1);
  Sources({Src{.unit = kLevelDbm, .value = 10.0, .valueKind = -1}});
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(rfSourceTable().limits.size(), 1u);
  // The amplitude is computed here from the closed form, apart from the conversion functions the
  // set-up uses.
  const auto amplitude = [](double dbm) { return std::sqrt(8.0 * 50.0 * std::pow(10.0, dbm / 10.0 - 3.0)); };
  // 10 - 6 = 4 dBm is about 2.51 mW, or 1.002 V at 50 ohm; 10 + 6 = 16 dBm is about 39.8 mW, or
  // 3.990 V.
  EXPECT_NEAR(rfSourceTable().limits[0][0], amplitude(4.0), 1e-12);
  EXPECT_NEAR(rfSourceTable().limits[0][1], amplitude(16.0), 1e-12);
  EXPECT_EQ(rfSourceTable().optimised, std::vector<int32_t>{-1});
  // 10 dBm is 0.01 W, and the root of 8 * 50 * 0.01 is 2.
  EXPECT_NEAR(std::abs(rfSourceValues().at(1).E), 2.0, 1e-12) << "10 dBm at 50 ohm";
  // In volts the default range is a quarter to four times the value.
  Reset();
  Plan(3, 1);
  Sources({Src{.value = 2.0, .valueKind = -1}});
  ASSERT_EQ(Run(), 0);
  // Can be compared exactly, since the factors 0.25 and 4 are powers of two and add no rounding.
  EXPECT_EQ(rfSourceTable().limits[0], (std::array<double, 2>{0.5, 8.0}));
}

TEST_F(HbSourcesTest, PowerAtAPortWithoutResistanceIsRefused) {
  // Fixed, optimised and swept levels: the resistance is checked before placeRf branches on the
  // kind, so the three must fail alike.
  for (int32_t valueKind : {1, -1, 2}) {
    Reset();
    Plan(3, 1);
    // Setting the kind turns this into -j100 ohm before the resistance is checked, and a real part
    // of 0 is not enough.
    Port(1).value = C(-0.0, -0.01); // a reactance once turned into an impedance
    Sources({Src{.unit = kLevelDbm, .value = 10.0, .valueKind = valueKind, .list = {10.0, 12.0}}});
    common::MessageCapture capture;
    EXPECT_EQ(Run(), -1) << valueKind;
    EXPECT_TRUE(capture.contains(Text(mk::kSrcNoResistance, 1), kSevError)) << capture.texts();
    // The refusal comes before the source tables grow, so no spectral entry is left behind.
    EXPECT_EQ(rfSourceValues().count(), 0);
  }
}

TEST_F(HbSourcesTest, SweptSourcesBecomeSweepEntries) {
  Plan(3, 2);
  // One DC and one RF source with three values each; equal lengths are required when more than one
  // source is swept.
  Sources({Src{.k = {0, 0, 0}, .valueKind = 2, .list = {0.5, 1.0, 1.5}},
           Src{.port = 2, .unit = kLevelDbm, .valueKind = 3, .list = {-10.0, 0.0, 10.0}}});
  ASSERT_EQ(Run(), 0);
  const SwpTab &sw = swpTab();
  ASSERT_EQ(sw.count, 2);
  EXPECT_EQ(sw.sourceCount, 2);
  const SwpEntry &dc = sw.entries[0];
  EXPECT_EQ(dc.kind, kSourceEntry);
  EXPECT_EQ(dc.rfSource, 0);
  // DC and RF sources are numbered apart, so both sweep entries carry index 1 and rfSource tells
  // them apart.
  EXPECT_EQ(dc.index, 1);
  EXPECT_EQ(dc.points, 3);
  EXPECT_EQ(dc.start, 0.5);
  EXPECT_EQ(dc.stop, 1.5);
  EXPECT_EQ(Port(1).dc, 0.5) << "the first value";
  const SwpEntry &rf = sw.entries[1];
  EXPECT_NE(rf.rfSource, 0);
  EXPECT_EQ(rf.index, 1);
  EXPECT_EQ(rf.form, kLevelDbm);
  // -10 dBm is 0.1 mW, so the RF source too starts at the first value of its list.
  EXPECT_NEAR(rfSourceValues().at(1).PAV, 1e-4, 1e-16) << "-10 dBm";
  // A second set-up replaces the source entries instead of adding to them.
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(swpTab().count, 2);
}

TEST_F(HbSourcesTest, StabilitySweeps) {
  struct Case {
    const char *what;
    std::vector<Src> sources;
    bool toneSwept;
    bool nyquist;
    int32_t key; // 0: accepted
  };
  // The two swept sources have lists of equal length, so the two-source case fails for the number
  // of sweeps and not for their lengths.
  const Src swept{.valueKind = 2, .list = {0.5, 1.0}};
  const Src swept2{.port = 2, .valueKind = 2, .list = {0.5, 1.0}};
  const Case cases[] = {
      {"nothing swept", {Src{}}, false, false, mk::kStabSweepNone},
      {"one source", {swept}, false, false, 0},
      {"one tone", {Src{}}, true, false, 0},
      {"tone and source", {swept}, true, false, mk::kStabSweepBoth},
      {"two sources", {swept, swept2}, false, false, mk::kStabSweepTwo},
      {"Nyquist with a source", {swept}, true, true, mk::kStabNyquistSource},
      {"Nyquist with a tone", {Src{}}, true, true, 0},
  };
  for (const Case &c : cases) {
    Reset();
    Plan(3, 2);
    Sources(c.sources);
    analysisFlags().Stability = -1;
    analysisFlags().NyqPlot = c.nyquist ? -1 : 0;
    if (c.toneSwept) {
      // The tone sweep is planted by hand. It has to survive the clearing at the start of the
      // set-up, which drops entries of the source kind alone and leaves toneCount as it is.
      swpTab().count = swpTab().toneCount = 1;
      swpTab().entries[0] = SwpEntry{kToneEntry, 1, 0, 1};
    }
    common::MessageCapture capture;
    // An accepted case needs status 0; a refused one needs -1 and, below, its own message.
    EXPECT_EQ(Run(), c.key == 0 ? 0 : -1) << c.what;
    if (c.key != 0) {
      EXPECT_TRUE(capture.contains(Text(c.key), kSevError)) << c.what << "\n" << capture.texts();
    }
  }
}

TEST_F(HbSourcesTest, EntriesPastTheTableFailTheStep) {
  // Square sources spread over the harmonics of the plan, so with 31 of them a few sources are
  // enough to fill the entry table.
  Plan(31, 3);
  const Src square{.kind = kSourceSquare};
  Sources({square, Src{.kind = kSourceSquare, .port = 2}, Src{.kind = kSourceSquare, .port = 3},
           Src{.port = 3, .k = {2, 0, 0}}});
  common::MessageCapture capture;
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(capture.contains(Text(mk::kRfEntriesFull, kMaxRfEntries), kSevError)) << capture.texts();
  // The count stops at the table's size; the entries made before the refusal stay.
  EXPECT_EQ(rfSourceValues().count(), kMaxRfEntries);
  EXPECT_EQ(Port(3).state, 31) << "the refused source raised nothing";
}

} // namespace
} // namespace qjeng
