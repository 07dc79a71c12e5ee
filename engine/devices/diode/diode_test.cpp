/*
 * Exercises the three diode families from the parameter check to the spectra, against closed
 * forms, finite differences and continuity conditions. The fixture's variants 1, 2 and 3 are
 * families 1, 13 and 14. A record is built and checked first, then evaluated as a single sample
 * from its set-up constants, as one DC point through DcAt, or as a waveform through Wave. Waveform
 * and DC results land in shared blocks such as portCurrent, portAux, devWave and devEval, so they
 * must be read or copied before the next evaluation. Message texts, flags and control options are
 * shared too, and tests set or clear them where they matter.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/numeric/constants.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/options/control_options.h"
#include "engine/devices/contract/dev_outputs.h"
#include "engine/devices/dc/dc_sweep.h"
#include "engine/devices/dev_eval.h"
#include "engine/devices/diode/diode.h"
#include "engine/devices/diode/diode_model.h"
#include "engine/devices/temp_scale.h"
#include "engine/devices/testing/dev_testkit.h"
#include "engine/devices/testing/diode_fixture.h"
#include "engine/devices/testing/record_builder.h"

namespace qjeng {
namespace {

using devtest::Cplx;
using devtest::kFreq;
using devtest::kPort;
using devtest::RecordBuilder;
using devtest::Values;

// Thermal voltage kT/q at 298 K, about 25.68 mV, the temperature of the diodes checked here
// without TJ.
constexpr double kVt298 = 298.0 * common::kBoltzmannDevice / common::kChargeDevice;

using DiodeTest = devtest::DiodeFixture;

// Each refused value must give -1 and name its parameter in the message. The cases with two texts
// show that the check goes on after its first failure.
TEST_F(DiodeTest, ChecksRefuseWithKeyAndName) {
  struct Case {
    int32_t variant;
    Values values;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {1, {{"vb", 0.0f}}, {"VB must be negative"}},
      {1, {{"vb", -5.0f}, {"e", 1.0f}}, {"parameter E lies outside its allowed range (limit 1)"}},
      {1, {{"js", std::numeric_limits<float>::infinity()}}, {"parameter JS is not a finite number"}},
      {1, {{"alfa", 0.0f}, {"ct0", -1.0f}}, {"ALFA must be greater than zero", "CT0 must not be negative"}},
      {2, {{"vj", 0.0f}}, {"FI must be greater than zero"}},
      {3, {{"rmax", -1.0f}}, {"R2 must not be negative"}},
      {3, {{"k1", -1.0f}, {"ibv", 0.0f}}, {"K1 must not be negative", "IBV must be greater than zero"}},
  };
  for (const Case &c : cases) {
    // The texts accumulate over checks, so they are cleared for each case; otherwise a message of
    // an earlier case could satisfy a later one.
    RecordBuilder::texts().clear();
    int32_t d = 0;
    EXPECT_EQ(Diode(c.variant, c.values, d), -1);
    const std::string all = RecordBuilder::AllText();
    for (const std::string &t : c.texts)
      EXPECT_NE(all.find(t), std::string::npos) << t << "\n" << all;
    EXPECT_NE(all.find("DIODE"), std::string::npos) << all;
  }
  // TJ = 0: 1026 and 2019 for TJ, and TNOM given as 0 takes TJ's 0 and fails twice too.
  RecordBuilder::texts().clear();
  const int32_t d = b_.Add("diod", 2, {{"tj", 0.0f}, {"tnom", 0.0f}});
  // Device numbers start at 1 while the port table starts at 0, hence d - 1. A record added
  // directly through b_ gets its ports here by hand, before the check labels them.
  nlDevTab().ports[static_cast<size_t>(d - 1)] = DevPorts{{kPort}, {kPort}};
  EXPECT_EQ(RecordBuilder::Check(d), -1);
  const std::string all = RecordBuilder::AllText();
  EXPECT_NE(all.find("The temperature TJ must be greater than zero"), std::string::npos) << all;
  EXPECT_NE(all.find("The temperature TJ is not greater than zero"), std::string::npos) << all;
  EXPECT_NE(all.find("The temperature TNOM is not greater than zero"), std::string::npos) << all;
}

TEST_F(DiodeTest, BreakdownOnlyWhenGiven) {
  const int32_t none = Checked(1, {{"js", 1e-12f}});
  EXPECT_EQ(DeviceRecord(none)->slot(diode1::kVb), diode1::kNoBreakdown);
  EXPECT_FALSE(Diode1SetUp(*DeviceRecord(none)).breakdown);
  double g = 0.0;
  // At -50 V the exponential is gone and the current is -JS = -1e-12 A, so the tolerance of 1e-20
  // leaves no room for a breakdown term.
  EXPECT_NEAR(DcAt(none, -50.0, g), -1e-12, 1e-20) << "no breakdown current far in reverse";
  const int32_t bv = Checked(1, {{"js", 1e-12f}, {"vb", -5.0f}});
  EXPECT_TRUE(Diode1SetUp(*DeviceRecord(bv)).breakdown);
  // The same state lies 45 V beyond VB = -5, where the breakdown current exceeds 1 A in magnitude.
  EXPECT_LT(DcAt(bv, -50.0, g), -1.0);
}

TEST_F(DiodeTest, ClosedFormsAt298Kelvin) {
  double g = 0.0;
  const int32_t d13 = Checked(3, {{"is", 1e-14f}, {"n", 1.0f}});
  // IS (exp(V / Vt) - 1) with V = 0.6 and Vt = 0.025679 gives 1.4044e-4 A. The conductance on the
  // next line is that current over Vt, 5.469e-3 S.
  EXPECT_LT(Rel(DcAt(d13, 0.6, g), 1.404424068e-4), 1e-9);
  EXPECT_LT(Rel(g, 5.469173332e-3), 1e-9);
  // Without K1 there is no series resistance, so the reported voltage equals the state exactly.
  EXPECT_EQ(devEval().second[0], 0.6);
  // The same through family 13 (which stores its DC conductance too) and its capacitances.
  const int32_t c13 =
      Checked(2, {{"is", 1e-14f}, {"cj0", 1e-12f}, {"vj", 0.8f}, {"m", 0.5f}, {"fc", 0.5f}, {"tt", 1e-9f}});
  EXPECT_LT(Rel(DcAt(c13, 0.6, g), 1.404424068e-4), 1e-9);
  EXPECT_LT(Rel(g, 5.469173332e-3), 1e-9);
  Wave(c13, 0.6, 0.0, 0);
  // Array 40 is di/dxd, the capacitance. At 0.6 V the junction is above FC VJ = 0.4 V, on the
  // linear branch: 1e-12 * (0.25 + 0.5 * 0.6 / 0.8) / 0.35355 = 1.768e-12 F. TT times the
  // conductance adds 5.469e-12 F, together 7.237e-12 F.
  EXPECT_LT(Rel(devWave().at(40, 0).real(), 7.236940285e-12), 1e-9);
  // Family 1: the state above V1 maps to the junction voltage.
  const int32_t d1 = Checked(1, {{"js", 1e-12f}});
  // With ALFA = 38.696 the switch point V1 is ln(1 / (ALFA JS)) / ALFA, about 0.6196. At x = 0.7
  // the factor 1 + ALFA (x - V1) is 4.112, so the current is 4.112 / ALFA = 0.1063 A and the
  // voltage is V1 + ln(4.112) / ALFA = 0.6561 V.
  EXPECT_LT(Rel(DcAt(d1, 0.7, g), 0.1062620198), 1e-9);
  EXPECT_LT(Rel(devEval().second[0], 0.6561188176), 1e-9);
  Wave(d1, 0.7, 0.0, 0);
  // Array 34 is dv/dx, the inverse of the same factor: 1 / 4.112 = 0.2432.
  EXPECT_LT(Rel(devWave().at(34, 0).real(), 0.2431956816), 1e-9);
}

TEST_F(DiodeTest, TemperatureScalingByHand) {
  // TJ 350 K, TNOM 300 K, family 13: IS (TJ/TNOM)^(XTI/N) exp((TJ/TNOM - 1) Eg(TJ) / (N Vt(TJ))).
  const int32_t d =
      b_.Add("diod", 2,
             {{"is", 1e-14f}, {"n", 1.0f}, {"cj0", 1e-12f}, {"vj", 0.8f}, {"tj", 350.0f}, {"tnom", 300.0f}});
  nlDevTab().ports[static_cast<size_t>(d - 1)] = DevPorts{{kPort}, {kPort}};
  ASSERT_EQ(RecordBuilder::Check(d), 0);
  const Diode13Constants c = Diode13SetUp(*DeviceRecord(d), false);
  // The ratio is 1.1667 and the thermal voltage at TJ about 30.16 mV. The constants are worked out
  // again here, independently of the set-up code.
  const double r = 350.0 / 300.0, vt = 350.0 * common::kBoltzmannDevice / common::kChargeDevice;
  const double eg350 = 0.8 - 7.02e-4 * 350.0 * 350.0 / (350.0 + 1108.0);
  const double eg300 = 0.8 - 7.02e-4 * 300.0 * 300.0 / (300.0 + 1108.0);
  // XTI is not given; the exponent 2 is what its default over N = 1 must come to.
  EXPECT_LT(Rel(c.ISa, 1e-14 * std::pow(r, 2.0) * std::exp((r - 1.0) * eg350 / vt)), 1e-12);
  // The junction voltage falls with temperature, here from 0.8 V to about 0.779 V: 0.9333 - 0.0139
  // - 0.1400.
  const double vj = r * 0.8 - 3.0 * vt * std::log(r) + eg350 - r * eg300;
  EXPECT_LT(Rel(c.VJt, vj), 1e-12);
  // The factor 50 is TJ - TNOM and 0.5 is M. With the junction voltage above, the capacitance
  // grows by about 2.3 percent.
  EXPECT_LT(Rel(c.CJa, 1e-12 * (1.0 + 0.5 * (4e-4 * 50.0 + 1.0 - vj / 0.8))), 1e-12);
  EXPECT_EQ(c.VT, ThermalVoltage(350.0));
}

TEST_F(DiodeTest, Family1IsContinuousAtItsSwitchPoints) {
  // CT0 is given so that the capacitive terms take part in the comparison, and VB so that the
  // breakdown switch point V2 exists.
  const int32_t d = Checked(1, {{"js", 1e-12f}, {"vb", -6.0f}, {"e", 4.0f}, {"ct0", 1e-12f}});
  const Diode1Constants c = Diode1SetUp(*DeviceRecord(d));
  const double eps = 1e-9;
  // The samples lie 1e-9 on either side of V1, close enough that a smooth function changes less
  // than the tolerances. Any larger difference is a step between the two branches.
  const DiodeSample below = Diode1Sample(c, c.V1 - eps, 1.0), above = Diode1Sample(c, c.V1 + eps, 1.0);
  // V1 is where the conduction current reaches 1 / ALFA, which makes the conductance ALFA times
  // the current, or 1 S. The rate of change is 0 here to leave out the capacitive current.
  EXPECT_NEAR(Diode1Sample(c, c.V1, 0.0).ic, 1.0 / 38.696, 1e-12);
  EXPECT_NEAR(below.ic, above.ic, 1e-8);
  EXPECT_NEAR(below.v, above.v, 1e-8);
  EXPECT_NEAR(below.didxd, above.didxd, 1e-16) << "C dvj/dx continuous";
  // Breakdown runs towards more negative states, so the far side of V2 is V2 - eps.
  const DiodeSample at2 = Diode1Sample(c, c.V2, 0.0), past2 = Diode1Sample(c, c.V2 - eps, 0.0);
  // The reverse-biased junction adds -JS to the breakdown current K; the noise current is the whole.
  EXPECT_NEAR(at2.i + c.JSa, c.K, 1e-12 * std::abs(c.K)) << "breakdown current K at V2";
  EXPECT_EQ(at2.ic, at2.i);
  EXPECT_NEAR(at2.v, past2.v, 1e-8);
  EXPECT_NEAR(at2.gt, past2.gt, 1e-6) << "1 S on both sides";
}

TEST_F(DiodeTest, Family1SeriesResistance) {
  // CT0 = 0: R0 scaled by temperature, over AREA.
  const int32_t r = Checked(
      1, {{"js", 1e-12f}, {"r0", 4.0f}, {"area", 2.0f}, {"ar0", 0.01f}, {"tj", 308.0f}, {"tnom", 298.0f}});
  // The temperature lies 10 K above TNOM, so AR0 = 0.01 raises R0 by a factor 1.1: 4 * 1.1 / 2 =
  // 2.2 ohms.
  EXPECT_NEAR(Diode1SetUp(*DeviceRecord(r)).R0a, 4.0 * 1.1 / 2.0, 1e-12);
  Wave(r, 0.3, 0.0, 0);
  // The evaluation stores the port current with its sign turned, so the minus restores the diode's
  // own current. At 0.3 V the state is below V1 and equals the junction voltage, which leaves only
  // the resistive drop of 2.2 i to add.
  const double i = -portCurrent().at(kPort).dc;
  EXPECT_NEAR(portAux().at(kPort).dc, 0.3 + 2.2 * i, 1e-12);
  // T at or above R0 Cj: no series resistance left.
  const int32_t t = Checked(1, {{"js", 1e-12f}, {"r0", 4.0f}, {"ct0", 1e-12f}, {"t", 1e-11f}});
  Wave(t, 0.0, 0.0, 0);
  EXPECT_EQ(portAux().at(kPort).dc, 0.0);
  // Without capacitance and resistance: 40 and 35 zero, 34 the unit spectrum.
  const int32_t plain = Checked(1, {{"js", 1e-12f}});
  Wave(plain, 0.3, Cplx(0.1, 0.0), 2);
  // With two harmonics the difference of two line numbers runs from -4 to 4, so this covers each
  // entry the conversion between lines can use. A constant slope of 1 has a single line, at m = 0.
  for (int32_t m = -4; m <= 4; ++m) {
    EXPECT_EQ(devWave().at(40, m), Cplx(0.0));
    EXPECT_EQ(devWave().at(35, m), Cplx(0.0));
    EXPECT_EQ(devWave().at(34, m), m == 0 ? Cplx(1.0) : Cplx(0.0));
  }
}

TEST_F(DiodeTest, JunctionDiodeLimitsAndBranches) {
  const Values common = {{"is", 1e-14f}, {"bv", 5.0f}, {"ibv", 1e-6f}, {"cj0", 1e-12f}, {"gc1", 0.1f}};
  // BV and IBV are given so that the breakdown branch is active, and CJ0 so that the two depletion
  // branches can be compared.
  const int32_t d = Checked(2, common);
  const Diode13Constants c = Diode13SetUp(*DeviceRecord(d), false);
  // Above N volts the current grows with the slope reached at N.
  const DiodeSample atN = Diode13Sample(c, c.N, 0.0), far = Diode13Sample(c, c.N + 0.5, 0.0);
  EXPECT_NEAR(far.i - atN.i, 0.5 * atN.gt, 1e-9 * far.i);
  // Beyond one volt past BV the breakdown current does the same.
  const DiodeSample knee = Diode13Sample(c, -c.BV - 1.0, 0.0), deep = Diode13Sample(c, -c.BV - 3.0, 0.0);
  EXPECT_NEAR(deep.i - knee.i, -2.0 * knee.gt, 1e-9 * std::abs(deep.i));
  // The two depletion branches meet at FC VJ.
  const double x = c.FC * c.VJt;
  EXPECT_NEAR(Diode13Sample(c, x - 1e-12, 1.0).cap, Diode13Sample(c, x, 1.0).cap, 1e-22);
  // Family 14 with K1 = 0: no resistance, the voltage is the state.
  const int32_t k0 = Checked(3, {{"is", 1e-14f}, {"rmax", 10.0f}});
  Wave(k0, 0.5, Cplx(0.2, -0.1), 2);
  // RMAX is given, yet K1 = 0 leaves the resistance out: DC value and first line of the voltage
  // must be those of the state.
  EXPECT_EQ(portAux().at(kPort).dc, 0.5);
  EXPECT_NEAR(std::abs(portAux().at(kPort).line(1) - Cplx(0.2, -0.1)), 0.0, 1e-15);
  // Reverse bias: RMAX over AREA.
  const int32_t rev = Checked(3, {{"is", 1e-14f}, {"rmax", 10.0f}, {"k1", 1e-3f}, {"area", 2.0f}});
  const DiodeSample s = Diode13Sample(Diode13SetUp(*DeviceRecord(rev), true), -1.0, 0.0);
  // 10 ohms over AREA 2 gives 5, and it is met exactly at -1 V because the reverse-biased junction
  // stays at the maximum.
  EXPECT_EQ(s.rs, 5.0);
}

TEST_F(DiodeTest, FiniteOverTheWholeStateRange) {
  const int32_t d1 = Checked(1, {{"js", 1e-12f},
                                 {"vb", -6.0f},
                                 {"ct0", 1e-12f},
                                 {"cd0", 1e-15f},
                                 {"r0", 2.0f},
                                 {"t", 1e-12f},
                                 {"gc3", 0.01f}});
  const int32_t d14 = Checked(3, {{"is", 1e-14f},
                                  {"bv", 5.0f},
                                  {"cj0", 1e-12f},
                                  {"tt", 1e-9f},
                                  {"rmax", 5.0f},
                                  {"k1", 1e-3f},
                                  {"k2", 1.5f},
                                  {"gc2", 0.2f}});
  const Diode1Constants c1 = Diode1SetUp(*DeviceRecord(d1));
  const Diode13Constants c14 = Diode13SetUp(*DeviceRecord(d14), true);
  // A plain exponential overflows a double beyond an argument of about 709, roughly 18 V at this
  // thermal voltage. The states up to 1e6 on both sides therefore test that the branches limit the
  // exponent, with a large rate of change for the capacitive terms.
  for (double x : {-1e6, -1e3, -7.0, -1.0, 0.0, 0.7, 2.0, 1e3, 1e6})
    for (const DiodeSample &s : {Diode1Sample(c1, x, 1e9), Diode13Sample(c14, x, 1e9)})
      for (double v : {s.i, s.v, s.didx, s.didxd, s.dvdx, s.dvdxd, s.cap})
        EXPECT_TRUE(std::isfinite(v)) << x;
}

// The capacitive current against the time derivative of the closed-form charge of a family-13
// diode: depletion charge (with its linear-capacitance part above FC VJ) plus TT times the current.
TEST_F(DiodeTest, CapacitiveCurrentIsTheChargeDerivative) {
  // These repeat the parameters of the second diode for the closed-form charge and must be changed
  // together with them.
  const double cj0 = 1e-12, vj = 0.8, m = 0.5, fc = 0.5, tt = 1e-9, is = 1e-14;
  const Values base = {{"is", 1e-14f}};
  // The same junction without capacitance. Its current is subtracted from the full one, so what
  // remains is the capacitive current alone.
  const int32_t plain = Checked(2, base);
  const int32_t cap =
      Checked(2, {{"is", 1e-14f}, {"cj0", 1e-12f}, {"vj", 0.8f}, {"m", 0.5f}, {"fc", 0.5f}, {"tt", 1e-9f}});
  constexpr int32_t H = 31;
  // The state swings from -0.05 V to 0.55 V and so crosses FC VJ = 0.4 V, which brings both
  // depletion branches into the charge.
  const double dc = 0.25, amp = 0.3;
  Wave(plain, dc, amp, H);
  // Taken by value: the next Wave call writes the same port current again.
  const PortSpectrum conduction = portCurrent().at(kPort);
  Wave(cap, dc, amp, H);
  const PortSpectrum total = portCurrent().at(kPort);
  // Charge at voltage v, zero at v = 0. Above FC VJ it continues from the charge reached there,
  // cj0 * f1, with the integral of the linear capacitance. The last term is TT times the
  // conduction current; expm1 keeps that accurate near 0 V.
  auto charge = [&](double v) {
    const double f1 = vj * (1.0 - std::pow(1.0 - fc, 1.0 - m)) / (1.0 - m);
    double q;
    if (v < fc * vj) {
      q = cj0 * vj * (1.0 - std::pow(1.0 - v / vj, 1.0 - m)) / (1.0 - m);
    } else {
      const double f2 = std::pow(1.0 - fc, 1.0 + m), f3 = 1.0 - fc * (1.0 + m);
      q = cj0 * (f1 + (f3 * (v - fc * vj) + m / (2.0 * vj) * (v * v - fc * vj * fc * vj)) / f2);
    }
    return q + tt * is * std::expm1(v / kVt298);
  };
  // The sample count belongs to the set-up that Wave has made, so it is asked for after the calls
  // above and the charge is sampled on the same grid.
  const int32_t n = devtest::Samples();
  std::vector<double> q(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k)
    q[static_cast<size_t>(k)] = charge(dc + amp * std::cos(common::kTwoPi * k / n));
  PortSpectrum Q;
  ColumnToSpectra(q, Q);
  // The charge is periodic, so the mean of its derivative is zero.
  EXPECT_NEAR(total.dc - conduction.dc, 0.0, 1e-15) << "no DC in a capacitive current";
  // Errors are measured against the largest expected line, the first one. A relative error per
  // line would be meaningless for the small higher harmonics.
  const double scale = common::kTwoPi * kFreq * std::abs(Q.line(1));
  for (int32_t k = 1; k <= 8; ++k) {
    const Cplx capacitive = -(total.line(k) - conduction.line(k));
    // A time derivative multiplies line k by j times its angular frequency. The 31 harmonics of
    // the run against 8 compared ones keep folded-back content out of the lines looked at.
    const Cplx want = Cplx(0.0, common::kTwoPi * kFreq * k) * Q.line(k);
    EXPECT_LT(std::abs(capacitive - want), 1e-6 * scale) << k;
  }
}

// Every derivative column against central differences of its output, sample by sample.
TEST_F(DiodeTest, DerivativeColumnsMatchDifferences) {
  const int32_t d1 = Checked(1, {{"js", 1e-12f},
                                 {"vb", -6.0f},
                                 {"e", 3.0f},
                                 {"ct0", 1e-12f},
                                 {"cd0", 1e-15f},
                                 {"afac", 20.0f},
                                 {"r0", 3.0f},
                                 {"t", 1e-12f},
                                 {"gc1", 0.02f},
                                 {"gc2", 0.01f},
                                 {"gc3", 0.002f}});
  const int32_t d14 = Checked(3, {{"is", 1e-14f},
                                  {"bv", 5.0f},
                                  {"cj0", 1e-12f},
                                  {"tt", 1e-9f},
                                  {"rmax", 5.0f},
                                  {"k1", 1e-3f},
                                  {"k2", 1.5f},
                                  {"gc1", 0.02f}});
  const int32_t d13 =
      Checked(2, {{"is", 1e-14f}, {"bv", 5.0f}, {"cj0", 1e-12f}, {"tt", 1e-9f}, {"gc3", 0.001f}});
  ASSERT_GT(devtest::OneTone(kFreq, 3), 0);
  // Without this flag DiodeColumnsOf offers no derivative columns, and there would be nothing to
  // compare.
  SetFlag(analysisFlags().DeviceDerivMode, true);
  devtest::SampleSource source;
  const int32_t n = devtest::Samples();
  // Samples away from the switch points, from low up to 0.9 V: through the capacitance's bend into
  // the forward mapping.
  std::vector<double> &x = source.wave(kPort, devtest::WaveKind::kX);
  // Both are references into the source, so the sweep below changes what later evaluations read.
  std::vector<double> &xd = source.wave(kPort, devtest::WaveKind::kDx);
  const auto sweep = [&](double low) {
    x.resize(static_cast<size_t>(n));
    xd.resize(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
      x[static_cast<size_t>(k)] = low + (0.9 - low) * k / (n - 1);
      // The rate of change varies from sample to sample in size and sign, so the capacitive terms
      // are tested at many values, up to 1e9 V/s.
      xd[static_cast<size_t>(k)] = 1e9 * std::sin(k + 0.5);
    }
  };
  struct Case {
    int32_t device;
    void (*ev)(const DevParamRec &, const EvalWork &, int32_t, int32_t);
    int32_t derivCols;
    double low; // the junction diodes' breakdown grows e-fold per thermal voltage: stay near BV
  };
  // Family 13 has two derivative columns, since its voltage is the state; the other two families
  // have four.
  for (const Case &c :
       {Case{d1, EvDiod, 4, -8.0}, Case{d14, EvDiod14, 4, -5.2}, Case{d13, EvDiod13, 2, -5.2}}) {
    sweep(c.low);
    const DevParamRec &rec = *DeviceRecord(c.device);
    // Calls the family's evaluator directly on the given buffers, without the dispatch of EvDev,
    // so that the raw columns can be compared before they become spectra.
    const devtest::KitEvaluator evaluate = [&](std::vector<double> &W1, std::vector<double> &W2) {
      c.ev(rec, EvalWork{W1, W2}, kPort, kPort);
    };
    // The largest magnitude of a derivative column: the differences' scale.
    const auto scale = [&](int32_t column) {
      std::vector<double> W1(static_cast<size_t>(7 * n)), W2(static_cast<size_t>(c.derivCols * n));
      evaluate(W1, W2);
      double largest = 0.0;
      for (double v : devtest::Column(W2, column))
        largest = std::max(largest, std::abs(v));
      return largest;
    };
    // The steps fit their variables: 1e-7 V on a state of order 1, and 1e2 V/s on rates of order
    // 1e9, about 1e-7 of their size.
    const double hx = 1e-7, hd = 1e2;
    // Each row pairs an output column with its derivative column. Outputs 3 and 2 are current and
    // voltage in the waveform buffer; derivative columns 0 to 3 are di/dx, di/dxd, dv/dx and
    // dv/dxd.
    const struct {
      int32_t out, column;
      devtest::WaveKind kind;
      double h;
    } columns[] = {{3, 0, devtest::WaveKind::kX, hx},
                   {3, 1, devtest::WaveKind::kDx, hd},
                   {2, 2, devtest::WaveKind::kX, hx},
                   {2, 3, devtest::WaveKind::kDx, hd}};
    for (const auto &col : columns) {
      // Leaves out the voltage rows for family 13, whose derivative buffer ends after two columns.
      if (col.column >= c.derivCols)
        continue;
      EXPECT_LT(
          devtest::PerSampleFd(source, evaluate, col.out, col.column, kPort, col.kind, col.h, 7, c.derivCols),
          1e-6 * scale(col.column))
          << c.device << " column " << col.column;
    }
  }
}

// Changes one line of the state slightly and compares the change of the output spectrum with what
// the derivative arrays predict for it.
TEST_F(DiodeTest, ConversionArraysPredictTheSpectra) {
  const int32_t d1 =
      Checked(1, {{"js", 1e-12f}, {"ct0", 1e-12f}, {"cd0", 1e-15f}, {"r0", 3.0f}, {"t", 1e-12f}});
  const int32_t d14 =
      Checked(3, {{"is", 1e-14f}, {"cj0", 1e-12f}, {"tt", 1e-9f}, {"rmax", 5.0f}, {"k1", 1e-3f}});
  for (int32_t d : {d1, d14}) {
    ASSERT_GT(devtest::OneTone(kFreq, 4), 0);
    PortSpectrum &p = portState().at(kPort);
    // The port state is shared and is reset for each device, so that both start from 0.5 V DC and
    // a first line of 0.3.
    p = PortSpectrum{};
    p.dc = 0.5;
    p.line(1) = 0.3;
    SetFlag(analysisFlags().DeviceDerivMode, true);
    const auto evaluate = [&] {
      std::vector<double> x(1), y(1);
      int32_t status = 0;
      EvDev(d, x, y, status);
    };
    // Returns a copy with the sign turned back. The derivative arrays describe the diode's own
    // current, while the port current is stored negated.
    const auto current = [] {
      PortSpectrum c = portCurrent().at(kPort);
      c.dc = -c.dc;
      for (Cplx &l : c.lines)
        l = -l;
      return c;
    };
    // The port voltage is stored without a change of sign, so it is compared as it stands.
    const auto voltage = [] { return portAux().at(kPort); };
    for (int32_t k = 1; k <= 2; ++k) {
      // The current is tested with a real change and the voltage with an imaginary one. Arrays 36
      // and 40 hold di/dx and di/dxd, 34 and 35 hold dv/dx and dv/dxd.
      EXPECT_LT(devtest::ConversionCheck(evaluate, current, kPort, k, Cplx(1e-5, 0.0), {36, 40}), 1e-4)
          << d << " current line " << k;
      EXPECT_LT(devtest::ConversionCheck(evaluate, voltage, kPort, k, Cplx(0.0, 1e-5), {34, 35}), 1e-4)
          << d << " voltage line " << k;
    }
  }
}

TEST_F(DiodeTest, DcMatrixAnalyticAgreesWithDifferences) {
  const int32_t d = Checked(1, {{"js", 1e-12f}, {"vb", -6.0f}, {"r0", 2.0f}});
  // The states cover breakdown beyond VB = -6, plain reverse bias and forward bias. With V1 near
  // 0.62, the points 0.58 and 0.8 lie on either side of the forward switch point.
  for (double x : {-7.0, -2.0, 0.3, 0.58, 0.8}) {
    double analytic = 0.0, differenced = 0.0;
    // Clearing undoes the option stored in the previous pass, so the first DcAt uses the analytic
    // derivative again. Storing 0 then selects differences for the second.
    ctrlClearValues();
    const double i = DcAt(d, x, analytic);
    ctrlStoreValue(kOptAdDiod, 0.0);
    // The option may change the derivative but not the current, hence the exact comparison.
    EXPECT_EQ(DcAt(d, x, differenced), i);
    EXPECT_LT(Rel(differenced, analytic), 1e-4) << x;
  }
}

TEST_F(DiodeTest, CharacteristicPoints) {
  ctrlStoreValue(kOptMaxNcvPnts, 7.0);
  int32_t status = 0;
  // Family 1 with breakdown: -IMAX .. IMAX, points stored as (voltage, current).
  const int32_t d1 = Checked(1, {{"js", 1e-12f}, {"vb", -5.0f}, {"imax", 0.01f}});
  DcSweep s;
  IvDiod(d1, s, status);
  ASSERT_EQ(status, 0);
  ASSERT_FALSE(s.noCurve);
  EXPECT_TRUE(s.swap);
  EXPECT_EQ(s.mode, SweepMode::kDirect);
  EXPECT_EQ(s.count[0], 7);
  // Seven points from -0.01 to 0.01 lie 0.00333 A apart, which puts zero current at index 3, where
  // the start value must be 0 V.
  EXPECT_DOUBLE_EQ(s.grid[0][0], -0.01);
  EXPECT_DOUBLE_EQ(s.grid[0][6], 0.01);
  EXPECT_EQ(s.start[0][3], 0.0);
  // Each start value is fed back into the DC evaluation and must return the current of its grid
  // point, so the start values are the inverse of the characteristic on both the breakdown and the
  // forward side.
  for (int32_t k : {0, 1, 5, 6}) {
    double g = 0.0;
    EXPECT_LT(Rel(DcAt(d1, s.start[0][static_cast<size_t>(k)], g), s.grid[0][static_cast<size_t>(k)]), 1e-9)
        << k;
  }
  // Without a saturation current the zero-current point starts at 0 V.
  const int32_t b1 = Checked(1, {{"vb", -5.0f}, {"imax", 0.01f}});
  DcSweep z;
  IvDiod(b1, z, status);
  // Here the zero-current point is the last of the seven, index 6, not the middle one.
  EXPECT_EQ(z.start[0][6], 0.0);
  const int32_t b13 = Checked(2, {{"is", 0.0f}, {"bv", 5.0f}, {"imax", 0.01f}});
  DcSweep y;
  IvDiod13(b13, y, status);
  EXPECT_EQ(y.start[0][6], 0.0);
  // With IS = 0 the start at the breakdown end must still be a finite voltage.
  EXPECT_TRUE(std::isfinite(y.start[0][0]));
  // No IMAX: no characteristic.
  const int32_t none = Checked(3, {{"is", 1e-14f}});
  DcSweep e;
  IvDiod14(none, e, status);
  EXPECT_TRUE(e.noCurve);
}

} // namespace
} // namespace qjeng
