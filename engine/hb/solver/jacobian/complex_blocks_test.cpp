// The complex block helpers: the primitives, the transform response of a device against its
// closed form (a constant conductance and capacitance act on each line as G + j w C), the DC
// columns carrying the state's own DC range, the preconditioner columns against the products they
// stand for, and the plug-in device block read from its spectra record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "common/numeric/constants.h"
#include "common/transform/fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/nonlinear/dev_lines.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/seams/hb_devices.h"
#include "engine/devices/drivers/dev_deriv.h"
#include "engine/devices/udm_hb.h"
#include "engine/hb/solver/jacobian/complex_blocks.h"
#include "engine/hb/solver/jacobian/dev_blocks.h"
#include "engine/hb/testing/bench_services.h"
#include "engine/input/testing/message_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::Reported;

class ComplexBlocksTest : public ::testing::Test {
protected:
  ~ComplexBlocksTest() override {
    dcLimitTable() = DcLimitTable{};
    common::spectrumPlan() = common::SpectrumPlan{};
  }
  common::MessageCapture messages_;
};

TEST_F(ComplexBlocksTest, Primitives) {
  const double w = common::kTwoPiFifteenDigits * 1e9;
  EXPECT_EQ(CplxMul(CplxMake(0.0, 1.0), CplxMake(w, 0.0)), Cplx(0.0, w));
  EXPECT_EQ(CplxMul(Cplx(1.5, -2.0), Cplx(-0.5, 3.0)), Cplx(1.5, -2.0) * Cplx(-0.5, 3.0));
  EXPECT_EQ(CplxAdd(Cplx(1, 2), Cplx(3, -5)), Cplx(4, -3));
  EXPECT_FALSE(CplxNe(Cplx(1, 2), Cplx(1, 2)));
  EXPECT_TRUE(CplxNe(Cplx(1, 2), Cplx(1, 2.5)));
  EXPECT_TRUE(CplxNe(Cplx(1, 2), Cplx(0.5, 2)));
}

// One port, T = 32, lines at bins 1, 3 and -2 (a product entered with its frequency negated).
struct ConvCase {
  double g = 0.0, c = 0.0;
};
class ConvMatrixTest : public ComplexBlocksTest {
protected:
  static constexpr int32_t kT = 32;
  void Run(const ConvCase &k) {
    dcLimitTable().at(1) = {-1.0, 3.0, 1}; // a user range of 4, not the default 20
    v_[0].dc = 0.3;
    v_[0].line(1) = {0.1, -0.2};
    v_[0].line(2) = {0.05, 0.07};
    v_[0].line(3) = {-0.03, 0.01};
    waves_.assign(2 * (kT + 1), 0.0);
    for (int32_t t = 0; t < kT; ++t) {
      waves_[static_cast<size_t>(t)] = k.g;
      waves_[static_cast<size_t>(kT + 1 + t)] = k.c;
    }
    const ConvMatrixInput in{v_, states_, 3, bins_, omega_, kT, waves_};
    position_ = 0;
    BuildConvMatrix(in, position_, filtered_, response_, status_);
  }
  std::vector<PortSpectrum> v_ = std::vector<PortSpectrum>(1);
  std::vector<int32_t> states_ = {1};
  std::vector<int32_t> bins_ = {1, 3, -2};
  std::vector<double> omega_ = {1e9, 3e9, 2e9};
  std::vector<double> waves_;
  std::vector<PortSpectrum> filtered_ = std::vector<PortSpectrum>(1),
                            response_ = std::vector<PortSpectrum>(1);
  int32_t position_ = 0, status_ = -9;
};

TEST_F(ConvMatrixTest, ZeroWaveformsGiveNoResponseAndTheBandLimitedVoltage) {
  Run({});
  ASSERT_EQ(status_, 0) << messages_.texts();
  EXPECT_EQ(position_, 2 * (kT + 1) + 1);
  EXPECT_NEAR(filtered_[0].dc, 4.0 * 0.3, 1e-14); // the DC unknown's step moves the voltage by hi - lo
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_NEAR(std::abs(filtered_[0].line(k) - v_[0].line(k)), 0.0, 1e-15) << k;
    EXPECT_EQ(response_[0].line(k), Cplx{}) << k;
  }
  EXPECT_EQ(response_[0].dc, 0.0);
}

TEST_F(ConvMatrixTest, ConstantWaveformsActAsAnAdmittancePerLine) {
  const ConvCase k{0.02, 1e-12};
  Run(k);
  ASSERT_EQ(status_, 0) << messages_.texts();
  EXPECT_NEAR(response_[0].dc, k.g * 4.0 * 0.3, 1e-15);
  for (int32_t l = 1; l <= 3; ++l) {
    const Cplx expected = (k.g + Cplx(0.0, omega_[static_cast<size_t>(l - 1)] * k.c)) * v_[0].line(l);
    EXPECT_NEAR(std::abs(response_[0].line(l) - expected), 0.0, 1e-15) << l;
  }
}

TEST_F(ConvMatrixTest, SizesOutsideTheArraysAreRefused) {
  v_.resize(5);
  filtered_.resize(5);
  response_.resize(5);
  states_.resize(5, 1);
  Run({});
  EXPECT_EQ(status_, -1);
  EXPECT_TRUE(Reported(messages_.texts(), mk::kHbSizeLimit));
  EXPECT_EQ(position_, 0);
}

// A 1-port device at port 1 of a two-state circuit: G1 = 1, G2 = g, C = c.
class PrecondColumnsTest : public ComplexBlocksTest {
protected:
  std::vector<double> block_ = {1.0, 0.02, 2e-12};
  std::vector<Cplx> y_ = {{0.03, 0.01}, {-0.01, 0.002}, {-0.01, 0.002}, {0.05, -0.02}}; // column-major 2 x 2
  std::vector<int32_t> devicePorts_ = {1}, allPorts_ = {1, 2};
};

TEST_F(PrecondColumnsTest, NetworkColumnsThenTheDeviceOwnRows) {
  const double w = 2e9;
  std::vector<double> out(4 * 4 + 3, -7.0);
  int32_t position = 1, status = -9;
  const PrecondRows rows{y_, 2, devicePorts_, allPorts_, 2};
  FormNewtonBlock(DevBlockView{block_, 1}, w, rows, out, position, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(position, 1 + 4 * 4);
  const Cplx j(0.0, 1.0), Q = 0.02 + j * w * 2e-12;
  // columns: network by the real part, network by the imaginary part, own by each
  const std::vector<std::vector<Cplx>> expected = {
      {y_[0], y_[1]}, {j * y_[0], j * y_[1]}, {Q, 0.0}, {j * Q, 0.0}};
  for (size_t c = 0; c < expected.size(); ++c)
    for (size_t r = 0; r < 2; ++r) {
      EXPECT_NEAR(out[1 + 4 * c + r], expected[c][r].real(), 1e-18) << c << " " << r;
      EXPECT_NEAR(out[1 + 4 * c + 2 + r], expected[c][r].imag(), 1e-18) << c << " " << r;
    }
  EXPECT_EQ(out[0], -7.0);
}

TEST_F(PrecondColumnsTest, DcColumnsCarryTheStateRange) {
  dcLimitTable().at(1) = {0.5, 2.0, 1};
  const std::vector<double> y0 = {0.03, -0.01, -0.01, 0.05};
  std::vector<double> out(2, 0.0);
  int32_t position = 0, status = -9;
  const std::vector<int32_t> states = {1};
  ScaleDevMatrix(DevBlockView{block_, 1}, devicePorts_, states, allPorts_, y0, 2, 2, out, position, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(position, 2);
  EXPECT_NEAR(out[0], 1.5 * (0.03 + 0.02), 1e-16);
  EXPECT_NEAR(out[1], 1.5 * -0.01, 1e-16);
  std::vector<double> tooShort(1);
  position = 0;
  ScaleDevMatrix(DevBlockView{block_, 1}, devicePorts_, states, allPorts_, y0, 2, 2, tooShort, position,
                 status);
  EXPECT_EQ(status, -1);
}

TEST_F(ComplexBlocksTest, PluginDeviceBlockFromItsRecord) {
  testing::BenchServices services;
  UdmSpecRec rec;
  rec.device = 3;
  rec.P = 1;
  rec.L = 2;
  rec.Y = {{Cplx(0.1, -0.1), Cplx(0.2, 0.3), Cplx(0.5, 0.0), Cplx(0.2, -0.3), Cplx(0.1, 0.1)}};
  rec.C = {{Cplx(), Cplx(1e-13, 0.0), Cplx(2e-12, 0.0), Cplx(1e-13, 0.0), Cplx()}};
  UdmKeepSpecRec(rec);
  common::spectrumPlan().G = 2;
  std::vector<double> samples(20), out(3);
  int32_t position = 2, status = -9;
  InitDevBlock(3, 1, 0, position, 8, samples, out, status);
  ASSERT_EQ(status, 0) << messages_.texts();
  EXPECT_EQ(position, 2 + 2 * 8 + 1);
  EXPECT_EQ(out, (std::vector<double>{1.0, 0.5, 2e-12}));
  position = 0;
  InitDevBlock(3, 1, 1, position, 8, samples, out, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, (std::vector<double>{1.0, 0.2, 1e-13}));

  InitDevBlock(4, 1, 0, position, 8, samples, out, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(Reported(messages_.texts(), mk::kHbPluginNoSpectra)) << messages_.texts();
  messages_.clear();
  InitDevBlock(3, 5, 0, position, 8, samples, out, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(Reported(messages_.texts(), mk::kHbSizeLimit)) << messages_.texts();
}

// The derivative step's forms: a plug-in one-port and a built-in one-port (family 1) given the same
// waveforms (the built-in's dI/dV and dI/dV' slots copied from what the plug-in placed, its R1/V1
// slot 1) and the same perturbation give the same Jacobian-vector product, DC range included.
class DevStepTest : public ComplexBlocksTest {
protected:
  static constexpr int32_t kN = 16, kNH = kN + 1, kH = 2, kG = kH + 2;
  DevStepTest() {
    common::SpectrumPlan &sp = common::spectrumPlan();
    sp.N = kN;
    sp.H = kH;
    sp.G = kG;
    common::ConversionPlan &cp = common::conversionPlan();
    cp.K = kG;
    cp.Nc = kN;
    for (int32_t j = 0; j <= kG; ++j) {
      sp.mix[static_cast<size_t>(j)] = {j, 0, 0};
      cp.bins[static_cast<size_t>(j)] = j;
    }
    hbState().toneFreq = {1e9, 0.0, 0.0};
    SetUserFamily(1, 1, 0);
    NlDevTab &t = nlDevTab();
    t.count = 2;
    t.family = {1, 25};
    t.ports.resize(2);
    for (int32_t d = 1; d <= 2; ++d)
      t.ports[static_cast<size_t>(d - 1)].volt[0] = t.ports[static_cast<size_t>(d - 1)].curr[0] = d;
    hbDims().devicePorts = 2;
    for (int32_t s = 1; s <= 2; ++s)
      dcLimitTable().at(s) = {-1.0, 3.0, 1};
    // A Hermitian dI/dV and dQ/dV over lines -4..4.
    UdmSpecRec rec;
    rec.device = 2;
    rec.P = 1;
    rec.L = kG;
    const std::array<Cplx, kG + 1> y{Cplx(0.02, 0.0), Cplx(0.004, -0.003), Cplx(-0.001, 0.002),
                                     Cplx(3e-4, 0.0), Cplx(0.0, 1e-4)};
    const std::array<Cplx, kG + 1> c{Cplx(2e-12, 0.0), Cplx(3e-13, 1e-13), Cplx(), Cplx(-1e-14, 0.0), Cplx()};
    rec.Y.assign(1, UdmSpecRec::Spectrum(2 * kG + 1));
    rec.C.assign(1, UdmSpecRec::Spectrum(2 * kG + 1));
    for (int32_t l = -kG; l <= kG; ++l) {
      const auto at = static_cast<size_t>(l + kG), k = static_cast<size_t>(std::abs(l));
      rec.Y[0][at] = l >= 0 ? y[k] : std::conj(y[k]);
      rec.C[0][at] = l >= 0 ? c[k] : std::conj(c[k]);
    }
    UdmKeepSpecRec(rec);
  }
  ~DevStepTest() override {
    nlDevTab() = NlDevTab{};
    hbDims() = HbDims{};
    hbState() = HbState{};
    common::conversionPlan() = common::ConversionPlan{};
    common::rFftState() = common::RFftState{};
    ResetUserFamilies();
  }
  testing::BenchServices services_;
};

TEST_F(DevStepTest, PluginProductEqualsTheBuiltinOnePorts) {
  std::vector<double> waves(4 * kNH + 2 * kNH + 1, 0.0), column(kDevBlockWords, -1.0);
  int64_t position = 4 * kNH;
  int32_t status = -9;
  InitDevBlockStep(2, 1, kG, position, kNH, waves, column, status);
  ASSERT_EQ(status, 0) << messages_.texts();
  EXPECT_EQ(position, 4 * kNH + 2 * kNH + 1);
  // The block column: the identity, then the time averages (line 0).
  EXPECT_EQ(column[0], 1.0);
  EXPECT_EQ(column[1], 0.02);
  EXPECT_EQ(column[2], 2e-12);
  // The built-in one-port's slots: R1/V1 = 1, R1/V1' = 0, I1/V1 and I1/V1' the plug-in's waveforms.
  std::fill_n(waves.begin(), kNH, 1.0);
  std::copy_n(waves.begin() + 4 * kNH, kNH, waves.begin() + 2 * kNH);
  std::copy_n(waves.begin() + 5 * kNH, kNH, waves.begin() + 3 * kNH);
  ASSERT_NE(waves[2 * kNH + 1], waves[2 * kNH + 2]); // the conductance varies over the period

  // Per device: line 1 (Re, Im), line 2 (Re, Im), then the two DC values.
  const std::vector<double> part{0.1, -0.2, 0.05, 0.07};
  std::vector<double> x(10, 0.0);
  std::copy(part.begin(), part.end(), x.begin());
  std::copy(part.begin(), part.end(), x.begin() + 4);
  x[8] = x[9] = 0.3;
  std::vector<double> y(10, 0.0), aux(10, 0.0), D(4, 0.0);
  std::vector<std::complex<double>> E(8);
  std::array<std::vector<double>, kFftColumns> store;
  FftColumns cols;
  for (size_t i = 0; i < store.size(); ++i) {
    store[i].assign(kN + 2, 0.0);
    cols[i] = store[i];
  }
  DevDeriv(x, kDevDerivProduct, y, D, E, waves, aux, {}, {}, cols, {}, status);
  ASSERT_EQ(status, 0) << messages_.texts();
  const auto scale =
      *std::max_element(y.begin(), y.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
  EXPECT_GT(std::fabs(scale), 1e-3);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(y[4 + i], y[i], 1e-14) << i;
    EXPECT_NEAR(aux[4 + i], aux[i], 1e-14) << i;
  }
  EXPECT_NEAR(y[9], y[8], 1e-14);
  EXPECT_NEAR(aux[9], aux[8], 1e-14);
  // The auxiliary value of line 1 is the voltage itself.
  EXPECT_NEAR(aux[4], 0.1, 1e-14);
  EXPECT_NEAR(aux[5], -0.2, 1e-14);
}

TEST_F(DevStepTest, RefusesWhatTheHelpersCannotCarry) {
  std::vector<double> waves(4 * kNH, 0.0), column(kDevBlockWords);
  struct Case {
    int32_t M;
    int64_t position;
  };
  for (const Case &c : {Case{kG + 1, 0}, Case{kG, int64_t{INT32_MAX} - 5}, Case{kG, -1}}) {
    messages_.clear();
    int64_t position = c.position;
    int32_t status = 0;
    InitDevBlockStep(2, 1, c.M, position, kNH, waves, column, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(position, c.position);
    EXPECT_TRUE(Reported(messages_.texts(), mk::kHbSizeLimit)) << messages_.texts();
  }
  // A perturbation vector shorter than the device's places.
  std::vector<double> x(6), y(6), aux(6);
  const std::vector<double> omega(kG + 1, 0.0);
  const ConvGrid grid{kH, kG, kN, common::conversionPlan().bins, omega};
  int64_t position = 0;
  int32_t status = 0;
  messages_.clear();
  BuildConvMatrixStep(2, x, grid, 4, 9, position, waves, aux, y, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(Reported(messages_.texts(), mk::kHbSizeLimit)) << messages_.texts();
}

} // namespace
} // namespace qjeng
