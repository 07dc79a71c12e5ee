// The devices' package networks in the results file's view: gathered at every spectral line while
// the run converts through them, in the package routines' positional order.
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/device_blocks.h"
#include "engine/core/hb_blocks.h"
#include "engine/core/hb_outputs.h"
#include "engine/devices/udm/udm_loader.h"
#include "engine/devices/udm/udm_registry.h"
#include "engine/input/elements/element_types.h"
#include "engine/report/results_file.h"

namespace qjeng {
namespace {

int Ok() { return 0; }

// The registered nonlinear user models' names reach the view as the registry lists them: the
// voltage names without the buffer's trailing zeros, the port names as long as the registry says.
TEST(ResultsGather, UserModelNamesFromTheRegistry) {
  ResetElementTypes();
  UdmResetRegistry();
  const ModelTableRow rows[] = {{"Nonlinear", "NLA", Ok, 3, 0, 0, 0, "d,g,s", "gs,ds", ""},
                                {"Nonlinear", "NLB", Ok, 2, 0, 0, 0, "a,k", "ak", ""},
                                {}};
  const UdmReport quiet{[](const std::string &) {}, [](const std::string &) {}};
  ASSERT_EQ(UdmLoadTable(rows, std::size(rows), "lib.so", quiet), 2);

  HbResultsInput in;
  GatherHbResults(in);
  ASSERT_EQ(in.udmFamilies.size(), 2u);
  const auto ints = [](std::string_view names) { return std::vector<int32_t>(names.begin(), names.end()); };
  EXPECT_EQ(in.udmFamilies[0].code, FindElmType("NLA"));
  EXPECT_EQ(in.udmFamilies[0].voltageNames, ints(std::string_view("gs\0ds\0", 6)));
  EXPECT_EQ(in.udmFamilies[0].portNames, ints(std::string_view("d\0g\0s\0", 6)));
  EXPECT_EQ(in.udmFamilies[1].code, FindElmType("NLB"));
  EXPECT_EQ(in.udmFamilies[1].voltageNames, ints(std::string_view("ak\0", 3)));
  EXPECT_EQ(in.udmFamilies[1].portNames, ints(std::string_view("a\0k\0", 4)));

  UdmResetRegistry();
  ResetElementTypes();
  GatherHbResults(in);
  EXPECT_TRUE(in.udmFamilies.empty());
}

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

// The sweep table as the set-up leaves it: a tone stepped by ratio and a source stepped by
// difference reach the view with their loops, quantities and whether their axes are logarithmic.
TEST(ResultsGather, SweepEntriesKeepTheirStepKind) {
  SwpTab &sw = swpTab();
  const SwpTab saved = sw;
  sw = SwpTab{};
  sw.count = 2;
  sw.entries[0] = SwpEntry{kToneEntry, 1, 0, 1, 1, 0, 3, 0, kSpacingRatio, 1e9, 4e9, 0, 1};
  sw.entries[1] = SwpEntry{kSourceEntry, 1, 3, 1, 1, 0, 2, 0, kSpacingLinear, -10.0, -5.0, 0, 2};
  HbResultsInput in;
  GatherHbResults(in);
  ASSERT_EQ(in.sweep.size(), 2u);
  EXPECT_EQ(in.sweep[0].logStep, 1);
  EXPECT_EQ(in.sweep[1].logStep, 0);
  EXPECT_EQ(in.sweep[1].quantity, 3);
  EXPECT_EQ(in.sweepLoopCount, 2);
  sw = saved;
}

// The terminals as the engine's blocks hold them: names by position, the bias sources' markers,
// voltages and powers (none shown for a port above 8), and an open load where no current flows.
TEST(ResultsGather, TerminalsFromTheBlocks) {
  HbDims &dims = hbDims();
  const HbDims savedDims = dims;
  dims.devicePorts = 1;
  dims.states = 1;
  dims.externalPorts = 9;
  const auto name = [](int32_t j, std::string_view text) {
    PortName &n = portNames()[static_cast<size_t>(j)];
    n.fill(' ');
    std::copy(text.begin(), text.end(), n.begin());
  };
  name(0, "D1");
  name(2, "amp Port 2");
  BiasSourceTable &bias = biasSourceTable();
  bias.count = 2;
  bias.port = {2, 9};
  hbPorts()[1].dc = 5.0;
  hbPorts()[8].dc = 7.0;
  dcSupplyTable().at(2).PDC = 0.5;
  dcSupplyTable().PDCT = 0.5;
  rfSourceValues().sources = {{1, 1, {1.0, 0.0}, 0.01}};
  rfSourceTable().sourceFirst = {1};
  rfSourceTable().optimised = {-1};
  HbSpectrum &sp = hbSpectrum();
  const HbSpectrum saved = sp;
  sp.lines = 1;
  sp.LineFreq[1] = 1e9;

  HbResultsInput in;
  GatherHbResults(in);
  const ReportTerminals &t = in.report.terminals;
  ASSERT_EQ(t.portNames.size(), 10u);
  EXPECT_EQ(t.portNames[0].substr(0, 3), "D1 ");
  EXPECT_EQ(t.portNames[2].substr(0, 11), "amp Port 2 ");
  EXPECT_EQ(t.biasCount, 2);
  EXPECT_EQ(t.biasMarker, (std::vector<int32_t>{1, 0, 1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(t.biasVoltage[1], 5.0);
  EXPECT_EQ(t.biasPower[1], 0.5);
  EXPECT_EQ(t.biasTotal, 0.5);
  EXPECT_EQ(t.externalI.size(), 9u);
  EXPECT_EQ(t.portPower.size(), 9u);
  ASSERT_EQ(t.loads.size(), 1u);
  EXPECT_EQ(t.loads[0], std::complex<double>(1e300, 0.0));
  EXPECT_EQ(t.sourceOptimised, (std::vector<int32_t>{1}));

  sp = saved;
  dims = savedDims;
  bias = BiasSourceTable{};
  hbPorts() = SourcePortTab{};
  dcSupplyTable() = DcSupplyTable{};
  rfSourceValues().sources.clear();
  rfSourceTable() = RfSourceTable{};
  portNames() = {};
}

} // namespace
} // namespace qjeng
