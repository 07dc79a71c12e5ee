// The laser diode, LED and PIN photodetector against their junction law in closed form, their
// derivative columns against central differences, and their small-signal spectra.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/devices/dev_models.h"
#include "engine/devices/testing/checked_device.h"
#include "engine/devices/testing/dev_testkit.h"

namespace qjeng {
namespace {

using devtest::Cplx;
using devtest::SampleSource;
using devtest::WaveKind;

constexpr double kQ = common::kChargeDevice;
constexpr double kK = common::kBoltzmannDevice;
constexpr double kIs = 1e-14;
constexpr double kT = 300.0;
constexpr double kFreq = 1e9;

// Column counts of each evaluator's arrays.
constexpr int32_t kLdWave = 5, kLdDeriv = 5, kLedWave = 5, kLedDeriv = 3, kPinWave = 3, kPinDeriv = 2;

class Optical : public devtest::CheckedDevice {
public:
  void SetUp() override { SetFlag(analysisFlags().DeviceDerivMode, true); }

  // Runs an evaluator on fresh arrays of the given column counts.
  template <typename Ev> void Run(int32_t waveCols, int32_t derivCols, Ev ev) {
    const auto n = static_cast<size_t>(devtest::Samples());
    wave_.assign(static_cast<size_t>(waveCols) * n, 0.0);
    deriv_.assign(static_cast<size_t>(derivCols) * n, 0.0);
    ev(EvalWork{wave_, deriv_});
  }
  void Pin() {
    Run(kPinWave, kPinDeriv, [&](const EvalWork &w) { EvPin(rec_, w, 1, 1); });
  }
  void Ld() {
    Run(kLdWave, kLdDeriv, [&](const EvalWork &w) { EvLd(rec_, w, 1, 2, 1, 2); });
  }
  void Led() {
    Run(kLedWave, kLedDeriv, [&](const EvalWork &w) { EvLed(rec_, w, 1, 2, 1, 2); });
  }
  void PinRecord() {
    for (auto [n, v] : {std::pair{1, 1.0}, {2, 1e6}, {6, 1e-12}, {7, 0.8}, {8, 0.5}, {9, kIs}, {10, kT}})
      SetWord(rec_, n, v);
  }
  // A laser whose gain term is positive over the samples used here.
  void LaserRecord() {
    for (auto [n, v] : {std::pair{2, 1e-7},
                        {3, 1e-3},
                        {4, 2.0},
                        {12, 0.3},
                        {13, 1e-9},
                        {14, 1e-10},
                        {15, 1.0},
                        {16, 1e-21},
                        {17, 0.01},
                        {18, 0.5},
                        {19, kT},
                        {20, 1e-12}})
      SetWord(rec_, n, v);
  }
  void LedRecord() {
    for (auto [n, v] : {std::pair{2, 1e-3}, {3, 1e-12}, {4, 0.5}, {10, 2e-9}, {11, kT}})
      SetWord(rec_, n, v);
  }
  static void State(int32_t p, double dc, Cplx line1 = 0.0) {
    portState().at(p).dc = dc;
    portState().at(p).line(1) = line1;
  }

  DevParamRec rec_;
  std::vector<double> wave_, deriv_;
};

// The PIN's junction at DC: I1 = -IS (e^(qV/kT) - 1) and d I1 / d V1 = (q/kT)(IS + F), with the
// exponent capped at 40 beyond which the current stops and the conductance keeps growing.
TEST_F(Optical, PinJunctionAtDc) {
  ASSERT_GT(devtest::OneTone(kFreq, 1), 0);
  PinRecord();
  const double vt = kQ / (kK * kT);
  struct Case {
    double v;
    double current; // stored (out of the device)
    double conductance;
  };
  const double capped = kIs * (std::exp(40.0) - 1.0);
  for (const Case &c : {Case{0.6, -1.201844485e-04, 4.649076670e-03},
                        Case{-0.3, kIs * -std::expm1(-vt * 0.3), vt * kIs * std::exp(-vt * 0.3)},
                        Case{1.5, -capped, vt * kIs * std::exp(40.0)}}) {
    State(1, c.v);
    Pin();
    EXPECT_NEAR(portCurrent().at(1).dc, c.current, 1e-9 * std::abs(c.current)) << c.v;
    EXPECT_NEAR(devWave().at(36, 0).real(), c.conductance, 1e-9 * c.conductance) << c.v;
    EXPECT_EQ(devWave().at(34, 0), Cplx(1.0)) << "the port voltage is the auxiliary value";
  }
}

// The laser with a negative photon state: no stimulated emission (H = 0), so I1 = P3 + F and
// I2 = -P17 F, stored negated.
TEST_F(Optical, LaserWithoutPhotonsCarriesOnlyItsJunction) {
  ASSERT_GT(devtest::OneTone(kFreq, 1), 0);
  LaserRecord();
  State(1, 1.0);
  State(2, -0.5);
  Ld();
  const double F = 1e-12 * std::expm1(0.5 * kQ * 1.0 / (kK * kT));
  EXPECT_NEAR(portCurrent().at(1).dc, -(1e-3 + F), 1e-12 * F);
  EXPECT_NEAR(portCurrent().at(2).dc, 0.01 * F, 1e-12 * F);
}

// Every derivative column of the three evaluators against the central difference of its output
// column, sample by sample, on varied samples (forward bias, photons present, moving voltages).
TEST_F(Optical, DerivativeColumnsMatchCentralDifferences) {
  ASSERT_GT(devtest::OneTone(kFreq, 2), 0);
  const int32_t n = devtest::Samples();
  SampleSource src;
  auto fill = [&](int32_t p, WaveKind kind, double base, double step) {
    std::vector<double> &w = src.wave(p, kind);
    w.resize(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k)
      w[static_cast<size_t>(k)] = base + step * std::sin(0.7 * k + p);
  };
  struct Input {
    int32_t port;
    WaveKind kind;
    double h;
  };
  struct Column {
    int32_t out;   // output column in the waveform array
    int32_t deriv; // derivative column
    Input in;
  };
  const Input v1{1, WaveKind::kX, 1e-7}, v1d{1, WaveKind::kDx, 1.0}, v2{2, WaveKind::kX, 1e-6};
  struct Family {
    const char *name;
    void (Optical::*setRecord)();
    void (Optical::*run)();
    int32_t waveCols, derivCols;
    std::vector<Column> columns;
  };
  const Family families[] = {
      {"laser",
       &Optical::LaserRecord,
       &Optical::Ld,
       kLdWave,
       kLdDeriv,
       {{3, 0, v1}, {3, 1, v1d}, {3, 2, v2}, {4, 3, v1}, {4, 4, v2}}},
      {"led", &Optical::LedRecord, &Optical::Led, kLedWave, kLedDeriv, {{3, 0, v1}, {3, 1, v1d}, {4, 2, v1}}},
      {"pin", &Optical::PinRecord, &Optical::Pin, kPinWave, kPinDeriv, {{2, 0, v1}, {2, 1, v1d}}},
  };
  for (const Family &f : families) {
    rec_ = DevParamRec{};
    (this->*f.setRecord)();
    const bool pin = std::string_view(f.name) == "pin";
    fill(1, WaveKind::kX, pin ? 0.3 : 0.95, pin ? 0.2 : 0.05);
    fill(1, WaveKind::kDx, 3e7, 2e7);
    fill(2, WaveKind::kX, 2.0, 0.5);
    const devtest::KitEvaluator evaluate = [&](std::vector<double> &W1, std::vector<double> &W2) {
      (this->*f.run)();
      W1 = wave_;
      W2 = deriv_;
    };
    for (const Column &c : f.columns) {
      (this->*f.run)();
      double scale = 0.0;
      for (double d : devtest::Column(deriv_, c.deriv))
        scale = std::max(scale, std::abs(d));
      const double worst = devtest::PerSampleFd(src, evaluate, c.out, c.deriv, c.in.port, c.in.kind, c.in.h,
                                                f.waveCols, f.derivCols);
      EXPECT_LE(worst, 1e-5 * scale) << f.name << " derivative column " << c.deriv;
    }
  }
}

// At V1 = VJ the depletion factor divides by the guard, beyond VJ the capacitance vanishes: the
// derivatives stay finite, and beyond VJ d I1 / d V1 is the junction conductance alone.
TEST_F(Optical, PinAtAndBeyondTheJunctionPotential) {
  ASSERT_GT(devtest::OneTone(kFreq, 1), 0);
  const int32_t n = devtest::Samples();
  PinRecord();
  SetWord(rec_, 8, 0.3); // a grading below 1: a^(M - 1) is infinite where a is 0
  SampleSource src;
  src.wave(1, WaveKind::kX).assign(static_cast<size_t>(n), 0.8);
  src.wave(1, WaveKind::kX)[1] = 0.9;
  src.wave(1, WaveKind::kDx).assign(static_cast<size_t>(n), 1e6);
  Pin();
  const double vt = kQ / (kK * kT);
  for (int32_t c = 0; c < kPinDeriv; ++c)
    for (double d : devtest::Column(deriv_, c))
      EXPECT_TRUE(std::isfinite(d)) << "column " << c;
  EXPECT_NEAR(deriv_[1], vt * kIs * std::exp(vt * 0.9), 1e-12 * deriv_[1]);
  EXPECT_EQ(deriv_[static_cast<size_t>(n) + 1], 0.0) << "no capacitance beyond VJ";
  for (double v : devtest::Column(wave_, 2))
    EXPECT_TRUE(std::isfinite(v));
}

// With derivatives not wanted no derivative spectrum changes.
TEST_F(Optical, NoDerivativesTouchNoSpectrum) {
  ASSERT_GT(devtest::OneTone(kFreq, 2), 0);
  SetFlag(analysisFlags().DeviceDerivMode, false);
  const Cplx sentinel(7.0, -3.0);
  for (auto &s : devWave().spectra)
    s.fill(sentinel);
  LaserRecord();
  LedRecord();
  PinRecord();
  State(1, 0.9, Cplx(0.01, 0.02));
  State(2, 1.0);
  Ld();
  Led();
  Pin();
  for (int32_t s = 0; s < kDevWaveCount; ++s)
    for (int32_t m = -kDevWaveHalf; m <= kDevWaveHalf; ++m)
      ASSERT_EQ(devWave().at(s, m), sentinel) << s << " " << m;
}

// The LED as a junction with diffusion capacitance tau g: a small line v1 on a DC bias gives the
// stored line -(g + j omega tau g) v1.
TEST_F(Optical, LedSmallSignalIsConductanceAndDiffusionCapacitance) {
  ASSERT_GT(devtest::OneTone(kFreq, 1), 0);
  LedRecord();
  const double V0 = 1.0, v1 = 1e-6, tau = 2e-9, IS = 1e-12;
  const double vt = 0.5 * kQ / (kK * kT);
  const double g = vt * IS * std::exp(vt * V0);
  State(1, V0, v1);
  State(2, 0.0);
  Led();
  const Cplx want = -(g + Cplx(0.0, 2.0 * common::kPi * kFreq * tau * g)) * v1;
  EXPECT_NEAR(std::abs(portCurrent().at(1).line(1) - want), 0.0, 1e-6 * std::abs(want));
  // The second current is the emitted part, -F, stored as +F: its line follows g alone.
  EXPECT_NEAR(std::abs(portCurrent().at(2).line(1) - Cplx(g * v1)), 0.0, 1e-6 * g * v1);
}

// The operating point of the DC pre-analysis, taken before the currents are negated.
TEST_F(Optical, PinOperatingPoint) {
  ASSERT_GT(devtest::OneTone(kFreq, 0), 0);
  SetFlag(analysisFlags().DcPreMode, true);
  PinRecord();
  SetWord(rec_, 1, 2.0);
  SetWord(rec_, 33, 1e6);
  State(1, 0.6);
  Pin();
  const double vt = kQ / (kK * kT);
  const double F = kIs * std::expm1(vt * 0.6);
  EXPECT_NEAR(devEval().first[0], (0.6 / 2e6 + F) / 2.0, 1e-12 * F);
  EXPECT_NEAR(devEval().second[0], F, 1e-12 * F);
  EXPECT_NEAR(devEval().dcMatrix[0][0], (1.0 / 2e6 + vt * (kIs + F)) / 2.0, 1e-9 * vt * F);
}

} // namespace
} // namespace qjeng
