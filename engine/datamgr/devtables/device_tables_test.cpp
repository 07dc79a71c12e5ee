// The device quantity tables: the static images, their invariants and the rows of user-defined
// families, with refusals that leave the tables unwritten.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/datamgr/devtables/device_tables.h"
#include "engine/devices/dev_families.h"
#include "engine/input/testing/message_fixture.h"

namespace qjeng::dm {
namespace {

namespace mk = common::msgkey;
using Names = std::vector<std::string>;

std::vector<const TerminalRow *> RowsOf(int32_t family) {
  std::vector<const TerminalRow *> rows;
  for (const TerminalRow &r : deviceTables().terminalRows)
    if (r.family == family)
      rows.push_back(&r);
  return rows;
}

std::string Describe(const TerminalRow &r) {
  std::string s = r.name + (r.sign > 0 ? " +" : " -");
  for (int32_t k = 0; k < r.termCount; ++k)
    s += (k ? "," : "") + std::to_string(r.ports[static_cast<size_t>(k)]);
  return s;
}

// The port counts of families 0 .. 24 as the table gave them when it was written out by hand: the
// family table's rows give the same, and the annotation counts follow them; no family above holds
// ports until a user model adds its names.
TEST(DeviceTables, PortCountsFollowTheFamilyTable) {
  ASSERT_EQ(deviceTablesInit(), 0);
  const DeviceTables &t = deviceTables();
  constexpr std::array<int32_t, kFirstUserFamily> kWritten = {0, 1, 2, 2, 2, 2, 2, 2, 1, 3, 2, 3, 3,
                                                              1, 1, 2, 2, 2, 1, 1, 2, 2, 2, 3, 1};
  for (size_t f = 0; f < t.portCounts.size(); ++f) {
    const int32_t expected = f < kWritten.size() ? kWritten[f] : 0;
    EXPECT_EQ(t.portCounts[f], expected) << "family " << f;
    EXPECT_EQ(t.annotationCounts[f], expected) << "family " << f;
  }
}

TEST(DeviceTables, StaticImages) {
  ASSERT_EQ(deviceTablesInit(), 0);
  const DeviceTables &t = deviceTables();
  EXPECT_EQ(t.terminalRows.size(), static_cast<size_t>(kStaticTerminalRows));
  EXPECT_EQ(t.quantityRows.size(), static_cast<size_t>(kStaticQuantityRows));
  EXPECT_EQ(t.portCounts[9], 3);
  EXPECT_EQ(t.annotationCounts[24], 1);
  EXPECT_EQ(t.portCounts[30], 0);

  // The port elements, then every built-in family in the family table's order, each in one run and
  // each with its quantity row: a new family's row brings its names along.
  std::vector<int32_t> order;
  for (const TerminalRow &r : t.terminalRows)
    if (order.empty() || order.back() != r.family)
      order.push_back(r.family);
  std::vector<int32_t> families = {0};
  for (const DevFamilySpec &f : DeviceFamilies()) {
    families.push_back(f.family);
    EXPECT_NE(quantityRowOf(f.family), nullptr) << f.family;
  }
  EXPECT_EQ(order, families);
  EXPECT_EQ(families.size(), static_cast<size_t>(kFirstUserFamily));
  const std::map<int32_t, size_t> rowsPerFamily = {{1, 4}, {4, 9},  {2, 9},   {0, 4},   {6, 5},
                                                   {8, 5}, {9, 16}, {11, 13}, {12, 16}, {24, 1}};
  for (const auto &[family, n] : rowsPerFamily)
    EXPECT_EQ(RowsOf(family).size(), n) << family;

  // Every row's ports lie within its family's ports (a port element has up to four).
  for (const TerminalRow &r : t.terminalRows) {
    const int32_t ports = r.family == 0 ? 4 : t.portCounts[static_cast<size_t>(r.family)];
    ASSERT_GE(r.termCount, 1) << Describe(r);
    for (int32_t k = 0; k < r.termCount; ++k)
      EXPECT_TRUE(r.ports[static_cast<size_t>(k)] >= 1 && r.ports[static_cast<size_t>(k)] <= ports)
          << r.family << ": " << Describe(r);
  }
  const std::vector<const TerminalRow *> bipolar = RowsOf(4);
  EXPECT_EQ(Describe(*bipolar[2]), "e -1,2");
  EXPECT_EQ(Describe(*bipolar[5]), "cb +2,1");
  EXPECT_EQ(Describe(*RowsOf(6)[4]), " +2");
  EXPECT_EQ(Describe(*RowsOf(12)[3]), "e -1,2,3");
}

TEST(DeviceTables, QuantityRows) {
  ASSERT_EQ(deviceTablesInit(), 0);
  const QuantityRow *q = quantityRowOf(4);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->groups[kGroupCharacteristicA][0].code, kQtyVoltage);
  EXPECT_EQ(q->groups[kGroupCharacteristicA][1].suffix, "c");
  EXPECT_EQ(q->groups[kGroupDcVoltages][1].suffix, "ce");
  EXPECT_EQ(q->groups[kGroupDcCurrents][2].code, kQtyNone);
  const QuantityRow *emitter = quantityRowOf(7);
  EXPECT_EQ(emitter->groups[kGroupDcVoltages][1].code, kQtyOpticalPower);
  EXPECT_EQ(emitter->groups[kGroupDcVoltages][1].suffix, "");
  EXPECT_EQ(quantityRowOf(11)->groups[kGroupDcCurrents][2].suffix, "t");
  EXPECT_EQ(quantityRowOf(0), nullptr);
  EXPECT_EQ(quantityRowOf(30), nullptr);
}

TEST(DeviceTables, UserFamilyRows) {
  ASSERT_EQ(deviceTablesInit(), 0);
  const Names volts = {"gs", "ds"}, amps = {"g", "d", "s"};
  ASSERT_EQ(addUserModelNames(volts, amps, 30, 2), 0);
  ASSERT_EQ(addUserModelRows(2, 30, volts, amps), 0);
  const QuantityRow *q = quantityRowOf(30);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->groups[kGroupDcVoltages][1].suffix, "ds");
  EXPECT_EQ(q->groups[kGroupDcCurrents][0].code, kQtyCurrent);
  EXPECT_EQ(q->groups[kGroupDcCurrents][2].code, kQtyNone);
  std::vector<std::string> rows;
  for (const TerminalRow *r : RowsOf(30))
    rows.push_back(Describe(*r));
  EXPECT_EQ(rows, (std::vector<std::string>{"g +1", "d +2", "s -1,2", "gs +1", "ds +2"}));

  // A second device of the family adds nothing; a built-in code changes nothing.
  ASSERT_EQ(addUserModelRows(2, 30, volts, amps), 0);
  ASSERT_EQ(addUserModelNames(volts, amps, 30, 2), 0);
  EXPECT_EQ(deviceTables().terminalRows.size(), static_cast<size_t>(kStaticTerminalRows + 5));
  EXPECT_EQ(deviceTables().quantityRows.size(), static_cast<size_t>(kStaticQuantityRows + 1));
  EXPECT_EQ(addUserModelRows(2, 4, volts, amps), 0);
  EXPECT_EQ(RowsOf(4).size(), 9u);

  // The reset drops them.
  ASSERT_EQ(deviceTablesInit(), 0);
  EXPECT_EQ(quantityRowOf(30), nullptr);
  EXPECT_TRUE(RowsOf(30).empty());
}

TEST(DeviceTables, RefusalsWriteNothing) {
  ASSERT_EQ(deviceTablesInit(), 0);
  const Names volts = {"a", "b"}, amps = {"a", "b", "c"};
  struct Case {
    const char *what;
    int32_t family, c;
    Names v, i;
    int32_t key;
  };
  const Case cases[] = {
      {"code 50", 50, 2, volts, amps, mk::kDevFamilyOutside},
      {"negative code", -1, 2, volts, amps, mk::kDevFamilyOutside},
      {"too few current names", 31, 2, volts, {"a", "b"}, mk::kUserModelNames},
      {"too few voltage names", 31, 2, {"a"}, amps, mk::kUserModelNames},
      {"five quantities", 31, 5, Names(5, "v"), Names(6, "i"), mk::kUserModelNames},
      {"no quantities", 31, 0, {}, {"r"}, mk::kUserModelNames},
  };
  for (const Case &c : cases) {
    common::MessageCapture capture;
    EXPECT_EQ(addUserModelNames(c.v, c.i, c.family, c.c), -1) << c.what;
    EXPECT_EQ(addUserModelRows(c.c, c.family, c.v, c.i), -1) << c.what;
    EXPECT_TRUE(testing::Reported(capture.texts(), c.key)) << c.what << "\n" << capture.texts();
  }
  EXPECT_EQ(deviceTables().terminalRows.size(), static_cast<size_t>(kStaticTerminalRows));
  EXPECT_EQ(deviceTables().quantityRows.size(), static_cast<size_t>(kStaticQuantityRows));
}

TEST(DeviceTables, FullTablesRefuseTheRowPastTheLast) {
  ASSERT_EQ(deviceTablesInit(), 0);
  // Every user family at its largest fits: 25 rows of 50, 25 x 9 terminal rows of 300.
  const Names v4 = {"a", "b", "c", "d"}, i4 = {"a", "b", "c", "d", "r"};
  for (int32_t family = kFirstUserFamily; family < kFamilySlots; ++family) {
    ASSERT_EQ(addUserModelNames(v4, i4, family, 4), 0) << family;
    ASSERT_EQ(addUserModelRows(4, family, v4, i4), 0) << family;
  }
  EXPECT_EQ(deviceTables().quantityRows.size(), static_cast<size_t>(kStaticQuantityRows + 25));
  EXPECT_EQ(deviceTables().terminalRows.size(), static_cast<size_t>(kStaticTerminalRows + 25 * 9));

  // Rows that no family owns stand in for space already taken.
  ASSERT_EQ(deviceTablesInit(), 0);
  DeviceTables &t = deviceTables();
  t.terminalRows.resize(kTerminalRows - 4);
  t.quantityRows.resize(kQuantityRows);
  const Names v2 = {"a", "b"}, i2 = {"a", "b", "r"};
  common::MessageCapture capture;
  EXPECT_EQ(addUserModelRows(2, 49, v2, i2), -1);
  EXPECT_EQ(addUserModelNames(v2, i2, 47, 2), -1);
  EXPECT_EQ(t.terminalRows.size(), static_cast<size_t>(kTerminalRows - 4));
  EXPECT_EQ(t.quantityRows.size(), static_cast<size_t>(kQuantityRows));
  EXPECT_TRUE(testing::Reported(capture.texts(), mk::kDevTableFull)) << capture.texts();
  ASSERT_EQ(deviceTablesInit(), 0);
}

TEST(DeviceTables, NameStoreFollowsTheLoader) {
  EXPECT_FALSE(nameStoreActive());
  setNameStoreActive(true);
  EXPECT_TRUE(nameStoreActive());
  setNameStoreActive(false);
}

} // namespace
} // namespace qjeng::dm
