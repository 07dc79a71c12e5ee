// The option validation of a harmonic-balance run: the flag and type table, the orders of each
// analysis, the option ranges with their messages, the single-tone plans of the small-signal runs
// and the iteration options with their defaults.
#include "engine/hb/setup/ana_flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/testing/record_fixture.h"
#include "engine/hb/testing/report_capture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

// Runs the option checks against hand-written circuit records and reads the outcome back from the
// global control blocks. A test writes the type and tone records with File, switches analyses on
// with Set, then calls Run for the status; the plan lands in hbCtl, hbState, hbSpectrum and
// hbSampl, and complaints land in a MessageCapture. Those blocks are shared by the whole process,
// so the fixture resets them before and after a test, and loops over cases reset them again. Text
// builds the expected messages from their keys, so the tests do not repeat the wording.
template <class... A> std::string Text(int32_t key, const A &...args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

// Designated initialisers must follow the declaration order, so moving a field here breaks cases
// such as {.noise = true, .mixer = true}.
struct Flags {
  bool osc = false, noise = false, mixer = false, lin = false, optim = false, stability = false,
       design = false;
};

class AnaFlagsTest : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // records_ is not rebuilt here, so a test that resets midway writes its records again with File
  // before the next Run.
  static void Reset() {
    testing::ResetRunBlocks();
    hbSampOpt() = HbSampOpt{};
    ResetCompiledCircuitWords();
  }
  // Writes the seven flags whatever their value, so a flag absent from f is switched off rather
  // than left as it was.
  static void Set(const Flags &f) {
    AnalysisFlags &af = analysisFlags();
    SetFlag(af.OSCFLAG, f.osc);
    SetFlag(af.NOISEFLAG, f.noise);
    SetFlag(af.SSMIXER, f.mixer);
    SetFlag(af.LinSSAna, f.lin);
    SetFlag(af.OPTIMFLAG, f.optim);
    SetFlag(af.Stability, f.stability);
    SetFlag(af.OSCDESIGN, f.design);
  }
  // The frequency block: type record (type, order, -, sidebands) and tones 1 and (with f2) 2.
  void File(int32_t type, int32_t order, int32_t nb, std::vector<double> f1 = {1e9},
            std::vector<double> f2 = {}) {
    records_.record(2001, 100);
    records_.put(100, {static_cast<double>(type), static_cast<double>(order), 0.0, static_cast<double>(nb)});
    Tone(1, 1000, f1);
    // An empty f2 leaves the tone-2 record out altogether, which the one-tone noise refusal in
    // Orders depends on.
    if (!f2.empty())
      Tone(2, 3000, f2);
  }
  // Tone 1 is record 2010 and tone 2 is record 2020. Three header words come first, then the
  // values from s + 3. The longest list used, 1002 values from 1000, ends at 2004 and so stays
  // clear of tone 2 at 3000.
  void Tone(int32_t tone, int32_t s, const std::vector<double> &v) {
    records_.record(2000 + 10 * tone, s);
    records_.put(s, {0.0, v.size() > 1 ? 2.0 : 0.0, static_cast<double>(v.size())});
    // The values are narrowed to float. 1e9 is a multiple of 64, the float spacing at that size,
    // so it survives exactly and UnknownCountAndPlan can compare it as a double.
    for (size_t i = 0; i < v.size(); ++i)
      circuit().at(s + 3 + static_cast<int32_t>(i)) = static_cast<float>(v[i]);
  }
  static int32_t Run() {
    // Starts at a value no test expects, so a status left unset cannot pass for success or
    // refusal.
    int32_t status = 7;
    SetAnaFlags(status);
    return status;
  }
  testing::RecordFixture records_;
};

TEST_F(AnaFlagsTest, FlagsAgainstTypeTable) {
  struct Case {
    const char *name;
    Flags flags;
    int32_t type;
    int32_t key; // 0: accepted
  };
  const Case cases[] = {
      {"osc 10", {.osc = true}, 10, mk::kHbOscWrongType},
      {"osc 21", {.osc = true}, 21, mk::kHbOscWrongType},
      {"osc 22", {.osc = true}, 22, mk::kHbOscWrongType},
      {"15 no osc", {}, 15, mk::kHbOscTypeNoOsc},
      {"26 no osc", {}, 26, mk::kHbOscTypeNoOsc},
      {"27 no osc", {}, 27, mk::kHbOscTypeNoOsc},
      {"osc lin", {.osc = true, .lin = true}, 15, mk::kHbOscLinearised},
      {"osc noise 27", {.osc = true, .noise = true}, 27, mk::kHbOscNoiseType},
      {"osc mixer 26", {.osc = true, .mixer = true}, 26, mk::kHbMixerType},
      {"lin optim", {.lin = true, .optim = true}, 10, mk::kHbLinearisedOptim},
      {"mixer 21", {.mixer = true}, 21, mk::kHbMixerType},
      {"noise 21", {.noise = true}, 21, mk::kHbNoiseImd},
      {"plain 10", {}, 10, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // Each row gets two tones and order 3, so a refusal comes from the pairing of flags and type
    // and not from a missing tone.
    File(c.type, 3, 1, {1e9}, {1.1e9});
    Set(c.flags);
    common::MessageCapture capture;
    const int32_t status = Run();
    if (c.key == 0) {
      EXPECT_EQ(status, 0) << capture.texts();
      EXPECT_TRUE(capture.records().empty()) << capture.texts();
    } else {
      EXPECT_EQ(status, -1);
      // Exactly one record: a refused pairing does not pile up further complaints. ASSERT leaves
      // the whole test, so the rows after a failing one do not run.
      ASSERT_EQ(capture.records().size(), 1U) << capture.texts();
      EXPECT_TRUE(capture.contains(Text(c.key)));
    }
  }
}

TEST_F(AnaFlagsTest, MixerWithNoiseRunsAsNoise) {
  File(22, 3, 1, {1e9}, {1.1e9});
  Set({.noise = true, .mixer = true});
  EXPECT_EQ(Run(), 0);
  // The request flag itself is cleared, so code that reads SSMIXER after this step sees a plain
  // noise run.
  EXPECT_FALSE(IsOn(analysisFlags().SSMIXER));
  // Two tones become a single-tone plan of the first with NH = NO.
  EXPECT_EQ(hbCtl().IMD, 10);
  EXPECT_EQ(hbCtl().tones, 1);
  EXPECT_EQ(hbState().NH, 3);
  EXPECT_EQ(hbState().NO, 0);
}

TEST_F(AnaFlagsTest, SmallSignalMixerOfABoxFileIsASingleTonePlan) {
  File(22, 4, 1, {1e9}, {1.1e9});
  Set({.mixer = true});
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(hbCtl().IMD, 10);
  EXPECT_EQ(hbState().NH, 4);
  // The sideband order of 1 in the file ends as 0.
  EXPECT_EQ(hbState().NB, 0);
  EXPECT_TRUE(IsOn(hbSpectrum().SidebandOff));
}

TEST_F(AnaFlagsTest, RefusedTypes) {
  struct Case {
    int32_t type;
    std::string text;
  };
  const Case cases[] = {{11, Text(mk::kNotAvailable, "Digital Signal Modulation")},
                        {31, Text(mk::kNotAvailable, "Three Tone Analysis")},
                        {12, Text(mk::kHbUnknownType)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Reset();
    // One tone is enough here, even for 31, whose expected message names the type and not a
    // missing tone.
    File(c.type, 3, 1);
    common::MessageCapture capture;
    EXPECT_EQ(Run(), -1);
    EXPECT_TRUE(capture.contains(c.text)) << capture.texts();
  }
  common::MessageCapture capture;
  File(12, 3, 1);
  Run();
  // Unlike the refused pairings of flags and type, which leave a single record, an unknown type
  // also reports that the step is abandoned.
  EXPECT_TRUE(capture.contains(Text(mk::kStepAbandoned)));
}

TEST_F(AnaFlagsTest, VerbosityAndIstopRanges) {
  File(10, 3, 0);
  // 7 is the top of the accepted range and 0, tried below, its bottom; 8 is the first value
  // refused.
  ctrlStoreValue(kOptVerbose, 7);
  {
    testing::ReportCapture report;
    ASSERT_EQ(Run(), 0);
    const std::string text = report.text();
    EXPECT_NE(text.find("Control Flags:"), std::string::npos);
    EXPECT_NE(text.find("IMD   = 10"), std::string::npos);
    EXPECT_NE(text.find("MAXOR = 0"), std::string::npos);
  }
  ctrlStoreValue(kOptVerbose, 8);
  common::MessageCapture capture;
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(capture.contains(Text(mk::kHbOptionRange, "VERBOSE", 0.0F, 7.0F))) << capture.texts();
  capture.clear();
  ctrlStoreValue(kOptVerbose, 0);
  EXPECT_EQ(Run(), 0); // istop unset (987651) passes
  ctrlStoreValue(kOptIStop, 2);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(capture.contains(Text(mk::kHbIStopRange, "ISTOP")));
  // Stored options last from one Run to the next, so ISTOP goes back to a valid 1 before the print
  // level is tried; left at 2 it would fail these runs as well.
  ctrlStoreValue(kOptIStop, 1);
  ctrlStoreValue(kOptIPrint, 2);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(hbCtl().istop, 1);
  EXPECT_EQ(hbState().printLevel, 2) << "the print level that selects the small-signal reports";
  EXPECT_TRUE(IsOn(hbState().printState)) << "any print level reports the start of a point";
  ctrlStoreValue(kOptIPrint, 0);
  // Level 0 after level 2 shows that printState is also switched off again, not just on.
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(IsOn(hbState().printState));
}

TEST_F(AnaFlagsTest, Orders) {
  // Noise and linearised together: a one-line linearised run.
  File(10, 5, 0);
  Set({.noise = true, .lin = true});
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(hbCtl().IMD, 10);
  EXPECT_EQ(hbState().NH, 1);

  // One-tone noise with a tone-2 record: NB 1, NO = NH, not multi-tone.
  Reset();
  File(10, 3, 0, {1e9}, {1e6});
  Set({.noise = true});
  ASSERT_EQ(Run(), 0);
  // The file gives 0 sidebands; the noise run raises NB to 1 and takes NO from the order 3.
  EXPECT_EQ(hbState().NB, 1);
  EXPECT_EQ(hbState().NO, 3);
  EXPECT_FALSE(IsOn(hbSampl().multiToneNoise));

  // Without the tone-2 record: 1148.
  Reset();
  File(10, 3, 0);
  Set({.noise = true});
  // This capture serves the rest of the test. It is cleared once, before the DC case, so later
  // messages add up; the checks still tell them apart because each looks for a different text.
  common::MessageCapture capture;
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(capture.contains(Text(mk::kNoiseNoTone2))) << capture.texts();

  // NH 0: DC only, the tone list is not checked (1002 values would be refused).
  Reset();
  File(10, 0, 0, std::vector<double>(1002, 1e9));
  capture.clear();
  EXPECT_EQ(Run(), 0) << capture.texts();
  EXPECT_EQ(hbSpectrum().lines, 0);

  // NH -1: 1025.
  Reset();
  File(10, -1, 0);
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(capture.contains(Text(mk::kDevParNonNegative, "The number of harmonics"))) << capture.texts();

  // Intermodulation order 1: 1053 (2).
  Reset();
  File(21, 1, 0, {1e9}, {1.1e9});
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(capture.contains(Text(mk::kHbImdOrder, 2)));

  // Nyquist stability without a swept tone: 1191 (2).
  Reset();
  File(10, 3, 0);
  Set({.lin = true, .stability = true});
  EXPECT_EQ(Run(), -1);
  // Set does not write NyqPlot, so finding it on shows that the run derived it, even though the
  // run is then refused.
  EXPECT_TRUE(IsOn(analysisFlags().NyqPlot));
  EXPECT_TRUE(capture.contains(Text(mk::kHbNyquistNoSweep, 2)));
}

TEST_F(AnaFlagsTest, NoiseRunOfMoreStatesThanThePortWordsIsRefused) {
  File(10, 3, 0, {1e9}, {1e6});
  Set({.noise = true});
  // 10 device ports and 9 external ports make 19, while the expected message carries 18.
  hbDims().devicePorts = 10;
  hbDims().externalPorts = 9;
  common::MessageCapture capture;
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(capture.contains(Text(mk::kElabAllPorts, 18)));
}

TEST_F(AnaFlagsTest, UnknownCountAndPlan) {
  EXPECT_EQ(UnknownCount(3, 0), 3);
  // One unknown for DC and two for each line, per state: 2 states and 5 lines give 2 * (1 + 2 * 5)
  // = 22, and the 15 lines below give 2 * 31 = 62.
  EXPECT_EQ(UnknownCount(2, 5), 22);
  File(10, 15, 0);
  hbDims().states = 2;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(hbSpectrum().lines, 15);
  EXPECT_EQ(hbSampl().UnknownCount, 62);
  EXPECT_DOUBLE_EQ(hbState().toneFreq[0], 1e9);
  EXPECT_DOUBLE_EQ(hbState().RNorm, 50.0);
}

TEST_F(AnaFlagsTest, IterationOptionDefaultsAndForms) {
  int32_t status = 5;
  GetIterOpts(status);
  EXPECT_EQ(status, 0);
  // A reference into the global block, so the results of the second GetIterOpts show through it as
  // well.
  const HbState &s = hbState();
  EXPECT_EQ(s.maxIter, 400);
  EXPECT_DOUBLE_EQ(s.q, 1e-10);
  EXPECT_DOUBLE_EQ(s.pth, 2.0);
  EXPECT_EQ(s.itqmin, 0);
  EXPECT_DOUBLE_EQ(s.cfnewt, 1.0);
  EXPECT_DOUBLE_EQ(s.qnmax, 1000.0);
  EXPECT_EQ(s.printStep, 30);
  EXPECT_EQ(hbCtl().istart, 1);
  EXPECT_EQ(s.nitc, 50);
  EXPECT_EQ(s.nith, 0);
  EXPECT_EQ(hbCtl().newtonChoice, -1);
  EXPECT_EQ(s.DiagOrder, -1);
  EXPECT_TRUE(IsOn(hbCtl().AnaDer));

  SetFlag(analysisFlags().Stability, true);
  // With stability on, DiagOrder follows this 7 instead of staying at its default of -1.
  hbState().NH = 7;
  ASSERT_EQ(ctrlSetOption("newttype", "orig", NotSetMarker), 0);
  ASSERT_EQ(ctrlSetOption("addiod", nullptr, 0.0), 0);
  GetIterOpts(status);
  EXPECT_EQ(hbCtl().newtonChoice, 1);
  EXPECT_EQ(s.DiagOrder, 7);
  const std::vector<int32_t> &ad = hbSampl().familyAnaDer;
  ASSERT_EQ(static_cast<int32_t>(ad.size()), devFamilyTable().count());
  for (int32_t f = 1; f <= devFamilyTable().count(); ++f) {
    SCOPED_TRACE(f);
    const int32_t option = devFamilyTable().row(f).adOption;
    // The expectation comes from the family table and the option values, so a new family needs no
    // change here. kOptAdDiod is left out because addiod was just set to 0.
    const bool expected = option > 0 && option != kOptAdDiod && ctrlGetValue(option) != 0.0;
    EXPECT_EQ(IsOn(ad[static_cast<size_t>(f - 1)]), expected);
  }
  // Fixed family numbers, independent of the table from which the loop above draws its
  // expectation.
  for (int32_t f : {1, 13, 14})
    EXPECT_FALSE(IsOn(ad[static_cast<size_t>(f - 1)]));
}

} // namespace
} // namespace qjeng
