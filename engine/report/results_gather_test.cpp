// The devices' package networks in the results file's view: gathered at every spectral line while
// the run converts through them, in the package routines' positional order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/numeric/constants.h"
#include "engine/core/nonlinear/device_blocks.h"
#include "engine/core/nonlinear/hb_blocks.h"
#include "engine/core/nonlinear/hb_outputs.h"
#include "engine/devices/udm/udm_loader.h"
#include "engine/devices/udm/udm_registry.h"
#include "engine/hb/solver/jacobian/jacobian_array.h"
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
  const double w = 2 * common::kPi * f;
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

// The user-defined device elements reach the view with their first port, state and auxiliary
// equation as the set-up numbered them, the closing entry included; the writer counts the
// instances from that list, not from the devices of user-model families.
TEST(ResultsGather, UserDeviceElementsFromTheDeviceTable) {
  NlDevTab &tab = nlDevTab();
  tab = NlDevTab{};
  tab.count = 1;
  tab.family = {kFirstUserFamily};
  tab.ports = {DevPorts{{1, 0, 0, 0}, {1, 0, 0, 0}}};
  tab.builtinStates = 1;
  tab.userDevices = {{2, 2, 1}, {4, 3, 3}, {5, 5, 4}};
  HbResultsInput in;
  GatherHbResults(in);
  ASSERT_EQ(in.udmInstances.size(), 3u);
  const std::vector<std::array<int32_t, 3>> want = {{2, 2, 1}, {4, 3, 3}, {5, 5, 4}};
  for (size_t u = 0; u < want.size(); ++u) {
    const ResultsUdmInstance &i = in.udmInstances[u];
    EXPECT_EQ((std::array<int32_t, 3>{i.firstPort, i.firstVoltage, i.firstAux}), want[u]) << u;
  }
  tab.userDevices.clear();
  GatherHbResults(in);
  EXPECT_TRUE(in.udmInstances.empty());
  tab = NlDevTab{};
}

// With the linearised analysis on, each device's admittance block (and under the noise analysis
// its noise block) reaches the view as rows of v x v for its v controlling voltages, element (i, j)
// of the analysis's block d at row i, column j; line 1's frequency stands for the line table.
// Without the analysis the view holds no linearised description.
TEST(ResultsGather, LinearisedBlocksOfTheDevices) {
  NlDevTab &tab = nlDevTab();
  tab = NlDevTab{};
  tab.count = 2;
  tab.family = {1, 2};
  tab.ports = {DevPorts{{1, 0, 0, 0}, {1, 0, 0, 0}}, DevPorts{{2, 3, 0, 0}, {2, 3, 0, 0}}};
  int32_t status = 0;
  lin_yk_alloc(4, 2, status);
  ASSERT_EQ(status, 0);
  for (int32_t d = 1; d <= 2; ++d)
    for (int32_t i = 1; i <= 4; ++i)
      for (int32_t j = 1; j <= 4; ++j) {
        lin_yk_set({100.0 * d + 10.0 * i + j, 1.0}, i, j, d);
        lin_ykn_set({-(100.0 * d + 10.0 * i + j), 0.0}, i, j, d);
      }
  HbSpectrum &sp = hbSpectrum();
  const HbSpectrum saved = sp;
  sp.lines = 1;
  sp.LineFreq[1] = 2.5e9;
  AnalysisFlags &f = analysisFlags();
  const AnalysisFlags savedFlags = f;
  f.LinSSAna = -1;
  f.NOISEFLAG = -1;

  HbResultsInput in;
  GatherHbResults(in);
  EXPECT_TRUE(in.linSs);
  EXPECT_EQ(in.linSsFrequency, 2.5e9);
  ASSERT_EQ(in.devices.size(), 2u);
  using C = std::complex<double>;
  EXPECT_EQ(in.devices[0].yk, (std::vector<C>{{111.0, 1.0}}));
  EXPECT_EQ(in.devices[0].ykn, (std::vector<C>{{-111.0, 0.0}}));
  EXPECT_EQ(in.devices[1].yk, (std::vector<C>{{211.0, 1.0}, {212.0, 1.0}, {221.0, 1.0}, {222.0, 1.0}}));
  EXPECT_EQ(in.devices[1].ykn[1], C(-212.0, 0.0));
  // The per-output noise words: one per device for every output.
  EXPECT_EQ(in.output1NoiseDev.size(), 2u);

  f.NOISEFLAG = 0;
  GatherHbResults(in);
  EXPECT_EQ(in.devices[1].yk.size(), 4u);
  EXPECT_TRUE(in.devices[1].ykn.empty());
  f.LinSSAna = 0;
  GatherHbResults(in);
  EXPECT_FALSE(in.linSs);
  EXPECT_TRUE(in.devices[0].yk.empty());
  EXPECT_TRUE(in.circuits.empty());

  f = savedFlags;
  sp = saved;
  tab = NlDevTab{};
  lin_yk_alloc(4, 1, status);
}

} // namespace
} // namespace qjeng
