// The device families until the nonlinear device framework lands: the built-in families only.
#include "engine/api/seams/devices.h"

#include <algorithm>

namespace qjeng {

namespace {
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
} // namespace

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

} // namespace qjeng
