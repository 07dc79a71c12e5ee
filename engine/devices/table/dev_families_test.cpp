// The rows of the built-in device families: complete, in family order, installed into the core
// family table with the numbers the families have always had, and reached by element code and
// model kind as before.
#include "engine/devices/dev_families.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qjeng {
namespace {

// The family table as the circuit set-up has always read it, kept as a regression lock: element
// code, model kinds, NV, NC, NP, check parameter, names, option, SZ1, SZ2, pairing, port kinds,
// derivative layout.
struct Expected {
  int32_t code;
  std::vector<int32_t> variants;
  int32_t nv, nc, np, checkParam;
  std::string names;
  int32_t option, sz1, sz2;
  std::array<int32_t, kVoltNameSlots> pairing, portKind;
  DevPortGroup group;
};
constexpr DevPortGroup k1 = DevPortGroup::kOnePort, k2 = DevPortGroup::kTwoPort,
                       k3 = DevPortGroup::kThreePort, kHbt = DevPortGroup::kHbtThermal;
const std::vector<Expected> kExpected = {
    {79, {1}, 1, 1, 1, 1, "vd", 3015, 4, 7, {0}, {1}, k1},
    {66, {1, 2}, 2, 2, 2, 4, "vgs vds", 3016, 12, 15, {0, 2}, {2, 1}, k2},
    {66, {6, 10, 7, 11}, 2, 2, 2, 4, "vgs vds", 3017, 11, 16, {0, 2}, {2, 1}, k2},
    {67, {1}, 2, 2, 2, 1, "vbe vce", 3042, 16, 12, {0, 0}, {2, 2}, k2},
    {66, {8, 12, 9, 13}, 2, 2, 2, 4, "vgs vds", 3037, 8, 13, {1, 2}, {1, 1}, k2},
    {38, {1}, 2, 2, 2, 1, "v1 v2", 3044, 5, 5, {1, 2}, {1, 1}, k2},
    {61, {1}, 2, 2, 2, 0, "v1 v2", 3045, 3, 5, {1, 2}, {1, 1}, k2},
    {62, {1}, 1, 1, 2, 0, "vd", 3043, 2, 3, {1}, {1}, k1},
    {66, {14, 15}, 3, 3, 3, 0, "vgs vds vbs", 3046, 19, 12, {1, 2, 3}, {1, 1, 1}, k3},
    {66, {16}, 2, 2, 2, 4, "vgs vds", 3054, 11, 16, {0, 2}, {2, 1}, k2},
    {67, {3}, 3, 3, 3, 0, "vbe vce tj", -1, 35, 14, {0, 0, 3}, {2, 2, 0}, kHbt},
    {67, {2}, 3, 3, 3, 0, "vbe vce vcs vbs", 3042, 26, 17, {0, 0, 0}, {2, 2, 2}, k3},
    {79, {2}, 1, 1, 1, 1, "vd", 3015, 2, 7, {1}, {1}, k1},
    {79, {3}, 1, 1, 1, 1, "vd", 3015, 4, 7, {0}, {1}, k1},
    {66, {17}, 2, 2, 2, 0, "vgs vds", 3060, 12, 16, {1, 2}, {1, 1}, k2},
    {66, {18}, 2, 2, 2, 0, "vgs vds", 3061, 8, 13, {1, 2}, {1, 1}, k2},
    {94, {1, 2}, 2, 2, 2, 0, "vgs vds", 3064, 8, 13, {1, 2}, {1, 1}, k2},
    {86, {1}, 1, 1, 1, 0, "v", 3068, 1, 1, {1}, {0}, k1},
    {85, {1}, 1, 1, 1, 0, "i", 3069, 1, 1, {-1}, {0}, k1},
    {66, {19}, 2, 2, 2, 4, "vgs vds", 3071, 11, 16, {0, 2}, {2, 1}, k2},
    {66, {20}, 2, 2, 2, 4, "vgs vds", 3072, 11, 16, {0, 2}, {2, 1}, k2},
    {66, {21}, 2, 2, 2, 4, "vgs vds", 3073, 15, 16, {0, 0}, {1, 2}, k2},
    {66, {22}, 3, 3, 3, 0, "vgs vds vbs", 3078, 18, 11, {1, 2, 3}, {1, 1, 1}, k3},
    {107, {1}, 1, 1, 1, 0, "v", 3081, 1, 1, {1}, {0}, k1},
};

std::string Names(const DevFamilyRow &r) {
  std::string out;
  for (const VoltName &n : r.voltNames) {
    std::string name(n.begin(), n.end());
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty())
      out += (out.empty() ? "" : " ") + name;
  }
  return out;
}

TEST(DevFamilies, EveryBuiltInFamilyHasItsRowInOrder) {
  ASSERT_EQ(DeviceFamilies().size(), static_cast<size_t>(kBuiltinFamilies));
  for (int32_t f = 1; f <= kBuiltinFamilies; ++f) {
    const DevFamilySpec *row = DeviceFamily(f);
    ASSERT_NE(row, nullptr) << f;
    EXPECT_EQ(row->family, f);
    // A family either checks its devices or names the model this engine does not provide.
    EXPECT_NE(row->check == nullptr, row->missing.empty()) << f;
    // A family that reads a record has a check; the probes and the user models have no noise form
    // of their own but the probes have a conversion form.
    if (row->noise.form != FamilyNoiseForm::kNone) {
      EXPECT_NE(row->evaluate, nullptr) << f;
      EXPECT_GE(row->noise.flickerK, 0) << f;
      EXPECT_GT(row->noise.flickerExponentWord, 0) << f;
      EXPECT_GT(row->noise.conversionPorts, 0) << f;
      EXPECT_EQ(row->noise.hasLayout, row->noise.form != FamilyNoiseForm::kDiode) << f;
    }
    // The conversion form has as many ports as the family has output currents, up to three.
    if (row->noise.conversionPorts > 0) {
      EXPECT_EQ(row->noise.conversionPorts, std::min(row->numbers.nc, 3)) << f;
    }
    // The shared network forms serve both the chain and the stamped form.
    if (row->network.form == NetworkForm::kFet || row->network.form == NetworkForm::kBipolar) {
      EXPECT_NE(row->network.chain, nullptr) << f;
      EXPECT_NE(row->network.stamp, nullptr) << f;
    }
  }
  EXPECT_EQ(DeviceFamily(0), nullptr);
  EXPECT_EQ(DeviceFamily(kFirstUserFamily), nullptr);
}

TEST(DevFamilies, InstallsTheNumbersTheFamiliesHaveAlwaysHad) {
  ASSERT_EQ(kExpected.size(), static_cast<size_t>(kBuiltinFamilies));
  // The engine's initialisation has run BindDeviceFamilies; running it again changes nothing.
  BindDeviceFamilies();
  for (int32_t f = 1; f <= kBuiltinFamilies; ++f) {
    const Expected &e = kExpected[static_cast<size_t>(f - 1)];
    const DevFamilyRow &r = devFamilyTable().row(f);
    SCOPED_TRACE(f);
    EXPECT_EQ(r.code, e.code);
    EXPECT_EQ(r.variants, e.variants);
    EXPECT_EQ(r.unknowns, e.nv);
    EXPECT_EQ(r.ports, e.nc);
    EXPECT_EQ(r.branches, e.np);
    EXPECT_EQ(r.checkParam, e.checkParam);
    EXPECT_EQ(Names(r), e.names);
    EXPECT_EQ(r.adOption, e.option);
    EXPECT_EQ(r.derivCols, e.sz1);
    EXPECT_EQ(r.waveCols, e.sz2);
    EXPECT_EQ(r.pairing, e.pairing);
    EXPECT_EQ(r.portKind, e.portKind);
    EXPECT_EQ(r.group, e.group);
    EXPECT_EQ(r.mounting, DeviceFamily(f)->numbers.mounting);
  }
}

TEST(DevFamilies, ElementCodesAndModelKindsSelectTheSameFamilies) {
  struct Case {
    int32_t code, variant, family;
  };
  const Case cases[] = {
      {79, 1, 1},   {79, 2, 13},  {79, 3, 14},  {79, 4, 0},   {66, 1, 2},   {66, 2, 2},
      {66, 6, 3},   {66, 7, 3},   {66, 10, 3},  {66, 11, 3},  {66, 8, 5},   {66, 9, 5},
      {66, 12, 5},  {66, 13, 5},  {66, 14, 9},  {66, 15, 9},  {66, 16, 10}, {66, 17, 15},
      {66, 18, 16}, {66, 19, 20}, {66, 20, 21}, {66, 21, 22}, {66, 22, 23}, {66, 3, 0},
      {67, 1, 4},   {67, 2, 12},  {67, 3, 11},  {38, 1, 6},   {61, 1, 7},   {62, 1, 8},
      {94, 1, 17},  {94, 2, 17},  {86, 1, 18},  {85, 1, 19},  {107, 1, 24}, {0, 0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(DevFamilyOf(c.code, c.variant), c.family) << c.code << " " << c.variant;
}

// Each predicate of the family table picks the families the set-up, the port matrices, the
// extraction, the results file and the linearised analysis have always treated so, and nothing
// outside the table.
TEST(DevFamilies, PredicatesPickTheFamiliesTheyAlwaysHave) {
  struct Case {
    const char *name;
    bool (*holds)(int32_t);
    std::vector<int32_t> families;
  };
  const std::vector<Case> cases = {
      {"three-port", IsThreePortFamily, {9, 12, 23}},
      {"thermal", IsThermalFamily, {11}},
      {"probe", IsProbeFamily, {18, 19, 24}},
      {"optical", IsOpticalFamily, {6, 7, 8}},
      {"packaged", IsPackagedFamily, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22}},
      {"diode", IsDiodeFamily, {1, 13, 14}},
      {"bipolar", IsBipolarFamily, {4, 11, 12}},
      {"FET", IsFetFamily, {2, 3, 5, 9, 10, 15, 16, 17, 20, 21, 22, 23}},
  };
  for (const Case &c : cases)
    for (int32_t f = -1; f <= kMaxFamilies + 1; ++f) {
      const bool listed = std::find(c.families.begin(), c.families.end(), f) != c.families.end();
      EXPECT_EQ(c.holds(f), listed) << c.name << " " << f;
    }
}

// Each predicate agrees with what the rest of the family's row records: its ports, port kinds and
// voltage names, its parasitic network and its noise.
TEST(DevFamilies, PredicatesAgreeWithTheRowsRecords) {
  for (const DevFamilySpec &row : DeviceFamilies()) {
    const int32_t f = row.family;
    const DevFamilyNumbers &n = row.numbers;
    SCOPED_TRACE(f);
    const bool threePorts = n.nc == 3;
    const bool thermalPort = threePorts && n.portKind[2] == 0 && n.names.ends_with("tj");
    EXPECT_EQ(IsThreePortFamily(f), threePorts && !thermalPort);
    EXPECT_EQ(IsThermalFamily(f), thermalPort);
    // A probe's voltage is no wave of the circuit; it has no package network and no noise.
    const bool probeLike = n.nc == 1 && n.portKind[0] == 0;
    EXPECT_EQ(IsProbeFamily(f), probeLike);
    if (probeLike) {
      EXPECT_EQ(row.network.chain, nullptr);
      EXPECT_EQ(row.noise.form, FamilyNoiseForm::kNone);
    }
    // A packaged family has a network this engine builds; the others have none, or one it refuses.
    const bool network = row.network.form != NetworkForm::kRefused &&
                         (row.network.chain != nullptr || row.network.stamp != nullptr);
    EXPECT_EQ(IsPackagedFamily(f), network && !probeLike);
    // The optical devices are packaged, with two node pairs and no third port.
    if (IsOpticalFamily(f)) {
      EXPECT_TRUE(IsPackagedFamily(f));
      EXPECT_EQ(n.np, 2);
      EXPECT_LE(n.nc, 2);
    }
    // The diodes are the families of the diode element; the bipolar transistors those with the
    // bipolar package network; the FETs have two or three ports and another network.
    EXPECT_EQ(IsDiodeFamily(f), n.code == DeviceFamily(1)->numbers.code);
    EXPECT_EQ(IsBipolarFamily(f), row.network.form == NetworkForm::kBipolar);
    if (IsFetFamily(f)) {
      EXPECT_TRUE(n.nc == 2 || n.nc == 3);
      EXPECT_NE(row.network.form, NetworkForm::kBipolar);
    }
    // Every built-in family is one kind of device: a diode, a FET, a bipolar transistor, an optical
    // device or a probe.
    const int kinds = int{IsDiodeFamily(f)} + int{IsFetFamily(f)} + int{IsBipolarFamily(f)} +
                      int{IsOpticalFamily(f)} + int{IsProbeFamily(f)};
    EXPECT_EQ(kinds, 1);
  }
}

} // namespace
} // namespace qjeng
