// The shared blocks of the nonlinear devices: the per-device table of the loaded circuit, the
// device work array, the model families of the devices and the device ports of a marked block.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qjeng {

inline constexpr int32_t kMaxNlDevices = 500;

// Per-device table of the loaded circuit's nonlinear devices: the model family of each (1 to 24
// built-in families, larger codes user-defined models).
struct NlDevTab {
  int32_t count = 0;
  std::vector<int32_t> family;
};
NlDevTab &nlDevTab();

// The second device work array of the harmonic-balance solver (p*r doubles).
struct DevWork {
  std::vector<double> values;
};
DevWork &devWork();

// The model families of nonlinear devices: per family the element type code, the variant codes
// that select it, the port, unknown (controlling voltage) and branch counts and the position of the
// parameter that says whether the device is set (0: the family has none). Rows 1..24 are built in;
// registered user-defined models append theirs.
struct DevFamilyRow {
  int32_t code = 0;
  std::vector<int32_t> variants;
  int32_t ports = 0;
  int32_t unknowns = 0;
  int32_t branches = 0;
  int32_t checkParam = 0;
};
inline constexpr int32_t kBuiltinFamilies = 24;
inline constexpr int32_t kFamilyVprb = 18;
inline constexpr int32_t kFamilyIprb = 19;
inline constexpr int32_t kFamilyOscProbe = 24;
struct DevFamilyTable {
  std::vector<DevFamilyRow> rows; // family f is rows[f - 1]
  int32_t count() const { return static_cast<int32_t>(rows.size()); }
  const DevFamilyRow &row(int32_t f) const { return rows[static_cast<size_t>(f - 1)]; }
};
DevFamilyTable &devFamilyTable();
// The first family whose element code is elementCode and whose variants hold variant; 0 for none.
int32_t DevFamilyOf(int32_t elementCode, int32_t variant);
// The controlling-voltage name slot k (1..4) of device family f: four characters, blank-padded.
void SetDevFamVoltName(int32_t family, int32_t k, std::span<const char, 4> name);
std::span<const char, 4> DevFamVoltName(int32_t family, int32_t k);

// The ports at which a marked block's nonlinear devices meet its network: (+ node, - node) per
// port, the devices' ports first. The elaboration writes them.
inline constexpr int32_t kMaxDevicePortPairs = 23;
struct DevicePortList {
  int32_t count = 0;
  std::array<int32_t, 2 * kMaxDevicePortPairs> pairs{};
};
DevicePortList &devicePortList();

} // namespace qjeng
