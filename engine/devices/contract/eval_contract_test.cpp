/*
 * Checks the input and output routines of a device evaluation against closed forms on a small
 * one-tone plan. The fixture plans the tone and writes a known spectrum into one port's state; the
 * input routines turn it into samples, and the output routines take samples back to a current
 * spectrum or a derivative array. Further cases cover the guards that leave a waveform unwritten,
 * the lookup of arrays by port pair, and the limited exponentials, which need no plan. The plan
 * and the port states are global, so they are set before and reset after each fixture test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/contract/dev_conv_lines.h"
#include "engine/devices/contract/dev_outputs.h"
#include "engine/devices/contract/lim_exp.h"
#include "engine/devices/contract/one_tone_plan.h"
#include "engine/devices/contract/port_waves.h"

namespace qjeng {
namespace {

using Cplx = std::complex<double>;

constexpr double kFreq = 1e9;
constexpr int32_t kH = 3;
// Three lines need at least 4 * 3 + 2 = 14 samples for products of two signals, and 16 is the next
// power of two.
constexpr int32_t kN = 16;
constexpr double kTau = 0.1e-9;
constexpr int32_t kPort = 2;

// x = X0 + sum Re(X_k exp(j k w t)) sampled at t_i = i / (n f), i = 0..n-1, and its closed-form
// derivatives and delayed copy.
class PortWaves : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(PlanOneTone(kFreq, kH, kN));
    PortSpectrum &x = portState().at(kPort);
    x.dc = kX0;
    for (int32_t k = 1; k <= kH; ++k)
      x.line(k) = kLines[k - 1];
    // Order 2 admits the state and both of its derivatives; a lower order would leave the second
    // derivative unwritten.
    portWaveControl().PortWaveOrder(kPort) = 2;
    portWaveControl().portDelay(kPort) = {kTau, true};
  }
  void TearDown() override {
    ResetDevSpectra();
    common::spectrumPlan() = common::SpectrumPlan{};
  }
  // The closed form of derivative order (0, 1, 2) at sample i, delayed by tau.
  static double Closed(int32_t order, int32_t i, double tau = 0.0) {
    const double w = common::kTwoPi * kFreq;
    // Samples lie 62.5 ps apart, so the delay of 0.1 ns is 1.6 samples and cannot be met by
    // shifting the waveform by whole samples.
    const double t = i / (kN * kFreq) - tau;
    double v = order == 0 ? kX0 : 0.0;
    for (int32_t k = 1; k <= kH; ++k) {
      const Cplx jkw(0.0, k * w);
      v += (kLines[k - 1] * std::pow(jkw, order) * std::exp(jkw * t)).real();
    }
    return v;
  }
  static void ExpectClosed(const std::vector<double> &w, int32_t order, double tau, double scale) {
    for (int32_t i = 0; i < kN; ++i)
      EXPECT_NEAR(w[static_cast<size_t>(i)], Closed(order, i, tau), 1e-12 * scale) << "sample " << i;
  }
  static constexpr double kX0 = 0.3;
  static constexpr Cplx kLines[kH] = {{1.0, -0.5}, {0.25, 0.4}, {-0.1, 0.05}};
  // The fill of -7 marks samples that no routine has written, which the guard test relies on.
  std::vector<double> w_ = std::vector<double>(kN, -7.0);
};

TEST_F(PortWaves, InputRoutinesMatchTheClosedForms) {
  const double w = common::kTwoPi * kFreq * kH;
  GetPortV(kPort, w_);
  ExpectClosed(w_, 0, 0.0, 1.0);
  GetPortdVdt(kPort, w_);
  ExpectClosed(w_, 1, 0.0, w);
  GetPortd2Vdt2(kPort, w_);
  ExpectClosed(w_, 2, 0.0, w * w);
  GetPortVDly(kPort, w_);
  ExpectClosed(w_, 0, kTau, 1.0);
  // Interleaved calls leave the state alone: the first result again.
  GetPortV(kPort, w_);
  ExpectClosed(w_, 0, 0.0, 1.0);
  // Exact equality holds because the routines multiply the lines in a scratch and not in the port
  // state.
  EXPECT_EQ(portState().at(kPort).line(1), kLines[0]);

  // The caller's spectrum holds line k at index k - 1 and has no DC entry, and its result must
  // equal the port's first derivative.
  std::vector<Cplx> X(kLines, kLines + kH);
  GetDevTdV(w_, X);
  ExpectClosed(w_, 1, 0.0, w);
}

TEST_F(PortWaves, OrderAndFlagGuardTheOutput) {
  const std::vector<double> before = w_;
  // The order is lowered one step at a time, so each call asks for exactly one derivative more
  // than the port allows.
  portWaveControl().PortWaveOrder(kPort) = 1;
  GetPortd2Vdt2(kPort, w_);
  EXPECT_EQ(w_, before);
  portWaveControl().PortWaveOrder(kPort) = 0;
  GetPortdVdt(kPort, w_);
  EXPECT_EQ(w_, before);
  portWaveControl().portDelay(kPort).delayed = false;
  GetPortVDly(kPort, w_);
  EXPECT_EQ(w_, before);
  GetPortV(11, w_);
  GetPortV(0, w_);
  EXPECT_EQ(w_, before) << "ports outside 1..10";
  std::vector<double> shortWave(kN - 1, -7.0);
  GetPortV(kPort, shortWave);
  EXPECT_EQ(shortWave, std::vector<double>(kN - 1, -7.0)) << "a waveform shorter than the plan";

  // The wave order is still 0 here, which shows that the delayed wave depends on its flag alone. A
  // delay of zero makes each line factor 1, so the plain waveform returns.
  portWaveControl().portDelay(kPort) = {0.0, true};
  GetPortVDly(kPort, w_);
  ExpectClosed(w_, 0, 0.0, 1.0);
}

TEST_F(PortWaves, DcOnlyPlanGivesConstants) {
  // The port still holds three lines, but a plan with H = 0 passes none of them to the transform,
  // so the samples equal the DC value exactly.
  ASSERT_TRUE(PlanOneTone(kFreq, 0, 2));
  std::vector<double> w(2, -7.0);
  GetPortV(kPort, w);
  EXPECT_EQ(w, std::vector<double>(2, kX0));
  GetPortdVdt(kPort, w);
  EXPECT_EQ(w, std::vector<double>(2, 0.0));
  GetPortVDly(kPort, w);
  EXPECT_EQ(w, std::vector<double>(2, kX0));
}

TEST_F(PortWaves, OutputForms) {
  // A column back to its spectrum: the transform pair.
  std::vector<double> column(kN);
  GetPortV(kPort, column);
  PortSpectrum &c = portCurrent().at(1);
  ColumnToSpectra(column, c);
  EXPECT_NEAR(c.dc, kX0, 1e-14);
  for (int32_t k = 1; k <= kH; ++k)
    EXPECT_NEAR(std::abs(c.line(k) - kLines[k - 1]), 0.0, 1e-14) << k;
  // The reference c still points at port 1's current, so the change of sign is seen through it.
  NegateCurrent(1);
  EXPECT_NEAR(c.dc, -kX0, 1e-14);
  EXPECT_NEAR(std::abs(c.line(1) + kLines[0]), 0.0, 1e-14);

  // A constant waveform is a unit spectrum at line 0; UnitDeriv says the same.
  std::vector<double> ones(kN, 1.0);
  ColumnToArray(ones, 5);
  UnitDeriv(6);
  // Derivative arrays run over lines -2H..2H, here -6..6, twice the range of the state.
  for (int32_t m = -2 * kH; m <= 2 * kH; ++m) {
    EXPECT_NEAR(std::abs(devWave().at(5, m) - devWave().at(6, m)), 0.0, 1e-14) << m;
    EXPECT_EQ(devWave().at(6, m), m == 0 ? Cplx(1.0, 0.0) : Cplx()) << m;
  }
  ZeroDeriv(6);
  EXPECT_EQ(devWave().at(6, 0), Cplx());

  // A(m) += j w_m B(m), A(-m) -= j w_m B(-m).
  devWave().at(7, 2) = {1.0, 0.0};
  devWave().at(7, -2) = {1.0, 0.0};
  devWave().at(8, 2) = {0.5, 0.0};
  AddTimeDerivative(8, 7);
  const double w2 = 2.0 * common::kTwoPi * kFreq;
  // The tolerance is absolute: 1e-3 beside w2 = 1.26e10 is a relative error of about 1e-13.
  EXPECT_NEAR(std::abs(devWave().at(8, 2) - Cplx(0.5, w2)), 0.0, 1e-3);
  EXPECT_NEAR(std::abs(devWave().at(8, -2) - Cplx(0.0, -w2)), 0.0, 1e-3);
  EXPECT_EQ(devWave().at(8, 0), Cplx());
}

// The conversion spectra read the arrays of the derivative numbering: I2 against V1 is array 38,
// its time derivatives 42 and 32, the delayed one 44; the delay is the first voltage port's.
TEST_F(PortWaves, ConversionSpectraByPortPair) {
  NlDevTab &tab = nlDevTab();
  tab.count = 1;
  tab.family = {2};
  tab.ports = {DevPorts{{kPort, 3, 0}, {kPort, 3, 0}}};
  // Each array holds its own number as the real part, so a wrong lookup shows which array was
  // read.
  for (int32_t s : {38, 42, 32, 44, 36})
    devWave().at(s, -2) = Cplx(s, 1.0);
  const DevConvValues v = DevConvSpectra(1, 2, 1, -2);
  EXPECT_EQ(v.X, Cplx(38, 1.0));
  EXPECT_EQ(v.Y, Cplx(42, 1.0));
  EXPECT_EQ(v.Z, Cplx(32, 1.0));
  EXPECT_EQ(v.T, Cplx(44, 1.0));
  EXPECT_EQ(v.tau, kTau);
  const DevConvValues w = DevConvSpectra(1, 1, 1, -2);
  EXPECT_EQ(w.X, Cplx(36, 1.0));
  EXPECT_EQ(w.T, Cplx()) << "only I2 against V1 is delayed";
  EXPECT_EQ(DevConvSpectra(1, 4, 1, 0).X, Cplx());
  EXPECT_EQ(DevConvSpectra(1, 1, 1, 241).X, Cplx());
  // The network side reads R2 against V1 (array 18) and its derivatives (24, 28); nothing delayed.
  for (int32_t s : {18, 24, 28})
    devWave().at(s, -2) = Cplx(s, 2.0);
  const DevConvValues n = DevConvSpectra(1, 2, 1, -2, ConvSide::kNetwork);
  EXPECT_EQ(n.X, Cplx(18, 2.0));
  EXPECT_EQ(n.Y, Cplx(24, 2.0));
  EXPECT_EQ(n.Z, Cplx(28, 2.0));
  EXPECT_EQ(n.T, Cplx());
  // The table is global and was filled by this test, so it is emptied again here.
  tab = NlDevTab{};
}

TEST(LimExpForms, ContinuityAndSymmetry) {
  for (double b : {-3.0, 0.0, 2.5, 40.0}) {
    // One unit past the limit the tangent gives exp(b) (1 + 1).
    EXPECT_DOUBLE_EQ(LimExp(b + 1.0, b), 2.0 * std::exp(b));
    EXPECT_DOUBLE_EQ(LimExp(b, b), std::exp(b));
    // The step grows with b. At b = 40 it is 4e-5, and the one-sided differences then differ by
    // about 2e-5 exp(b), within the tolerance of 1e-4 exp(b).
    const double h = 1e-6 * std::max(1.0, std::abs(b));
    EXPECT_NEAR((LimExp(b + h, b) - LimExp(b, b)) / h, (LimExp(b, b) - LimExp(b - h, b)) / h,
                1e-4 * std::exp(b))
        << "slope continuous at b = " << b;
    EXPECT_DOUBLE_EQ(LimExpSlope(b + 3.0, b), std::exp(b));
    EXPECT_DOUBLE_EQ(MinExp(b + 3.0, b), std::exp(b));
    for (double a : {0.0, 0.7, 5.0, 80.0}) {
      // Turning the sign of a swaps the two clamped exponents, so the symmetry holds even where
      // both are clamped: a = 0.7 with b = -3 gives a sine of exactly 0.
      EXPECT_DOUBLE_EQ(LimSinh(-a, b), -LimSinh(a, b)) << a << " " << b;
      EXPECT_DOUBLE_EQ(LimCosh(-a, b), LimCosh(a, b)) << a << " " << b;
    }
  }
  EXPECT_DOUBLE_EQ(LimSinh(1.0, 50.0), std::sinh(1.0));
  // Both values are exp(3) / 2, about 10.04, because exp(-100) and exp(-200) vanish beside it.
  EXPECT_DOUBLE_EQ(LimCosh(100.0, 3.0), LimCosh(200.0, 3.0)) << "stops growing past b";
}

} // namespace
} // namespace qjeng
