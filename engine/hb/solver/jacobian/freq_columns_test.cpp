// The frequency and normalisation columns on the oscillator bench osc_tank (a tank with a negative
// cubic conductance, the frequency an unknown and the amplitude norm on): the frequency column
// against the central difference of the residual vector in f1 / FreqRef, every other column (with
// the normalised rows of the oscillator line) against the residual's own central differences, with
// every device analytic and with the device differenced; the linear subnetwork's frequency
// derivative against the exact derivative of its branches; the step the oscillator search's ratio
// gives; and the switched continuation's phase and swept-value columns against differences.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/msg/error_report.h"
#include "common/numeric/constants.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/services/array_store.h"
#include "engine/hb/solver/jacobian/freq_columns.h"
#include "engine/hb/solver/jacobian/gradient.h"
#include "engine/hb/solver/jacobian/jacobian_layout.h"
#include "engine/hb/solver/unknown_vector.h"
#include "engine/hb/testing/analytic_columns.h"
#include "engine/hb/testing/synthetic_devices.h"
#include "engine/input/data/interp_binding.h"

namespace qjeng {
namespace {

using C = std::complex<double>;

class FreqColumnsTest : public ::testing::Test {
protected:
  void TearDown() override { testing::ResetColumnBenchState(); }

  testing::ColumnBench &Tank() {
    bench_.emplace(*testing::FindSyntheticBench("osc_tank"));
    EXPECT_EQ(bench_->Prepare(0.0, 0), 0);
    SetFlag(hbCtl().AnaDer, true);
    return *bench_;
  }

  std::optional<testing::ColumnBench> bench_;
  std::vector<double> g_;
};

TEST_F(FreqColumnsTest, OscillatorColumnsEqualCentralDifferences) {
  for (const bool analytic : {true, false}) {
    const std::string label = analytic ? "analytic" : "differenced";
    testing::ColumnBench &b = Tank();
    if (!analytic)
      SetFamilyAnalyticSwitch(testing::kSyntheticFamily, false);
    ASSERT_TRUE(OscScaleApplies());
    ASSERT_EQ(b.Drive(true, 1, g_), 0) << label;
    const int32_t c = oscSearchState().OscFreqPos;
    ASSERT_GT(c, 0);
    const double tolerance = analytic ? 1e-6 : 1e-4;
    double largest = 0.0;
    EXPECT_EQ(b.CompareWithDifferences([&](const testing::ColumnBench::Element &x) {
      if (x.column != c && x.columnScale > 0.0)
        largest = std::max(largest, std::abs(x.stamped - x.difference) / x.columnScale);
    }),
              0);
    EXPECT_LT(largest, tolerance) << label;

    std::vector<double> column;
    ASSERT_EQ(b.FrequencyDifference(column), 0) << label;
    double scale = 0.0;
    for (const double v : column)
      scale = std::max(scale, std::abs(v));
    ASSERT_GT(scale, 0.0);
    for (int32_t r = 1; r <= jacobLayout().N; ++r)
      EXPECT_NEAR(b.Stamped(r, c).value_or(0.0), column[static_cast<size_t>(r - 1)], tolerance * scale)
          << label << " row " << r;
    testing::ResetColumnBenchState();
  }
}

// The tank's port 1: dY/df = j 2 pi C - j 2 pi L / (Rs + j 2 pi f L)^2 (the resistors do not move).
TEST_F(FreqColumnsTest, SubnetworkDerivativeIsTheBranchesDerivative) {
  testing::ColumnBench &b = Tank();
  int32_t status = -1;
  const HbPointArrays a = b.arrays();
  const std::vector<C> before(a.YK.begin(), a.YK.end());
  LinFreqDerivFd(a, status);
  ASSERT_EQ(status, 0);
  const double w = common::kTwoPiFifteenDigits, L = 10e-9, Cap = 2.5e-12, Rs = 0.2;
  for (int32_t k = 1; k <= 3; ++k) {
    const double f = k * 1e9;
    const C z(Rs, w * f * L);
    const C exact = C(0.0, w * Cap) - C(0.0, w * L) / (z * z);
    EXPECT_NEAR(std::abs(linFreqDerivArea().at(1, 1, k) - exact), 0.0, 1e-5 * std::abs(exact)) << k;
    EXPECT_NEAR(std::abs(linFreqDerivArea().at(1, 2, k)), 0.0, 1e-9 * std::abs(exact)) << k;
  }
  // The matrices and the line frequencies are back.
  EXPECT_EQ(std::vector<C>(a.YK.begin(), a.YK.end()), before);
  EXPECT_EQ(hbSpectrum().LineFreq[2], 2e9);
}

TEST_F(FreqColumnsTest, FailingSolveRestoresFrequenciesAndNoiseFlag) {
  testing::ColumnBench &b = Tank();
  SetFlag(analysisFlags().NOISEFLAG, true);
  const HbPointArrays a = b.arrays();
  const std::vector<C> before(a.YK.begin(), a.YK.end());
  // The next solve fails: an element status the linear solve reports.
  b.network().FailAt(static_cast<int32_t>(b.network().frequencies().size()) + 1);
  int32_t status = 0;
  LinFreqDerivFd(a, status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(hbSpectrum().LineFreq[1], 1e9);
  EXPECT_TRUE(IsOn(analysisFlags().NOISEFLAG));
  EXPECT_EQ(std::vector<C>(a.YK.begin(), a.YK.end()), before);
}

// With tabulated data the moved frequencies go into the circuit's frequency list and every record
// is interpolated again, then once more at the frequencies put back: the list holds f0..f3 after
// the run and each record's blocks its straight line at them, G1(f) = 1 + f / 1 GHz and
// G2(f) = 2 - f / 4 GHz (single precision).
TEST_F(FreqColumnsTest, TabulatedDataFollowTheMovedFrequencies) {
  testing::ColumnBench &b = Tank();
  constexpr int32_t kList = 100, kKind = 11, kBlock = 2, kStraight = 1;
  const std::array<int32_t, 2> fills = {200, 300};
  const std::array<std::array<float, 2>, 2> ends = {{{1.0f, 5.0f}, {2.0f, 1.0f}}};
  const std::array<float, 2> x = {0.0f, 4e9f};
  for (size_t r = 0; r < fills.size(); ++r) {
    const std::vector<std::complex<float>> values = {ends[r][0], ends[r][1]};
    int32_t status = -1;
    tdata_add(1, 1, TdataHeader{kKind, 1, fills[r], kStraight, 1.0}, 2, x, values, status);
    ASSERT_EQ(status, 0);
  }
  BindInterpTarget(); // as a load of tabulated data does
  circuit().freqListPos = kList;
  circuit().nFreq = 4;
  int32_t status = -1;
  LinFreqDerivFd(b.arrays(), status);
  ASSERT_EQ(status, 0);
  for (int32_t k = 1; k <= 4; ++k) {
    const float f = static_cast<float>((k - 1) * 1e9);
    EXPECT_EQ(circuit().at(kList + k - 1), f) << k;
    for (size_t r = 0; r < fills.size(); ++r) {
      const int32_t block = fills[r] + (k - 1) * kBlock;
      const float expected = ends[r][0] + (ends[r][1] - ends[r][0]) * f / x[1];
      EXPECT_EQ(circuit().at(block), static_cast<float>(kKind)) << k;
      EXPECT_NEAR(circuit().at(block + 1), expected, 1e-6f * std::abs(expected)) << k << " " << r;
    }
  }
  tdata_free_all();
  circuit().freqListPos = 0;
  circuit().nFreq = 0;
}

// The switched continuation on diode1t, its device state's line 1 (or its DC entry) controlling:
// the phase column against the residual's central difference as that line's phasor turns at fixed
// amplitude, and the swept-value column against the difference in the swept quantity (the bias
// source's value, the level parameter of the RF source at line 1, the fundamental with the
// subnetwork solved afresh). With the DC entry controlling, the swept-value column holds DC rows
// only.
TEST_F(FreqColumnsTest, SwitchedContinuationColumnsEqualCentralDifferences) {
  struct Case {
    std::string label;
    int32_t line, swept, rf;
  };
  for (const Case &c :
       {Case{"bias source", 1, kSweptSource, 0}, Case{"bias source, dc entry", 0, kSweptSource, 0},
        Case{"rf source", 1, kSweptSource, 1}, Case{"frequency", 1, kSweptFrequency, 0}}) {
    bench_.emplace(*testing::FindSyntheticBench("diode1t"));
    ASSERT_EQ(bench_->Prepare(0.0, 0), 0);
    testing::ColumnBench &b = *bench_;
    testing::BenchServices &services = b.services();
    SetFlag(hbCtl().AnaDer, true);
    SetFlag(analysisFlags().SWTCON, true);
    SwitchedContinuation &sw = switchedContinuation();
    sw.kind = kControlByLine;
    sw.KSWTCH = c.line;
    sw.SwitchState = 1;
    sw.sweptKind = c.swept;
    sw.index = 1;
    sw.rfSource = c.rf;
    portState().at(1).line(1) = {0.3, -0.2};
    sw.pathValue = std::abs(portState().at(1).line(1));
    BiasSourceValue(0) = 0.4;
    RfSourceValue &rf = rfSourceValues().at(1);
    ASSERT_EQ(rf.line, 1);
    rf.E = std::polar(0.25, 0.7);
    services.sources[0].level = std::abs(rf.E);
    services.linesFollowFund = true;
    oscSearchState().FreqRef = 1e8;
    ASSERT_EQ(b.Drive(true, 1, g_), 0) << c.label;
    const int32_t N = jacobLayout().N, value = sw.IRSWTCH, phase = sw.IMSWTCH;
    ASSERT_GT(value, 0) << c.label;
    ASSERT_EQ(phase > 0, c.line > 0) << c.label;

    // Central differences of the residual vector in one quantity, which is put back.
    auto difference = [&](double x0, const auto &put) {
      const double h = FdStep(x0);
      std::vector<double> plus, minus;
      put(x0 + h);
      EXPECT_EQ(b.Residual(plus), 0);
      put(x0 - h);
      EXPECT_EQ(b.Residual(minus), 0);
      put(x0);
      std::vector<double> column(plus.size());
      for (size_t i = 0; i < plus.size(); ++i)
        column[i] = (plus[i] - minus[i]) / (2.0 * h);
      return column;
    };
    auto compare = [&](int32_t col, const std::vector<double> &column, const std::string &what) {
      double scale = 0.0;
      for (const double v : column)
        scale = std::max(scale, std::abs(v));
      ASSERT_GT(scale, 0.0) << c.label << " " << what;
      for (int32_t r = 1; r <= N; ++r)
        EXPECT_NEAR(b.Stamped(r, col).value_or(0.0), column[static_cast<size_t>(r - 1)], 1e-6 * scale)
            << c.label << " " << what << " row " << r;
    };
    std::vector<double> swept;
    if (c.swept == kSweptFrequency) {
      ASSERT_EQ(b.FrequencyDifference(swept), 0);
    } else if (c.rf != 0) {
      const std::complex<double> turn = std::polar(1.0, std::arg(rf.E));
      swept = difference(InvSmoothRamp(std::abs(rf.E)), [&](double x) { rf.E = SmoothRamp(x) * turn; });
    } else {
      swept = difference(0.4, [](double v) { BiasSourceValue(0) = v; });
    }
    compare(value, swept, "swept value");
    if (c.line > 0) {
      const std::complex<double> V = portState().at(1).line(1);
      compare(
          phase,
          difference(std::arg(V), [&](double t) { portState().at(1).line(1) = std::polar(std::abs(V), t); }),
          "phase");
    } else {
      for (int32_t r = 1; r <= jacobLayout().NSPEC; ++r)
        EXPECT_EQ(b.Stamped(r, value).value_or(0.0), 0.0) << "spectral row " << r;
    }
    testing::ResetColumnBenchState();
    bench_.reset();
  }
}

TEST_F(FreqColumnsTest, StepFollowsTheSearchRatio) {
  struct Case {
    bool osc;
    double ratio, step;
  };
  for (const Case c :
       {Case{true, 1.005, 1e-5}, Case{true, 1.0, 1e-8}, Case{true, 1.02, 1e-4}, Case{false, 1.005, 1e-6}}) {
    SetFlag(analysisFlags().OSCFLAG, c.osc);
    oscSearchState().stepRatio = c.ratio;
    EXPECT_DOUBLE_EQ(LinFreqRelStep(), c.step) << c.ratio;
  }
}

} // namespace
} // namespace qjeng
