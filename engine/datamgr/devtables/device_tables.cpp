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

// The terminals of the port elements (family 0), which no device family row holds; the built-in
// families' quantities and terminals are their rows' (DevFamilySpec::results).
constexpr std::string_view kPortTerms = "p1 +1; p2 +2; p3 +3; p4 +4";

// The parts of a list separated by `separator`.
std::vector<std::string_view> Split(std::string_view list, std::string_view separator) {
  // The parts are views into the caller's text and last only as long as it does. An empty list
  // gives no parts, and a separator at the very end adds no empty one.
  std::vector<std::string_view> parts;
  while (!list.empty()) {
    const size_t at = list.find(separator);
    parts.push_back(list.substr(0, at));
    list = at == std::string_view::npos ? std::string_view() : list.substr(at + separator.size());
  }
  return parts;
}

// Turns "V be, V ce" into two voltage pairs with the suffixes "be" and "ce"; the remaining pairs
// keep kQtyNone. A group may hold at most kGroupPairs pairs, since k indexes the fixed array
// directly.
QuantityGroupPairs ParseGroup(std::string_view group) {
  QuantityGroupPairs pairs;
  size_t k = 0;
  for (std::string_view pair : Split(group, ", ")) {
    const size_t blank = pair.find(' ');
    const std::string_view prefix = pair.substr(0, blank), suffix = pair.substr(blank + 1);
    // A prefix other than "V" or "I" is taken as optical power, so a new quantity needs its own
    // branch here.
    pairs[k].code = prefix == "V" ? kQtyVoltage : prefix == "I" ? kQtyCurrent : kQtyOpticalPower;
    // "-" marks a quantity without a suffix; the blank before it is still needed to split the
    // pair.
    pairs[k].suffix = suffix == "-" ? std::string() : std::string(suffix);
    ++k;
  }
  return pairs;
}

// Each entry is a name, a blank, one sign and the ports: "p2 +2" gives sign 1 and port 2, and
// terms of "-1,2" give sign -1 over ports 1 and 2.
void AppendTerminalRows(int32_t family, std::string_view rows, std::vector<TerminalRow> &out) {
  for (std::string_view entry : Split(rows, "; ")) {
    const size_t blank = entry.find(' ');
    TerminalRow row;
    const std::string_view name = entry.substr(0, blank);
    // A nameless row is written "(empty)" in the image, since the name ends at the first blank.
    row.name = name == "(empty)" ? std::string() : std::string(name);
    row.family = family;
    const std::string_view terms = entry.substr(blank + 1);
    row.sign = terms.front() == '-' ? -1 : 1;
    // A port is a single digit, and an entry may list at most kMaxTerms of them. termCount is both
    // the next free index and, at the end, the count.
    for (std::string_view port : Split(terms.substr(1), ","))
      row.ports[static_cast<size_t>(row.termCount++)] = port.front() - '0';
    out.push_back(std::move(row));
  }
}

bool UserFamily(int32_t family) { return family >= kFirstUserFamily && family < kFamilySlots; }

// Checks a user model's names: 0 to go on, 1 for a built-in family (nothing to add), -1 refused.
int32_t CheckUserNames(std::span<const std::string> names1, std::span<const std::string> names2,
                       int32_t family, int32_t c) {
  // The order matters: the range comes first, then built-in codes leave with 1 before their names
  // are looked at, so they may come with empty lists.
  if (family < 0 || family >= kFamilySlots) {
    DmReport(kModule, __LINE__, common::kSevError, mk::kDevFamilyOutside, family);
    return -1;
  }
  if (!UserFamily(family))
    return 1;
  // c is tested against 1 before the casts, so a negative count is refused instead of turning into
  // a huge size_t.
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
    // The rows are built in local vectors and moved in at the end, so running out of memory
    // halfway leaves the former rows whole.
    std::vector<QuantityRow> quantities;
    // Reserves the full table, so that user rows added later do not move the existing ones and a
    // pointer from quantityRowOf outlasts such additions.
    quantities.reserve(kQuantityRows);
    std::vector<TerminalRow> terminals;
    // Room for the static rows and the user families together: 194 + 25 families x 9 rows at c = 4
    // makes 419 of 494.
    terminals.reserve(kTerminalRows);
    AppendTerminalRows(0, kPortTerms, terminals);
    for (const DevFamilySpec &family : DeviceFamilies()) {
      QuantityRow row;
      row.family = family.family;
      for (size_t g = 0; g < family.results.quantities.size(); ++g)
        row.groups[g] = ParseGroup(family.results.quantities[g]);
      quantities.push_back(std::move(row));
      AppendTerminalRows(family.family, family.results.terminals, terminals);
    }
    t.quantityRows = std::move(quantities);
    t.terminalRows = std::move(terminals);
  } catch (const std::bad_alloc &) {
    // Makes the next deviceTablesReady try again.
    t.made = false;
    return 1;
  }
  // The port counts of the built-in families are their rows' (NC; none for the port elements,
  // family 0); the annotation counts are the same.
  t.portCounts.fill(0);
  // Indexed by family code; the slots of user families stay 0 from the fill above.
  for (const DevFamilySpec &family : DeviceFamilies())
    t.portCounts[static_cast<size_t>(family.family)] = family.numbers.nc;
  t.annotationCounts = t.portCounts;
  // Set last, after everything deviceTablesReady vouches for. The loading flag is not touched by a
  // reset.
  t.made = true;
  return 0;
}

int32_t deviceTablesReady() { return deviceTables().made ? 0 : deviceTablesInit(); }

const QuantityRow *quantityRowOf(int32_t family) {
  // Family 0 is answered first, so a port element does not cause the tables to be built. Null also
  // results when they cannot be built.
  if (family == 0 || deviceTablesReady() != 0)
    return nullptr;
  const std::vector<QuantityRow> &rows = deviceTables().quantityRows;
  // Searched by code because user rows stand in the order they were added, not at their family's
  // index.
  const auto it =
      std::find_if(rows.begin(), rows.end(), [family](const QuantityRow &r) { return r.family == family; });
  return it == rows.end() ? nullptr : &*it;
}

int32_t addUserModelNames(std::span<const std::string> names1, std::span<const std::string> names2,
                          int32_t family, int32_t c) {
  const int32_t check = CheckUserNames(names1, names2, family, c);
  // Maps the check's 1 for a built-in family to 0, success with nothing added, and keeps -1 as it
  // is.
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
  // Replaced in place and before the size check, so a known family can be updated even when the
  // table is full.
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
  // Unlike the quantity row, the first set of names stays. One row is proof enough, because a
  // family's rows are added as a whole.
  if (std::any_of(rows.begin(), rows.end(), [family](const TerminalRow &r) { return r.family == family; }))
    return 0;
  const auto added = static_cast<size_t>(2 * c + 1);
  // Checked for the whole set before the first push, so a full table refuses the family without
  // leaving part of it.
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
  // For c = 2 with g, d, s and gs, ds the rows become g +1, d +2, s -1,2, gs +1, ds +2: currents
  // first, then voltages.
  for (int32_t i = 0; i < c; ++i) {
    TerminalRow r = row(names2[static_cast<size_t>(i)], 1);
    r.termCount = 1;
    r.ports[0] = i + 1;
    rows.push_back(std::move(r));
  }
  // The currents into a device sum to zero, so the reference terminal's current is minus the sum
  // over the c ports.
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
