// Registration of user-defined models into the element type table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/msg/error_report.h"
#include "common/msg/message_capture.h"
#include "engine/input/elements/element_types.h"

namespace qjeng {
namespace {

std::vector<int32_t> Chars(std::string_view s) {
  std::vector<int32_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

struct Counters {
  int32_t types, variants, params;
  bool operator==(const Counters &) const = default;
};
Counters Now() {
  const ElementTypeTable &t = elementTypes();
  return {t.TypeCount, t.VariantCount, t.ParamCount};
}

class Registration : public ::testing::Test {
protected:
  void SetUp() override { ResetElementTypes(); }
  void TearDown() override { ResetElementTypes(); }
  int32_t Add(std::string_view name, int32_t nonlinear, int32_t terminals) {
    int32_t code = 0;
    int32_t status = 0;
    AddElmType(Chars(name), code, nonlinear, 0, terminals, status);
    return status == 0 ? code : -1;
  }
  common::MessageCapture capture_;
};

TEST_F(Registration, FirstAndSecondUserTypes) {
  const int32_t params = elementTypes().ParamCount;
  ASSERT_EQ(Add("mymod", 0, 2), 129);
  int32_t first = 0;
  int32_t status = 0;
  SetElmParIdx(0, 2, first, status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(first, params + 1);
  EXPECT_EQ(elementTypes().FirstVariant[129], 235.0f);
  int32_t next = first;
  AddElmPar(0, Chars("mymod"), next, Chars("r1"), 0, 5.0, status);
  AddElmPar(1, Chars("mymod"), next, Chars("r2"), 1, 7.0, status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(Add("other", 0, 4), 130);
  SetElmParIdx(0, 1, first, status);
  EXPECT_EQ(first, params + 3) << "the next list follows directly";
  EXPECT_EQ(elementTypes().FirstVariant[130], 236.0f);
  EXPECT_EQ(FindElmType("MYMOD"), 129);
}

TEST_F(Registration, Refusals) {
  const Counters before = Now();
  EXPECT_EQ(Add("abcdefgh", 0, 2), 129);
  ResetElementTypes();
  EXPECT_EQ(Add("abcdefghi", 0, 2), -1);
  EXPECT_NE(capture_.texts().find("abcdefghi"), std::string::npos);
  EXPECT_EQ(Add("res", 0, 2), -1);
  EXPECT_EQ(Now(), before);
  EXPECT_EQ(Add("twice", 0, 2), 129);
  EXPECT_EQ(Add("TWICE", 0, 2), -1);
  EXPECT_EQ(Add("nl6", 1, 6), -1);
  EXPECT_EQ(Add("lin24", 0, 24), -1);
  // A name without its 0 within 65 integers is too long, however it goes on.
  std::vector<int32_t> endless(100, 'a');
  int32_t code = 0;
  int32_t status = 0;
  AddElmType(endless, code, 0, 0, 2, status);
  EXPECT_EQ(status, -1);
}

TEST_F(Registration, Terminals) {
  ASSERT_EQ(Add("lin23", 0, 23), 129);
  EXPECT_EQ(elementTypes().MinNodes[129], 11.0f);
  EXPECT_EQ(elementTypes().MaxNodes[129], 23.0f);
  ASSERT_EQ(Add("lin1", 0, 1), 130);
  EXPECT_EQ(elementTypes().MinNodes[130], 1.0f);
}

TEST_F(Registration, NonlinearParameterNamedNameFails) {
  const Counters before = Now();
  ASSERT_EQ(Add("diode2", 1, 2), 129);
  int32_t first = 0;
  int32_t status = 0;
  SetElmParIdx(1, 1, first, status);
  int32_t next = first;
  AddStdPars(next);
  EXPECT_EQ(next, first + 2);
  AddElmPar(0, Chars("diode2"), next, Chars("name"), 1, 0.0, status);
  EXPECT_EQ(status, -1);
  EXPECT_TRUE(capture_.contains("standard parameter", common::kSevWarning)) << capture_.texts();
  EXPECT_TRUE(capture_.contains("twice", common::kSevError)) << capture_.texts();
  EXPECT_EQ(Now(), before);
  EXPECT_EQ(FindElmType("diode2"), 0);
}

TEST_F(Registration, VoltageNames) {
  EXPECT_EQ(UdmVoltName(Chars("vgs")), (std::array<char, 4>{'V', 'v', 'g', 's'}));
  EXPECT_EQ(UdmVoltName(Chars("vbes")), (std::array<char, 4>{'V', 'v', 'b', 'e'}));
  EXPECT_EQ(UdmVoltName(Chars("x")), (std::array<char, 4>{'V', 'x', ' ', ' '}));
}

} // namespace
} // namespace qjeng
