// The noise and small-signal mixer pass against closed forms: the sideband plan, the device
// conversion against LAPACK, a one-port mixer whose conversion matrix is solved by hand, time-invariant
// and passive networks, and what the pass refuses or leaves behind.
#include "engine/devices/udm_hb.h"
#include "engine/hb/noise/hb_noise.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "common/current_element.h"
#include "common/linalg/numeric_test_lapack.h"
#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/messages.h"
#include "common/numeric/constants.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/core/options/control_options.h"
#include "engine/core/services/api_state.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/devices/contract/dev_conv_lines.h"
#include "engine/elements/fet_model.h"
#include "engine/hb/noise/dev_noise.h"
#include "engine/hb/noise/noise_results.h"
#include "engine/hb/solver/subnet/linearised.h"
#include "engine/hb/testing/bench_services.h"
#include "engine/hb/testing/linearised_bench.h"
#include "engine/hb/testing/report_capture.h"
#include "engine/network/element_matrix.h"

namespace qjeng {
namespace {

using Cplx = std::complex<double>;
constexpr double kGHz = 1e9;
constexpr double kK = common::kBoltzmannDevice;

TEST(SidebandPlan, TableOfTwoHarmonics) {
  std::vector<double> E(25);
  ASSERT_TRUE(BuildSidebandTable(2, E));
  const std::array<std::array<int, 5>, 5> columns{
      {{0, 1, -1, 2, -2}, {-1, 0, -2, 1, -3}, {1, 2, 0, 3, -1}, {-2, -1, -3, 0, -4}, {2, 3, 1, 4, 0}}};
  for (size_t k = 0; k < 5; ++k)
    for (size_t i = 0; i < 5; ++i)
      EXPECT_EQ(E[i + 5 * k], columns[k][i]) << i << "," << k;
  // Sidebands fn, fn - f1, fn + f1, fn - 2 f1, fn + 2 f1.
  const std::array<double, 5> F{0.1, -0.9, 1.1, -1.9, 2.1};
  for (int32_t j = 1; j <= 5; ++j)
    EXPECT_NEAR(SidebandFreq(j, 0.1, 1.0), F[static_cast<size_t>(j - 1)], 1e-15);
  EXPECT_FALSE(BuildSidebandTable(2, std::span<double>(E.data(), 24)));
  EXPECT_FALSE(BuildSidebandTable(11, E));
}

TEST(SidebandPlan, IndexAndMixerOffset) {
  const struct {
    double f;
    int32_t index;
  } rows[] = {{2.1, 5}, {2.6, 6}, {2.5, 5}, {0.0, 1}, {0.1, 1}, {1.1, 3}, {0.9, 2}, {-0.1, 0}};
  for (const auto &r : rows)
    EXPECT_EQ(SidebandIndex(r.f * kGHz, kGHz), r.index) << r.f;
  EXPECT_EQ(SidebandIndex(NAN, kGHz), 0);

  const MixerOffset below = MixerOffsetOf(kGHz, 2.9 * kGHz);
  EXPECT_TRUE(below.found);
  EXPECT_NEAR(below.x, 0.1 * kGHz, 1.0);
  EXPECT_EQ(below.k1, 3);
  EXPECT_EQ(below.k2, -1);
  const MixerOffset above = MixerOffsetOf(kGHz, 3.1 * kGHz);
  EXPECT_NEAR(above.x, -0.1 * kGHz, 1.0);
  EXPECT_EQ(above.k1, -3);
  EXPECT_EQ(above.k2, 1);
  EXPECT_FALSE(MixerOffsetOf(kGHz, 12 * kGHz).found);

  EXPECT_FALSE(SecondToneCovered(2, kGHz, 2.6 * kGHz));
  EXPECT_TRUE(SecondToneCovered(3, kGHz, 2.6 * kGHz));
}

// The conversion matrices of a device and their work.
struct Work {
  Work(int32_t N, int32_t nsb)
      : q(kNoiseRowsPerSideband * nsb), conv(static_cast<size_t>(N * nsb * N * nsb)),
        left(static_cast<size_t>(q * q)), right(left.size()),
        scratch(static_cast<size_t>(std::max(q, N * nsb))), pivots(scratch.size()),
        scale(scratch.size()), w{N, nsb, q, conv, left, right, scratch, pivots, scale} {}
  int32_t q;
  std::vector<Cplx> conv, left, right, scratch;
  std::vector<int32_t> pivots;
  std::vector<double> scale;
  ConversionWork w;
};

// The device's port voltages and currents are V = L x and I = R x in its states x (rows the ports of
// each sideband, columns the states'), so its conversion admittance is I = R L^-1 V.
TEST(DeviceConversion, RightMatrixBecomesTheAdmittanceRTimesTheInverseOfLeft) {
  for (const auto &[P, nsb] : std::vector<std::pair<int32_t, int32_t>>{{1, 3}, {2, 21}, {3, 21}}) {
    const int32_t n = P * nsb;
    Work k(P, nsb);
    const auto L = common::testing::randomComplex(n, k.q, 11u + static_cast<unsigned>(n), 4.0);
    const auto R = common::testing::randomComplex(n, k.q, 29u + static_cast<unsigned>(n));
    std::copy(L.begin(), L.end(), k.left.begin());
    std::copy(R.begin(), R.end(), k.right.begin());
    int32_t status = -7;
    AddDeviceConversion(P, 0, k.w, status);
    ASSERT_EQ(status, 0);
    // LAPACK: X L = R, solved as L^T X^T = R^T.
    std::vector<Cplx> Lt(static_cast<size_t>(n * n)), Xt(static_cast<size_t>(n * n));
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) {
        Lt[static_cast<size_t>(r + n * c)] = L[static_cast<size_t>(c + k.q * r)];
        Xt[static_cast<size_t>(r + n * c)] = R[static_cast<size_t>(c + k.q * r)];
      }
    std::vector<int> ipiv(static_cast<size_t>(n));
    int info = 0;
    zgesv_(&n, &n, Lt.data(), &n, ipiv.data(), Xt.data(), &n, &info);
    ASSERT_EQ(info, 0);
    const int32_t M = P * nsb;
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) {
        const Cplx x = Xt[static_cast<size_t>(c + n * r)];
        EXPECT_LT(std::abs(k.right[static_cast<size_t>(r + k.q * c)] - x), 1e-10 * (1.0 + std::abs(x)));
        // With N = P the scatter keeps the sideband-major order.
        EXPECT_EQ(k.conv[static_cast<size_t>(r + M * c)], k.right[static_cast<size_t>(r + k.q * c)]);
      }
  }
}

TEST(DeviceConversion, SingularLeftMatrixAndFamilyWithoutFormAreRefused) {
  common::MessageCapture capture;
  Work k(1, 3);
  int32_t status = 0;
  AddDeviceConversion(1, 0, k.w, status); // left is all zero
  EXPECT_EQ(status, -1);
  for (const Cplx v : k.conv)
    EXPECT_EQ(v, Cplx()) << "nothing is added from a singular device";
  std::vector<double> E(9);
  BuildSidebandTable(1, E);
  const std::array<double, 3> omega{1.0, 2.0, 3.0};
  FormDeviceMatrices(1, kFamilyLaser, omega, SidebandHarmonicTable(E, 3), &DevConvSpectra, k.w, status);
  EXPECT_EQ(status, -1);
  common::msg_flush();
  EXPECT_TRUE(capture.contains("singular")) << capture.texts();
  EXPECT_TRUE(capture.contains("family 6 is not available")) << capture.texts();
}

// The hand-solved mixer: a one-port device (X(0) = 0.02 S, X(+-1) = 0.01 S) on a node shared by two
// 50-ohm ports, port 1 the input and port 2 the output; H = 1, f1 = 1 GHz, f2 = 1.1 GHz. Its conversion
// matrix is [[d, g, g], [g, d, 0], [g, 0, d]] with d = 0.06, g = 0.01.
struct HandDevice {
  static inline double g0 = 0.02, g1 = 0.01;
  static DevConvValues Spectra(int32_t, int32_t a, int32_t b, int32_t h, ConvSide side) {
    DevConvValues v;
    if (a != 1 || b != 1)
      return v;
    if (side == ConvSide::kNetwork)
      v.X = h == 0 ? 1.0 : 0.0;
    else
      v.X = h == 0 ? g0 : std::abs(h) == 1 ? g1 : 0.0;
    return v;
  }
};

// The linear side: port temperatures of ports 1 and 2 (kelvin), and which call of the device loop stops.
struct HandNetwork {
  static inline double T1 = 290.0, T2 = 0.0;
  static inline int32_t stopAtPoll = 0, polls = 0, linCalls = 0;
  static void LinCalc(std::span<double>, std::span<Cplx> YK, std::span<Cplx> YKn, int32_t &status) {
    status = 0;
    ++linCalls;
    const std::array<double, 9> Y{0.04, -0.02, -0.02, -0.02, 0.02, 0.0, -0.02, 0.0, 0.02};
    const double G = 0.02;
    const std::array<double, 9> C{G * (T1 + T2), -G * T1, -G * T2, -G * T1, G * T1,
                                  0.0,           -G * T2, 0.0,     G * T2};
    for (int32_t j = 0; j < hbSpectrum().lines; ++j)
      for (size_t e = 0; e < 9; ++e) {
        YK[static_cast<size_t>(9 * j) + e] = Y[e];
        YKn[static_cast<size_t>(9 * j) + e] = C[e];
      }
  }
  static void Spectrum(int32_t &status) {
    status = 0;
    hbSpectrum().lines = IsOn(hbSpectrum().SidebandOff) ? 1 : 3;
  }
  static void Reevaluate(std::span<Cplx>, int32_t &status) { status = 0; }
  static void Device(int32_t, std::span<double>, std::span<double>, int32_t &status) { status = 0; }
  static int32_t Poll() { return ++polls == stopAtPoll ? 1 : 0; }
};

// Runs the pass over the caller's six arrays with the work arrays of one device port on three sidebands
// (M = 3, q = 12); its status.
int32_t RunPass(std::array<std::vector<double>, 6> &caller) {
  const int32_t M = 3, q = 12;
  std::vector<Cplx> pp1(q * q), pp2(q * q), nn(M * M), n1(M), n2(M), n3(q), n4(M), n5(M), q1(1), q2(1);
  std::vector<double> nd(q);
  std::vector<int32_t> ni(q);
  const HbNoiseTemps t{pp1, pp2, nn, n1, n2, n3, n4, n5, q1, q2, nd, ni};
  std::array<std::span<double>, 6> c;
  for (size_t k = 0; k < 6; ++k)
    c[k] = caller[k];
  int32_t status = -7;
  HbNoise(t, c, status);
  common::msg_flush();
  return status;
}

class HandMixer : public ::testing::Test {
protected:
  void SetUp() override {
    testing::ResetRunBlocks();
    ResetNoisePass();
    HandNetwork::T1 = 290.0;
    HandNetwork::T2 = 0.0;
    HandNetwork::stopAtPoll = HandNetwork::polls = HandNetwork::linCalls = 0;
    HandDevice::g0 = 0.02;
    HandDevice::g1 = 0.01;
    noiseResults() = NoiseResults{};
    SetNoisePassOps({&HandNetwork::Reevaluate, &HandNetwork::LinCalc, &HandNetwork::Spectrum,
                     &HandNetwork::Device, &HandDevice::Spectra, &HandNetwork::Poll});
    hbSpectrum().lines = 1;
    hbSpectrum().PointCount = 1;
    SetFlag(hbSpectrum().SidebandOff, true);
    hbState().toneFreq = {kGHz, 1.1 * kGHz, 0.0};
    hbCtl().tones = 2;
    SetFlag(hbSampl().multiToneNoise, true);
    hbDims().devicePorts = 1;
    hbDims().externalPorts = 2;
    hbDims().noisePorts = 3;
    nlDevTab().count = 1;
    nlDevTab().family = {1};
    hbPorts()[0].flag = hbPorts()[1].flag = kVoltageSourcePort;
    OutputQuantityTable &out = outputQuantityTable();
    out.count = 2;
    out.at(2) = {kMixerOutput, 2, 0, 1, 0, kUnitDecibel};
    out.OutFreqDef[1] = {-1, 1, 0, 1}; // fo = f2 - f1, fi = f2
    for (auto &v : caller_)
      v.assign(4096, 0.0);
  }
  void TearDown() override {
    SetNoisePassOps({});
    testing::ResetRunBlocks();
  }
  int32_t Run() { return RunPass(caller_); }
  std::array<std::vector<double>, 6> caller_;
};

// Z = (M^-1): Z11 = 0.0036 / det, Z12 = Z13 = -0.0006 / det, det = 2.04e-4.
constexpr double kDet = 0.06 * (0.06 * 0.06 - 2 * 0.01 * 0.01);
constexpr double kZ11 = 0.06 * 0.06 / kDet;
constexpr double kZ13 = -0.06 * 0.01 / kDet;

TEST_F(HandMixer, ConversionGainOfTheSolvedMixer) {
  SetFlag(analysisFlags().SSMIXER, true);
  ASSERT_EQ(Run(), 0);
  const double G = 4 * 0.02 * 0.02 * kZ13 * kZ13;
  EXPECT_NEAR(10 * std::log10(G), -18.588, 5e-4);
  EXPECT_NEAR(outputQuantityTable().value(2), G, 1e-12 * G);
  const NoiseRowResult &row = noiseResults().rows[1];
  ASSERT_TRUE(row.analysed);
  EXPECT_NEAR(row.words.gainDb, 10 * std::log10(G), 1e-9);
  EXPECT_NEAR(row.words.outFreq, 0.1 * kGHz, 1.0);
  EXPECT_NEAR(row.words.inFreq, 1.1 * kGHz, 1.0);
  EXPECT_NEAR(row.words.offset, 0.1 * kGHz, 1.0);
  EXPECT_EQ(row.words.nfDb, kNoResultDb);
  // The mixer offset definition: 1.1 GHz = 1 f1 + 0.1 GHz, so k1 = -1, k2 = +1.
  EXPECT_EQ(outputQuantityTable().OutFreqDef[0][0], -1);
  EXPECT_EQ(outputQuantityTable().OutFreqDef[0][1], 1);
  // Restored: the line count, the large-signal plan, the analytic switch.
  EXPECT_EQ(hbSpectrum().lines, 1);
  EXPECT_TRUE(IsOn(hbSpectrum().SidebandOff));
  EXPECT_EQ(hbCtl().AnaDer, 0);
}

// The offset trace at "verbose" 7, the solve-status word, and one step report per analysed row, or
// a single one when no row could be analysed.
int gSteps = 0;
void CountStep() { ++gSteps; }

TEST_F(HandMixer, OffsetTraceStatusWordAndStepReports) {
  SetFlag(analysisFlags().SSMIXER, true);
  ctrlStoreValue(kOptVerbose, 7);
  apiState().callbacks = EngineCallbacks{};
  apiState().callbacks.begin = CountStep;
  const struct { int32_t status0, status1; } words[] = {{0, 1}, {3, 3}};
  for (const auto &w : words) {
    testing::ReportCapture report;
    hbSpectrum().solverStatus = w.status0;
    gSteps = 0;
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(hbSpectrum().solverStatus, w.status1);
    EXPECT_EQ(gSteps, 1);
    const std::string text = report.text();
    EXPECT_NE(text.find(" NOISE ANALYSIS:  FIF =  1.00000000E+08\n"), std::string::npos) << text;
  }
  ctrlStoreValue(kOptVerbose, 6);
  {
    testing::ReportCapture quiet;
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(quiet.text().find("NOISE ANALYSIS"), std::string::npos);
  }
  // Three rows: two analysed give two reports; none analysable (inputs off the sidebands) gives one.
  OutputQuantityTable &out = outputQuantityTable();
  out.count = 4;
  out.at(3) = {kNoiseOutput, 2, 1, 0, 0, kUnitDecibel}; // not worked by the mixer analysis
  out.at(4) = out.at(2);
  out.OutFreqDef[3] = out.OutFreqDef[1];
  gSteps = 0;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(gSteps, 2);
  common::MessageCapture capture;
  out.OutFreqDef[1] = out.OutFreqDef[3] = {-1, 1, 5, 0};
  gSteps = 0;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(gSteps, 1);
  EXPECT_FALSE(noiseResults().rows[1].analysed);
  EXPECT_FALSE(noiseResults().rows[3].analysed);
  apiState().callbacks = EngineCallbacks{};
  ctrlClearValues();
}

TEST_F(HandMixer, NoiseFigureOfANoiselessDevice) {
  SetFlag(analysisFlags().NOISEFLAG, true);
  outputQuantityTable().at(2).code = kNoiseTwoTone;
  ASSERT_EQ(Run(), 0);
  // Only port 1's termination is noisy; it reaches the output through all three sidebands.
  const double F = (kZ11 * kZ11 + 2 * kZ13 * kZ13) / (kZ13 * kZ13);
  EXPECT_NEAR(F, 38.0, 1e-9);
  EXPECT_NEAR(outputQuantityTable().value(2), F, 1e-9 * F);
  EXPECT_NEAR(noiseResults().rows[1].words.nfDb, 15.798, 5e-4);
  EXPECT_NEAR(outputQuantityTable().value(3), 4 * 0.02 * 0.02 * kZ13 * kZ13, 1e-15);
}

// A device that converts nothing: the output line holds none of the input's, so its noise figure has
// no value (why is kept for the warning) and its conversion gain is 0.
TEST_F(HandMixer, NoiseFigureWithoutConversionHasNoValue) {
  HandDevice::g1 = 0.0;
  SetFlag(analysisFlags().NOISEFLAG, true);
  outputQuantityTable().at(2).code = kNoiseTwoTone;
  ASSERT_EQ(Run(), 0);
  EXPECT_TRUE(IsUndefinedValue(outputQuantityTable().value(2)));
  EXPECT_TRUE(IsUndefinedValue(noiseResults().rows[1].words.nfDb));
  EXPECT_EQ(noiseResults().rows[1].noValue, NoiseRowNoValue::kNoTransmission);
  EXPECT_EQ(outputQuantityTable().value(3), 0.0);
}

TEST_F(HandMixer, TimeInvariantDeviceConvertsNothingAndMatchesTheLinearGain) {
  HandDevice::g1 = 0.0;
  SetFlag(analysisFlags().SSMIXER, true);
  OutputQuantityTable &out = outputQuantityTable();
  out.count = 3;
  out.at(3) = out.at(2);
  out.OutFreqDef[2] = {0, 1, 0, 1}; // 1.1 GHz -> 1.1 GHz
  ASSERT_EQ(Run(), 0);
  // Nothing converts to the other line: a gain of 0, minus infinity in dB.
  EXPECT_EQ(out.value(2), 0.0);
  EXPECT_EQ(noiseResults().rows[1].words.gainDb, kMinusInfinityDb);
  // Source behind 50 ohms into a node with 0.02 S to ground, load 50 ohms: G = 4 R1 R2 |G1 G2 / Yn|^2.
  const double Yn = 0.02 + 0.02 + 0.02;
  const double G = 4 * 50 * 50 * std::pow(0.02 * 0.02 / Yn, 2);
  EXPECT_NEAR(out.value(3), G, 1e-12 * G);
}

TEST_F(HandMixer, BadInputAndStopsLeaveTheStateAsItWas) {
  SetFlag(analysisFlags().SSMIXER, true);
  common::MessageCapture capture;
  // A second tone beyond (H + 1/2) f1: 1188, nothing changed.
  hbState().toneFreq[1] = 2.6 * kGHz;
  hbSpectrum().lines = 2;
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(HandNetwork::linCalls, 0);
  EXPECT_TRUE(capture.contains("beyond the sidebands")) << capture.texts();
  hbSpectrum().lines = 1;
  hbState().toneFreq[1] = 1.1 * kGHz;

  // A row whose input frequency is off the sidebands keeps its defaults; the pass goes on.
  outputQuantityTable().OutFreqDef[1] = {-1, 1, 5, 0};
  capture.clear();
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(noiseResults().rows[1].analysed);
  EXPECT_TRUE(capture.contains("not one of the analysed sidebands", common::kSevWarning)) << capture.texts();
  outputQuantityTable().OutFreqDef[1] = {-1, 1, 0, 1};

  // A negative output frequency is made positive in the table.
  outputQuantityTable().OutFreqDef[1] = {1, -1, 0, 1};
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(outputQuantityTable().OutFreqDef[1][0], -1);
  EXPECT_EQ(outputQuantityTable().OutFreqDef[1][1], 1);
  EXPECT_TRUE(noiseResults().rows[1].analysed);

  // Arrays too short: refused before anything is written.
  caller_[1].assign(4, 0.0);
  capture.clear();
  HandNetwork::linCalls = 0;
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(HandNetwork::linCalls, 0);
  EXPECT_TRUE(capture.contains("YK")) << capture.texts();
  caller_[1].assign(4096, 0.0);

  // A current-source port is a voltage port during the pass and comes back; so after a stop in the
  // device loop (the second poll).
  hbPorts()[0] = {Cplx(0.02, 0.0), kCurrentSourcePort};
  HandNetwork::stopAtPoll = 2;
  HandNetwork::polls = 0;
  EXPECT_EQ(Run(), 1501);
  EXPECT_EQ(hbPorts()[0].flag, kCurrentSourcePort);
  EXPECT_EQ(hbPorts()[0].value, Cplx(0.02, 0.0));
  EXPECT_EQ(hbSpectrum().lines, 1);
  EXPECT_TRUE(IsOn(hbSpectrum().SidebandOff));
  EXPECT_EQ(hbCtl().AnaDer, 0);

  // Noise with the oscillator analysis: 1230 after the re-evaluation.
  HandNetwork::stopAtPoll = 0;
  analysisFlags().SSMIXER = 0;
  SetFlag(analysisFlags().NOISEFLAG, true);
  SetFlag(analysisFlags().OSCFLAG, true);
  outputQuantityTable().at(2).code = kNoiseTwoTone;
  capture.clear();
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(capture.contains("Oscillator Noise Analysis")) << capture.texts();
}

TEST_F(HandMixer, DeterminantAgainstTheZeroOffsetReference) {
  SetFlag(analysisFlags().SSMIXER, true);
  SetFlag(analysisFlags().Stability, true);
  // The large-signal state: Y0 and line 1 of YK hold the same frequency-independent network.
  const std::array<double, 9> Y{0.04, -0.02, -0.02, -0.02, 0.02, 0.0, -0.02, 0.0, 0.02};
  for (size_t e = 0; e < 9; ++e) {
    caller_[0][e] = Y[e];
    caller_[1][2 * e] = Y[e];
  }
  ASSERT_EQ(Run(), 0);
  // The raw determinant: logscale is on by default, and the reference at zero offset equals the
  // determinant itself (nothing here depends on frequency), so the magnitude is 1.
  EXPECT_NEAR(std::abs(noiseResults().determinant), 1.0, 1e-12);
  EXPECT_NEAR(outputQuantityTable().value(2), 1.0, 1e-12);
}

// Without conversion a same-frequency noise row is the linear noise figure: the source conductance
// G1 at 290 K and the device's current noise of a conductance g at Td on one node, F = 1 + Td g / (290 G1).
TEST_F(HandMixer, SameFrequencyNoiseRowIsTheLinearNoiseFigure) {
  HandDevice::g1 = 0.0;
  SetFlag(analysisFlags().NOISEFLAG, true);
  OutputQuantityTable &out = outputQuantityTable();
  out.at(2).code = kNoiseTwoTone;
  out.OutFreqDef[1] = {0, 1, 0, 1};
  constexpr double Td = 580.0, g = 0.02, G1 = 0.02;
  const int32_t q = 12;
  for (int32_t s = 1; s <= 3; ++s) {
    const auto at = static_cast<size_t>(2 * ((2 * s - 1) + q * (2 * s - 1)));
    caller_[4][at] = 4.0 * kK * Td * g; // noise port 2 of sideband s: the current, A^2/Hz
  }
  ASSERT_EQ(Run(), 0);
  const double F = 1.0 + Td * g / (kStandardNoiseTemp * G1);
  EXPECT_NEAR(out.value(2), F, 1e-9 * F);
  EXPECT_NEAR(noiseResults().rows[1].words.nfDb, 10 * std::log10(F), 1e-9);
}

TEST_F(HandMixer, OneToneNoiseOfAMatchedPassiveNetwork) {
  // No device conductance: port 2 sees 50 ohms at 290 K through the node. Its own termination, the
  // load, is at the 290 K a one-tone row's output port takes; its noise is left out of the row.
  HandDevice::g0 = HandDevice::g1 = 0.0;
  HandNetwork::T2 = 290.0;
  hbCtl().tones = 1;
  hbSampl().multiToneNoise = 0;
  SetFlag(analysisFlags().NOISEFLAG, true);
  OutputQuantityTable &out = outputQuantityTable();
  out.at(2) = {kNoiseOutput, 2, 1, 0, 0, kUnitDecibel};
  const Cplx I = std::polar(2e-3, -1.1);
  hbLinCurrents().CK(1, 3) = I;
  for (const double offset : {1e5, 0.0}) {
    hbState().toneFreq[1] = kGHz + offset;
    ASSERT_EQ(Run(), 0);
    const NoiseResultWords &w = noiseResults().rows[1].words;
    EXPECT_EQ(w.offset, offset > 0 ? offset : kMinOffsetFreq);
    const double Pc = std::norm(I) * 50.0 / 2;
    EXPECT_NEAR(w.rfDb, 10 * std::log10(kK * 290.0 / Pc), 1e-6);
    EXPECT_NEAR(w.rfDb - w.phDb, 10 * std::log10(2.0), 1e-6);
    EXPECT_NEAR(w.phDb, w.amDb, 1e-6);
    EXPECT_NEAR(out.value(2), 10 * std::log10(kK * 290.0 / Pc), 1e-6) << "the row's value, in dBc/Hz";
    EXPECT_EQ(w.gainDb, kNoResultDb);
  }
  HandDevice::g0 = 0.02;
}

TEST_F(HandMixer, SourceSweepSolvesTheSidebandsOnceAndKeepsTheLargeSignalLines) {
  SetFlag(analysisFlags().SSMIXER, true);
  swpTab().sourceCount = 1;
  swpTab().toneCount = 0;
  caller_[1][0] = 7.0; // line 1 of the large-signal YK, entry (1, 1)
  std::vector<double> gains;
  for (int32_t point = 1; point <= 3; ++point) {
    hbSpectrum().PointCount = point;
    ASSERT_EQ(Run(), 0);
    EXPECT_EQ(caller_[1][0], 7.0) << "point " << point;
    gains.push_back(outputQuantityTable().value(2));
  }
  EXPECT_EQ(HandNetwork::linCalls, 1);
  EXPECT_EQ(gains[0], gains[2]);
  swpTab() = SwpTab{};
}

TEST_F(HandMixer, SingularMatricesAndUnsupportedFamilies) {
  common::MessageCapture capture;
  SetFlag(analysisFlags().SSMIXER, true);
  // The device cancels the network at every sideband: the conversion matrix is singular.
  HandDevice::g0 = -0.04;
  HandDevice::g1 = 0.0;
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(capture.contains("conversion matrix of the noise analysis is singular")) << capture.texts();
  EXPECT_FALSE(noiseResults().rows[1].analysed);
  EXPECT_EQ(hbSpectrum().lines, 1);
  HandDevice::g0 = 0.02;
  HandDevice::g1 = 0.01;

  capture.clear();
  nlDevTab().family = {kFamilyLed};
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(capture.contains("device family 7 is not available")) << capture.texts();
  nlDevTab().family = {1};

  // The determinant mode against a singular zero-offset matrix (Y0 empty, no DC conductance): the raw
  // determinant with a warning.
  HandDevice::g0 = 0.0;
  SetFlag(analysisFlags().Stability, true);
  for (auto &v : caller_)
    v.assign(4096, 0.0);
  capture.clear();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(capture.contains("without logarithmic scaling", common::kSevWarning)) << capture.texts();
  const double det = 0.04 * (0.04 * 0.04 - 2 * 0.01 * 0.01);
  EXPECT_NEAR(std::abs(noiseResults().determinant), det, 1e-12 * det);
  HandDevice::g0 = 0.02;
}

// The hand mixer with its device a plug-in one-port: conductance g0 at line 0, g1 at lines +-1 and g2 at
// +-2 of the plan's grid, and a white noise current of mean square 4 k Td g0 per Hz (held, like every
// device noise block, in kelvin siemens: the pass scales by 4 k). Line 2 links sidebands
// fn - f1 and fn + f1, so M = [[d, g1, g1], [g1, d, g2], [g1, g2, d]] and Z13 = g1 (g2 - d) / det M. The
// plug-in's spectra reach the pass only when it passes the plan's grid (4 lines here), not H.
TEST_F(HandMixer, PluginDeviceConvertsThroughItsSpectraRecord) {
  constexpr double g0 = 0.02, g1 = 0.01, g2 = 0.005, Td = 1000.0, d = 0.04 + g0;
  constexpr int32_t L = 4;
  ResetUserFamilies();
  SetUserFamily(1, 1, 0);
  nlDevTab().family = {kFirstUserFamily};
  common::spectrumPlan() = common::SpectrumPlan{};
  common::spectrumPlan().G = L;
  testing::BenchServices services;
  UdmSpecRec rec;
  rec.device = 1;
  rec.P = 1;
  rec.L = L;
  const auto spectrum = [&](std::array<double, 3> g) {
    UdmSpecRec::Spectrum s(2 * L + 1);
    for (int32_t l = 0; l <= 2; ++l)
      s[static_cast<size_t>(L + l)] = s[static_cast<size_t>(L - l)] = g[static_cast<size_t>(l)];
    return s;
  };
  rec.Y = {spectrum({g0, g1, g2})};
  rec.C = {spectrum({0.0, 0.0, 0.0})};
  // Noise port 2 of a one-port is its current: a constant root waveform sqrt(Td g0).
  const UdmSpecRec::Spectrum none = spectrum({0.0, 0.0, 0.0});
  rec.noise = {none, none, none, spectrum({std::sqrt(Td * g0), 0.0, 0.0})};
  rec.flicker = {none, none};
  // The plug-in's evaluation leaves this record.
  services.plugins = [&rec](int32_t, int32_t &) { UdmKeepSpecRec(rec); };

  SetFlag(analysisFlags().NOISEFLAG, true);
  outputQuantityTable().at(2).code = kNoiseTwoTone;
  HandNetwork::T1 = 0.0; // only the device is noisy
  ASSERT_EQ(Run(), 0);
  int32_t noList = 0;
  UdmFreeSpecList(noList);
  EXPECT_NE(noList, 0) << "the pass frees its spectra list";
  const double det = d * d * d - d * g2 * g2 - 2 * d * g1 * g1 + 2 * g1 * g1 * g2;
  const double Z13 = g1 * (g2 - d) / det;
  const double G = 4 * 0.02 * 0.02 * Z13 * Z13;
  EXPECT_NEAR(outputQuantityTable().value(3), G, 1e-12 * G);
  // The device's noise at each sideband reaches the output current through row 1 of Z = M^-1 and G2; the
  // input reference is 290 K in G1 carried by Z13 (the input termination is at 290 K: F = N_out / N_in).
  const double Z11 = (d * d - g2 * g2) / det, Z12 = -g1 * (d - g2) / det;
  const double F = Td * g0 * (Z11 * Z11 + 2 * Z12 * Z12) / (kStandardNoiseTemp * 0.02 * Z13 * Z13);
  EXPECT_NEAR(outputQuantityTable().value(2), F, 1e-9 * F);
  ResetUserFamilies();
  common::spectrumPlan() = common::SpectrumPlan{};
}

// The diode of the diode_bias bench (held at 0.6 V by its DC source behind 50 ohms, no drive) is
// time-invariant, so the one-tone noise pass gives the plain small-signal answer. The linearised
// analysis finds at f1 + fn the short-circuit noise of the circuit port: the 50-ohm termination's noise
// seen through the noiseless diode's admittance. That termination is the load of the one-tone row at
// the same port, whose own noise the row leaves out: nothing is left at the upper sideband.
struct BiasSpectrum {
  static inline double f1 = 0.0;
  // The sideband plan at |F(j)| while it is asked for, else the one large-signal line.
  static void Build(int32_t &status) {
    status = 0;
    HbSpectrum &sp = hbSpectrum();
    const bool sidebands = !IsOn(sp.SidebandOff);
    sp.lines = sidebands ? 3 : 1;
    for (int32_t j = 1; j <= sp.lines; ++j) {
      const double f = sidebands ? std::abs(SidebandFreq(j, sp.SideFreq[0], f1)) : j * f1;
      sp.LineFreq[static_cast<size_t>(j)] = f;
      sp.LineOmega[static_cast<size_t>(j)] = common::kTwoPiFifteenDigits * f;
    }
  }
  static void Reevaluate(std::span<Cplx>, int32_t &status) { status = 0; }
};

TEST(DiodeAtBias, UpperSidebandNoiseIsTheLinearisedPortNoise) {
  constexpr double f1 = 1e8, fn = 1e6;
  Cplx linearised;
  {
    testing::SyntheticBench at = *testing::FindSyntheticBench("diode_bias");
    at.bench.f1 = f1 + fn;
    testing::BenchServices services;
    testing::LinearisedRun run;
    ASSERT_EQ(testing::PrepareLinearised(at, services, run), 0);
    SetFlag(analysisFlags().NOISEFLAG, true);
    int32_t status = -9;
    LinearizedAna(run.arrays(), status);
    ASSERT_EQ(status, 0);
    linearised = run.Yn(1, 1);
  }
  // The resistor's noise at 290 K through the noiseless diode admittance Yd = (Is / Vt) e^(V0 / Vt) +
  // j w C: the port's short-circuit noise is T R / |R + 1 / Yd|^2 (kelvin siemens).
  constexpr double R = 50.0, T = 290.0;
  const Cplx Yd(1e-14 / 0.025 * std::exp(0.6 / 0.025), common::kTwoPiFifteenDigits * (f1 + fn) * 1e-12);
  const double port = T * R / std::norm(R + 1.0 / Yd);
  EXPECT_NEAR(linearised.real(), port, 1e-9 * port);

  testing::SyntheticBench b = *testing::FindSyntheticBench("diode_bias");
  testing::BenchServices services;
  testing::LinearisedRun run;
  ASSERT_EQ(testing::PrepareLinearised(b, services, run), 0);
  analysisFlags().LinSSAna = 0;
  SetFlag(analysisFlags().NOISEFLAG, true);
  hbSampl().multiToneNoise = 0;
  hbState().toneFreq = {f1, f1 + fn, 0.0};
  hbSpectrum().PointCount = 1;
  SetFlag(hbSpectrum().SidebandOff, true);
  BiasSpectrum::f1 = f1;
  ResetNoisePass();
  noiseResults() = NoiseResults{};
  SetNoisePassOps({&BiasSpectrum::Reevaluate, nullptr, &BiasSpectrum::Build, nullptr, nullptr, nullptr});
  OutputQuantityTable &out = outputQuantityTable();
  out = OutputQuantityTable{};
  out.count = 2;
  out.at(2) = {kNoiseOutput, 1, 1, 0, 0, kUnitDecibel};
  hbLinCurrents().CK(1, 2) = 1.0; // a carrier of 1 A at line 1 of the port
  std::array<std::vector<double>, 6> caller;
  for (auto &v : caller)
    v.assign(4096, 0.0);
  const int32_t status = RunPass(caller);
  SetNoisePassOps({});
  ASSERT_EQ(status, 0);
  const NoiseRowResult &row = noiseResults().rows[1];
  ASSERT_TRUE(row.analysed);
  EXPECT_EQ(row.words.offset, fn);
  EXPECT_NEAR(row.words.upper, 0.0, 1e-9 * 4.0 * kK * linearised.real());
  outputQuantityTable() = OutputQuantityTable{};
  analysisFlags() = AnalysisFlags{};
}

// A FET's noise sources of the sideband form (gate noise voltage, drain noise current and their
// correlation), taken through the device's admittance to its ports' Norton currents, equal the
// terminal noise of the linearised form's intrinsic model, which works through the chain form: with
// model noise and with tabulated parameters, at a constant state (one sideband, no conversion).
TEST(DeviceNoise, FetSourcesThroughTheDeviceEqualTheLinearisedModel) {
  constexpr double T = 300.0, gmValue = 0.04, fourK = 4.0 * kK;
  common::currentElement().ElmOmega = 2.0 * common::kPi * 3e9;
  for (const int32_t mode : {2, 3}) {
    SCOPED_TRACE(mode);
    const std::array<double, 4> N{2.0, 0.3, 0.6, 0.2}; // N1, N2, N3
    // The linearised form's terms of the noise parameters.
    double r = 0.0, p = 2.0 / 3.0, cr = 0.0, ci = 0.0;
    if (mode == 3) {
      r = N[1] * gmValue;
      const double s = std::sqrt(N[0] * r);
      p = N[0] + r - 2.0 * N[2] * s;
      const double rr = std::sqrt(std::abs(r * p));
      cr = (s * N[2] - r) / rr;
      ci = -s * N[3] / rr;
    }
    double gm = gmValue, fT = 1e17, tau = 0.0, cgs = 4e-13, ggs = 1e-5, ri = 3.0, cgd = 0.0, gdg = 0.0;
    double cdc = 0.0, gdc = 0.0, cds = 1e-13, gds = 2e-3, t = T, fc = 0.0, fcp = 0.0, rg = 0.0, rs = 0.0;
    Cplx A, B;
    FetIntY(common::currentElement().ElmOmega, gm, fT, tau, cgs, ggs, ri, cgd, gdg, cdc, gdc, cds, gds, r, p,
            cr, ci, t, fc, fcp, rg, rs, 1, A, B);
    const ElementMatrix &em = elementMatrix();
    const std::array<Cplx, 4> Y{em.Y(1, 1), em.Y(2, 1), em.Y(1, 2), em.Y(2, 2)};

    const FetIntrinsicNoise src = FetIntrinsicNoiseOf(mode, N, gmValue, fourK * T);
    std::vector<Cplx> block(16);
    DevNoiseCorrStore store(block, 1);
    store.at(1, 1, 1) = src.gate;
    store.at(1, 4, 4) = src.drain;
    store.at(1, 1, 4) = src.cross;
    store.at(1, 4, 1) = std::conj(src.cross);
    NoiseSources sources(2, 1);
    sources.AddDevice(store, 1, 2, BuiltinNoiseRows(FamilyNoiseForm::kFet), 0, Y, 2, 1.0);
    const double scale = fourK * T * p * gmValue;
    for (int32_t c = 1; c <= 2; ++c)
      for (int32_t rr = 1; rr <= 2; ++rr)
        EXPECT_NEAR(std::abs(sources.C()[static_cast<size_t>(rr - 1 + sources.size() * (c - 1))] -
                             fourK * em.C(rr, c)),
                    0.0, 1e-9 * scale)
            << rr << "," << c;
  }
}

// A passive network at one temperature T (R1 = 100 ohms to port 1, 0.01 S to ground, all at T) seen
// by port 2's 50-ohm termination at 0 K: the network is matched to it, so N_U R2 = k T.
TEST(PassiveNoise, MatchedNetworkDeliversKT) {
  constexpr double T = 300.0, G1 = 0.01, Gs = 0.01, G2 = 0.02;
  const int32_t H = 1, nsb = 3, n = 3;
  std::vector<Cplx> YK(static_cast<size_t>(n * n * nsb)), YKn(YK.size());
  const std::array<double, 9> Y{G1 + Gs + G2, -G1, -G2, -G1, G1, 0.0, -G2, 0.0, G2};
  const std::array<double, 9> C{T * (G1 + Gs), -T * G1, 0.0, -T * G1, T * G1, 0.0, 0.0, 0.0, 0.0};
  for (int32_t j = 0; j < nsb; ++j)
    for (size_t e = 0; e < 9; ++e) {
      YK[static_cast<size_t>(9 * j) + e] = Y[e];
      YKn[static_cast<size_t>(9 * j) + e] = C[e];
    }
  Work k(1, nsb);
  LoadLinearBlocks(YK, n, k.w);
  int32_t status = -7;
  FactorConversion(k.w, status);
  ASSERT_EQ(status, 0);
  NoiseSources sources(1, nsb);
  const std::array<bool, 3> negative{false, true, false};
  sources.AddLinear(YKn, n, n, negative);
  std::vector<Cplx> bU(3), bL(3);
  TransferRow(k.w, YK, n, n, 2 * H + 1, bU);
  TransferRow(k.w, YK, n, n, 2 * H, bL);
  const SidebandNoise sn = NoiseCombine(sources.OutputRow(bU, 2 * H + 1), sources.OutputRow(bL, 2 * H),
                                        sources.C(), sources.size());
  EXPECT_NEAR(sn.upper / G2, kK * T, 1e-9 * kK * T);
  EXPECT_NEAR(sn.lower / G2, kK * T, 1e-9 * kK * T);
  EXPECT_EQ(sn.cross, Cplx());
  // A carrier of peak current I: P_c = |I|^2 R2 / 2, RF = kT / P_c, phase and amplitude 3.01 dB below.
  const Cplx I = std::polar(1e-3, 0.7);
  const CarrierNoise cn = CarrierNoiseOf(sn, I);
  const double Pc = std::norm(I) / G2 / 2;
  EXPECT_NEAR(NoiseDb(cn.rf), 10 * std::log10(kK * T / Pc), 1e-9);
  EXPECT_NEAR(NoiseDb(cn.rf) - NoiseDb(cn.ph), 10 * std::log10(2.0), 1e-9);
  EXPECT_NEAR(cn.ph, cn.am, 1e-12 * cn.rf);
}

} // namespace
} // namespace qjeng
