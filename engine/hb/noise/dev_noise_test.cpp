// The device noise sources on synthetic waveforms: the sideband blocks against closed forms and a
// direct Fourier sum, their Hermitian and positive-semidefinite structure, the agreement of the two
// forms, the noise column of each family and the refusals.
#include "engine/hb/noise/dev_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string_view>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "common/msg/messages.h"
#include "common/numeric/constants.h"
#include "common/transform/hb_fft.h"
#include "common/transform/hb_words.h"
#include "engine/core/blocks/circuit_blocks.h"
#include "engine/core/nonlinear/dev_eval_blocks.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/testing/run_blocks.h"
#include "engine/hb/noise/noise_store.h"
#include "engine/hb/noise/noise_tables.h"

namespace qjeng {
namespace {

using Cplx = std::complex<double>;

constexpr int32_t kSamples = 64;
constexpr int32_t kGrid = 8; // harmonics of the two-sided spectra
constexpr int32_t kH = 2;
constexpr int32_t kNsb = 2 * kH + 1;
constexpr int32_t kQ = 4 * kNsb;
constexpr double kTemp = 300.0;
constexpr double kF1 = 1e9;
using common::kPi;

// The large-signal harmonic of sideband j: 0, 1, -1, 2, -2, ...
int32_t HarmonicOf(int32_t j) { return j == 1 ? 0 : (j % 2 == 0 ? j / 2 : -(j / 2)); }

// The Fourier coefficient of harmonic h written out: x(t) = sum S(h) e^{j h w t}.
Cplx Dft(const std::vector<double> &x, int32_t h) {
  Cplx s;
  for (size_t t = 0; t < x.size(); ++t)
    s += x[t] * std::polar(1.0, -2.0 * kPi * h * static_cast<double>(t) / static_cast<double>(x.size()));
  return s / static_cast<double>(x.size());
}

class DevNoiseTest : public ::testing::Test {
protected:
  void SetUp() override {
    common::SpectrumPlan &p = common::spectrumPlan();
    p = common::SpectrumPlan{};
    p.T = 1;
    p.N = p.N1 = kSamples;
    p.H = p.G = kGrid;
    for (int32_t j = 1; j <= kGrid; ++j) {
      p.harmonic[static_cast<size_t>(j)] = j;
      p.mix[static_cast<size_t>(j)] = {j, 0, 0};
    }
    int32_t status = 0;
    common::HbFftPlan(status);
    ASSERT_EQ(status, 0);
    wave_.assign(16 * kSamples, 0.0);
    column_.assign(kNoiseColumnLength, -7.0);
    store_.assign(2 * kQ * kQ, 0.0);
    Sidebands(0.3 * kF1);
  }
  void TearDown() override {
    testing::ResetRunBlocks();
    devParamRecs() = DevParamRecs{};
    ResetNoiseKinds();
    devFlicker() = DevFlicker{};
    common::spectrumPlan() = common::SpectrumPlan{};
  }

  void Device(int32_t family, NoiseKind kind, int32_t F = 0, double X = 1.0) {
    family_ = family;
    nlDevTab() = NlDevTab{};
    nlDevTab().count = 1;
    nlDevTab().family = {family};
    nlDevTab().ports.resize(1);
    DevParamRec &r = *DeviceRecord(1);
    r.slot(noise_slot::kTemp) = kTemp;
    r.slot(noise_slot::kTempMos) = kTemp;
    SetNoiseKindOf(1, kind);
    devFlicker() = DevFlicker{F, X};
  }
  // The sideband plan at offset fn as the noise pass leaves it while the devices are evaluated: the
  // large-signal plan of H lines in force, the sideband frequencies fn - m(j) f1 kept in the sideband
  // words, and the table E(i, k) = m(i) - m(k).
  void Sidebands(double fn) {
    HbSpectrum &s = hbSpectrum();
    s.lines = kH;
    s.SidebandOff = 1;
    table_.assign(kNsb * kNsb, 0.0);
    for (int32_t j = 1; j <= kH; ++j)
      s.LineFreq[static_cast<size_t>(j)] = j * kF1;
    for (int32_t j = 1; j <= kNsb; ++j)
      s.SideFreq[static_cast<size_t>(j)] = fn - HarmonicOf(j) * kF1;
    for (int32_t i = 1; i <= kNsb; ++i)
      for (int32_t k = 1; k <= kNsb; ++k)
        table_[static_cast<size_t>((i - 1) + kNsb * (k - 1))] = HarmonicOf(i) - HarmonicOf(k);
  }
  std::span<double> Sec(int32_t s) {
    return std::span(wave_).subspan(static_cast<size_t>(s) * kSamples, kSamples);
  }
  void Fill(int32_t s, const std::function<double(double)> &f) {
    for (int32_t t = 0; t < kSamples; ++t)
      Sec(s)[static_cast<size_t>(t)] = f(2.0 * kPi * t / kSamples);
  }
  std::vector<double> Samples(int32_t s) {
    const auto v = Sec(s);
    return {v.begin(), v.end()};
  }
  int32_t Run(bool linear) {
    analysisFlags().LinSSAna = linear ? 1 : 0;
    int32_t status = 99;
    DevNoiseSrc(family_, 0, *DeviceRecord(1), data_, wave_, 1, store_, table_, column_, status);
    return status;
  }
  Cplx C(int32_t r, int32_t c) const {
    const auto k = static_cast<size_t>(2 * ((r - 1) + kQ * (c - 1)));
    return {store_[k], store_[k + 1]};
  }
  // Entry at rows a, b of sidebands i, k, with Pm rows per sideband.
  Cplx P(int32_t i, int32_t a, int32_t k, int32_t b, int32_t Pm = 2) const {
    return C(Pm * (i - 1) + a, Pm * (k - 1) + b);
  }
  double nq(int32_t n) const { return column_[static_cast<size_t>(n - 1)]; }
  static double FourKT() { return kFourK * kTemp; }
  static double Freq(int32_t j) {
    return std::max(std::abs(hbSpectrum().SideFreq[static_cast<size_t>(j)]), 1e-9);
  }

  int32_t family_ = 1;
  std::vector<double> wave_, column_, store_, table_, data_;
};

constexpr int32_t kDiodeI = 4, kDiodeW = 5, kDiodeTableI = 3;

// The circuit's "tambient" names a word outside the compiled circuit: reading it fails (status 1,
// with its message).
class AmbientOutside {
public:
  AmbientOutside() {
    CircuitTable &t = circuitTable();
    t = CircuitTable{};
    t.count = 1;
    t.names[0].fill(' ');
    const std::string_view name = "tambient";
    std::copy(name.begin(), name.end(), t.names[0].begin());
    t.kinds[0] = static_cast<float>(kCktValue);
    t.results[0] = 0.0f;
  }
  ~AmbientOutside() { circuitTable() = CircuitTable{}; }
  AmbientOutside(const AmbientOutside &) = delete;
  AmbientOutside &operator=(const AmbientOutside &) = delete;
};

TEST_F(DevNoiseTest, DiodeShotSpectraAreTwoQTimesTheCurrentCoefficients) {
  Device(1, NoiseKind::kShot);
  const double I0 = 2e-3, I1 = 1.5e-3;
  Fill(kDiodeI, [&](double p) { return I0 + I1 * std::cos(p); });
  ASSERT_EQ(Run(false), 0);
  const double want[] = {kTwoQ * I0, kTwoQ * I1 / 2.0, 0.0, 0.0, 0.0};
  for (int32_t i = 1; i <= kNsb; ++i)
    for (int32_t k = 1; k <= kNsb; ++k) {
      const int32_t h = std::abs(HarmonicOf(k) - HarmonicOf(i));
      EXPECT_NEAR(std::abs(P(i, 2, k, 2) - want[h]), 0.0, 1e-9 * kTwoQ * I0) << i << " " << k;
      // With w = 0 nothing but the junction current is noisy.
      EXPECT_EQ(P(i, 1, k, 1), 0.0);
      EXPECT_EQ(P(i, 1, k, 2), 0.0);
      EXPECT_EQ(P(i, 2, k, 1), 0.0);
    }
  // Rows and columns past the two noise ports of each sideband stay 0.
  for (int32_t r = 2 * kNsb + 1; r <= kQ; ++r)
    EXPECT_EQ(C(r, r), 0.0);
}

TEST_F(DevNoiseTest, DiodeWithSeriesWaveformMatchesDirectFourierSums) {
  Device(13, NoiseKind::kShot);
  Fill(kDiodeI, [](double p) { return 1e-3 * (1.2 + std::cos(p) + 0.3 * std::sin(2.0 * p)); });
  Fill(kDiodeW, [](double p) { return 4.0 + 1.5 * std::cos(p + 0.4); });
  ASSERT_EQ(Run(false), 0);
  std::vector<double> w = Samples(kDiodeW), wI(kSamples), w2I(kSamples), absI(kSamples);
  for (int32_t t = 0; t < kSamples; ++t) {
    const double m = std::abs(Sec(kDiodeI)[static_cast<size_t>(t)]);
    absI[static_cast<size_t>(t)] = m;
    wI[static_cast<size_t>(t)] = w[static_cast<size_t>(t)] * m;
    w2I[static_cast<size_t>(t)] = w[static_cast<size_t>(t)] * w[static_cast<size_t>(t)] * m;
  }
  const double scale = kTwoQ * 1e-2 + FourKT() * 4.0;
  for (int32_t i = 1; i <= kNsb; ++i)
    for (int32_t k = 1; k <= kNsb; ++k) {
      const int32_t h = HarmonicOf(k) - HarmonicOf(i);
      EXPECT_NEAR(std::abs(P(i, 1, k, 1) - (FourKT() * Dft(w, h) + kTwoQ * Dft(w2I, h))), 0.0, 1e-9 * scale);
      EXPECT_NEAR(std::abs(P(i, 1, k, 2) - kTwoQ * Dft(wI, h)), 0.0, 1e-9 * scale);
      EXPECT_NEAR(std::abs(P(i, 2, k, 1) - kTwoQ * Dft(wI, h)), 0.0, 1e-9 * scale);
      EXPECT_NEAR(std::abs(P(i, 2, k, 2) - kTwoQ * Dft(absI, h)), 0.0, 1e-9 * scale);
    }
}

TEST_F(DevNoiseTest, BlocksAreHermitianAndPositiveSemidefinite) {
  std::mt19937 gen(11);
  std::normal_distribution<double> n01;
  struct Case {
    int32_t family;
    std::vector<int32_t> currents; // sections of non-negative currents
  };
  // Diode (current, weighting), bipolar (both currents and the base resistance), JFET (its current),
  // FET (its transconductance).
  const Case cases[] = {{1, {kDiodeI, kDiodeW}}, {4, {10, 11, 5}}, {17, {7}}, {5, {7, 8}}};
  for (const Case &cs : cases) {
    Device(cs.family, NoiseKind::kShot, 2, 1.1);
    const int32_t k = cs.family == 1 ? 18 : cs.family == 4 ? 95 : cs.family == 5 ? 107 : 11;
    SetWord(*DeviceRecord(1), k, 1e-14);
    SetWord(*DeviceRecord(1), k + 1, 1.2);
    for (int32_t s : cs.currents)
      Fill(s, [a = std::clamp(n01(gen), -1.0, 1.0), b = std::clamp(n01(gen), -1.0, 1.0)](double p) {
        return 1e-3 * (2.5 + a * std::cos(p) + b * std::sin(2.0 * p) + 0.3 * std::cos(3.0 * p));
      });
    ASSERT_EQ(Run(false), 0) << cs.family;
    double scale = 0.0;
    for (int32_t r = 1; r <= kQ; ++r) {
      EXPECT_GE(C(r, r).real(), 0.0);
      scale = std::max(scale, C(r, r).real());
      for (int32_t c = 1; c <= kQ; ++c)
        EXPECT_NEAR(std::abs(C(r, c) - std::conj(C(c, r))), 0.0, 1e-12 * std::abs(C(r, r) + C(c, c)) + 1e-40)
            << cs.family << ": " << r << ", " << c;
    }
    ASSERT_GT(scale, 0.0);
    // x^H C x >= 0 for random x.
    for (int trial = 0; trial < 200; ++trial) {
      std::vector<Cplx> x(kQ);
      for (Cplx &v : x)
        v = {n01(gen), n01(gen)};
      Cplx form;
      for (int32_t r = 1; r <= kQ; ++r)
        for (int32_t c = 1; c <= kQ; ++c)
          form += std::conj(x[static_cast<size_t>(r - 1)]) * C(r, c) * x[static_cast<size_t>(c - 1)];
      EXPECT_GE(form.real(), -1e-9 * scale) << cs.family;
    }
  }
}

TEST_F(DevNoiseTest, DiodeFlickerOnlyBlockHasTheFlickerTermAlone) {
  // Offset at f1: sideband 2 lies at exactly 0 Hz and is held at the 1e-9 Hz floor.
  Sidebands(kF1);
  Device(1, NoiseKind::kFlicker, 2, 1.0);
  const double K = 3e-12, A = 1.5, I = -2e-3;
  SetWord(*DeviceRecord(1), 18, K);
  SetWord(*DeviceRecord(1), 19, A);
  Fill(kDiodeI, [&](double) { return I; });
  Fill(kDiodeW, [](double) { return 5.0; });
  ASSERT_EQ(Run(false), 0);
  for (int32_t i = 1; i <= kNsb; ++i)
    for (int32_t k = 1; k <= kNsb; ++k) {
      EXPECT_EQ(P(i, 1, k, 1), 0.0);
      EXPECT_EQ(P(i, 1, k, 2), 0.0);
      EXPECT_EQ(P(i, 2, k, 1), 0.0);
      const double want = i == k ? K * std::pow(std::abs(I), A) / Freq(i) : 0.0;
      const double tol = 1e-12 * std::sqrt(std::abs(P(i, 2, i, 2)) * std::abs(P(k, 2, k, 2)));
      EXPECT_NEAR(std::abs(P(i, 2, k, 2) - want), 0.0, tol + 1e-9 * want) << i << " " << k;
      EXPECT_TRUE(std::isfinite(P(i, 2, k, 2).real()));
    }
}

TEST_F(DevNoiseTest, ConstantCurrentsGiveClosedFormBlocksPerFamily) {
  struct Case {
    int32_t family;
    std::vector<std::pair<int32_t, double>> sections; // constant samples
    std::vector<double> rows;                         // expected C(r, r) of each row of a sideband
  };
  const double I = -2.5e-3, I2 = 4e-4, rbb = 30.0, gm = 0.04;
  const double channel = 2.0 / 3.0 * FourKT();
  // Diode: series voltage, current. Bipolar: base resistance's voltage (its thermal noise and the
  // base current's shot noise through it), base current, none, collector current. MOSFET, JFET:
  // none, channel. FET with model noise: none but the drain current.
  const Case cases[] = {
      {14, {{kDiodeI, I}}, {0.0, kTwoQ * std::abs(I)}},
      {4, {{10, I}, {11, I2}}, {0.0, kTwoQ * std::abs(I), 0.0, kTwoQ * I2}},
      {12, {{10, I}, {11, I2}}, {0.0, kTwoQ * std::abs(I), 0.0, kTwoQ * I2}},
      {4,
       {{10, I}, {11, I2}, {5, rbb}},
       {FourKT() * rbb + kTwoQ * std::abs(I) * rbb * rbb, kTwoQ * std::abs(I), 0.0, kTwoQ * I2}},
      {9, {{10, I}}, {0.0, channel * std::abs(I)}},
      {17, {{7, I}}, {0.0, channel * std::abs(I)}},
      {5, {{7, gm}, {8, 1e-12}}, {0.0, 0.0, 0.0, channel * gm}},
  };
  for (const Case &c : cases) {
    std::fill(wave_.begin(), wave_.end(), 0.0);
    Device(c.family, NoiseKind::kShot, 0);
    for (const auto &[sec, v] : c.sections)
      Fill(sec, [v = v](double) { return v; });
    ASSERT_EQ(Run(false), 0) << c.family;
    const auto Pm = static_cast<int32_t>(c.rows.size());
    double scale = 0.0;
    for (double v : c.rows)
      scale += v;
    for (int32_t i = 1; i <= kNsb; ++i)
      for (int32_t k = 1; k <= kNsb; ++k)
        for (int32_t a = 1; a <= Pm; ++a)
          for (int32_t b = 1; b <= Pm; ++b) {
            double want = i == k && a == b ? c.rows[static_cast<size_t>(a - 1)] : 0.0;
            // The base current's noise drives its voltage through the base resistance.
            if (c.rows[0] != 0.0 && c.family == 4 && i == k && a + b == 3)
              want = kTwoQ * std::abs(I) * rbb;
            EXPECT_NEAR(std::abs(P(i, a, k, b, Pm) - want), 0.0, 1e-9 * scale) << c.family << " " << a << b;
          }
  }
}

// A bipolar transistor's base resistance and base current varying over the period: the block's
// entries at the base are the Fourier coefficients of 4kT rbb + 2q rbb^2 |Ib|, 2q rbb |Ib| and
// 2q |Ib|, summed directly.
TEST_F(DevNoiseTest, BipolarBaseResistanceMatchesDirectFourierSums) {
  Device(4, NoiseKind::kShot);
  Fill(10, [](double p) { return 2e-5 * (1.2 + std::cos(p) + 0.3 * std::sin(2.0 * p)); });
  Fill(11, [](double p) { return 2e-3 * (1.2 + std::cos(p)); });
  Fill(5, [](double p) { return 40.0 + 12.0 * std::cos(p + 0.4); });
  const std::vector<double> ib = Samples(10), ic = Samples(11), rbb = Samples(5);
  ASSERT_EQ(Run(false), 0);
  std::vector<double> v(kSamples), vi(kSamples);
  for (size_t t = 0; t < ib.size(); ++t) {
    v[t] = FourKT() * rbb[t] + kTwoQ * rbb[t] * rbb[t] * ib[t];
    vi[t] = kTwoQ * rbb[t] * ib[t];
  }
  const double scale = FourKT() * 50.0;
  for (int32_t i = 1; i <= kNsb; ++i)
    for (int32_t k = 1; k <= kNsb; ++k) {
      const int32_t h = HarmonicOf(k) - HarmonicOf(i);
      EXPECT_NEAR(std::abs(P(i, 1, k, 1, 4) - Dft(v, h)), 0.0, 1e-9 * scale);
      EXPECT_NEAR(std::abs(P(i, 1, k, 2, 4) - Dft(vi, h)), 0.0, 1e-9 * scale);
      EXPECT_NEAR(std::abs(P(i, 2, k, 1, 4) - Dft(vi, h)), 0.0, 1e-9 * scale);
      EXPECT_NEAR(std::abs(P(i, 2, k, 2, 4) - kTwoQ * Dft(ib, h)), 0.0, 1e-9 * scale);
      EXPECT_NEAR(std::abs(P(i, 4, k, 4, 4) - kTwoQ * Dft(ic, h)), 0.0, 1e-9 * scale);
      EXPECT_EQ(P(i, 2, k, 4, 4), 0.0);
      EXPECT_EQ(P(i, 3, k, 3, 4), 0.0);
    }
}

TEST_F(DevNoiseTest, LinearisedDiodeColumnAndCrossFormAgreement) {
  for (int32_t F : {0, 2}) {
    Device(1, NoiseKind::kShot, F, 1.7);
    SetWord(*DeviceRecord(1), 18, 2e-12);
    SetWord(*DeviceRecord(1), 19, 1.0);
    const double I = -3e-3, w = 6.0;
    Fill(kDiodeI, [&](double) { return I; });
    Fill(kDiodeW, [&](double) { return w; });
    ASSERT_EQ(Run(true), 0);
    EXPECT_DOUBLE_EQ(nq(1), 5.522488e-23 * kTemp);
    EXPECT_EQ(nq(2), 1.7);
    EXPECT_DOUBLE_EQ(nq(3), F == 0 ? 0.0 : 2e-12 / FourKT() * std::abs(I));
    EXPECT_EQ(nq(4), std::abs(I));
    EXPECT_EQ(nq(5), w);
    EXPECT_EQ(nq(6), -7.0); // left as it was
    if (F != 0)
      continue;
    // The sideband form at the same constant operating point.
    ASSERT_EQ(Run(false), 0);
    for (int32_t i = 1; i <= kNsb; ++i)
      for (int32_t k = 1; k <= kNsb; ++k) {
        const bool same = i == k;
        const double tol = 1e-9 * nq(1) * nq(5);
        EXPECT_NEAR(std::abs(P(i, 2, k, 2) - (same ? 3.2043834e-19 * nq(4) : 0.0)), 0.0, tol);
        EXPECT_NEAR(
            std::abs(P(i, 1, k, 1) - (same ? nq(1) * nq(5) + 3.2043834e-19 * nq(5) * nq(5) * nq(4) : 0.0)),
            0.0, tol);
        EXPECT_NEAR(std::abs(P(i, 1, k, 2) - (same ? 3.2043834e-19 * nq(5) * nq(4) : 0.0)), 0.0, tol);
      }
  }
}

TEST_F(DevNoiseTest, FlickerModesOtherThanOneAndTwoFormNothing) {
  for (int32_t F : {0, 3, 101}) {
    Device(1, NoiseKind::kShot, F, 1.0);
    SetWord(*DeviceRecord(1), 18, 1e-10);
    SetWord(*DeviceRecord(1), 19, 1.0);
    Fill(kDiodeI, [](double) { return 1e-3; });
    ASSERT_EQ(Run(true), 0);
    EXPECT_EQ(nq(3), 0.0) << F;
    ASSERT_EQ(Run(false), 0);
    EXPECT_NEAR(P(1, 2, 1, 2).real(), kTwoQ * 1e-3, 1e-9 * kTwoQ * 1e-3) << F;
    EXPECT_EQ(Sec(2)[0], 0.0) << F; // no flicker waveform
  }
}

// A kind-3 grid of K' rising with y (A = 1) over x, y in [0, 2] x [-1, 1].
std::vector<double> FlickerGrid() {
  std::vector<double> r(kNoiseDataStart - 1, 0.0);
  r[0] = kTableKindFlicker;
  r[1] = 2;
  r[2] = 2;
  r[3] = 2;
  const double header[] = {0.0, 2.0, -1.0, 1.0};
  std::copy(std::begin(header), std::end(header), r.begin() + 4);
  const double axes[] = {0.0, 2.0, -1.0, 1.0};
  r.insert(r.end(), std::begin(axes), std::end(axes));
  const double K[] = {1.0, 1.0, 5.0, 5.0}; // K'(y = -1) = 1, K'(y = 1) = 5
  const double A[] = {1.0, 1.0, 1.0, 1.0};
  r.insert(r.end(), std::begin(K), std::end(K));
  r.insert(r.end(), std::begin(A), std::end(A));
  return r;
}

TEST_F(DevNoiseTest, SmallFlickerCurrentsTakeTheLowerTableBound) {
  struct Case {
    int32_t family;
    int32_t coordinateSection, currentSection;
    double coordinateCurrent, wantK;
  };
  const Case cases[] = {
      {1, kDiodeTableI, kDiodeI, 3e-5, 1.0}, // below 4e-5: the lower bound y = -1
      {1, kDiodeTableI, kDiodeI, 1.0, 4.4},  // y = 1 + 0.15 (0 - 2) = 0.7: K' = 3 + 2 y
      {4, 6, 10, 3e-7, 1.0},                 // below 4e-7
      {4, 6, 10, 1.0, 5.0},                  // y = 1
  };
  for (const Case &c : cases) {
    std::fill(wave_.begin(), wave_.end(), 0.0);
    Device(c.family, NoiseKind::kTable, 2, 1.0);
    data_ = FlickerGrid();
    const double I = 2e-3;
    Fill(c.currentSection, [&](double) { return I; });
    Fill(c.coordinateSection, [&](double) { return c.coordinateCurrent; });
    ASSERT_EQ(Run(true), 0);
    EXPECT_NEAR(nq(3), c.wantK * I, 1e-12) << c.family << " " << c.coordinateCurrent;
  }
}

TEST_F(DevNoiseTest, LinearisedFetColumnFromKeyedPolynomialRecord) {
  for (int32_t family : {2, 16}) {
    Device(family, NoiseKind::kTable, 0, 1.0);
    DevParamRec &r = *DeviceRecord(1);
    SetWord(r, 38, 0.75);
    SetWord(r, 17, 0.5);
    // N1 = 2, N2 = 0.3, |N3| = 0.6, a positive flicker coefficient (no flicker waveform).
    data_ = {1, 1, -10, 2,   10, 3,    -10, 4, 10, 5,   1,  1, 2.0, 6, 1,  1, 0.3,
             7, 1, 1,   0.6, 8,  1e-9, 9,   0, 10, 1.4, 11, 0, 12,  0, 13, 0};
    ASSERT_EQ(Run(true), 0) << family;
    EXPECT_DOUBLE_EQ(nq(4), 2.0);
    EXPECT_DOUBLE_EQ(nq(5), 0.3);
    EXPECT_DOUBLE_EQ(nq(6), 0.6);
    EXPECT_EQ(nq(7), 0.0);
    EXPECT_EQ(nq(10), family == 16 ? 0.5 : 0.75);
    EXPECT_EQ(nq(3), 0.0);
    EXPECT_EQ(nq(2), 1.4);
    EXPECT_EQ(devFlicker().mode, kPolyFlickerMode);
  }
}

// The FET's drain noise of model noise follows its transconductance over the period: the drain
// entries are the Fourier coefficients of (2/3) 4kT |gm|.
TEST_F(DevNoiseTest, FetSidebandBlockCarriesTheDrainNoiseOverThePeriod) {
  Device(5, NoiseKind::kShot, 0);
  Fill(7, [](double p) { return 0.03 * (1.0 + 0.6 * std::cos(p) + 0.2 * std::sin(2.0 * p)); });
  Fill(8, [](double) { return 1e-3; });
  const std::vector<double> gm = Samples(7);
  std::fill(store_.begin(), store_.end(), 1.0);
  common::MessageCapture capture;
  ASSERT_EQ(Run(false), 0);
  common::msg_flush();
  EXPECT_TRUE(capture.records().empty()) << capture.texts();
  const double scale = FourKT() * 0.03;
  for (int32_t i = 1; i <= kNsb; ++i)
    for (int32_t k = 1; k <= kNsb; ++k) {
      const int32_t h = HarmonicOf(k) - HarmonicOf(i);
      EXPECT_NEAR(std::abs(P(i, 4, k, 4, 4) - 2.0 / 3.0 * FourKT() * Dft(gm, h)), 0.0, 1e-9 * scale);
      for (int32_t a = 1; a <= 3; ++a)
        EXPECT_EQ(P(i, a, k, a, 4), 0.0) << a;
    }
  // The amplitude of the model noise is still formed: sqrt|v|.
  EXPECT_NEAR(Sec(4)[0], std::sqrt(1e-3), 1e-15);
}

TEST_F(DevNoiseTest, RefusalsLeaveTheirStatus) {
  {
    // Family 12 passes on the ambient temperature's failure before anything else.
    const AmbientOutside ambient;
    common::MessageCapture capture;
    Device(12, NoiseKind::kShot);
    Fill(10, [](double) { return 1e-3; });
    EXPECT_EQ(Run(true), 1);
    EXPECT_EQ(nq(1), -7.0);
    common::msg_flush();
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].severity, common::kSevError);
    common::SetErrFlag(0);
  }
  // A store too small for the device's block, and a table too small for the sidebands.
  Device(1, NoiseKind::kShot);
  for (int k = 0; k < 2; ++k) {
    common::MessageCapture capture;
    std::vector<double> full = store_;
    if (k == 0)
      store_.resize(store_.size() - 2);
    else
      table_.resize(kNsb * kNsb - 1);
    EXPECT_EQ(Run(false), -1);
    common::msg_flush();
    EXPECT_EQ(capture.records().size(), 1u);
    store_ = full;
    Sidebands(0.3 * kF1);
  }
  // Table entries beyond the two-sided spectra contribute nothing.
  table_[1] = 1e6;
  Fill(kDiodeI, [](double) { return 1e-3; });
  EXPECT_EQ(Run(false), 0);
  EXPECT_EQ(P(1, 2, 2, 2), 0.0);
  // A malformed noise table refuses the device.
  Device(1, NoiseKind::kTable, 2);
  data_ = {3.0, 1e9};
  EXPECT_EQ(Run(true), -1);
}

} // namespace
} // namespace qjeng
