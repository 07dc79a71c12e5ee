// The model families of the nonlinear devices: the static table of the 24 built-in families, the
// two slots that registered nonlinear user-defined models fill, and the lookups of the table.
#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

namespace {

using G = DevPortGroup;

VoltName Name(std::string_view text) {
  VoltName n = {' ', ' ', ' ', ' '};
  std::copy_n(text.begin(), std::min<size_t>(text.size(), n.size()), n.begin());
  return n;
}

// The columns as the table of the families reads them: element code, model kinds; NV, NC, NP; the
// check-parameter position; the controlling-voltage names, blank-separated; analytic-derivative
// option; SZ1, SZ2; pairing and port kinds per controlling voltage; derivative layout.
struct RowSpec {
  int32_t code;
  std::vector<int32_t> variants;
  int32_t nv, nc, np;
  int32_t checkParam;
  std::string_view names;
  int32_t option;
  int32_t sz1, sz2;
  std::array<int32_t, kVoltNameSlots> pairing;
  std::array<int32_t, kVoltNameSlots> portKind;
  DevPortGroup group;
};

DevFamilyRow MakeRow(const RowSpec &s) {
  DevFamilyRow r;
  r.code = s.code;
  r.variants = s.variants;
  r.unknowns = s.nv;
  r.ports = s.nc;
  r.branches = s.np;
  r.checkParam = s.checkParam;
  r.voltNames.fill(Name(""));
  std::string_view rest = s.names;
  for (VoltName &slot : r.voltNames) {
    const size_t end = std::min(rest.find(' '), rest.size());
    slot = Name(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  r.adOption = s.option;
  r.derivCols = s.sz1;
  r.waveCols = s.sz2;
  r.pairing = s.pairing;
  r.portKind = s.portKind;
  r.group = s.group;
  return r;
}

// The user slots before registration: nothing counted, no kinds, option and element code -1 for the
// first slot and 0 for the second.
DevFamilyRow EmptyUserRow(int32_t family) {
  const int32_t marker = family == kFirstUserFamily ? -1 : 0;
  return MakeRow({marker, {}, 0, 0, 0, 0, "", marker, 0, 0, {}, {}, G::kUser});
}

constexpr G k1 = G::kOnePort, k2 = G::kTwoPort, k3 = G::kThreePort, kHbt = G::kHbtThermal;

// Families 1..24 in order: diode, FET, FET, BJT, FET, laser diode, LED, PIN, FET (MOSFET), FET, HBT,
// BJT with substrate, diode, diode, FET, FET, JFET, voltage probe, current probe, FET, FET, FET, FET
// (BSIM3), oscillator probe.
DevFamilyTable BuiltTable() {
  const RowSpec specs[kBuiltinFamilies] = {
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
  DevFamilyTable t;
  for (int32_t f = 1; f <= kBuiltinFamilies; ++f)
    t.rows[static_cast<size_t>(f - 1)] = MakeRow(specs[f - 1]);
  for (int32_t f = kFirstUserFamily; f <= kMaxFamilies; ++f)
    t.rows[static_cast<size_t>(f - 1)] = EmptyUserRow(f);
  t.total = kBuiltinFamilies;
  return t;
}

bool IsUserFamily(int32_t f) { return f >= kFirstUserFamily && f <= kMaxFamilies; }

const VoltName kBlankName = {' ', ' ', ' ', ' '};

} // namespace

DevFamilyTable &devFamilyTable() {
  static DevFamilyTable table = BuiltTable();
  return table;
}

int32_t DevFamilyOf(int32_t elementCode, int32_t variant) {
  const DevFamilyTable &t = devFamilyTable();
  for (int32_t f = 1; f <= t.count(); ++f) {
    const DevFamilyRow &r = t.row(f);
    if (r.code == elementCode && std::find(r.variants.begin(), r.variants.end(), variant) != r.variants.end())
      return f;
  }
  return 0;
}

void SetDevFamVoltName(int32_t family, int32_t k, std::span<const char, 4> name) {
  if (!IsUserFamily(family) || k < 1 || k > kVoltNameSlots)
    return;
  VoltName &slot =
      devFamilyTable().rows[static_cast<size_t>(family - 1)].voltNames[static_cast<size_t>(k - 1)];
  std::copy(name.begin(), name.end(), slot.begin());
}

std::span<const char, 4> DevFamVoltName(int32_t family, int32_t k) {
  if (!HasFamilyRow(family) || k < 1 || k > kVoltNameSlots)
    return kBlankName;
  return devFamilyTable().row(family).voltNames[static_cast<size_t>(k - 1)];
}

void ResetUserFamilies() {
  DevFamilyTable &t = devFamilyTable();
  for (int32_t f = kFirstUserFamily; f <= kMaxFamilies; ++f)
    t.rows[static_cast<size_t>(f - 1)] = EmptyUserRow(f);
  t.total = kBuiltinFamilies;
}

void SetUserFamily(int32_t i, int32_t ports, int32_t elementCode) {
  if (i < 1 || i > kUserFamilies)
    return;
  DevFamilyTable &t = devFamilyTable();
  DevFamilyRow &r = t.rows[static_cast<size_t>(kBuiltinFamilies + i - 1)];
  r.code = elementCode;
  r.variants = {1};
  r.unknowns = r.ports = r.branches = ports;
  r.adOption = kUserModelOption;
  r.pairing.fill(0);
  for (int32_t k = 1; k <= std::min(ports, kVoltNameSlots); ++k)
    r.pairing[static_cast<size_t>(k - 1)] = k;
  t.total = std::max(t.total, kBuiltinFamilies + i);
}

} // namespace qjeng
