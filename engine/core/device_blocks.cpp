// The device blocks: the per-device table and work array of the loaded circuit, the built-in model
// families with the controlling-voltage names of the user families, and the device ports of a
// marked block.
#include "engine/core/device_blocks.h"

#include <algorithm>

namespace qjeng {

namespace {

NlDevTab gNlDevTab;
DevWork gDevWork;
DevicePortList gDevicePorts;

DevFamilyTable BuiltinFamilies() {
  // code, variants, ports, unknowns, branches, check-parameter position
  return DevFamilyTable{{
      {79, {1}, 1, 1, 1, 1},            // 1 diode
      {66, {1, 2}, 2, 2, 2, 4},         // 2 FET
      {66, {6, 10, 7, 11}, 2, 2, 2, 4}, // 3 FET
      {67, {1}, 2, 2, 2, 1},            // 4 BJT
      {66, {8, 12, 9, 13}, 2, 2, 2, 4}, // 5 FET
      {38, {1}, 2, 2, 2, 1},            // 6 laser diode
      {61, {1}, 2, 2, 2, 0},            // 7 LED
      {62, {1}, 1, 1, 2, 0},            // 8 PIN
      {66, {14, 15}, 3, 3, 3, 0},       // 9 FET
      {66, {16}, 2, 2, 2, 4},           // 10 FET
      {67, {3}, 3, 3, 3, 0},            // 11 HBT
      {67, {2}, 3, 3, 3, 0},            // 12 BJT
      {79, {2}, 1, 1, 1, 1},            // 13 diode
      {79, {3}, 1, 1, 1, 1},            // 14 diode
      {66, {17}, 2, 2, 2, 0},           // 15 FET
      {66, {18}, 2, 2, 2, 0},           // 16 FET
      {94, {1, 2}, 2, 2, 2, 0},         // 17 JFET
      {86, {1}, 1, 1, 1, 0},            // 18 vprb
      {85, {1}, 1, 1, 1, 0},            // 19 iprb
      {66, {19}, 2, 2, 2, 4},           // 20 FET
      {66, {20}, 2, 2, 2, 4},           // 21 FET
      {66, {21}, 2, 2, 2, 4},           // 22 FET
      {66, {22}, 3, 3, 3, 0},           // 23 FET
      {107, {1}, 1, 1, 1, 0},           // 24 oscillator probe
  }};
}

// The controlling-voltage names of the two user families that follow the built-in ones.
constexpr int32_t kFirstUserFamily = kBuiltinFamilies + 1;
constexpr int32_t kUserFamilies = 2;
constexpr int32_t kVoltSlots = 4;
using VoltName = std::array<char, 4>;
std::array<std::array<VoltName, kVoltSlots>, kUserFamilies> gVoltNames = [] {
  std::array<std::array<VoltName, kVoltSlots>, kUserFamilies> names{};
  for (auto &family : names)
    for (auto &slot : family)
      slot.fill(' ');
  return names;
}();
const VoltName kBlank = {' ', ' ', ' ', ' '};

VoltName *VoltSlot(int32_t family, int32_t k) {
  const int32_t f = family - kFirstUserFamily;
  if (f < 0 || f >= kUserFamilies || k < 1 || k > kVoltSlots)
    return nullptr;
  return &gVoltNames[static_cast<size_t>(f)][static_cast<size_t>(k - 1)];
}

} // namespace

NlDevTab &nlDevTab() { return gNlDevTab; }
DevWork &devWork() { return gDevWork; }
DevicePortList &devicePortList() { return gDevicePorts; }

DevFamilyTable &devFamilyTable() {
  static DevFamilyTable table = BuiltinFamilies();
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
  if (auto *slot = VoltSlot(family, k))
    std::copy(name.begin(), name.end(), slot->begin());
}

std::span<const char, 4> DevFamVoltName(int32_t family, int32_t k) {
  if (const auto *slot = VoltSlot(family, k))
    return *slot;
  return kBlank;
}

} // namespace qjeng
