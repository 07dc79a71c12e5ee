// The complex block helpers: the primitives, the transform response of a device against its
// closed form (a constant conductance and capacitance act on each line as G + j w C), the DC
// columns carrying the state's own DC range, the preconditioner columns against the products they
// stand for, and the plug-in device block read from its spectra record.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "common/numeric/hb_words.h"
#include "engine/core/dev_spectra.h"
#include "engine/core/hb_blocks.h"
#include "engine/devices/udm_hb.h"
#include "engine/hb/solver/complex_blocks.h"
#include "engine/hb/testing/bench_services.h"
#include "engine/input/testing/message_fixture.h"

namespace qjeng {
namespace {

namespace mk = common::msgkey;
using testing::Reported;

class ComplexBlocksTest : public ::testing::Test {
protected:
  // The tests write to the process-wide limit table and spectrum plan, so both go back to their
  // defaults here. Otherwise a range set in one test would scale the DC results of the next.
  ~ComplexBlocksTest() override {
    dcLimitTable() = DcLimitTable{};
    common::spectrumPlan() = common::SpectrumPlan{};
  }
  // Holds what the helpers report during a test, both for the Reported checks and as the text
  // printed when a status check fails.
  common::MessageCapture messages_;
};

TEST_F(ComplexBlocksTest, Primitives) {
  const double w = 6.28318530717958e9;
  // The real part is 0·w − 1·0 and the imaginary part 0·0 + 1·w. Nothing is rounded, so exact
  // equality holds.
  EXPECT_EQ(CplxMul(CplxMake(0.0, 1.0), CplxMake(w, 0.0)), Cplx(0.0, w));
  // Worked by hand: −0.75 + 6 = 5.25 for the real part and 4.5 + 1 = 5.5 for the imaginary part.
  EXPECT_EQ(CplxMul(Cplx(1.5, -2.0), Cplx(-0.5, 3.0)), Cplx(1.5, -2.0) * Cplx(-0.5, 3.0));
  EXPECT_EQ(CplxAdd(Cplx(1, 2), Cplx(3, -5)), Cplx(4, -3));
  EXPECT_FALSE(CplxNe(Cplx(1, 2), Cplx(1, 2)));
  EXPECT_TRUE(CplxNe(Cplx(1, 2), Cplx(1, 2.5)));
  EXPECT_TRUE(CplxNe(Cplx(1, 2), Cplx(0.5, 2)));
}

// One port, T = 32, lines at bins 1, 3 and -2 (a product entered with its frequency negated).
struct ConvCase {
  // The zero defaults let Run({}) stand for a device with no conductance and no capacitance.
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
    // Each waveform takes kT + 1 = 33 words, so the capacitance starts at word 33. The last word
    // of each waveform stays 0.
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
  // Paired with bins_ by index. The third line keeps a positive 2e9 although its bin is −2.
  std::vector<double> omega_ = {1e9, 3e9, 2e9};
  std::vector<double> waves_;
  std::vector<PortSpectrum> filtered_ = std::vector<PortSpectrum>(1),
                            response_ = std::vector<PortSpectrum>(1);
  // Status starts at a value no test expects, so a call that forgets to set it fails the check.
  int32_t position_ = 0, status_ = -9;
};

TEST_F(ConvMatrixTest, ZeroWaveformsGiveNoResponseAndTheBandLimitedVoltage) {
  Run({});
  ASSERT_EQ(status_, 0) << messages_.texts();
  // Two waveforms of 33 words plus one: the position moves from 0 to 67.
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
  // At DC only the conductance acts: 0.02 · 4 · 0.3 = 0.024.
  EXPECT_NEAR(response_[0].dc, k.g * 4.0 * 0.3, 1e-15);
  for (int32_t l = 1; l <= 3; ++l) {
    const Cplx expected = (k.g + Cplx(0.0, omega_[static_cast<size_t>(l - 1)] * k.c)) * v_[0].line(l);
    EXPECT_NEAR(std::abs(response_[0].line(l) - expected), 0.0, 1e-15) << l;
  }
}

// The spectra and the state list all grow to five entries, while Run still sizes the waveforms for
// one port. The refusal must leave the position at 0.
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
  // The fill value of −7 and the start position of 1 together show that the word before the start
  // is left alone.
  std::vector<double> out(4 * 4 + 3, -7.0);
  int32_t position = 1, status = -9;
  const PrecondRows rows{y_, 2, devicePorts_, allPorts_, 2};
  FormNewtonBlock(DevBlockView{block_, 1}, w, rows, out, position, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(position, 1 + 4 * 4);
  // Q = 0.02 + j0.004 here. It appears only in the device's own row, so the second row of its
  // columns is 0.
  const Cplx j(0.0, 1.0), Q = 0.02 + j * w * 2e-12;
  // columns: network by the real part, network by the imaginary part, own by each
  const std::vector<std::vector<Cplx>> expected = {
      {y_[0], y_[1]}, {j * y_[0], j * y_[1]}, {Q, 0.0}, {j * Q, 0.0}};
  for (size_t c = 0; c < expected.size(); ++c)
    for (size_t r = 0; r < 2; ++r) {
      // Each column holds two real parts and then two imaginary parts. Column 2 therefore has 0.02
      // at word 9 and 0.004 at word 11.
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
  // The range is 2.0 − 0.5 = 1.5, so the own row gives 1.5 · 0.05 = 0.075. The other row has no
  // device conductance and gives −0.015.
  EXPECT_NEAR(out[0], 1.5 * (0.03 + 0.02), 1e-16);
  EXPECT_NEAR(out[1], 1.5 * -0.01, 1e-16);
  // The column needs two rows, so a one-word buffer must be refused.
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
  // With L = 2 there are five entries, and the centre one (0.5) is the DC term.
  rec.Y = {{Cplx(0.1, -0.1), Cplx(0.2, 0.3), Cplx(0.5, 0.0), Cplx(0.2, -0.3), Cplx(0.1, 0.1)}};
  rec.C = {{Cplx(), Cplx(1e-13, 0.0), Cplx(2e-12, 0.0), Cplx(1e-13, 0.0), Cplx()}};
  services.specRecords = {rec};
  common::spectrumPlan().G = 2;
  std::vector<double> samples(20), out(3);
  int32_t position = 2, status = -9;
  InitDevBlock(3, 1, 0, position, 8, samples, out, status);
  ASSERT_EQ(status, 0) << messages_.texts();
  // The position passes two sets of 8 samples and one more word: 2 + 16 + 1 = 19.
  EXPECT_EQ(position, 2 + 2 * 8 + 1);
  EXPECT_EQ(out, (std::vector<double>{1.0, 0.5, 2e-12}));
  position = 0;
  // Harmonic 1 takes the real part 0.2 of the neighbouring entry; its imaginary part 0.3 does not
  // appear in the block.
  InitDevBlock(3, 1, 1, position, 8, samples, out, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, (std::vector<double>{1.0, 0.2, 1e-13}));

  InitDevBlock(4, 1, 0, position, 8, samples, out, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(Reported(messages_.texts(), mk::kHbPluginNoSpectra)) << messages_.texts();
  // Cleared so that the next search sees only what the five-port call reports.
  messages_.clear();
  InitDevBlock(3, 5, 0, position, 8, samples, out, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(Reported(messages_.texts(), mk::kHbSizeLimit)) << messages_.texts();
}

} // namespace
} // namespace qjeng
