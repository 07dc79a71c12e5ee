// The TM0 wave between plates filled with two layers, against its limits: the series permittivity
// of layers thin against the wavelength, one permittivity throughout, and the grounded slab's TM0
// surface wave where the air layer is many wavelengths deep.
#include <cmath>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "common/numeric/constants.h"
#include "linephys/layered_plates.h"

namespace {

using common::kPi;
using linephys::TwoLayerPlatesKeff;

TEST(LayeredPlates, ThinLayersGiveTheSeriesPermittivity) {
  struct Case {
    double d1, er1, d2, er2;
  } cases[] = {
      {0.001, 1, 0.3, 10}, {0.05, 1, 0.5, 2.2}, {0.3, 12, 0.01, 1}, {1, 1, 1, 9.8}, {0.2, 4, 0.7, 20}};
  const double k0 = 2 * kPi / 1e4; // a wavelength ten thousand times the layers
  for (const Case &c : cases) {
    const double series = (c.d1 + c.d2) / (c.d1 / c.er1 + c.d2 / c.er2);
    EXPECT_NEAR(TwoLayerPlatesKeff(c.d1, c.er1, c.d2, c.er2, k0) / series, 1, 1e-6)
        << c.d1 << " " << c.er1 << " " << c.d2 << " " << c.er2;
  }
  EXPECT_DOUBLE_EQ(TwoLayerPlatesKeff(0.1, 4, 0.3, 4, 2.0), 4);
}

// Air deep against the wavelength leaves the slab's surface wave: er kappa = k tan(k d), with
// kappa = k0 sqrt(x - 1) and k = k0 sqrt(er - x) (TM0 of a grounded slab).
TEST(LayeredPlates, DeepAirLeavesTheGroundedSlabsSurfaceWave) {
  const double k0 = 2 * kPi; // wavelength 1
  for (const auto &[d, er] : {std::pair{0.05, 10.0}, std::pair{0.1, 2.2}, std::pair{0.2, 12.9}}) {
    const double x = TwoLayerPlatesKeff(10.0, 1.0, d, er, k0);
    ASSERT_GT(x, 1);
    ASSERT_LT(x, er);
    const double kappa = k0 * std::sqrt(x - 1), k = k0 * std::sqrt(er - x);
    EXPECT_NEAR(er * kappa / (k * std::tan(k * d)), 1, 1e-6) << d << " " << er << " x " << x;
  }
}

// The TE1 wave: one filling gives er - (pi / (k0 D))^2 over the whole gap D, whichever way it is
// split; below that cut-off there is none; deep air over a slab leaves the grounded slab's TE1
// surface wave, kappa = -k cot(k d), kappa = k0 sqrt(x - 1), k = k0 sqrt(er - x).
TEST(LayeredPlates, Te1WaveMeetsTheHomogeneousGapAndTheGroundedSlab) {
  const double k0 = 2 * kPi; // wavelength 1
  for (const auto &[d1, d2, er] :
       {std::tuple{0.3, 0.5, 1.0}, std::tuple{0.1, 0.6, 4.0}, std::tuple{0.45, 0.05, 2.2}})
    EXPECT_NEAR(linephys::TwoLayerPlatesTe1Keff(d1, er, d2, er, k0), er - std::pow(kPi / (k0 * (d1 + d2)), 2),
                1e-9)
        << d1 << " " << d2 << " " << er;
  EXPECT_TRUE(std::isnan(linephys::TwoLayerPlatesTe1Keff(0.2, 1.0, 0.1, 1.0, k0)));
  for (const auto &[d, er] : {std::pair{0.2, 10.0}, std::pair{0.4, 2.2}}) {
    const double x = linephys::TwoLayerPlatesTe1Keff(10.0, 1.0, d, er, k0);
    ASSERT_GT(x, 1);
    const double kappa = k0 * std::sqrt(x - 1), k = k0 * std::sqrt(er - x);
    EXPECT_NEAR(-k / std::tan(k * d) / kappa, 1, 1e-6) << d << " " << er << " x " << x;
  }
}

} // namespace
