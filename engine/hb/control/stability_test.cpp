// The stability sweep driven through the run controller by a fake point solve whose probe (the DC
// value of state 1) y follows a closed-form curve p(y) of the swept bias level p. Stepping p, the
// fake converges by Newton's method from the state it is given and fails when the root it finds is
// not near that state; stepping the probe (switched), it sets p = p(y). Its determinant is dp/dy.
// The folded curve p = u^3 - 3u, u = y - 3, turns at y = 2 (p = 2) and y = 4 (p = -2).
#include "engine/hb/control/stability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "common/msg/message_args.h"
#include "common/msg/message_capture.h"
#include "common/msg/message_files.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_arrays.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/hb/control/run_control.h"
#include "engine/hb/setup/tone_lines.h"
#include "engine/hb/testing/run_blocks.h"

namespace qjeng {
namespace {

using cplx = std::complex<double>;

template <class... A> std::string Text(int32_t key, const A &...args) {
  return common::msg_fmt_context(common::errmsg_text(key), args...);
}

struct Curve {
  double (*p)(double u);
  double (*dp)(double u);
};
const Curve kFolded{[](double u) { return u * u * u - 3.0 * u; }, [](double u) { return 3.0 * u * u - 3.0; }};
const Curve kMonotone{[](double u) { return u * u * u + u; }, [](double u) { return 3.0 * u * u + 1.0; }};
constexpr double kOffset = 3.0; // u = y - 3
constexpr double kNear = 0.6;   // a root farther than this from the start is not converged to

struct Fake {
  Curve curve = kFolded;
  std::vector<double> parameters; // what each solve was asked or found
  // The Nyquist variant's phase of the monitored value as a function of the swept tone (GHz).
  double (*theta)(double ghz) = nullptr;
};
Fake gFake;

double Probe() { return portState().at(1).dc; }

void FoldSolve(const HbArrays &, int32_t &status) {
  const Curve &c = gFake.curve;
  double u = Probe() - kOffset;
  double p = 0.0;
  if (IsOn(analysisFlags().SWTCON)) {
    u = pathStore().row(hbState().sweepStep + 1)[0] - kOffset;
    p = c.p(u);
    BiasSourceValue(0) = p;
  } else {
    p = BiasSourceValue(0);
    const double start = u;
    for (int32_t i = 0; i < 60 && std::abs(c.p(u) - p) > 1e-13; ++i)
      u -= (c.p(u) - p) / c.dp(u);
    if (std::abs(c.p(u) - p) > 1e-11 || std::abs(u - start) > kNear) {
      status = kNotConverged;
      hbResid().error = 1.0;
      return;
    }
  }
  gFake.parameters.push_back(p);
  status = 0;
  hbResid().error = 0.0;
  portState().at(1).dc = u + kOffset;
  hbState().jacDet = {c.dp(u), 0.0};
}

class StabilityTest : public ::testing::Test {
protected:
  void SetUp() override {
    Reset();
    gFake = Fake{};
    ctrlStoreValue(kOptHbTol, 1e-6);
    ctrlStoreValue(kOptMaxNStep, 400);
    int32_t status = 0;
    testing::BuildOneToneSpectrum(status);
    ASSERT_EQ(status, 0);
    hbSampl().ReducedH = 2;
    hbDims().states = 2;
    biasSourceTable().count = 1;
    biasSourceTable().port = {1};
    dc.assign(2 * 2, 0.0);
    spec.assign(3 * 2 * 2, cplx{});
    arrays.r11 = dc;
    arrays.r12 = spec;
    SetFlag(analysisFlags().Stability, true);
    SetFlag(analysisFlags().DCTRACK, true);
    ops = RunControlOps{};
    ops.solvePoint = &FoldSolve;
    ops.pathReport = [](int32_t, int32_t &) {};
    ops.writeResults = [](const HbArrays &, int32_t &) {};
    ops.hbReport = [](const HbArrays &, int32_t &) {};
    ops.listValue = [](int32_t, int32_t i) { return gList.at(static_cast<size_t>(i - 1)); };
    // The Nyquist variant's monitored value, with the frequency it was taken at.
    ops.linearised = [](const HbArrays &, int32_t &status) {
      status = 0;
      const double f = hbState().toneFreq[0];
      gFake.parameters.push_back(f);
      hbState().nyquistValue = std::polar(1.0, gFake.theta(f / 1e9));
    };
    ops.linearisedAlloc = [](int32_t, int32_t, int32_t &status) { status = 0; };
    BindRunControlOps(ops);
  }
  void TearDown() override {
    BindRunControlOps(RunControlOps{});
    Reset();
  }
  static void Reset() {
    testing::ResetRunBlocks();
    switchedContinuation() = SwitchedContinuation{};
    stabilityMeasure() = StabilityMeasure{};
    nlDevTab() = NlDevTab{};
    rfSourceValues() = RfSourceValues{};
  }

  // Sweep entry 1 over the bias level of DC-line source 1: first, first + step, ... up to last.
  static void SweepBias(double first, double step, double last) {
    gList.clear();
    for (double v = first; step > 0 ? v <= last + 1e-12 : v >= last - 1e-12; v += step)
      gList.push_back(v);
    SwpEntry e;
    e.kind = kSourceEntry;
    e.index = 1;
    e.form = 1;
    e.position = 1;
    e.points = static_cast<int32_t>(gList.size());
    e.dimension = 1;
    e.spacing = kSpacingLinear;
    e.start = gList.front();
    e.stop = gList.back();
    swpTab().count = 1;
    swpTab().dimensions = 1;
    swpTab().entries[0] = e;
  }
  // Starts the probe on the curve's branch through (p, y).
  static void StartAt(double y) { portState().at(1).dc = y; }

  int32_t Run() {
    int32_t status = 0;
    NlRunControl(arrays, {}, {}, status);
    return status;
  }
  static double RowParameter(int32_t r) { return pathStore().row(r)[0]; }
  static double RowProbe(int32_t r) { return pathStore().norm[static_cast<size_t>(r)]; }

  static std::vector<double> gList;
  RunControlOps ops;
  std::vector<double> dc;
  std::vector<cplx> spec;
  HbArrays arrays;
};
std::vector<double> StabilityTest::gList;

// Sweeping p upward from -3 across both folds: the probe takes over at each fold and hands back
// once p has passed it; the path stays on the curve with the probe rising, and the two turning
// points are the steps where the determinant changed its sign.
TEST_F(StabilityTest, FoldedCurveIsFollowedThroughBothFolds) {
  SweepBias(-3.0, 0.3, 3.9);
  StartAt(0.9);
  const int32_t status = Run();
  EXPECT_EQ(status, 0);
  const HbState &st = hbState();
  ASSERT_EQ(st.termination, kStopLimitReached);
  int32_t switches = 0;
  for (int32_t r = 1; r <= st.sweepStep; ++r) {
    const double p = RowParameter(r), y = RowProbe(r);
    EXPECT_NEAR(p, kFolded.p(y - kOffset), 1e-9) << "row " << r;
    if (r > 1) {
      EXPECT_GE(y, RowProbe(r - 1) - 1e-12) << "row " << r << ": the probe jumped back";
    }
    switches +=
        IsOn(st.stab.switched[static_cast<size_t>(r)]) != IsOn(st.stab.switched[static_cast<size_t>(r - 1)]);
  }
  EXPECT_GE(switches, 4) << "on and off at each fold (row 0 counts as switched)";
  EXPECT_GT(RowProbe(st.sweepStep), 4.0) << "the path reached the upper branch";
  EXPECT_GE(RowParameter(st.sweepStep), 3.9 - 1e-9);
  ASSERT_EQ(st.stab.turnCount, 2);
  const std::array<double, 2> folds{2.0, 4.0};
  for (size_t i = 0; i < 2; ++i) {
    const int32_t t = st.stab.turns[i];
    EXPECT_LT(RowProbe(t - 1), folds[i]) << "turn " << i;
    EXPECT_GE(RowProbe(t), folds[i]) << "turn " << i;
  }
  EXPECT_EQ(stabilityMeasure().count, 2);
  EXPECT_FALSE(IsOn(analysisFlags().SWTCON));
}

TEST_F(StabilityTest, CurveWithoutFoldsStepsThroughItsList) {
  gFake.curve = kMonotone;
  SweepBias(-3.0, 0.5, 3.0);
  StartAt(kOffset - 1.2134116627622296); // u^3 + u = -3
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(hbState().termination, kStopLimitReached);
  EXPECT_EQ(hbState().sweepStep, 13);
  EXPECT_EQ(hbState().stab.turnCount, 0);
  EXPECT_FALSE(IsOn(hbState().stab.stepMode)) << "never switched";
}

// A fold right after the start: the switch asked for at step 1 or 2 is refused (row 0 counts as
// switched), message 1189 names the step that failed, and the run returns the stop reason.
TEST_F(StabilityTest, SwitchBeforeStepThreeIsRefused) {
  for (const double first : {1.8, 1.5}) {
    SetUp();
    SweepBias(first, 0.3, 3.0);
    // A start on the branch: y for the first value of the list.
    double u = -1.3;
    for (int32_t i = 0; i < 60; ++i)
      u -= (kFolded.p(u) - first) / kFolded.dp(u);
    StartAt(u + kOffset);
    common::MessageCapture capture;
    const int32_t status = Run();
    const int32_t step = first == 1.8 ? 1 : 2;
    EXPECT_EQ(status, kStopReductions) << first;
    EXPECT_EQ(hbState().termination, kStopReductions) << first;
    EXPECT_EQ(hbState().sweepStep, step) << first;
    EXPECT_TRUE(capture.contains(Text(common::msgkey::kStabSwitchEarly, step + 1))) << capture.texts();
    TearDown();
  }
}

// A switch request too early, or too soon after the last switch, is refused: the code drops its
// request, the sweep keeps its variable, and the message names the step (1189) or, from step 10
// on, the step and the one before it (1190).
TEST_F(StabilityTest, SwitchTooSoonIsRefused) {
  struct Case {
    int32_t step;
    int32_t switchedRow; // a row whose switching state differs from the present one (0: none)
    std::string text;
  };
  const std::vector<Case> cases = {
      {1, 0, Text(common::msgkey::kStabSwitchEarly, 2)},
      {6, 5, Text(common::msgkey::kStabSwitchEarly, 7)},
      {12, 11, Text(common::msgkey::kStabSwitchRefused, 13, 12)},
  };
  for (const Case &c : cases) {
    HbState &st = hbState();
    st.stab = StabilityWords{};
    analysisFlags().SWTCON = 0;
    SweepBias(0.0, 1.0, 9.0);
    st.sweepStep = c.step;
    if (c.switchedRow > 0)
      SetFlag(st.stab.switched[static_cast<size_t>(c.switchedRow)], true);
    common::MessageCapture capture;
    int32_t code = 1102;
    SWTMNG(code);
    EXPECT_EQ(code, 102) << c.step;
    EXPECT_TRUE(capture.contains(c.text)) << c.step << capture.texts();
    EXPECT_FALSE(IsOn(analysisFlags().SWTCON)) << c.step;
    EXPECT_EQ(swpTab().entries[0].kind, kSourceEntry) << c.step;
  }
}

// The switch itself: the probe becomes entry 1 stepped by its last change, or by a quarter of its
// value downward when it fell by a quarter or more; the parameter's last step sets its window.
TEST_F(StabilityTest, SwitchOnTakesTheProbeStep) {
  struct Case {
    double dsvsw;
    double xstep;
    int32_t nhmax;
  };
  for (const Case c : {Case{0.1, 0.1, 3}, Case{-1.0, -0.5, 5}, Case{-0.4, -0.4, 3}}) {
    HbState &st = hbState();
    st.stab = StabilityWords{};
    analysisFlags().SWTCON = 0;
    SweepBias(0.0, 1.0, 9.0);
    switchedContinuation().kind = kProbeEntry;
    st.sweepStep = 5;
    for (int32_t r = 0; r <= 5; ++r)
      pathStore().row(r)[0] = r;
    st.stab.XSTEP = 1.0;
    st.stab.DSVSW = c.dsvsw;
    st.stab.probeValue = 2.0;
    int32_t code = 1102;
    SWTMNG(code);
    EXPECT_EQ(code, 0);
    EXPECT_DOUBLE_EQ(st.stab.XSTEP, c.xstep) << c.dsvsw;
    EXPECT_EQ(st.NHMAX, c.nhmax) << c.dsvsw;
    EXPECT_EQ(st.halvings, 2);
    EXPECT_DOUBLE_EQ(pathStore().row(6)[0], 2.0) << "the first switched target is the probe itself";
    EXPECT_DOUBLE_EQ(st.stab.XLIM, std::max(2.0 + 1001 * c.xstep, std::abs(c.xstep)));
    EXPECT_DOUBLE_EQ(st.stab.windowLow, 4.0);
    EXPECT_EQ(swpTab().entries[0].kind, kProbeEntry);
    EXPECT_DOUBLE_EQ(BiasSourceValue(0), 5.0) << "the parameter is back at its last accepted value";
    EXPECT_TRUE(IsOn(analysisFlags().SWTCON));
  }
}

// The switch back scales the last parameter change by the power of two nearest the saved step;
// a ratio that is not finite (no change at all) gives the change itself.
TEST_F(StabilityTest, SwitchOffRestoresTheParameterStep) {
  struct Case {
    double previous, last, saved;
    double xstep;
    int32_t r;
  };
  for (const Case c : {Case{1.0, 0.9, 0.8, -0.8, 3}, Case{1.0, 1.0, 0.5, std::ldexp(1e-18, 59), 59},
                       Case{2.0, 1.0, 0.0, -1.0, 0}}) {
    HbState &st = hbState();
    st.stab = StabilityWords{};
    SweepBias(0.0, 1.0, 9.0);
    st.stab.savedKind = kSourceEntry;
    st.stab.savedIndex = 1;
    st.stab.savedSpacing = kSpacingLinear;
    st.stab.savedStep = c.saved;
    swpTab().entries[0].kind = kProbeEntry;
    SetFlag(analysisFlags().SWTCON, true);
    st.sweepStep = 8;
    for (int32_t r = 6; r <= 8; ++r)
      SetFlag(st.stab.switched[static_cast<size_t>(r)], true);
    pathStore().row(7)[0] = c.previous;
    pathStore().row(8)[0] = c.last;
    int32_t code = 1109;
    SWTMNG(code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(st.halvings, c.r) << c.saved;
    EXPECT_EQ(st.NHMAX, c.r + 1);
    EXPECT_NEAR(st.stab.XSTEP, c.xstep, 1e-15) << c.saved;
    EXPECT_NEAR(pathStore().row(9)[0], c.last + c.xstep * std::ldexp(1.0, -c.r), 1e-15);
    EXPECT_EQ(swpTab().entries[0].kind, kSourceEntry);
    EXPECT_FALSE(IsOn(analysisFlags().SWTCON));
  }
}

// The probe: the fundamental of tone 1 of the first device with two or more controlling voltages
// that is no probe device; the DC value with the DC-tracking switch.
TEST_F(StabilityTest, ProbeLineAndVariable) {
  NlDevTab &tab = nlDevTab();
  tab.count = 3;
  tab.family = {18, 2, 5};
  tab.ports.resize(3);
  tab.ports[0].volt = {1, 2, 0, 0};
  tab.ports[1].volt = {3, 0, 0, 0};
  tab.ports[2].volt = {4, 5, 0, 0};
  rfSourceValues().sources.push_back(RfSourceValue{1, 1, {1.0, 0.0}, 0.0});
  int32_t status = 0;
  StabInit(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(switchedContinuation().KSWTCH, 0) << "DC tracking";
  EXPECT_EQ(switchedContinuation().SwitchState, 4);
  analysisFlags().DCTRACK = 0;
  StabInit(status);
  EXPECT_EQ(switchedContinuation().KSWTCH, 1);
  tab.ports[2].volt = {4, 0, 0, 0};
  StabInit(status);
  EXPECT_EQ(switchedContinuation().SwitchState, 1) << "no device qualifies";
  EXPECT_TRUE(IsOn(analysisFlags().stabilitySolve));
  EXPECT_TRUE(IsOn(hbState().stab.switched[0]));
}

// The tenfold test on the DC probe: a probe value near zero, like the DC of an unbiased rectifier
// growing by decades with its drive (the values below are its DC at 0.2 .. 1.0 V through 50 ohm),
// moves nowhere far; a tenfold change of a value of a volt's order is a jump either way.
TEST_F(StabilityTest, TenfoldTestIgnoresProbeValuesNearZero) {
  struct Case {
    double last, now;
    bool far;
  };
  const Case cases[] = {
      {1e-13, 1.7e-10, false}, {1.7e-10, 2.7e-7, false}, {2.7e-7, 4.3e-4, false}, {4.3e-4, 1.7e-2, false},
      {1.7e-2, 5.4e-2, false}, {0.05, 0.6, true},        {0.6, 0.05, true},       {0.7, 6.0, false},
      {0.7, 7.5, true},        {-0.7, -7.5, true},       {-1e-9, -1e-3, false},
  };
  SwitchedContinuation &sc = switchedContinuation();
  sc.SwitchState = 1;
  sc.KSWTCH = 0;
  hbState().sweepStep = 3;
  for (const Case &c : cases) {
    pathStore().norm[3] = std::abs(c.last);
    portState().at(1).dc = c.now;
    SetFlag(hbState().pointFailed, false);
    StabFarCheck();
    EXPECT_EQ(IsOn(hbState().pointTooFar), c.far) << c.last << " -> " << c.now;
  }
}

// The Nyquist variant sweeps tone 1 from 1 to 2 GHz while the monitored value turns by theta(f).
class NyquistTest : public StabilityTest {
protected:
  void SetUp() override {
    StabilityTest::SetUp();
    SetFlag(analysisFlags().LinSSAna, true);
    SetFlag(analysisFlags().NyqPlot, true);
    gList.clear();
    for (int32_t i = 0; i <= 10; ++i)
      gList.push_back(1e9 + 1e8 * i);
    SwpEntry e;
    e.kind = kToneEntry;
    e.index = 1;
    e.position = 1;
    e.points = 11;
    e.dimension = 1;
    e.spacing = kSpacingLinear;
    e.start = 1e9;
    e.stop = 2e9;
    swpTab().count = 1;
    swpTab().dimensions = 1;
    swpTab().entries[0] = e;
    ops.solvePoint = [](const HbArrays &, int32_t &status) {
      status = 0;
      hbResid().error = 0.0;
    };
    BindRunControlOps(ops);
  }
};

// A phase that turns 0.1 pi per list step is too fast: the first step is retried an eighth as long
// (three halvings), a later too-fast step half as long; the steps accepted turn by at most 0.08 pi,
// the sweep ends at the stop frequency and TPHDEL is the whole turn in units of pi.
TEST_F(NyquistTest, FastPhaseIsSteppedFinely) {
  gFake.theta = [](double ghz) {
    return ghz < 1.5 ? common::kPi * (ghz - 1.0) : 0.5 * common::kPi + 4.0 * common::kPi * (ghz - 1.5);
  };
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(hbState().termination, kStopLimitReached);
  const std::vector<double> &f = gFake.parameters;
  ASSERT_GE(f.size(), 4u);
  EXPECT_DOUBLE_EQ(f[1], 1.1e9) << "the list's next value first";
  EXPECT_DOUBLE_EQ(f[2], 1e9 + 1e8 / 8) << "three halvings in the first two steps";
  bool laterRejection = false;
  for (size_t i = 3; i + 1 < f.size(); ++i) {
    // A later rejection: the retry goes half as far from the last accepted frequency.
    if (gFake.theta(f[i] / 1e9) - gFake.theta(f[i - 1] / 1e9) > 0.08 * common::kPi + 1e-12 &&
        f[i + 1] < f[i]) {
      laterRejection = true;
      EXPECT_NEAR(f[i + 1] - f[i - 1], (f[i] - f[i - 1]) / 2, 1.0) << i;
    }
  }
  EXPECT_TRUE(laterRejection);
  for (int32_t r = 2; r <= hbState().sweepStep; ++r) {
    const double turn =
        gFake.theta(pathStore().row(r)[0] / 1e9) - gFake.theta(pathStore().row(r - 1)[0] / 1e9);
    EXPECT_LE(turn, 0.08 * common::kPi + 1e-12) << r;
  }
  EXPECT_DOUBLE_EQ(pathStore().row(hbState().sweepStep)[0], 2e9);
  const double total = gFake.theta(2.0) - gFake.theta(1.0);
  EXPECT_NEAR(hbState().stab.TPHDEL, total / common::kPi, 1e-9);
  EXPECT_NEAR(stabilityMeasure().measure, hbState().stab.TPHDEL, 0.0);
}

// The step control itself: the initial step, a rejection and the calm steps that undo halvings.
TEST_F(NyquistTest, StepControl) {
  HbState &st = hbState();
  st.nyquistValue = {1.0, 0.0};
  NyqStep(st.code);
  EXPECT_DOUBLE_EQ(st.stab.XSTEP, 1e8);
  EXPECT_DOUBLE_EQ(st.stab.XLIM, 2e9);
  swpTab().entries[0].spacing = kSpacingRatio;
  NyqStep(st.code);
  EXPECT_NEAR(st.stab.XSTEP, std::exp(std::log(2.0) / 10), 1e-15);
  swpTab().entries[0].spacing = kSpacingLinear;
  swpTab().entries[0].stop = 1e9 + 5.0;
  NyqStep(st.code);
  EXPECT_DOUBLE_EQ(st.stab.XSTEP, 1.0) << "at least 1 in magnitude";
  NyqStep(st.code);
  st.stab.XSTEP = 1e6;
  // Calm steps (d < 2 pi 0.001) take two halvings off from the second on.
  st.halvings = 5;
  for (int32_t k = 1; k <= 3; ++k) {
    st.sweepStep = k;
    pathStore().row(k)[0] = 1e9 + k;
    st.nyquistValue = std::polar(1.0, 0.001 * k);
    NyqStep(st.code);
    EXPECT_FALSE(IsOn(st.pointTooFar));
  }
  EXPECT_EQ(st.halvings, 1);
  st.nyquistValue = std::polar(1.0, 0.003 + 0.09 * common::kPi);
  NyqStep(st.code);
  EXPECT_TRUE(IsOn(st.pointTooFar)) << "0.09 pi is too far";
  EXPECT_TRUE(IsOn(st.stab.stepMode));
}

} // namespace
} // namespace qjeng
