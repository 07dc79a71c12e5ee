// The noise helpers: the chain-form correlation, and the passive rule of a matrix of unknown
// passivity (one-ports near zero conductance, an indefinite Hermitian part, passive networks).
#include "engine/elements/testing/elm_fixture.h"

#include <random>

#include "engine/elements/elm_noise.h"
#include "engine/network/testing/test_oracle.h"

namespace qjeng::test {
namespace {

TEST(NoiChain, ChainCorrelationAt298K) {
  double cvv = 0, cii = 0;
  Cplx cvi, cvi2;
  NoiChain(10, 0.015, -0.004, 1.6, cvv, cvi, cvi2, cii);
  EXPECT_NEAR(cvv, 2980, 1e-9);
  EXPECT_NEAR(cvi.real(), 298 * (0.3 - 0.15), 1e-9);
  EXPECT_NEAR(cvi.imag(), 298 * 10 * -0.004, 1e-9);
  EXPECT_NEAR(cii, 298 * 10 * (0.015 * 0.015 + 0.004 * 0.004), 1e-12);
  NoiChain(-1, 0.01, 0, 1, cvv, cvi, cvi2, cii);
  EXPECT_EQ(cvv, 0.0);
  EXPECT_EQ(cii, 0.0);
}

TEST(HermNoi, OnePortNearZeroConductance) {
  load({});
  common::currentElement().ElmTemp = 300;
  em().kind = 1;
  em().Y(1, 1) = Cplx(-5e-8, 0.01);
  NoiCorM(1);
  EXPECT_NEAR(em().C(1, 1).real(), 300 * -5e-8, 1e-18);
  EXPECT_EQ(em().kind, -1);
  em().kind = 1;
  em().Y(1, 1) = Cplx(-2e-7, 0.01);
  em().C(1, 1) = 7.0;
  NoiCorM(1);
  EXPECT_EQ(em().C(1, 1), Cplx(0.0));
  EXPECT_EQ(em().kind, 1) << "an active one-port keeps its kind";
}

TEST(HermNoi, IndefiniteHermitianPartGetsNoNoise) {
  load({});
  em().Y(1, 1) = 0.0;
  em().Y(2, 2) = -1e-3;
  em().Y(1, 2) = Cplx(0, 0.01);
  em().Y(2, 1) = Cplx(0, 0.01);
  em().C(1, 1) = 5.0;
  NoiCorM(2);
  EXPECT_EQ(maxDiff(em().C, Mat23{}, 2), 0.0);
}

TEST(HermNoi, PassiveNetworksGetThermalNoise) {
  std::mt19937 rng(7);
  for (int32_t n : {2, 3, 5, 12, 23}) {
    load({});
    common::currentElement().ElmTemp = 290;
    em().Y = oracle::randomPassive(rng, n);
    NoiCorM(n);
    EXPECT_LT(maxDiff(em().C, oracle::thermalNoise(em().Y, n, 290), n), 1e-12) << n;
  }
  // A lossless network (Y + Y^H = 0) is passive with C = 0.
  load({});
  em().Y(1, 2) = Cplx(0, 0.02);
  em().Y(2, 1) = Cplx(0, 0.02);
  em().C(1, 2) = 3.0;
  NoiCorM(2);
  EXPECT_EQ(maxDiff(em().C, Mat23{}, 2), 0.0);
}

} // namespace
} // namespace qjeng::test
