// The model families of the nonlinear devices: the table of the 24 built-in families (which the
// devices area fills in), the two slots that registered nonlinear user-defined models fill, and the
// lookups of the table.
#include <algorithm>
#include <string_view>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {

namespace {

VoltName Name(std::string_view text) {
  VoltName n = {' ', ' ', ' ', ' '};
  std::copy_n(text.begin(), std::min<size_t>(text.size(), n.size()), n.begin());
  return n;
}

// The user slots before registration: nothing counted, no kinds, option and element code -1 for the
// first slot and 0 for the second.
DevFamilyRow EmptyUserRow(int32_t family) {
  const int32_t marker = family == kFirstUserFamily ? -1 : 0;
  DevFamilyRow r;
  r.code = marker;
  r.voltNames.fill(Name(""));
  r.adOption = marker;
  return r;
}

// The built-in families' rows stay empty until the devices area installs its rows at the engine's
// initialisation (BindDeviceFamilies): the families are defined beside their models.
DevFamilyTable BuiltTable() {
  DevFamilyTable t;
  for (int32_t f = kFirstUserFamily; f <= kMaxFamilies; ++f)
    t.rows[static_cast<size_t>(f - 1)] = EmptyUserRow(f);
  t.total = kBuiltinFamilies;
  return t;
}

bool IsUserFamily(int32_t f) { return f >= kFirstUserFamily && f <= kMaxFamilies; }

const VoltName kBlankName = {' ', ' ', ' ', ' '};

// Whether built-in family f's first controlling voltage is named `name` (a user family's names are
// its model's own).
bool FirstVoltageIs(int32_t f, std::string_view name) {
  return HasFamilyRow(f) && f <= kBuiltinFamilies && devFamilyTable().row(f).voltNames[0] == Name(name);
}

} // namespace

DevFamilyTable &devFamilyTable() {
  static DevFamilyTable table = BuiltTable();
  return table;
}

bool IsThreePortFamily(int32_t f) {
  return HasFamilyRow(f) && devFamilyTable().row(f).group == DevPortGroup::kThreePort;
}

bool IsThermalFamily(int32_t f) {
  return HasFamilyRow(f) && devFamilyTable().row(f).group == DevPortGroup::kHbtThermal;
}

bool IsProbeFamily(int32_t f) {
  return HasFamilyRow(f) && devFamilyTable().row(f).mounting == DevMounting::kProbe;
}

bool IsOpticalFamily(int32_t f) {
  return HasFamilyRow(f) && devFamilyTable().row(f).mounting == DevMounting::kOptical;
}

bool IsPackagedFamily(int32_t f) {
  if (!HasFamilyRow(f))
    return false;
  const DevMounting m = devFamilyTable().row(f).mounting;
  return m == DevMounting::kPackaged || m == DevMounting::kOptical;
}

bool IsDiodeFamily(int32_t f) {
  if (!HasFamilyRow(f))
    return false;
  const DevFamilyRow &r = devFamilyTable().row(f);
  return r.group == DevPortGroup::kOnePort && r.mounting == DevMounting::kPackaged;
}

bool IsBipolarFamily(int32_t f) { return FirstVoltageIs(f, "vbe"); }

bool IsFetFamily(int32_t f) { return FirstVoltageIs(f, "vgs"); }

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
