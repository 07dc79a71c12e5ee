// The devices' package networks in the results file's view: gathered at every spectral line while
// the run converts through them, in the package routines' positional order.
#include <gtest/gtest.h>

#include <numbers>

#include "engine/core/device_blocks.h"
#include "engine/core/hb_blocks.h"
#include "engine/report/results_file.h"

namespace qjeng {
namespace {

TEST(ResultsGather, PackageNetworksPerLine) {
  const double L = 1e-9, C = 0.5e-12, f = 1e9;
  NlDevTab &tab = nlDevTab();
  tab.count = 2;
  tab.family = {1, kFamilyMosfet};
  tab.ports = {DevPorts{{1, 0, 0}, {1, 0, 0}}, DevPorts{{2, 3, 4}, {2, 3, 4}}};
  *DeviceRecord(1) = DevParamRec{};
  SetWord(*DeviceRecord(1), 51, L);
  SetWord(*DeviceRecord(1), 52, C);
  *DeviceRecord(2) = DevParamRec{};
  for (const auto &[n, v] : {std::pair{63, 1.0}, {67, 5.0}, {68, 2.0}, {69, 1.0}, {70, 50.0}})
    SetWord(*DeviceRecord(2), n, v);
  HbSpectrum &sp = hbSpectrum();
  const HbSpectrum saved = sp;
  sp.lines = 1;
  sp.LineFreq[1] = f;

  HbResultsInput in;
  analysisFlags().packageConversion = 0;
  GatherHbResults(in);
  ASSERT_EQ(in.devices.size(), 2u);
  EXPECT_TRUE(in.devices[0].package.empty());

  analysisFlags().packageConversion = -1;
  GatherHbResults(in);
  analysisFlags().packageConversion = 0;
  const std::vector<PackageCoefficients> &diode = in.devices[0].package;
  ASSERT_EQ(diode.size(), 2u);
  // Series L, then C inside: the chain (A, B, C, D) is (1 - w^2 L C, jwL, jwC, 1); the routines
  // hand it back as (D, C, B, A).
  const double w = 2 * std::numbers::pi * f;
  EXPECT_EQ(diode[0].A[0], std::complex<double>(1.0));
  EXPECT_EQ(diode[0].D[0], std::complex<double>(1.0));
  EXPECT_NEAR(diode[1].D[0].real(), 1 - w * w * L * C, 1e-12);
  EXPECT_NEAR(diode[1].C[0].imag(), w * L, 1e-12);
  EXPECT_NEAR(diode[1].B[0].imag(), w * C, 1e-15);
  EXPECT_EQ(diode[1].A[0], std::complex<double>(1.0));
  const std::vector<PackageCoefficients> &mos = in.devices[1].package;
  ASSERT_EQ(mos.size(), 2u);
  EXPECT_EQ(mos[1].A[0], std::complex<double>(5.0));  // Rg
  EXPECT_EQ(mos[1].B[0], std::complex<double>(2.0));  // Rd
  EXPECT_EQ(mos[1].C[0], std::complex<double>(50.0)); // Rb
  EXPECT_EQ(mos[1].D[0], std::complex<double>(1.0));  // Rs
  sp = saved;
  tab = NlDevTab{};
}

} // namespace
} // namespace qjeng
