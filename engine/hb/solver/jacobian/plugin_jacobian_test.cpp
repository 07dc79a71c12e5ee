// The plug-in model devices' Jacobian blocks: the same device as a plug-in and as a built-in
// one-state device writes the same Jacobian (dense and banded, beside coupled built-in devices,
// with user DC ranges); a plug-in whose dQ/dV varies over the period against central differences
// of the residual; the DC block of a DC-only system; the tone-frequency derivative against a
// difference in the tone frequency; the linearised admittance against its closed form; refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/devices/udm_hb.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
#include "engine/hb/solver/jacobian/plugin_jacobian.h"
#include "engine/hb/solver/plugin_devices.h"
#include "engine/hb/testing/analytic_columns.h"
#include "engine/hb/testing/jacobian_fixture.h"
#include "engine/hb/testing/synthetic_devices.h"
#include "engine/input/testing/message_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::Reported;
using C = std::complex<double>;

class PluginJacobianTest : public ::testing::Test {
protected:
  ~PluginJacobianTest() override {
    ResetUserFamilies();
    testing::ResetColumnBenchState();
  }

  // The bench's Jacobian at its start state (every item coupled; with reach > 0 banded).
  std::vector<double> Jacobian(testing::SyntheticBench b, int32_t reach) {
    bench_.emplace(std::move(b));
    EXPECT_EQ(bench_->Prepare(0.0, reach), 0) << messages_.texts();
    EXPECT_EQ(jacobLayout().layout, reach > 0 ? kBandedLayout : kDenseLayout);
    return jacobianArray().values;
  }
  static testing::SyntheticBench AsPlugin(testing::SyntheticBench b) {
    b.bench.families[0] = kFirstUserFamily;
    b.route = testing::DeviceRoute::kPlugin;
    return b;
  }

  std::optional<testing::ColumnBench> bench_;
  common::MessageCapture messages_;
};

TEST_F(PluginJacobianTest, SameDeviceGivesTheBuiltInOneStateColumns) {
  // mixed3: beside a coupled two-state and a three-state device, dense; diode1t banded (reach 2)
  struct Case {
    std::string bench;
    int32_t reach;
  };
  for (const auto &[name, reach] : {Case{"mixed3", 0}, Case{"diode1t", 2}}) {
    const bool banded = reach > 0;
    const testing::SyntheticBench b = *testing::FindSyntheticBench(name);
    const std::vector<double> builtin = Jacobian(b, reach);
    const std::vector<double> plugin = Jacobian(AsPlugin(b), reach);
    ASSERT_EQ(plugin.size(), builtin.size());
    double scale = 0.0;
    for (const double v : builtin)
      scale = std::max(scale, std::abs(v));
    int32_t differing = 0;
    for (size_t k = 0; k < builtin.size(); ++k)
      if (std::abs(plugin[k] - builtin[k]) > 1e-13 * scale && ++differing <= 5)
        ADD_FAILURE() << (banded ? "banded" : "dense") << " element " << k + 1 << ": plug-in " << plugin[k]
                      << ", built-in " << builtin[k];
    EXPECT_EQ(differing, 0);
  }
}

TEST_F(PluginJacobianTest, VaryingChargeAgainstCentralDifferences) {
  for (const bool banded : {false, true}) {
    testing::SyntheticBench b = *testing::FindSyntheticBench("diode1t_plugin");
    testing::SyntheticModel m = b.devices.model(1);
    m.C1 = 3e-12; // dQ/dV = C + C1 v varies over the period
    b.devices = testing::SyntheticDevices({m});
    PortSpectrum start; // lines of their own, so that every derivative spectrum has harmonics
    start.dc = 0.6;
    for (int32_t k = 1; k <= 3; ++k)
      start.line(k) = std::polar(0.04 / k, 0.7 * k);
    b.start = {start};
    bench_.emplace(std::move(b));
    ASSERT_EQ(bench_->Prepare(0.0, banded ? 2 : 0), 0) << messages_.texts();
    int32_t compared = 0;
    EXPECT_EQ(bench_->CompareWithDifferences([&](const testing::ColumnBench::Element &x) {
      ++compared;
      EXPECT_NEAR(x.stamped, x.difference, 1e-6 * x.columnScale + 1e-300)
          << "row " << x.row << ", column " << x.column << " (line " << x.unknown.line
          << (x.unknown.imaginary ? ", imaginary" : "") << ")";
    }),
              0);
    EXPECT_GT(compared, jacobLayout().N);
  }
}

TEST_F(PluginJacobianTest, StoreRefusalEndsTheRoutineWithItsStatus) {
  bench_.emplace(*testing::FindSyntheticBench("diode1t_plugin"));
  ASSERT_EQ(bench_->Prepare(0.0, 0), 0);
  jacobianArray().length = 3; // every later element lies beyond the recorded length
  const PortMatrices m{{}, {}, 0};
  int32_t counter = 0, dcCounter = jacobLayout().NSPEC, status = 0;
  ::testing::internal::CaptureStderr();
  UdmJacobLines(1, 1, PluginStamp{m, bench_->map(), bench_->offsets()}, counter, dcCounter, status);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("Pointer To Jacobian Exception:SetJacob: Access Violation"), std::string::npos) << err;
}

// A record of given DC conductance and capacitance blocks for device 1 of N ports.
UdmSpecRec DcRecord(int32_t N, const std::vector<double> &g, const std::vector<double> &c) {
  UdmSpecRec rec;
  rec.device = 1;
  rec.P = N;
  rec.L = 0;
  for (int32_t e = 0; e < N * N; ++e) {
    rec.Y.push_back({C(g[static_cast<size_t>(e)], 0.0)});
    rec.C.push_back({C(c[static_cast<size_t>(e)], 0.0)});
  }
  return rec;
}

class PluginDcTest : public testing::JacobianFixture {
protected:
  ~PluginDcTest() override {
    ResetUserFamilies();
    dcLimitTable() = DcLimitTable{};
  }
  common::MessageCapture messages_;
};

TEST_F(PluginDcTest, DcOnlyBlockCarriesTheStateRanges) {
  SetUserFamily(1, 2, 200);
  Devices({kFirstUserFamily}, 0);
  ASSERT_EQ(Jacob(), 0) << messages_.texts();
  int32_t status = 0;
  jac_alloc(jacobLayout().length, status);
  jac_zero(jacobLayout().length);
  dcLimitTable().at(1) = {-1.0, 1.0, 1};
  dcLimitTable().at(2) = {0.0, 5.0, 1};
  testing::BenchServices services;
  const std::vector<double> g = {0.1, -0.02, 0.03, 0.2};
  UdmKeepSpecRec(DcRecord(2, g, {0, 0, 0, 0}));
  const std::vector<double> y0 = {0.01, -0.005, -0.005, 0.02}; // column-major
  int32_t counter = 0;
  UdmJacobDc(1, 2, y0, 2, offsets(), counter, status);
  ASSERT_EQ(status, 0) << messages_.texts();
  EXPECT_EQ(counter, 2);
  const std::vector<double> range = {2.0, 5.0};
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t j = 1; j <= 2; ++j) {
      double v = 0.0;
      jac_get(offsets().at(j, kDcByDc) + i, v);
      const double expected =
          (y0[static_cast<size_t>((j - 1) * 2 + i - 1)] + g[static_cast<size_t>((i - 1) * 2 + j - 1)]) *
          range[static_cast<size_t>(j - 1)];
      EXPECT_NEAR(v, expected, 1e-15) << i << " " << j;
    }
}

TEST_F(PluginDcTest, LinearisedAdmittance) {
  testing::BenchServices services;
  UdmKeepSpecRec(DcRecord(1, {0.01}, {1e-12}));
  std::vector<double> block(3);
  int32_t status = -9;
  UdmLinBlock(1, 1, block, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(block, (std::vector<double>{1.0, 0.01, 1e-12}));
  std::vector<C> y1(16), yd(16);
  UdmLinAdmit(block, 1, C(0.0, common::kTwoPiFifteenDigits * 1e9), y1, yd, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(y1[0], C(1.0, 0.0));
  EXPECT_DOUBLE_EQ(yd[0].real(), 0.01);
  EXPECT_DOUBLE_EQ(yd[0].imag(), 0.00628318530717958);
  UdmLinAdmit(block, 5, C(0.0, 1.0), y1, yd, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(Reported(messages_.texts(), mk::kHbSizeLimit));
}

TEST_F(PluginDcTest, MissingRecordAndTooManyPortsAreRefused) {
  testing::BenchServices services;
  std::vector<double> block(75);
  int32_t status = 0;
  UdmLinBlock(1, 1, block, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(Reported(messages_.texts(), mk::kHbPluginNoSpectra)) << messages_.texts();
  messages_.clear();
  UdmKeepSpecRec(DcRecord(1, {0.01}, {1e-12}));
  int32_t counter = 0;
  UdmJacobDc(1, 5, {}, 0, offsets(), counter, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(counter, 0);
  EXPECT_TRUE(Reported(messages_.texts(), mk::kHbSizeLimit)) << messages_.texts();
}

// The charge current's derivative by the tone's angular frequency against a central difference
// of the device's current in the tone frequency (a constant capacitance, whose charge the
// linearised sum reproduces exactly); a tone of which every line has harmonic index 0 gives none.
TEST_F(PluginJacobianTest, ToneFrequencyDerivativeOfTheChargeCurrent) {
  testing::SyntheticBench b = *testing::FindSyntheticBench("diode1t_plugin");
  testing::BenchServices services;
  testing::SyntheticArrays arrays;
  ASSERT_EQ(testing::EvaluateSyntheticBench(b, services, true, arrays), 0) << messages_.texts();
  SetFlag(analysisFlags().DeviceDerivMode, true);
  int32_t status = 0;
  UdmEvalHB(1, status);
  ASSERT_EQ(status, 0);
  lineProductTables() = LineProductTables{}; // only the own line pairs: a constant capacitance
  std::vector<PortSpectrum> rows(1);
  UdmParamRows(1, 1, 1, rows, status);
  ASSERT_EQ(status, 0) << messages_.texts();
  SetFlag(analysisFlags().DeviceDerivMode, false);

  const double f1 = b.bench.f1, h = f1 * 1e-6;
  auto currentAt = [&](double f) {
    for (int32_t k = 1; k <= b.bench.lines; ++k)
      hbSpectrum().LineFreq[static_cast<size_t>(k)] = k * f;
    int32_t st = 0;
    UdmEvalHB(1, st);
    return portCurrent().at(1);
  };
  const PortSpectrum plus = currentAt(f1 + h), minus = currentAt(f1 - h);
  currentAt(f1);
  const double dw = 2.0 * h * common::kTwoPiFifteenDigits;
  EXPECT_EQ(rows[0].dc, 0.0);
  std::vector<C> difference;
  double scale = 0.0;
  for (int32_t k = 1; k <= b.bench.lines; ++k) {
    difference.push_back(-(plus.line(k) - minus.line(k)) / dw); // currents are kept out of the device
    scale = std::max(scale, std::abs(difference.back()));
  }
  ASSERT_GT(scale, 0.0);
  for (int32_t k = 1; k <= b.bench.lines; ++k)
    EXPECT_NEAR(std::abs(rows[0].line(k) - difference[static_cast<size_t>(k - 1)]), 0.0, 1e-6 * scale) << k;
  UdmParamRows(1, 1, 2, rows, status);
  ASSERT_EQ(status, 0);
  for (int32_t k = 1; k <= b.bench.lines; ++k)
    EXPECT_EQ(rows[0].line(k), C{}) << k;
}

} // namespace
} // namespace qjeng
