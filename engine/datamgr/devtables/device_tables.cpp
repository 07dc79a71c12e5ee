// The device quantity tables and their static images.
#include "engine/datamgr/devtables/device_tables.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/datamgr/dm_report.h"
#include "engine/devices/dev_families.h"

namespace qjeng::dm {

namespace {

namespace mk = common::msgkey;

constexpr std::string_view kModule = "QJDATA";

// DevQuantityTable's static rows: per family its four groups, each a list of "prefix suffix" pairs
// ("V" voltage, "I" current, "OP" optical power; "-" is the empty suffix).
struct QuantityImage {
  int32_t family;
  std::array<std::string_view, 4> groups;
};
constexpr std::array<std::string_view, 4> kDiodeQuantities = {"I a", "V ac", "V ac", "I a"};
constexpr std::array<std::string_view, 4> kFetQuantities = {"I g, I d", "V gs, V ds", "V gs, V ds",
                                                            "I g, I d"};
constexpr std::array<std::string_view, 4> kBipolarQuantities = {"V be, I c", "I b, V ce", "V be, V ce",
                                                                "I b, I c"};
constexpr std::array<std::string_view, 4> kBulkFetQuantities = {"I g, I d", "V gs, V ds", "V gs, V ds, V bs",
                                                                "I g, I d, I b"};
constexpr std::array<std::string_view, 4> kEmitterQuantities = {"OP -", "I a", "V ac, OP -", "I a"};
constexpr std::array<QuantityImage, kStaticQuantityRows> kQuantityImage = {{
    {1, kDiodeQuantities},
    {4, kBipolarQuantities},
    {2, kFetQuantities},
    {3, kFetQuantities},
    {5, kFetQuantities},
    {10, kFetQuantities},
    {6, kEmitterQuantities},
    {7, kEmitterQuantities},
    {8, {"I a", "OP -", "V ac, OP -", "I a"}},
    {9, kBulkFetQuantities},
    {11, {"V be, I c", "I b, V ce", "V be, V ce, V tj", "I b, I c, I t"}},
    {12, {"V be, I c", "I b, V ce", "V be, V ce, V cs", "I b, I c, I s"}},
    {13, kDiodeQuantities},
    {14, kDiodeQuantities},
    {15, kFetQuantities},
    {16, kFetQuantities},
    {17, kFetQuantities},
    {18, {"I p", "V p", "V p", "I p"}},
    {19, {"V p", "I p", "V p", "I p"}},
    {20, kFetQuantities},
    {21, kFetQuantities},
    {22, kFetQuantities},
    {23, kBulkFetQuantities},
    {24, {"I p", "V p", "V p", "I p"}},
}};

// TerminalNameTable's static rows: per family "name sign ports" entries ("e -1,2" is sign -1 over
// ports 1 and 2; "(empty)" the empty name), the families in the order the table holds them.
constexpr std::string_view kDiodeTerms = "a +1; c -1; ac +1; ca -1";
constexpr std::string_view kBipolarTerms = "b +1; c +2; e -1,2; be +1; ce +2; cb +2,1; eb -1; ec -2; bc +1,2";
constexpr std::string_view kFetTerms = "g +1; d +2; s -1,2; gs +1; ds +2; dg +2,1; sg -1; sd -2; gd +1,2";
constexpr std::string_view kPortTerms = "p1 +1; p2 +2; p3 +3; p4 +4";
constexpr std::string_view kEmitterTerms = "a +1; c -1; ac +1; ca -1; (empty) +2";
constexpr std::string_view kDetectorTerms = "a +1; c -1; ac +1; ca -1; (empty) +1";
constexpr std::string_view kBulkFetTerms = "g +1; d +2; b +3; s -1,2,3; gs +1; sg -1; ds +2; sd -2; bs +3; "
                                           "sb -3; dg +2,1; gd +1,2; gb +1,3; bg +3,1; db +2,3; bd +3,2";
constexpr std::string_view kThermalBipolarTerms =
    "b +1; c +2; e -1,2; t +3; j -3; be +1; ce +2; cb +2,1; eb -1; ec -2; bc +1,2; tj +3; jt -3";
constexpr std::string_view kSubstrateBipolarTerms =
    "b +1; c +2; s +3; e -1,2,3; be +1; eb -1; ce +2; ec -2; "
    "se +3; es -3; cb +2,1; bc +1,2; bs +1,3; sb +3,1; cs +2,3; "
    "sc +3,2";
constexpr std::string_view kProbeTerms = "p +1";
struct TerminalImage {
  int32_t family;
  std::string_view rows;
};
constexpr std::array<TerminalImage, kFirstUserFamily> kTerminalImage = {{
    {1, kDiodeTerms},
    {4, kBipolarTerms},
    {2, kFetTerms},
    {3, kFetTerms},
    {5, kFetTerms},
    {10, kFetTerms},
    {0, kPortTerms},
    {6, kEmitterTerms},
    {7, kEmitterTerms},
    {8, kDetectorTerms},
    {9, kBulkFetTerms},
    {11, kThermalBipolarTerms},
    {12, kSubstrateBipolarTerms},
    {13, kDiodeTerms},
    {14, kDiodeTerms},
    {15, kFetTerms},
    {16, kFetTerms},
    {17, kFetTerms},
    {18, kProbeTerms},
    {19, kProbeTerms},
    {20, kFetTerms},
    {21, kFetTerms},
    {22, kFetTerms},
    {23, kBulkFetTerms},
    {24, kProbeTerms},
}};

// The parts of a list separated by `separator`.
std::vector<std::string_view> Split(std::string_view list, std::string_view separator) {
  std::vector<std::string_view> parts;
  while (!list.empty()) {
    const size_t at = list.find(separator);
    parts.push_back(list.substr(0, at));
    list = at == std::string_view::npos ? std::string_view() : list.substr(at + separator.size());
  }
  return parts;
}

QuantityGroupPairs ParseGroup(std::string_view group) {
  QuantityGroupPairs pairs;
  size_t k = 0;
  for (std::string_view pair : Split(group, ", ")) {
    const size_t blank = pair.find(' ');
    const std::string_view prefix = pair.substr(0, blank), suffix = pair.substr(blank + 1);
    pairs[k].code = prefix == "V" ? kQtyVoltage : prefix == "I" ? kQtyCurrent : kQtyOpticalPower;
    pairs[k].suffix = suffix == "-" ? std::string() : std::string(suffix);
    ++k;
  }
  return pairs;
}

void AppendTerminalRows(int32_t family, std::string_view rows, std::vector<TerminalRow> &out) {
  for (std::string_view entry : Split(rows, "; ")) {
    const size_t blank = entry.find(' ');
    TerminalRow row;
    const std::string_view name = entry.substr(0, blank);
    row.name = name == "(empty)" ? std::string() : std::string(name);
    row.family = family;
    const std::string_view terms = entry.substr(blank + 1);
    row.sign = terms.front() == '-' ? -1 : 1;
    for (std::string_view port : Split(terms.substr(1), ","))
      row.ports[static_cast<size_t>(row.termCount++)] = port.front() - '0';
    out.push_back(std::move(row));
  }
}

bool UserFamily(int32_t family) { return family >= kFirstUserFamily && family < kFamilySlots; }

// Checks a user model's names: 0 to go on, 1 for a built-in family (nothing to add), -1 refused.
int32_t CheckUserNames(std::span<const std::string> names1, std::span<const std::string> names2,
                       int32_t family, int32_t c) {
  if (family < 0 || family >= kFamilySlots) {
    DmReport(kModule, __LINE__, common::kSevError, mk::kDevFamilyOutside, family);
    return -1;
  }
  if (!UserFamily(family))
    return 1;
  if (c < 1 || c > kMaxUserQuantities || names1.size() < static_cast<size_t>(c) ||
      names2.size() < static_cast<size_t>(c) + 1) {
    DmReport(kModule, __LINE__, common::kSevError, mk::kUserModelNames, family, c,
             static_cast<int64_t>(names1.size()), static_cast<int64_t>(names2.size()));
    return -1;
  }
  return 0;
}

} // namespace

DeviceTables &deviceTables() {
  static DeviceTables tables;
  return tables;
}

int32_t deviceTablesInit() {
  DeviceTables &t = deviceTables();
  try {
    std::vector<QuantityRow> quantities;
    quantities.reserve(kQuantityRows);
    for (const QuantityImage &image : kQuantityImage) {
      QuantityRow row;
      row.family = image.family;
      for (size_t g = 0; g < image.groups.size(); ++g)
        row.groups[g] = ParseGroup(image.groups[g]);
      quantities.push_back(std::move(row));
    }
    std::vector<TerminalRow> terminals;
    terminals.reserve(kTerminalRows);
    for (const TerminalImage &image : kTerminalImage)
      AppendTerminalRows(image.family, image.rows, terminals);
    t.quantityRows = std::move(quantities);
    t.terminalRows = std::move(terminals);
  } catch (const std::bad_alloc &) {
    t.made = false;
    return 1;
  }
  // The port counts of the built-in families are their rows' (NC; none for the port elements,
  // family 0); the annotation counts are the same.
  t.portCounts.fill(0);
  for (const DevFamilySpec &family : DeviceFamilies())
    t.portCounts[static_cast<size_t>(family.family)] = family.numbers.nc;
  t.annotationCounts = t.portCounts;
  t.made = true;
  return 0;
}

int32_t deviceTablesReady() { return deviceTables().made ? 0 : deviceTablesInit(); }

const QuantityRow *quantityRowOf(int32_t family) {
  if (family == 0 || deviceTablesReady() != 0)
    return nullptr;
  const std::vector<QuantityRow> &rows = deviceTables().quantityRows;
  const auto it =
      std::find_if(rows.begin(), rows.end(), [family](const QuantityRow &r) { return r.family == family; });
  return it == rows.end() ? nullptr : &*it;
}

int32_t addUserModelNames(std::span<const std::string> names1, std::span<const std::string> names2,
                          int32_t family, int32_t c) {
  const int32_t check = CheckUserNames(names1, names2, family, c);
  if (check != 0)
    return std::min(check, 0);
  if (deviceTablesReady() != 0)
    return -1;
  QuantityRow row;
  row.family = family;
  for (size_t i = 0; i < static_cast<size_t>(c); ++i) {
    row.groups[kGroupCharacteristicA][i] = {kQtyCurrent, names2[i]};
    row.groups[kGroupCharacteristicB][i] = {kQtyVoltage, names1[i]};
    row.groups[kGroupDcVoltages][i] = {kQtyVoltage, names1[i]};
    row.groups[kGroupDcCurrents][i] = {kQtyCurrent, names2[i]};
  }
  std::vector<QuantityRow> &rows = deviceTables().quantityRows;
  const auto it =
      std::find_if(rows.begin(), rows.end(), [family](const QuantityRow &r) { return r.family == family; });
  if (it != rows.end()) {
    *it = std::move(row);
    return 0;
  }
  if (rows.size() >= static_cast<size_t>(kQuantityRows)) {
    DmReport(kModule, __LINE__, common::kSevError, mk::kDevTableFull, "DevQuantityTable", family);
    return -1;
  }
  rows.push_back(std::move(row));
  return 0;
}

int32_t addUserModelRows(int32_t c, int32_t family, std::span<const std::string> names1,
                         std::span<const std::string> names2) {
  const int32_t check = CheckUserNames(names1, names2, family, c);
  if (check != 0)
    return std::min(check, 0);
  if (deviceTablesReady() != 0)
    return -1;
  std::vector<TerminalRow> &rows = deviceTables().terminalRows;
  if (std::any_of(rows.begin(), rows.end(), [family](const TerminalRow &r) { return r.family == family; }))
    return 0;
  const auto added = static_cast<size_t>(2 * c + 1);
  if (rows.size() + added > static_cast<size_t>(kTerminalRows)) {
    DmReport(kModule, __LINE__, common::kSevError, mk::kDevTableFull, "TerminalNameTable", family);
    return -1;
  }
  const auto row = [family](const std::string &name, int32_t sign) {
    TerminalRow r;
    r.name = name.substr(0, kTerminalNameMax);
    r.family = family;
    r.sign = sign;
    return r;
  };
  for (int32_t i = 0; i < c; ++i) {
    TerminalRow r = row(names2[static_cast<size_t>(i)], 1);
    r.termCount = 1;
    r.ports[0] = i + 1;
    rows.push_back(std::move(r));
  }
  TerminalRow reference = row(names2[static_cast<size_t>(c)], -1);
  reference.termCount = c;
  for (int32_t i = 0; i < c; ++i)
    reference.ports[static_cast<size_t>(i)] = i + 1;
  rows.push_back(std::move(reference));
  for (int32_t i = 0; i < c; ++i) {
    TerminalRow r = row(names1[static_cast<size_t>(i)], 1);
    r.termCount = 1;
    r.ports[0] = i + 1;
    rows.push_back(std::move(r));
  }
  return 0;
}

bool nameStoreActive() { return deviceTables().loading; }

void setNameStoreActive(bool active) { deviceTables().loading = active; }

} // namespace qjeng::dm
