// The sampling plan: residual lengths by the rounding rules (powers of two for one tone, 2-3-5
// numbers for two), the doublings, the Jacobian lengths and orders, the limit of 16000 samples for
// lengths of any size, and what the transforms are handed.
#include "engine/hb/setup/sampling_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/transform/hb_words.h"
#include "engine/core/options/control_options.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/setup/tone_lines.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;

template <class... A> std::string Text(int32_t key, const A &...args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

// Whether n has no prime factor but 2, 3 and 5.
bool Smooth(int32_t n) {
  for (int32_t p : {2, 3, 5})
    while (n > 1 && n % p == 0)
      n /= p;
  return n == 1;
}

class SamplingPlanTest : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    testing::ResetRunBlocks();
    hbSampOpt() = HbSampOpt{};
  }
  // The plan as the set-up fills it: spectrum, residual lengths, Jacobian plan; the first failing
  // status.
  static int32_t Plan(int32_t type, int32_t order, int32_t nb, double f1, double f2) {
    hbCtl().IMD = type;
    hbCtl().tones = type / 10;
    HbState &st = hbState();
    st.NH = st.MAXOR = st.NO = order;
    st.NB = nb;
    st.toneFreq = {f1, f2, 0.0};
    hbSpectrum().PointCount = 1;
    hbSpectrum().ReportCount = 0;
    int32_t status = 0;
    BuildSpectrum(status);
    if (status == 0)
      SetFftSizes(status);
    if (status == 0)
      SamplePlan(status);
    return status;
  }
};

TEST_F(SamplingPlanTest, ResidualLengthsAndDoublings) {
  struct Case {
    const char *name;
    int32_t type, order, nb;
    int32_t xsamp; // 0: not given
    bool osc;
    int32_t np, np1, np2;
  };
  const Case cases[] = {
      {"one tone plain", 10, 10, 0, 0, false, 64, 32, 1},
      {"one tone oscillator", 10, 10, 0, 0, true, 128, 32, 1},
      {"one tone xsamp 6", 10, 10, 0, 6, false, 64, 64, 1},
      {"one tone NH 31 xsamp 3", 10, 31, 0, 3, false, 64, 64, 1},
      {"box 5/1", 22, 5, 1, 0, false, 64, 16, 4},
      {"diamond 5", 21, 5, 0, 0, false, 144, 12, 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    if (c.xsamp != 0)
      hbSampOpt().exponent[0] = c.xsamp;
    SetFlag(analysisFlags().OSCFLAG, c.osc);
    ASSERT_EQ(Plan(c.type, c.order, c.nb, 1e9, 1.001e9), 0);
    const HbSampl &s = hbSampl();
    EXPECT_EQ(s.NP, c.np);
    EXPECT_EQ(s.NP1, c.np1);
    if (c.type >= 20) {
      EXPECT_EQ(s.NP2, c.np2);
      EXPECT_TRUE(Smooth(s.NP1) && Smooth(s.NP2));
    }
    // Without analytic derivatives the Jacobian samples as the residual.
    EXPECT_EQ(s.NPJ, s.NP);
    EXPECT_EQ(common::spectrumPlan().N, s.NPJ);
    EXPECT_EQ(hbSampOpt().exponent[0], c.xsamp != 0 ? c.xsamp : 2);
  }
}

TEST_F(SamplingPlanTest, JacobianLengthsWithAnalyticDerivatives) {
  SetFlag(hbCtl().AnaDer, true);
  ASSERT_EQ(Plan(10, 10, 0, 1e9, 0.0), 0);
  const HbSampl &s = hbSampl();
  EXPECT_EQ(s.NHJ, 20);
  EXPECT_EQ(hbSpectrum().MixRowCount, 20);
  EXPECT_EQ(s.NPJ, 64); // 2 NHJ = 40 is below NP = 64
  EXPECT_EQ(common::spectrumPlan().G, 20);
  EXPECT_EQ(common::spectrumPlan().runFlags & common::kRunFlagAnaDer, common::kRunFlagAnaDer);

  // Box 5/1: MixRowCount 2 NO (4 NB + 1) + 2 NB; tone 1 wants 2 (NOJ + NBJ) = 2 (10 + 2) = 24 > 16.
  Reset();
  SetFlag(hbCtl().AnaDer, true);
  ASSERT_EQ(Plan(22, 5, 1, 1e9, 1.001e9), 0);
  EXPECT_EQ(hbSpectrum().MixRowCount, 2 * 5 * 5 + 2);
  EXPECT_EQ(s.NOJ, 10);
  EXPECT_EQ(s.NBJ, 2);
  EXPECT_EQ(s.NPJ1, 24);
  EXPECT_EQ(s.NPJ2, 4);
  EXPECT_EQ(s.NPJ, 96);
  EXPECT_EQ(common::spectrumPlan().mix[1], hbSpectrum().harmonics[1]);
}

TEST_F(SamplingPlanTest, ExtraExponentsMultiplyTheJacobianAndOnlyGrowInAPlainRun) {
  ctrlStoreValue(kOptAddXSamp, 1.0);
  ASSERT_EQ(Plan(10, 10, 0, 1e9, 0.0), 0);
  EXPECT_EQ(hbSampl().NPJ, 128);
  EXPECT_EQ(hbSampl().SampleExtra, 1);
  ctrlStoreValue(kOptAddXSamp, 0.0);
  int32_t status = 0;
  SamplePlanRed(status);
  EXPECT_EQ(hbSampl().NPJ, 128); // kept from the earlier pass of this solve
  SamplePlan(status);
  EXPECT_EQ(hbSampl().NPJ, 64); // a new solve starts again
}

TEST_F(SamplingPlanTest, SampleCountsOfAnySizeAreRefused) {
  common::MessageCapture capture;
  ctrlStoreValue(kOptAddXSamp, 10.0);
  EXPECT_EQ(Plan(10, 10, 0, 1e9, 0.0), -1);
  EXPECT_TRUE(capture.contains(Text(mk::kHbTooManySamples, 65536.0, 16000.0))) << capture.texts();

  for (int32_t x : {14, 31, 32, 40, 1000}) {
    SCOPED_TRACE(x);
    Reset();
    capture.clear();
    hbSampOpt().exponent[0] = x;
    EXPECT_EQ(Plan(10, 10, 0, 1e9, 0.0), -1);
    EXPECT_GT(hbSampl().NP, kMaxSampleCount);
    EXPECT_TRUE(capture.contains(Text(mk::kHbTooManySamples, 0.0, 16000.0).substr(0, 10))) << capture.texts();
  }
  Reset();
  hbSampOpt().exponent[1] = 31;
  EXPECT_EQ(Plan(22, 5, 1, 1e9, 1.001e9), -1);
}

TEST_F(SamplingPlanTest, DcOnlyPlanSamplesOnce) {
  ASSERT_EQ(Plan(10, 0, 0, 1e9, 0.0), 0);
  EXPECT_EQ(hbSampl().NP, 1);
  EXPECT_EQ(hbSampl().NPJ, 1);
}

} // namespace
} // namespace qjeng
