// The device quantity tables: per device family its port and annotation counts, the quantities
// it shows (DevQuantityTable) and the names of its terminals and branches (TerminalNameTable).
// Built-in families (codes 1 to 24, 0 for port elements) come from static images that never
// change; a user-defined family (25 to 49) gets its rows from its model's name lists, once per
// family. The tables are made on first use and kept: deviceTablesInit resets them to the static
// images (the DC annotation's preparation and the results loader call it).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng::dm {

inline constexpr int32_t kFamilySlots = 50;                      // family codes 0 .. 49
inline constexpr int32_t kQuantityRows = 50;                     // rows of DevQuantityTable
inline constexpr int32_t kStaticQuantityRows = kBuiltinFamilies; // a row per built-in family
inline constexpr int32_t kTerminalRows = 494;                    // rows of TerminalNameTable
inline constexpr int32_t kStaticTerminalRows = 194;
inline constexpr int32_t kGroupPairs = 4;        // (quantity, suffix) pairs per group
inline constexpr int32_t kMaxTerms = 4;          // ports of one terminal row
inline constexpr size_t kTerminalNameMax = 80;   // characters of a terminal name
inline constexpr int32_t kMaxUserQuantities = 4; // names a user model may give per list (c)

// Quantity codes of DevQuantityTable.
inline constexpr int32_t kQtyNone = -1;
inline constexpr int32_t kQtyVoltage = 3010;      // prefix "V"
inline constexpr int32_t kQtyCurrent = 3011;      // prefix "I"
inline constexpr int32_t kQtyOpticalPower = 3018; // prefix "OP"

// The four groups of a DevQuantityTable row: the device's characteristic quantities (0, 1), the
// voltages (2) and the currents (3) of the DC annotation.
enum QuantityGroup : int32_t {
  kGroupCharacteristicA = 0,
  kGroupCharacteristicB = 1,
  kGroupDcVoltages = 2,
  kGroupDcCurrents = 3,
};

struct QuantityPair {
  int32_t code = kQtyNone;
  std::string suffix;
};
using QuantityGroupPairs = std::array<QuantityPair, kGroupPairs>;
struct QuantityRow {
  int32_t family = 0;
  std::array<QuantityGroupPairs, 4> groups;
};

// One terminal or branch of a family: a voltage row with one term is the port's voltage times the
// sign, with two the first port's minus the second's; a current row is the sum of its ports'
// currents times the sign.
struct TerminalRow {
  std::string name;
  int32_t family = 0;
  int32_t sign = 1;
  int32_t termCount = 0;
  std::array<int32_t, kMaxTerms> ports{}; // 1-based
};

struct DeviceTables {
  bool made = false;
  std::array<int32_t, kFamilySlots> portCounts{};
  std::array<int32_t, kFamilySlots> annotationCounts{};
  std::vector<QuantityRow> quantityRows; // the defined rows, at most kQuantityRows
  std::vector<TerminalRow> terminalRows; // at most kTerminalRows
  bool loading = false;                  // set by the results loader while it loads
};
DeviceTables &deviceTables();

// Resets the tables to their static images: 0, or 1 when memory is short.
int32_t deviceTablesInit();
// Makes the tables from their images unless they are made: 0, or 1 when memory is short.
int32_t deviceTablesReady();

// The family's row of DevQuantityTable; null for a port element and an unknown family.
const QuantityRow *quantityRowOf(int32_t family);

// A user-defined family's row of DevQuantityTable from its c voltage names (list 1) and c + 1
// current names (list 2): pair i < c of groups 0 and 3 is (current, name 2 of i), of groups 1 and
// 2 (voltage, name 1 of i). A family already present keeps one row, rewritten. Built-in codes are
// found in their static rows and change nothing. -1 after a report for a code outside 0..49, a
// count outside 1..4, too few names or a full table; else 0.
int32_t addUserModelNames(std::span<const std::string> names1, std::span<const std::string> names2,
                          int32_t family, int32_t c);
// Appends the family's 2c + 1 rows to TerminalNameTable: the c + 1 current names (the first c
// with sign +1 on ports 1 .. c, the last, the reference terminal, with sign -1 over all c ports),
// then the c voltage names (sign +1, ports 1 .. c); names are cut to 80 characters. A family
// already present is not added again. Refusals as addUserModelNames; all rows or none.
int32_t addUserModelRows(int32_t c, int32_t family, std::span<const std::string> names1,
                         std::span<const std::string> names2);

// Whether the results loader is loading: only then does the results-file reader hand device name
// lists to the two routines above.
bool nameStoreActive();
void setNameStoreActive(bool active);

} // namespace qjeng::dm
