/*
 * Checks the harmonic-balance transforms against waveforms summed directly from a chosen DC value
 * and chosen phasors. The tests load the shared spectrum plan first and let HbFftPlan build the
 * map and tables from it before they transform or look into the map. The SpecToTime test instead
 * fills the conversion plan and prepares RFft for its length. Plan, map and twiddle tables are
 * reached through global accessors, so what one test leaves there is still present for the next,
 * and a changed plan needs a new HbFftPlan call.
 */
#include "common/transform/hb_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/numeric/constants.h"
#include "common/transform/fft_store.h"

namespace common {
namespace {

using Cplx = std::complex<double>;

struct Tone {
  int32_t k1, k2, k3;
};

// A spectrum plan for the tests: T tones of the given lengths and grid lines; the first H grid
// lines are the harmonic-balance lines.
void setPlan(int32_t T, int32_t N1, int32_t N2, int32_t N3, const std::vector<Tone> &grid, int32_t H) {
  SpectrumPlan &sp = spectrumPlan();
  // Start from the default plan, so that harmonics, grid lines and run flags of an earlier test
  // cannot leak into this one.
  sp = SpectrumPlan{};
  sp.T = T;
  sp.N1 = N1;
  sp.N2 = N2;
  sp.N3 = N3;
  sp.N = N1 * N2 * N3;
  sp.G = static_cast<int32_t>(grid.size());
  sp.H = H;
  for (int32_t j = 1; j <= sp.G; ++j) {
    sp.mix[j] = {grid[j - 1].k1, grid[j - 1].k2, grid[j - 1].k3};
    // With one tone the harmonic number is also kept in its own array, but just up to H: the
    // 16-sample scenario has five grid lines and H = 4, so mix[5] holds 7 while harmonic[5] stays
    // 0.
    if (T == 1 && j <= H)
      sp.harmonic[j] = grid[j - 1].k1;
  }
}

// w(t) = DC + sum_j Re(V_j e^{j w_j t}) on the sample grid.
std::vector<double> waveform(double dc, const std::vector<Cplx> &v, int32_t count) {
  const SpectrumPlan &sp = spectrumPlan();
  std::vector<double> w(sp.N, dc);
  const int32_t n3 = sp.T == 3 ? sp.N3 : 1;
  // One tone puts all N samples on the first axis; the axes that are not in use shrink to length 1
  // and add no phase.
  const int32_t n1 = sp.T == 1 ? sp.N : sp.N1;
  const int32_t n2 = sp.T == 1 ? 1 : sp.N2;
  for (int32_t i3 = 0; i3 < n3; ++i3)
    for (int32_t i2 = 0; i2 < n2; ++i2)
      for (int32_t i1 = 0; i1 < n1; ++i1) {
        double s = 0;
        for (int32_t j = 1; j <= count; ++j) {
          const auto &k = sp.mix[j];
          // Phase of line j at this sample, summed over the tones as fractions of a turn. On the
          // 16x5 grid, line (-1, 2, 0) at i1 = 4, i2 = 1 gives -4/16 + 2/5 = 0.15 turns.
          const double ph =
              2 * common::kPi * (double(k[0]) * i1 / n1 + double(k[1]) * i2 / n2 + double(k[2]) * i3 / n3);
          s += (v[j - 1] * std::polar(1.0, ph)).real();
        }
        // Tone 1 runs fastest: on the 16x5 grid, i1 = 3 and i2 = 2 land at 3 + 16 * 2 = 35.
        w[i1 + n1 * (i2 + n2 * i3)] += s;
      }
  return w;
}

// The fixed seed gives the same phasors on each run, so a failure can be repeated.
std::vector<Cplx> randomLines(int32_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<Cplx> v(n);
  for (Cplx &c : v)
    c = {u(gen), u(gen)};
  return v;
}

// The length comes from a, so b must hold at least as many values.
double maxDiff(const std::vector<double> &a, const std::vector<double> &b) {
  double d = 0;
  for (size_t i = 0; i < a.size(); ++i)
    d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

struct Scenario {
  const char *name;
  int32_t T, N1, N2, N3;
  std::vector<Tone> grid;
  int32_t H;
};

// The harmonics stay below half of each tone length, so no two lines fall on the same bin. The
// multi-tone grids each contain a line with negative k1 and one with k1 = 0, which take the
// mirrored and the zero-k1 paths of the map.
std::vector<Scenario> scenarios() {
  return {
      {"one tone 16", 1, 16, 1, 1, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {5, 0, 0}, {7, 0, 0}}, 4},
      {"one tone 15 (odd)", 1, 15, 1, 1, {{1, 0, 0}, {2, 0, 0}, {7, 0, 0}}, 3},
      {"two tones 16x5",
       2,
       16,
       5,
       1,
       {{1, 0, 0}, {0, 1, 0}, {-1, 2, 0}, {2, -1, 0}, {1, 1, 0}, {3, 0, 0}},
       4},
      {"two tones 15x6 (odd tone 1)", 2, 15, 6, 1, {{1, 0, 0}, {0, 1, 0}, {2, -2, 0}, {-3, 1, 0}}, 3},
      {"three tones 8x9x5",
       3,
       8,
       9,
       5,
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, -1, 1}, {-2, 1, 2}, {0, 2, -1}},
       5},
  };
}

class HbFft : public ::testing::TestWithParam<Scenario> {};

// Runs the one-sided pair over the H lines, then the two-sided pair over all G lines, each time
// from a waveform that does not come from the transforms themselves. A scaling error that cancels
// in a round trip therefore still shows.
TEST_P(HbFft, OneSidedAndTwoSidedRoundTripsAndKnownWaveforms) {
  const Scenario &s = GetParam();
  setPlan(s.T, s.N1, s.N2, s.N3, s.grid, s.H);
  int32_t status = 0;
  HbFftPlan(status);
  ASSERT_EQ(status, 0);
  const SpectrumPlan &sp = spectrumPlan();

  // A waveform built directly from DC and the H lines gives them back.
  const auto v = randomLines(sp.H, 7);
  const double dc = 0.75;
  const auto w = waveform(dc, v, sp.H);
  double gotDc = 0;
  std::vector<Cplx> got(sp.H);
  WaveToSpec(w, gotDc, got);
  EXPECT_NEAR(gotDc, dc, 1e-12);
  for (int32_t j = 0; j < sp.H; ++j)
    EXPECT_NEAR(std::abs(got[j] - v[j]), 0.0, 1e-12) << s.name << " line " << j + 1;
  std::vector<double> back(sp.N);
  SpecToWave(back, gotDc, got);
  EXPECT_LT(maxDiff(back, w), 1e-12) << s.name;

  // The two-sided pair over all G lines.
  const auto vg = randomLines(sp.G, 9);
  const auto wg = waveform(-0.25, vg, sp.G);
  TwoSidedSpectrum two{};
  WaveToSpec2(wg, two);
  EXPECT_NEAR(std::abs(two[kTwoSidedCentre] - Cplx(-0.25, 0)), 0.0, 1e-12);
  for (int32_t j = 1; j <= sp.G; ++j) {
    // A real line Re(V e^{jwt}) splits into V/2 at +j and conj(V)/2 at -j: V = 0.6 + 0.2j gives
    // 0.3 + 0.1j and 0.3 - 0.1j.
    EXPECT_NEAR(std::abs(two[kTwoSidedCentre + j] - vg[j - 1] / 2.0), 0.0, 1e-12) << s.name << " +" << j;
    EXPECT_NEAR(std::abs(two[kTwoSidedCentre - j] - std::conj(vg[j - 1]) / 2.0), 0.0, 1e-12) << s.name;
  }
  std::vector<double> back2(sp.N);
  WaveToSpec3(back2, two);
  EXPECT_LT(maxDiff(back2, wg), 1e-12) << s.name;
  if (s.T == 2) {
    EXPECT_EQ(sp.N3, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, HbFft, ::testing::ValuesIn(scenarios()));

TEST(HbFftMap, MirrorAndZeroLinePositions) {
  setPlan(2, 16, 5, 1, {{1, 0, 0}, {-1, 2, 0}, {0, 1, 0}}, 3);
  int32_t status = 0;
  HbFftPlan(status);
  ASSERT_EQ(status, 0);
  const HbFftMap &m = hbFftMap();
  // (-1, 2) is read at the position of (1, -2) = 1*5 + 3 + 1, conjugated.
  EXPECT_EQ(m.position[2], 1 * 5 + 3 + 1);
  EXPECT_EQ(m.conj[2], -1);
  // (0, 1) at 0*5 + 1 + 1; its mirror (0, -1) at 4 + 1.
  EXPECT_EQ(m.position[3], 2);
  EXPECT_EQ(m.B, 1);
  EXPECT_EQ(m.A, 1);
  EXPECT_EQ(m.zeroLine[1], 3);
  EXPECT_EQ(m.zeroMirror[1], 5);
  // Writing line (0, 1) puts the conjugate at (0, -1).
  std::vector<double> w(spectrumPlan().N);
  SpecToWave(w, 0.0, std::vector<Cplx>{0, 0, Cplx(2, 1)});
  EXPECT_NEAR(w[0], 2.0, 1e-12); // Re(V) at t = 0
}

TEST(HbFftMap, MapCoversAllGridLinesWithAnaderOff) {
  setPlan(2, 8, 6, 1, {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {-1, 2, 0}}, 2);
  spectrumPlan().runFlags = 0; // "anader" off
  int32_t status = 0;
  HbFftPlan(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(hbFftMap().L, 5);
  EXPECT_EQ(hbFftMap().B, 2);
  EXPECT_EQ(hbFftMap().A, 1);
  // Line (-1, 2) is read at its mirror (1, -2), and -2 wraps to 4 on a tone-2 length of 6.
  EXPECT_EQ(hbFftMap().position[5], 1 * 6 + 4 + 1);
}

TEST(HbFft, SingleSampleCopiesTheDcValue) {
  setPlan(1, 1, 1, 1, {}, 0);
  int32_t status = 0;
  HbFftPlan(status);
  EXPECT_EQ(status, 0);
  std::vector<double> w{3.5};
  double dc = 0;
  std::vector<Cplx> none;
  WaveToSpec(w, dc, none);
  EXPECT_EQ(dc, 3.5);
  TwoSidedSpectrum two{};
  WaveToSpec2(w, two);
  EXPECT_EQ(two[kTwoSidedCentre], Cplx(3.5, 0));
  // The single sample is real, so the imaginary part 4 must be dropped.
  two[kTwoSidedCentre] = {-1.0, 4.0};
  WaveToSpec3(w, two);
  EXPECT_EQ(w[0], -1.0);
  SpecToWave(w, 2.0, none);
  EXPECT_EQ(w[0], 2.0);
}

TEST(HbFft, CosineOnAHarmonicGivesItsAmplitude) {
  setPlan(1, 32, 1, 1, {{1, 0, 0}, {3, 0, 0}}, 2);
  int32_t status = 0;
  HbFftPlan(status);
  std::vector<double> w(32);
  for (int32_t i = 0; i < 32; ++i)
    w[i] = 0.5 + 2.0 * std::cos(2 * common::kPi * 3 * i / 32);
  double dc = 0;
  std::vector<Cplx> v(2);
  WaveToSpec(w, dc, v);
  EXPECT_NEAR(dc, 0.5, 1e-13);
  EXPECT_NEAR(std::abs(v[0]), 0.0, 1e-13);
  EXPECT_NEAR(std::abs(v[1] - Cplx(2.0, 0)), 0.0, 1e-13);
}

TEST(HbFft, RefusedPlansTouchNoTable) {
  MessageCapture capture;
  struct Bad {
    const char *what;
    int32_t T, N1, N2, N3, H, G;
  };
  // Each entry breaks one limit. For instance 2 * 4000 = 8000 samples stay under the total limit,
  // so only the tone-2 length is refused, while 16 * 1024 = 16384 exceeds the total with both tone
  // lengths allowed.
  for (const Bad &b :
       {Bad{"four tones", 4, 8, 2, 2, 1, 1}, Bad{"H 32", 1, 64, 1, 1, 32, 32},
        Bad{"G 241", 1, 64, 1, 1, 1, 241}, Bad{"factor 7", 1, 14, 1, 1, 1, 1},
        Bad{"N over 16000", 2, 16, 1024, 1, 1, 1}, Bad{"tone 2 over 3999", 2, 2, 4000, 1, 1, 1},
        Bad{"tone-2 factor 7", 2, 8, 7, 1, 1, 1}}) {
    // A valid plan first, so that the tone-1 table has known contents to compare with.
    setPlan(1, 16, 1, 1, {{1, 0, 0}}, 1);
    int32_t status = 0;
    HbFftPlan(status);
    ASSERT_EQ(status, 0);
    const auto before = std::vector<Cplx>(FftTwiddles(kTabHbTone1).begin(), FftTwiddles(kTabHbTone1).end());
    // The counts are set in place because setPlan fills one mix entry per grid line, and G = 241
    // would need an index beyond the array.
    SpectrumPlan &sp = spectrumPlan();
    sp.T = b.T;
    sp.N1 = b.N1;
    sp.N2 = b.N2;
    sp.N3 = b.N3;
    sp.N = b.N1 * b.N2 * b.N3;
    if (b.T == 1)
      sp.N = b.N1;
    sp.H = b.H;
    sp.G = b.G;
    // Drop earlier records, so that the count below belongs to the refused call alone.
    capture.clear();
    HbFftPlan(status);
    EXPECT_EQ(status, -1) << b.what;
    EXPECT_EQ(capture.records().size(), 1u) << b.what;
    const auto after = std::vector<Cplx>(FftTwiddles(kTabHbTone1).begin(), FftTwiddles(kTabHbTone1).end());
    EXPECT_EQ(before, after) << b.what;
  }
}

TEST(HbFft, SpecToTimeAgainstADirectHermitianInverse) {
  setPlan(1, 16, 1, 1, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 3);
  ConversionPlan &cp = conversionPlan();
  cp.K = 4;
  cp.Nc = 16;
  cp.bins = {};
  cp.bins[0] = 0;
  cp.bins[1] = 1;
  cp.bins[2] = -3; // placed conjugated at bin 3
  cp.bins[3] = 4;
  int32_t status = 0;
  // The buffer starts nonzero while the expected sum takes unplaced bins as zero. RFft is called
  // before SpecToTime, which needs it planned for Nc.
  std::vector<double> t(cp.Nc + 2, 9.0);
  RFft(-cp.Nc, t, status);
  ASSERT_EQ(status, 0);
  const std::vector<Cplx> lines{{1.0, 0.0}, {0.5, -0.25}, {0.1, 0.3}, {-0.2, 0.05}};
  SpecToTime(lines, t);
  // Hermitian spectrum: bins 0..K as placed, the rest zero.
  std::vector<Cplx> half(cp.Nc / 2 + 1);
  half[0] = lines[0];
  half[1] = lines[1];
  half[3] = std::conj(lines[2]);
  half[4] = lines[3];
  for (int32_t i = 0; i < cp.Nc; ++i) {
    double s = half[0].real();
    // Bins 1 to 7 count twice, for themselves and their conjugate mirrors; bins 0 and 8 are their
    // own mirrors and count once.
    for (int32_t k = 1; k < cp.Nc / 2; ++k)
      s += 2.0 * (half[k] * std::polar(1.0, 2 * common::kPi * k * i / cp.Nc)).real();
    s += half[cp.Nc / 2].real() * std::cos(common::kPi * i);
    EXPECT_NEAR(t[i], s, 1e-12) << i;
  }
}

} // namespace
} // namespace common
