// The output, goal and sweep tables: their limits (no count past its table, one message per
// refusal), the output checks, the source check of gains, the default goal and the sweep
// dimensions of plain and small-signal runs.
#include "engine/hb/setup/nl_outputs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "engine/core/options/control_options.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/setup/nl_records.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/testing/record_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

// The tests set up shared run blocks by hand, call the setup functions and compare the output,
// goal and sweep tables with the expected counts and messages. Input reaches SetNlOutputs through
// those blocks and a compiled record, so the fixture clears both around each test. A spectrum has
// to be built before outputs are added, because their lines are looked up by harmonic indices.
// Expected texts are composed from the message keys, so rewording a message does not break a
// comparison.
template <class... A> std::string Text(int32_t key, const A &...args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

class NlOutputsTest : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Also called inside a test to start a second scenario: the run blocks and the compiled circuit
  // words go together, so that no record of the first scenario is read by the second.
  static void Reset() {
    testing::ResetRunBlocks();
    ResetCompiledCircuitWords();
  }
  // A NOUT record of one entry (stored response code, port, indices, second port and indices).
  static void OneOutput(std::initializer_list<double> entry) {
    testing::RecordFixture records;
    records.record(kRecOutputs, 3000);
    // The words lie below the record start as GetNOut and GetNOutTerm expect them: 2999 holds the
    // entry count 1, 2998 the termination table at 3100, 2997 the position 3200 of entry 1. The
    // table at 3100 gives two ports of 50 ohms.
    records.put(2997, {3200, 3100, 1});
    records.put(3100, {2, 50, 0, 50, 0});
    records.put(3200, entry);
  }
  // A spectrum of the type and order with tones f1, f2; two external ports.
  static void Spectrum(int32_t type, int32_t order, int32_t nb, double f1, double f2) {
    hbCtl().IMD = type;
    // The tens digit of the type is the number of tones: 22 gives 2, 10 gives 1.
    hbCtl().tones = type / 10;
    HbState &st = hbState();
    // The order goes into all three fields, so a test need not know which of them its analysis
    // type uses.
    st.NH = st.MAXOR = st.NO = order;
    st.NB = nb;
    st.toneFreq = {f1, f2, 0.0};
    hbSpectrum().PointCount = 1;
    hbDims().externalPorts = 2;
    int32_t status = 0;
    BuildSpectrum(status);
    // A fatal assertion in a helper leaves only the helper; the test itself runs on after the
    // failure is recorded.
    ASSERT_EQ(status, 0);
  }
  // Checks first and appends only what passed, so -1 can come from either step. The definition
  // number is fixed at 4, which is why the expected check messages carry a 4.
  static int32_t Out(int32_t kind, int32_t port, LineIndices k, int32_t port2 = 0, LineIndices kb = {},
                     int32_t unit = 1) {
    int32_t status = 0;
    ChkOutDef(kind, 4, port, k, port2, kb, unit, status);
    if (status == 0)
      AddOutQty(kind, port, k, port2, kb, unit, status);
    return status;
  }
};

TEST_F(NlOutputsTest, WithoutOutputEntriesOnlyTheErrorAndItsGoal) {
  Spectrum(10, 15, 0, 1e9, 0.0);
  hbDims().states = 1;
  ctrlStoreValue(kOptHbTol, 1e-8);
  // Starts at 7 so that the 0 expected below must have been written by SetNlOutputs.
  int32_t status = 7;
  SetNlOutputs(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(outputQuantityTable().count, 1);
  ASSERT_EQ(hbGoalTab().count, 1);
  EXPECT_EQ(hbGoalTab().at(1).output, 1);
  EXPECT_DOUBLE_EQ(hbGoalTab().at(1).target, 1e-8);
  EXPECT_DOUBLE_EQ(hbGoalTab().at(1).weight, 1.0);
  EXPECT_DOUBLE_EQ(hbResid().ErrNormDiv, 4.0); // sqrt((15 + 1) x 1)
}

TEST_F(NlOutputsTest, NyquistRunHasItsTwoStabilityOutputs) {
  Spectrum(10, 3, 0, 1e9, 0.0);
  SetFlag(analysisFlags().NyqPlot, true);
  int32_t status = 0;
  SetNlOutputs(status);
  // Output 1 is the error quantity, so the two stability outputs take places 2 and 3.
  ASSERT_EQ(outputQuantityTable().count, 3);
  EXPECT_EQ(outputQuantityTable().at(2).code, kNyquist1);
  EXPECT_EQ(outputQuantityTable().at(3).code, kNyquist2);
}

TEST_F(NlOutputsTest, NoiseOutputEntries) {
  // Two-tone noise: a kind-8 entry (code 15) gives outputs 8 and 10 with one frequency definition.
  Spectrum(22, 3, 1, 1e9, 1.1e9);
  SetFlag(analysisFlags().NOISEFLAG, true);
  SetFlag(hbSampl().multiToneNoise, true);
  // Code 15 is odd, so its unit is 1. Then follow port 1 with indices (1, 1, 0) and port 2 with
  // (0, -1, 0).
  OneOutput({15, 1, 1, 1, 0, 2, 0, -1, 0});
  int32_t status = 0;
  common::MessageCapture capture;
  SetNlOutputs(status);
  ASSERT_EQ(status, 0) << capture.texts();
  ASSERT_EQ(outputQuantityTable().count, 3);
  const OutputQuantityTable &t = outputQuantityTable();
  EXPECT_EQ(outputQuantityTable().at(2).code, kNoiseTwoTone);
  EXPECT_EQ(outputQuantityTable().at(3).code, kMixerOutput);
  // The definition joins the first two indices of both lines: (1, 1) and (0, -1) become {1, 1, 0,
  // -1}. The array counts from 0, so element 1 belongs to output 2.
  EXPECT_EQ(t.OutFreqDef[1], (std::array<int32_t, 4>{1, 1, 0, -1}));
  EXPECT_EQ(t.OutFreqDef[2], t.OutFreqDef[1]);

  // One-tone noise: a kind-11 entry (code 21, phase noise) keeps its kind, one output of its own
  // (the noise pass keeps its figures in its result words, so no output slots follow it).
  Reset();
  Spectrum(10, 3, 0, 1e9, 0.0);
  SetFlag(analysisFlags().NOISEFLAG, true);
  OneOutput({21, 1, 1, 0, 0, 0, 0, 0, 0});
  capture.clear();
  SetNlOutputs(status);
  EXPECT_EQ(status, 0) << capture.texts();
  EXPECT_EQ(outputQuantityTable().count, 2);
  EXPECT_EQ(outputQuantityTable().at(2).code, kPhaseNoise);
  EXPECT_TRUE(capture.records().empty()) << capture.texts();
}

TEST_F(NlOutputsTest, NoiseRowOfTheOtherPlanIsRefused) {
  // An "ns" row in a two-tone plan and an "nf" row in a one-tone plan: neither can be produced.
  const auto refused = [&](int32_t type, int32_t sidebands, double f2, bool multiTone,
                           std::initializer_list<double> entry, int32_t key) {
    // Each call needs a fresh state, since the flags and the record of the preceding plan would
    // otherwise still stand.
    Reset();
    Spectrum(type, 3, sidebands, 1e9, f2);
    SetFlag(analysisFlags().NOISEFLAG, true);
    SetFlag(hbSampl().multiToneNoise, multiTone);
    OneOutput(entry);
    int32_t status = 0;
    common::MessageCapture capture;
    SetNlOutputs(status);
    EXPECT_EQ(status, -1) << key;
    EXPECT_TRUE(capture.contains(Text(key, 1))) << capture.texts();
  };
  refused(22, 1, 1.1e9, true, {21, 1, 1, 0, 0, 0, 0, 0, 0}, mk::kNoiseRowTwoTones);
  refused(10, 0, 0.0, false, {15, 1, 1, 1, 0, 2, 0, -1, 0}, mk::kNoiseRowOneTone);
}

TEST_F(NlOutputsTest, OutputTableHoldsSixAndRefusesTheSeventh) {
  Spectrum(10, 3, 0, 1e9, 0.0);
  // One place is taken beforehand, as the error quantity does in a run, so five appends fill the
  // table of six.
  outputQuantityTable().count = 1;
  common::MessageCapture capture;
  for (int32_t n = 2; n <= 6; ++n)
    ASSERT_EQ(Out(1, 1, {1, 0, 0}), 0);
  EXPECT_TRUE(capture.records().empty());
  EXPECT_EQ(Out(1, 1, {1, 0, 0}), -1);
  EXPECT_EQ(outputQuantityTable().count, 6);
  ASSERT_EQ(capture.records().size(), 1U);
  EXPECT_TRUE(capture.contains(Text(mk::kHbTooManyOutputs, 6)));
  EXPECT_EQ(outputQuantityTable().at(6).h1, HrmIndex(1, 0, 0));
}

// Each case spoils one argument, with order 3 and two external ports: index 9 has no line, and
// ports 0, 3 and 5 do not exist. Exactly one message is expected per case, so the check has to
// stop at its first finding.
TEST_F(NlOutputsTest, OutputDefinitionChecks) {
  Spectrum(21, 3, 0, 1e9, 1.1e9);
  outputQuantityTable().count = 1;
  struct Case {
    const char *name;
    int32_t kind, port;
    LineIndices k;
    int32_t port2;
    LineIndices kb;
    int32_t unit;
    std::string text;
  };
  const Case cases[] = {
      {"port 0", 1, 0, {1, 0, 0}, 0, {}, 1, Text(mk::kHbOutPort, 4, 2)},
      {"port 3", 1, 3, {1, 0, 0}, 0, {}, 1, Text(mk::kHbOutPort, 4, 2)},
      {"no line", 1, 1, {9, 0, 0}, 0, {}, 1, Text(mk::kHbOutLine, 4)},
      {"mixer k2", kMixerOutput, 1, {1, 2, 0}, 2, {0, 1, 0}, 1, Text(mk::kHbOutLine, 4)},
      {"second port", kGain, 1, {1, 0, 0}, 5, {1, 0, 0}, 1, Text(mk::kHbOutPort2, 4, 5)},
      {"second line", kGain, 1, {1, 0, 0}, 2, {9, 0, 0}, 1, Text(mk::kHbOutLine2, 4)},
      {"efficiency dB", kAddedEfficiency, 1, {1, 0, 0}, 2, {1, 0, 0}, 2, Text(mk::kHbOutEffDb, 4)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case keeps the count of one message free of those from earlier cases.
    common::MessageCapture capture;
    EXPECT_EQ(Out(c.kind, c.port, c.k, c.port2, c.kb, c.unit), -1);
    ASSERT_EQ(capture.records().size(), 1U) << capture.texts();
    EXPECT_TRUE(capture.contains(c.text)) << capture.texts();
  }
  EXPECT_EQ(outputQuantityTable().count, 1);
}

TEST_F(NlOutputsTest, OscillatorOutputFindsTheFlippedDifferenceProduct) {
  // f2 above 2 f1: f1 - f2 is stored as (-1, 1).
  Spectrum(26, 3, 0, 1e9, 2.5e9);
  SetFlag(analysisFlags().OSCFLAG, true);
  outputQuantityTable().count = 1;
  LineIndices k{1, -1, 0};
  LineIndices kb{};
  int32_t status = 0;
  // Called directly rather than through Out, which takes the indices by value and would lose the
  // negation. Here f1 - f2 is -1.5 GHz, so the stored line is its mirror at +1.5 GHz.
  ChkOutDef(1, 2, 1, k, 0, kb, 1, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(k, (LineIndices{-1, 1, 0}));
}

TEST_F(NlOutputsTest, GainNeedsASourceAtItsSecondPortAndLine) {
  Spectrum(10, 3, 0, 1e9, 0.0);
  outputQuantityTable().count = 1;
  // The append accepts a gain without a source; only the later ChkGainSrc looks for one, at port 1
  // and line (1, 0, 0), the second pair of the definition.
  ASSERT_EQ(Out(kGain, 2, {1, 0, 0}, 1, {1, 0, 0}), 0);
  common::MessageCapture capture;
  int32_t status = 0;
  ChkGainSrc(status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(capture.contains(Text(mk::kHbGainNoSource, 1, "Transducer Gain (TG)", "    1    0    0")))
      << capture.texts();
  // With a source at port 1 on line (1, 0, 0) it passes.
  rfSourceValues().sources = {RfSourceValue{1, HrmIndex(1, 0, 0), {}, 0.0}};
  capture.clear();
  // Status still holds -1 from the refusal, so the 0 expected next shows that the check sets it
  // itself.
  ChkGainSrc(status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(NlOutputsTest, SweepEntriesAndDimensions) {
  int32_t status = 0;
  AddExcitation(1, 11, 2, 1e9, 2e9, 100, status);
  AddExcitation(2, 11, 1, 1e9, 2e9, 200, status);
  AddExcitation(3, 1, 1, 1e9, 1e9, 300, status); // one value: not swept
  ASSERT_EQ(status, 0);
  EXPECT_EQ(swpTab().count, 2);
  EXPECT_EQ(swpTab().toneCount, 2);
  EXPECT_EQ(swpTab().entries[0].spacing, kSpacingLinear);
  EXPECT_EQ(swpTab().entries[1].spacing, kSpacingRatio);
  AddExcitation(3, 5, 2, 1e9, 2e9, 300, status);
  EXPECT_EQ(status, 0);
  common::MessageCapture capture;
  // Refused although the table has room for six entries: tones have a limit of three of their own,
  // and the message names that limit.
  AddExcitation(3, 5, 2, 1e9, 2e9, 300, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(swpTab().count, 3);
  EXPECT_TRUE(capture.contains(Text(mk::kHbTooManySweeps, 3)));
  for (int32_t i = 0; i < 3; ++i) {
    // Reset by hand because AddSrcSweep writes the status only on failure. Three sources join the
    // three tones and fill the table, so the next append is refused with the limit 6.
    status = 0;
    AddSrcSweep(1, 0, 2, 0.0, 1.0, 5, 1, 0, status);
    EXPECT_EQ(status, 0);
  }
  AddSrcSweep(1, 0, 2, 0.0, 1.0, 5, 1, 0, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(swpTab().count, 6);
  EXPECT_TRUE(capture.contains(Text(mk::kHbTooManySweeps, 6)));

  // One swept source and one swept tone: a plain run sweeps the source outside.
  for (bool mixer : {false, true}) {
    SCOPED_TRACE(mixer);
    swpTab() = SwpTab{};
    SetFlag(analysisFlags().SSMIXER, mixer);
    AddExcitation(1, 11, 2, 1e9, 2e9, 100, status);
    // The tone was added first and is entry 0, the source is entry 1. OrderSources gives them
    // dimensions and leaves their places alone: the source gets dimension 1 in a plain run and 2
    // in a small-signal mixer run.
    AddSrcSweep(1, 1, 3, 1e-3, 1e-2, 5, 2, 0, status);
    OrderSources(status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(swpTab().dimensions, 2);
    EXPECT_EQ(swpTab().entries[1].dimension, mixer ? 2 : 1); // the source
    EXPECT_EQ(swpTab().entries[0].dimension, mixer ? 1 : 2); // the tone
  }
}

TEST_F(NlOutputsTest, RandomAppendsNeverPassTheTables) {
  Spectrum(10, 3, 0, 1e9, 0.0);
  // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
  std::mt19937 gen(11);
  for (int32_t round = 0; round < 20; ++round) {
    outputQuantityTable().count = 1;
    hbGoalTab().count = 1;
    swpTab() = SwpTab{};
    common::MessageCapture capture;
    int32_t refusals = 0;
    // Forty steps over four kinds of append average ten of each, well above the five free output
    // places and the three swept tones, so refusals are to be expected in a round.
    for (int32_t step = 0; step < 40; ++step) {
      int32_t status = 0;
      switch (gen() % 4) {
      case 0:
        AddOutQty(1, 1, {1, 0, 0}, 0, {}, 1, status);
        break;
      case 1:
        AddGoal(2, 1, {0.0, 1.0}, 1.0, status);
        break;
      case 2:
        AddExcitation(1, 3, 2, 1e9, 2e9, 0, status);
        break;
      default:
        AddSrcSweep(1, 0, 2, 0.0, 1.0, 3, 1, 0, status);
        break;
      }
      refusals += status != 0 ? 1 : 0;
      ASSERT_LE(outputQuantityTable().count, kMaxOutputs);
      ASSERT_LE(hbGoalTab().count, kMaxGoalTerms);
      ASSERT_LE(swpTab().count, kMaxSweepEntries);
      // Holds after refusals too: a refused append may move neither the total nor the count of its
      // own kind.
      ASSERT_EQ(swpTab().toneCount + swpTab().sourceCount, swpTab().count);
    }
    EXPECT_EQ(static_cast<int32_t>(capture.records().size()), refusals);
  }
}

} // namespace
} // namespace qjeng
