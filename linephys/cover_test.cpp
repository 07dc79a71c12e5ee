// Cover corrections and the low-cover (two ground plane) models, checked against the exact
// zero-thickness stripline computed offline with arbitrary-precision elliptic integrals.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "common/testing/reference_table.h"
#include "linephys/microstrip.h"

namespace {

namespace key = common::msgkey;
using linephys::CplConf;
using linephys::DZCover;
using linephys::ZEfSech;

class CoverModels : public ::testing::Test {
protected:
  void SetUp() override { common::errorWords() = {}; }
};

struct StriplineRef {
  double u, z;
};

// linephys/testdata/two_plane_stripline.csv, written by two_plane_stripline.py.
std::vector<StriplineRef> striplineReference() {
  // Columns: u, k, K(k), K(k'), Z.
  std::vector<StriplineRef> rows;
  for (const auto &r : common::reftest::ReadCsvNumbers("linephys/testdata/two_plane_stripline.csv", false))
    if (r.size() >= 5)
      rows.push_back({r[0], r[4]});
  return rows;
}

TEST_F(CoverModels, SingleStripDecrementLimits) {
  EXPECT_GT(DZCover(1.0, 39.999), 0.0);
  EXPECT_EQ(DZCover(1.0, 40.0), 0.0);
  // Wide strips take no width factor: the decrement no longer depends on u.
  EXPECT_EQ(DZCover(6.707, 2.0), DZCover(50.0, 2.0));
  EXPECT_NE(DZCover(6.7, 2.0), DZCover(6.707, 2.0));
  // A lower cover takes more off the impedance.
  EXPECT_GT(DZCover(1.0, 1.5), DZCover(1.0, 3.0));
  EXPECT_GT(DZCover(1.0, 3.0), DZCover(1.0, 10.0));
}

TEST_F(CoverModels, CoupledPairDecrementsAndFactors) {
  double dZe = -1, dZo = -1, qe = -1, qo = -1;
  linephys::Cover(1.0, 0.5, 39.5, dZe, dZo, qe, qo);
  EXPECT_GT(dZe, 0.0);
  EXPECT_GT(dZo, 0.0);
  EXPECT_EQ(qe, 1.0);
  EXPECT_EQ(qo, 1.0);

  linephys::Cover(1.0, 0.5, 40.0, dZe, dZo, qe, qo);
  EXPECT_EQ(dZe, 0.0);
  EXPECT_EQ(dZo, 0.0);
  EXPECT_EQ(qe, 1.0);
  EXPECT_EQ(qo, 1.0);

  linephys::Cover(1.0, 0.5, 3.0, dZe, dZo, qe, qo);
  EXPECT_GT(qe, 0.0);
  EXPECT_LT(qe, 1.0);
  EXPECT_EQ(common::errorWords().ErrFlag, 0);

  // A narrow strip under a very low cover leaves the fitted range.
  linephys::Cover(0.1, 1.0, 0.1, dZe, dZo, qe, qo);
  EXPECT_EQ(common::errorWords().code, key::kMsCoverRange);
  EXPECT_EQ(common::errorWords().ErrFlag, 1);
  EXPECT_EQ(dZe, 0.0);
}

TEST_F(CoverModels, TwoPlaneLimitIsTheExactStripline) {
  const std::vector<StriplineRef> ref = striplineReference();
  ASSERT_GE(ref.size(), 10U);
  for (const StriplineRef &r : ref) {
    double z = 0.0;
    double ee = 0.0;
    ASSERT_EQ(ZEfSech(r.u, 1.0, 1.0, z, ee), 0) << r.u;
    EXPECT_NEAR(z, r.z, 2e-6 * r.z) << "u=" << r.u;
    EXPECT_EQ(ee, 1.0);
    if (r.u == 2.0) {
      EXPECT_NEAR(z, 65.3550, 5e-5);
    }
  }
}

TEST_F(CoverModels, SymmetricTwoPlaneLineAveragesThePermittivities) {
  // With the cover as far above the strip as the ground plane below, both halves hold the same
  // capacitance: ee is the plain mean of er and air, and Z scales with 1/sqrt(ee).
  for (double er : {2.2, 9.8}) {
    double z1 = 0, e1 = 0, z = 0, ee = 0;
    ASSERT_EQ(ZEfSech(1.5, 1.0, 1.0, z1, e1), 0);
    ASSERT_EQ(ZEfSech(1.5, 1.0, er, z, ee), 0);
    EXPECT_NEAR(ee, (er + 1.0) / 2.0, 1e-12);
    EXPECT_NEAR(z, z1 / std::sqrt(ee), 1e-9 * z1);
  }
}

TEST_F(CoverModels, TwoPlaneWideStripsTendToTheParallelPlates) {
  // Wide against both planes the strip's capacitance grows as the two parallel plates' do: in air
  // 1/Z gains (1 + 1/hc)/eta0 per unit of u = W/H, and the figure runs on smoothly past the
  // u/hc = 10.64 at which a single-precision modulus would fail, and past u/hc = 950, where the
  // sech modulus leaves the exponent range (a 1.5 mm strip 1 um under its cover).
  constexpr double kEta0 = 376.730313668;
  for (double hc : {0.002, 0.1, 0.5, 1.0}) {
    double zPrev = 0, ee = 0;
    for (double r : {10.0, 10.64, 10.65, 30.0, 100.0, 900.0, 1000.0, 20000.0}) {
      double z = -1.0;
      ASSERT_EQ(ZEfSech(r * hc, hc, 1.0, z, ee), 0) << r;
      if (zPrev > 0) {
        EXPECT_LT(z, zPrev);
      }
      zPrev = z;
    }
    double z1 = 0, z2 = 0;
    for (double r : {40.0, 2000.0}) {
      if (r * hc < 4) // the strip wide against the ground plane too
        continue;
      ASSERT_EQ(ZEfSech(r * hc, hc, 1.0, z1, ee), 0);
      ASSERT_EQ(ZEfSech(2 * r * hc, hc, 1.0, z2, ee), 0);
      EXPECT_NEAR((1 / z2 - 1 / z1) / (r * hc * (1 + 1 / hc) / kEta0) - 1, 0, 1e-3) << hc << " " << r;
    }
  }
}

TEST_F(CoverModels, CapacitanceStatuses) {
  double z = -1.0, ee = -1.0;
  EXPECT_EQ(linephys::CapZEf(2.0, 0.0, 0.0, z, ee), 1);
  EXPECT_EQ(linephys::CapZEf(-5.0, 1.0, 0.5, z, ee), 2);
  EXPECT_EQ(z, -1.0);
  EXPECT_EQ(linephys::CapZEf(2.0, 1.0, 1.0, z, ee), 0);
  EXPECT_DOUBLE_EQ(ee, 1.5);
}

TEST_F(CoverModels, FarApartPairIsTheSingleStrip) {
  for (double u : {0.1, 0.3, 1.0, 2.0, 4.0}) {
    for (double hc : {0.6, 1.0}) {
      double z = 0, ee = 0;
      ASSERT_EQ(ZEfSech(u, hc, 6.0, z, ee), 0);
      double ze = 0, zo = 0, eee = 0, eeo = 0;
      ASSERT_EQ(CplConf(u, 10.0, hc, 6.0, ze, zo, eee, eeo), 0);
      EXPECT_EQ(ze, zo);
      EXPECT_EQ(eee, eeo);
      EXPECT_NEAR(ze, z, 2e-5 * z) << u << " " << hc;
      EXPECT_NEAR(eee, ee, 2e-5 * ee) << u << " " << hc;
    }
  }
}

TEST_F(CoverModels, CouplingFadesWithTheGap) {
  double lastSplit = 1e9;
  for (double g : {0.1, 0.3, 1.0, 2.0, 4.0}) {
    double ze = 0, zo = 0, eee = 0, eeo = 0;
    ASSERT_EQ(CplConf(1.0, g, 1.0, 4.0, ze, zo, eee, eeo), 0);
    EXPECT_GT(ze, zo) << g;
    EXPECT_LT(ze - zo, lastSplit) << g;
    lastSplit = ze - zo;
  }
  // The coupled branch just below the switch joins the uncoupled one.
  double ze = 0, zo = 0, eee = 0, eeo = 0, ze10 = 0, zo10 = 0;
  ASSERT_EQ(CplConf(1.0, 9.99, 1.0, 4.0, ze, zo, eee, eeo), 0);
  ASSERT_EQ(CplConf(1.0, 10.0, 1.0, 4.0, ze10, zo10, eee, eeo), 0);
  EXPECT_NEAR(ze, ze10, 1e-4 * ze10);
  EXPECT_NEAR(zo, zo10, 1e-4 * zo10);
}

} // namespace
