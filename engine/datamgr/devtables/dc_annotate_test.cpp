// The DC operating-point annotation: a recording host slot 20 receives the four lists of a pass;
// user-defined families keep their names for the whole pass; refused items leave the lists even.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/msg/message_capture.h"
#include "common/msgkeys.h"
#include "engine/core/seams/results.h"
#include "engine/core/services/api_state.h"
#include "engine/core/testing/switches.h"
#include "engine/datamgr/devtables/dc_annotate.h"
#include "engine/datamgr/devtables/device_tables.h"
#include "engine/input/testing/message_fixture.h"

namespace qjeng::dm {
namespace {

namespace mk = common::msgkey;
using Texts = std::vector<std::string>;

// What the host's slot 20 received, read while the lists were its to read.
struct Received {
  // RecordLists adds one per call and SetUp resets it, so a test can tell that the host was called
  // exactly once or not at all.
  int calls = 0;
  std::array<Texts, 4> lists;
  std::array<DcListSize, 4> used;  // count, pool bytes used, longest text with its NUL
  std::array<DcListSize, 4> sized; // the sizing sweep's record at that moment
  std::array<int32_t, 4> capacity{};
};
// Global because the callback gets four list pointers and no context argument through which a test
// could pass its own record.
Received gHost;
// Differs from the 0, 1 and -1 that the pass sets itself, so a status of 7 can only be this return
// value.
constexpr int kHostAnswer = 7;

// Copies the texts instead of keeping the pointers, because the lists are freed once the host has
// answered.
extern "C" int RecordLists(void *p1, void *p2, void *p3, void *p4) {
  ++gHost.calls;
  // The argument order is that of DcAnnotList, so k serves as the list's enumerator below.
  void *lists[] = {p1, p2, p3, p4};
  for (size_t k = 0; k < 4; ++k) {
    const auto *l = static_cast<const StringList *>(lists[k]);
    gHost.lists[k].clear();
    DcListSize &u = gHost.used[k];
    // The texts lie one after another from slots[0], so the distance to poolEnd is the bytes in
    // use, NULs included: "Vbe(Q1)" and "Vce(Q1)" take 8 + 8 = 16.
    u = {l->count, static_cast<int32_t>(l->poolEnd - l->slots[0]), 0};
    for (int32_t i = 0; i < l->count; ++i) {
      gHost.lists[k].emplace_back(l->slots[i]);
      u.longest = std::max(u.longest, static_cast<int32_t>(std::strlen(l->slots[i])) + 1);
    }
    // Must be read during the call: the sizing record is empty again once the pass has ended.
    gHost.sized[k] = dcAnnotSizing().lists[k];
    gHost.capacity[k] = l->capacity;
  }
  return kHostAnswer;
}

struct Device {
  int32_t family;
  std::string name;
  std::vector<double> v, i;
  // Members are initialised in declaration order, so ports has to stay below v and chars below
  // name. The tests' braces stop at the currents and let both follow from the data.
  int32_t ports = static_cast<int32_t>(v.size());
  std::vector<int32_t> chars = std::vector<int32_t>(name.begin(), name.end());
  DcOpItem Item() const { return {family, ports, chars, static_cast<int32_t>(chars.size()), v, i}; }
};

// The three sweeps over the devices; the status of the very last call.
int32_t Annotate(const std::vector<Device> &devices) {
  int32_t status = 0;
  for (const Device &d : devices)
    DcOpAnnotate(d.Item(), kDcOpSize, false, status);
  // One call with an empty item, between the two sweeps: the lists are made from the finished
  // counts and must exist before the first fill.
  DcOpAnnotate({}, kDcOpCreate, false, status);
  // Only the last device carries the last flag, which hands the lists over; an empty device vector
  // would therefore end without a host call.
  for (size_t k = 0; k < devices.size(); ++k)
    DcOpAnnotate(devices[k].Item(), kDcOpFill, k + 1 == devices.size(), status);
  return status;
}

class DcAnnotate : public ::testing::Test {
protected:
  // The device tables and the callback slot outlive a test, so each test starts from an empty
  // record, its own callback and the static rows, without user families left by an earlier test.
  void SetUp() override {
    gHost = Received{};
    apiState().callbacks.dcNote = RecordLists;
    ASSERT_EQ(deviceTablesInit(), 0);
  }
  void TearDown() override {
    apiState().callbacks.dcNote = nullptr;
    doubles::SetDcDevices({});
  }
};

TEST_F(DcAnnotate, HostReceivesTheFourListsOfATwoDevicePass) {
  // Q1 is of a built-in family with a quantity row; X is a port element, family 0, for which
  // quantityRowOf gives null, and its terminals are named p1 and p2.
  const std::vector<Device> pass = {{4, "Q1", {0.7123, 2.5}, {1e-5, 0.0012}},
                                    {0, "X", {0.0123, -1.5}, {2e-19, 0.0}}};
  EXPECT_EQ(Annotate(pass), kHostAnswer);
  ASSERT_EQ(gHost.calls, 1);
  EXPECT_EQ(gHost.lists[kDcVoltageNames], (Texts{"Vbe(Q1)", "Vce(Q1)", "Vp1(X)", "Vp2(X)"}));
  EXPECT_EQ(gHost.lists[kDcCurrentNames], (Texts{"Ib(Q1)", "Ic(Q1)", "Ip1(X)", "Ip2(X)"}));
  // The number fills ten columns, then come a blank, a prefix if one applies, and the unit: 0.0123
  // shows as 12.3 mV, while 0.7123 stays in volts.
  EXPECT_EQ(gHost.lists[kDcVoltageValues],
            (Texts{"    0.7123 V", "       2.5 V", "      12.3 mV", "      -1.5 V"}));
  // 2e-19 is too small for a prefix and stays in exponent form; zero is shown without a prefix
  // too.
  EXPECT_EQ(gHost.lists[kDcCurrentValues],
            (Texts{"        10 uA", "       1.2 mA", "     2e-19 A", "         0 A"}));

  // The lists are even; the names fill exactly what the sizing counted, the values no more.
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(gHost.used[k].count, 4) << k;
    EXPECT_EQ(gHost.capacity[k], 4) << k;
    EXPECT_EQ(gHost.sized[k].count, 4) << k;
  }
  for (size_t k : {kDcVoltageNames, kDcCurrentNames}) {
    EXPECT_EQ(gHost.used[k].bytes, gHost.sized[k].bytes) << k;
    EXPECT_EQ(gHost.used[k].longest, gHost.sized[k].longest) << k;
  }
  // Values are sized at their longest, 4 x 17 = 68 bytes, while the four voltage texts use 13 + 13
  // + 14 + 13 = 53. Hence the bound here and the equality for the names.
  for (size_t k : {kDcVoltageValues, kDcCurrentValues}) {
    EXPECT_LE(gHost.used[k].bytes, gHost.sized[k].bytes) << k;
    EXPECT_EQ(gHost.sized[k].longest, kDcValueBytes) << k;
  }
  // The pass is over: a second one starts from an empty sizing record.
  EXPECT_EQ(dcAnnotSizing().lists[kDcVoltageNames].count, 0);
  EXPECT_EQ(Annotate({{1, "D1", {0.65}, {1e-3}}}), kHostAnswer);
  EXPECT_EQ(gHost.lists[kDcVoltageNames], (Texts{"Vac(D1)"}));
}

TEST_F(DcAnnotate, ValuesOfEveryWidthFitTheSizedPool) {
  // The extreme exponents give the widest numbers: "-1.23457e-300" has the full 13 characters that
  // kDcValueBytes allows for.
  const std::vector<Device> pass = {{0,
                                     "X",
                                     {-1.23456789e-300, -9.87654321e300, -1e-18, 5e13},
                                     {-1.23456789e-300, -9.87654321e300, -7.7777777e-17, -0.0001234567}}};
  EXPECT_EQ(Annotate(pass), kHostAnswer);
  EXPECT_EQ(gHost.lists[kDcVoltageValues].size(), 4u);
  EXPECT_EQ(gHost.lists[kDcVoltageValues][0], "-1.23457e-300 V");
  // The exponent of 1.23e-4 truncates to -3: the value shows in milli.
  EXPECT_EQ(gHost.lists[kDcCurrentValues][3], " -0.123457 mA");
}

TEST_F(DcAnnotate, UserFamilyNamesLastTheWholePass) {
  // Family 30 comes twice, with a built-in device between, so its second appearance must find the
  // same names. Of the three current names the last, "s", is the reference terminal and gets no
  // entry in the current list.
  doubles::SetDcDevices(
      {{30, 2, {"gs", "ds"}, {"g", "d", "s"}}, {1, 1, {}, {}}, {30, 2, {"gs", "ds"}, {"g", "d", "s"}}});
  // A value the preparation does not set, so the 0 checked below shows that the call wrote the
  // status.
  int32_t status = -5;
  DcOpResultInit(3, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Annotate({{30, "U1", {1.0, 2.0}, {0.0, 0.0}},
                      {1, "D1", {0.6}, {0.001}},
                      {30, "U2", {1.0, 2.0}, {0.0, 0.0}}}),
            kHostAnswer);
  EXPECT_EQ(gHost.lists[kDcVoltageNames], (Texts{"Vgs(U1)", "Vds(U1)", "Vac(D1)", "Vgs(U2)", "Vds(U2)"}));
  EXPECT_EQ(gHost.lists[kDcCurrentNames], (Texts{"Ig(U1)", "Id(U1)", "Ia(D1)", "Ig(U2)", "Id(U2)"}));
}

TEST_F(DcAnnotate, RefusedItemsKeepTheListsEven) {
  common::MessageCapture capture;
  // Five values, so that the five-port item is refused for its port count and not for a short
  // array.
  const std::vector<double> five(5, 1.0);
  const std::vector<int32_t> name = {'Q', '9'};
  int32_t status = 0;
  DcOpAnnotate({4, 2, name, 2, five, five}, kDcOpFill, false, status); // before the lists exist
  EXPECT_EQ(status, -1);
  struct Case {
    const char *what;
    DcOpItem item;
    int32_t key;
  };
  // Each case breaks one rule and keeps the other fields valid, so the reported key belongs to
  // that rule. The name has two characters, so a length of 3 runs past it.
  const Case cases[] = {
      {"five ports", {0, 5, name, 2, five, five}, mk::kDcAnnotRefused},
      {"more ports than currents",
       {0, 3, name, 2, five, std::span<const double>(five).first(2)},
       mk::kDcAnnotRefused},
      {"negative ports", {0, -1, name, 2, five, five}, mk::kDcAnnotRefused},
      {"name past its array", {4, 2, name, 3, five, five}, mk::kDcAnnotRefused},
      {"family 50", {50, 2, name, 2, five, five}, mk::kDevFamilyOutside},
      {"negative family", {-3, 2, name, 2, five, five}, mk::kDevFamilyOutside},
  };
  std::vector<Device> good = {{4, "Q1", {0.7, 2.0}, {1e-5, 1e-3}}};
  for (const Case &c : cases) {
    // Without this, a report from the previous case with the same key could satisfy the check of
    // this one.
    capture.clear();
    for (int32_t mode : {kDcOpSize, kDcOpFill}) {
      // The lists are created after the good item was sized and before the refused item is tried
      // again as a fill.
      if (mode == kDcOpFill)
        DcOpAnnotate({}, kDcOpCreate, false, status);
      DcOpAnnotate(c.item, mode, false, status);
      EXPECT_EQ(status, -1) << c.what;
      // The good item follows the refused one in both sweeps, so a text left behind by the refusal
      // would show up beside Q1's.
      if (mode == kDcOpSize)
        DcOpAnnotate(good[0].Item(), kDcOpSize, false, status);
    }
    DcOpAnnotate(good[0].Item(), kDcOpFill, true, status);
    // The host's answer replaces the -1 of the refused item: a refusal does not end the pass.
    EXPECT_EQ(status, kHostAnswer) << c.what;
    EXPECT_TRUE(testing::Reported(capture.texts(), c.key)) << c.what << "\n" << capture.texts();
    EXPECT_EQ(gHost.lists[kDcVoltageNames], (Texts{"Vbe(Q1)", "Vce(Q1)"})) << c.what;
    EXPECT_EQ(gHost.lists[kDcCurrentValues].size(), 2u) << c.what;
  }
}

TEST_F(DcAnnotate, AFillPastTheSizingAddsNothing) {
  common::MessageCapture capture;
  // Both devices need two entries per list, so the count fits; the bytes do not. "Vbe(Q1)" was
  // sized at 8 bytes, "Vbe(Q1234)" needs 11.
  const Device q = {4, "Q1", {0.7, 2.0}, {1e-5, 1e-3}}, longer = {4, "Q1234", {0.7, 2.0}, {1e-5, 1e-3}};
  int32_t status = 0;
  DcOpAnnotate(q.Item(), kDcOpSize, false, status);
  DcOpAnnotate({}, kDcOpCreate, false, status);
  DcOpAnnotate(longer.Item(), kDcOpFill, false, status);
  EXPECT_EQ(status, -1);
  DcOpAnnotate(q.Item(), kDcOpFill, true, status);
  EXPECT_EQ(status, kHostAnswer);
  EXPECT_EQ(gHost.lists[kDcVoltageNames], (Texts{"Vbe(Q1)", "Vce(Q1)"}));
  // The longer device's values would have fitted their pool, so a size of 2 shows that the failed
  // names kept the values out as well.
  EXPECT_EQ(gHost.lists[kDcVoltageValues].size(), 2u);
  EXPECT_TRUE(testing::Reported(capture.texts(), mk::kDcAnnotRefused));
}

TEST_F(DcAnnotate, WithoutAHostSlotThePassEndsWithZero) {
  // Undoes what SetUp installed; the pass must still run to its end and leave status 0.
  apiState().callbacks.dcNote = nullptr;
  EXPECT_EQ(Annotate({{1, "D1", {0.65}, {1e-3}}}), 0);
  EXPECT_EQ(gHost.calls, 0);
}

TEST_F(DcAnnotate, PreparationRefusals) {
  struct Case {
    const char *what;
    doubles::DcDevice device;
    int32_t key;
  };
  // With c = 2 a model needs two voltage names and three current names, the extra one for the
  // reference terminal; with c = 3 it needs three and four.
  const Case cases[] = {
      {"family 60", {60, 2, {"a", "b"}, {"a", "b", "c"}}, mk::kDevFamilyOutside},
      {"too few current names", {31, 2, {"a", "b"}, {"a", "b"}}, mk::kUserModelNames},
      {"too few voltage names", {31, 3, {"a", "b"}, {"a", "b", "c", "d"}}, mk::kUserModelNames},
  };
  for (const Case &c : cases) {
    common::MessageCapture capture;
    doubles::SetDcDevices({c.device});
    int32_t status = 0;
    DcOpResultInit(1, status);
    EXPECT_EQ(status, -1) << c.what;
    EXPECT_TRUE(testing::Reported(capture.texts(), c.key)) << c.what << "\n" << capture.texts();
    // A refused model must leave no partial set of rows behind the static ones.
    EXPECT_EQ(deviceTables().terminalRows.size(), static_cast<size_t>(kStaticTerminalRows)) << c.what;
  }
  doubles::SetDcDevices({{30, 1, {"v"}, {"i", "r"}, 1501}});
  int32_t status = 0;
  DcOpResultInit(1, status);
  EXPECT_EQ(status, -1);
  // A circuit of built-in devices only adds nothing.
  doubles::SetDcDevices({{4, 2, {}, {}}, {1, 1, {}, {}}});
  // Both families are built-in, so their empty name lists are no error: CheckUserNames returns
  // before it looks at the names. The status still holds -1 from the call above, so the 0 is newly
  // written.
  DcOpResultInit(2, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(deviceTables().terminalRows.size(), static_cast<size_t>(kStaticTerminalRows));
}

} // namespace
} // namespace qjeng::dm
