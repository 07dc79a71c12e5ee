// The sideband noise of a carrier split into its phase and amplitude parts, checked on noise that is
// purely one or the other, and the noise factor's limits.
#include "engine/hb/noise/noise_combine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "engine/core/nonlinear/hb_outputs.h"

namespace qjeng {
namespace {

using Cplx = std::complex<double>;
const Cplx j1(0.0, 1.0);

// One real noise process e(t) around a carrier of phase phi. Phase modulation I (1 + j e): the upper
// sideband carries j e^(j phi) a, the lower one (held conjugated) -j e^(-j phi) a. Amplitude
// modulation I (1 + e): e^(j phi) a and e^(-j phi) a.
TEST(CarrierNoise, PurePhaseAndPureAmplitudeNoise) {
  const std::vector<Cplx> C{2.5e-20};
  for (const double phi : {0.0, 0.4, -2.0}) {
    const Cplx carrier = std::polar(1e-2, phi);
    const std::vector<Cplx> pmU{j1 * std::polar(1e-2, phi)}, pmL{-j1 * std::polar(1e-2, -phi)};
    const CarrierNoise pm = CarrierNoiseOf(NoiseCombine(pmU, pmL, C, 1), carrier);
    EXPECT_NEAR(pm.ph, pm.rf, 1e-12 * pm.rf);
    // No amplitude noise at all: minus infinity relative to the carrier.
    EXPECT_EQ(pm.am, 0.0);
    EXPECT_EQ(NoiseDb(pm.am), kMinusInfinityDb);
    // Each sideband holds |a|^2 |I|^2: the relative level is 2 C.
    EXPECT_NEAR(pm.rf, 2 * C[0].real(), 1e-12 * pm.rf);

    const std::vector<Cplx> amU{std::polar(1e-2, phi)}, amL{std::polar(1e-2, -phi)};
    const CarrierNoise am = CarrierNoiseOf(NoiseCombine(amU, amL, C, 1), carrier);
    EXPECT_NEAR(am.am, am.rf, 1e-12 * am.rf);
    EXPECT_NEAR(am.ph, 0.0, 1e-12 * am.rf);
  }
  // Noise relative to a carrier of 0 has no value.
  EXPECT_TRUE(IsUndefinedValue(CarrierNoiseOf({1.0, 1.0, 0.0}, 0.0).rf));
}

TEST(CarrierNoise, PhaseAndAmplitudeAddUpForCorrelatedSources) {
  std::mt19937 gen(7);
  std::normal_distribution<double> g;
  const int32_t n = 6;
  std::vector<Cplx> A(n * n), C(n * n), U(n), L(n);
  for (auto &a : A)
    a = {g(gen), g(gen)};
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c)
      for (int32_t k = 0; k < n; ++k)
        C[r + n * c] += A[r + n * k] * std::conj(A[c + n * k]);
  for (int32_t k = 0; k < n; ++k) {
    U[k] = {g(gen), g(gen)};
    L[k] = {g(gen), g(gen)};
  }
  const SidebandNoise s = NoiseCombine(U, L, C, n);
  EXPECT_GT(s.upper, 0.0);
  EXPECT_LE(std::norm(s.cross), s.upper * s.lower * (1 + 1e-12)) << "Cauchy-Schwarz";
  const CarrierNoise cn = CarrierNoiseOf(s, {0.3, -0.2});
  EXPECT_GE(cn.ph, 0.0);
  EXPECT_GE(cn.am, 0.0);
  EXPECT_NEAR(std::pow(10, NoiseDb(cn.rf) / 10),
              std::pow(10, NoiseDb(cn.ph) / 10) + std::pow(10, NoiseDb(cn.am) / 10), 1e-12 * cn.rf);
}

TEST(NoiseFactorOf, TerminationTemperatures) {
  // Input at 290 K: F is the output noise over the input's share.
  EXPECT_DOUBLE_EQ(NoiseFactor(3e-20, 1e-20, kStandardNoiseTemp), 3.0);
  // A noiseless network: the output noise is the input's alone, F = 1.
  EXPECT_DOUBLE_EQ(NoiseFactor(1e-20, 1e-20, kStandardNoiseTemp), 1.0);
  // Input termination at 0 K: its share is added back.
  EXPECT_DOUBLE_EQ(NoiseFactor(2e-20, 1e-20, 0.0), 3.0);
  // Nothing of the input reaches the output: no noise factor refers the output's noise to it.
  EXPECT_TRUE(IsUndefinedValue(NoiseFactor(1.0, 0.0, 290.0)));
  EXPECT_EQ(NoiseDb(0.0), kMinusInfinityDb);
  EXPECT_TRUE(IsUndefinedValue(NoiseDb(NAN)));
  EXPECT_TRUE(IsUndefinedValue(NoiseDb(-1.0)));
  EXPECT_NEAR(NoiseDb(38.0), 15.798, 5e-4);
}

} // namespace
} // namespace qjeng
