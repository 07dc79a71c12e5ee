// The unit kinds of the results side: each response carries one, which gives its unit text and
// whether its values take an engineering prefix.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qjeng::dm {

enum UnitKind : int32_t {
  kUnitDbm = 0,
  kUnitWatt = 1,
  kUnitVolt = 2,
  kUnitAmpere = 3,
  kUnitHertz = 4,
  kUnitDb = 5,
  kUnitSecond = 6,
  kUnitDbcPerHz = 7,
  kUnitMho = 8,
  kUnitOhm = 9,
  kUnitDegree = 10,
  kUnitNone = 11,
};

struct UnitKindRow {
  std::string_view text;
  bool prefix; // values take an engineering prefix
};

// UnitKindTable, by unit kind.
inline constexpr std::array<UnitKindRow, 12> kUnitKindTable = {{{"dBm", false},
                                                                {"W", true},
                                                                {"V", true},
                                                                {"A", true},
                                                                {"Hz", true},
                                                                {"dB", false},
                                                                {"Sec", true},
                                                                {"dBc/Hz", false},
                                                                {"mho", true},
                                                                {"ohm", true},
                                                                {"deg", false},
                                                                {"", false}}};

inline bool unitKindTakesPrefix(int32_t kind) {
  return kind >= 0 && kind < static_cast<int32_t>(kUnitKindTable.size()) &&
         kUnitKindTable[static_cast<size_t>(kind)].prefix;
}

} // namespace qjeng::dm
