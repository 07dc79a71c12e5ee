#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/core/nonlinear/device_blocks.h"

namespace qjeng {
namespace {

std::string Name(int32_t f, int32_t k) {
  const auto n = DevFamVoltName(f, k);
  std::string s(n.begin(), n.end());
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

class DevFamily : public ::testing::Test {
protected:
  void TearDown() override { ResetUserFamilies(); }
};

// The circuit elaboration's view of the table: element code, model kinds and the port, unknown and
// branch counts of each built-in family.
TEST_F(DevFamily, AgreesWithTheElaborationsCounts) {
  struct Row {
    int32_t code;
    std::vector<int32_t> variants;
    int32_t ports, unknowns, branches;
  };
  const std::vector<Row> want = {
      {79, {1}, 1, 1, 1},
      {66, {1, 2}, 2, 2, 2},
      {66, {6, 10, 7, 11}, 2, 2, 2},
      {67, {1}, 2, 2, 2},
      {66, {8, 12, 9, 13}, 2, 2, 2},
      {38, {1}, 2, 2, 2},
      {61, {1}, 2, 2, 2},
      {62, {1}, 1, 1, 2},
      {66, {14, 15}, 3, 3, 3},
      {66, {16}, 2, 2, 2},
      {67, {3}, 3, 3, 3},
      {67, {2}, 3, 3, 3},
      {79, {2}, 1, 1, 1},
      {79, {3}, 1, 1, 1},
      {66, {17}, 2, 2, 2},
      {66, {18}, 2, 2, 2},
      {94, {1, 2}, 2, 2, 2},
      {86, {1}, 1, 1, 1},
      {85, {1}, 1, 1, 1},
      {66, {19}, 2, 2, 2},
      {66, {20}, 2, 2, 2},
      {66, {21}, 2, 2, 2},
      {66, {22}, 3, 3, 3},
      {107, {1}, 1, 1, 1},
  };
  const DevFamilyTable &t = devFamilyTable();
  ASSERT_EQ(t.count(), kBuiltinFamilies);
  for (int32_t f = 1; f <= kBuiltinFamilies; ++f) {
    const Row &w = want[static_cast<size_t>(f - 1)];
    const DevFamilyRow &r = t.row(f);
    EXPECT_EQ(r.code, w.code) << f;
    EXPECT_EQ(r.variants, w.variants) << f;
    EXPECT_EQ(r.ports, w.ports) << f;
    EXPECT_EQ(r.unknowns, w.unknowns) << f;
    EXPECT_EQ(r.branches, w.branches) << f;
  }
}

// The model library's view: waveform and derivative columns, the wave order of each voltage port
// and the state identity of each, for every family that has an evaluator.
TEST_F(DevFamily, AgreesWithTheEvaluatorContract) {
  struct Row {
    int32_t family;
    int32_t waveCols, derivCols;
    std::array<int32_t, 3> order, identity;
  };
  const Row want[] = {
      {1, 7, 4, {1, 0, 0}, {0, 0, 0}},   {2, 15, 12, {2, 1, 0}, {0, 2, 0}},
      {3, 16, 11, {2, 1, 0}, {0, 2, 0}}, {4, 12, 16, {2, 2, 0}, {0, 0, 0}},
      {5, 13, 8, {1, 1, 0}, {1, 2, 0}},  {6, 5, 5, {1, 1, 0}, {1, 2, 0}},
      {7, 5, 3, {1, 1, 0}, {1, 2, 0}},   {8, 3, 2, {1, 0, 0}, {1, 0, 0}},
      {9, 12, 19, {1, 1, 1}, {1, 2, 3}}, {12, 17, 26, {2, 2, 2}, {0, 0, 0}},
      {13, 7, 2, {1, 0, 0}, {1, 0, 0}},  {14, 7, 4, {1, 0, 0}, {0, 0, 0}},
      {16, 13, 8, {1, 1, 0}, {1, 2, 0}}, {17, 13, 8, {1, 1, 0}, {1, 2, 0}},
      {18, 1, 1, {0, 0, 0}, {1, 0, 0}},  {19, 1, 1, {0, 0, 0}, {-1, 0, 0}},
      {24, 1, 1, {0, 0, 0}, {1, 0, 0}},
  };
  for (const Row &w : want) {
    const DevFamilyRow &r = devFamilyTable().row(w.family);
    EXPECT_EQ(r.waveCols, w.waveCols) << w.family;
    EXPECT_EQ(r.derivCols, w.derivCols) << w.family;
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(r.portKind[k], w.order[k]) << w.family << " port " << k + 1;
      EXPECT_EQ(r.pairing[k], w.identity[k]) << w.family << " port " << k + 1;
    }
    EXPECT_GT(r.adOption, 0) << w.family << " provides analytic derivatives";
  }
}

TEST_F(DevFamily, NamesAndOptions) {
  EXPECT_EQ(Name(1, 1), "vd");
  EXPECT_EQ(Name(9, 3), "vbs");
  EXPECT_EQ(Name(12, 4), "vbs") << "a fourth name beside a count of 3";
  EXPECT_EQ(devFamilyTable().row(12).unknowns, 3);
  EXPECT_EQ(Name(11, 3), "tj");
  EXPECT_EQ(Name(19, 1), "i");
  EXPECT_EQ(Name(2, 3), "");
  EXPECT_EQ(devFamilyTable().row(11).adOption, -1);
  EXPECT_EQ(devFamilyTable().row(23).adOption, 3078);
  EXPECT_EQ(devFamilyTable().row(24).adOption, 3081);
  EXPECT_EQ(Name(0, 1), "");
  EXPECT_EQ(Name(27, 1), "");
  EXPECT_EQ(Name(1, 5), "");
}

TEST_F(DevFamily, UserSlotsStartEmpty) {
  const DevFamilyRow &a = devFamilyTable().row(25);
  const DevFamilyRow &b = devFamilyTable().row(26);
  EXPECT_EQ(a.code, -1);
  EXPECT_EQ(a.adOption, -1);
  EXPECT_EQ(b.code, 0);
  EXPECT_EQ(b.adOption, 0);
  for (const DevFamilyRow *r : {&a, &b}) {
    EXPECT_EQ(r->unknowns + r->ports + r->branches, 0);
    EXPECT_TRUE(r->variants.empty());
  }
  EXPECT_EQ(DevFamilyOf(-1, 1), 0);
  EXPECT_EQ(DevFamilyOf(0, 0), 0);
}

TEST_F(DevFamily, RegistrationFillsAUserSlot) {
  const std::array<char, 4> vx = {'V', 'x', ' ', ' '};
  SetDevFamVoltName(25, 1, vx);
  SetUserFamily(1, 3, 150);
  const DevFamilyRow &r = devFamilyTable().row(25);
  EXPECT_EQ(r.code, 150);
  EXPECT_EQ(r.variants, std::vector<int32_t>{1});
  EXPECT_EQ(r.unknowns, 3);
  EXPECT_EQ(r.ports, 3);
  EXPECT_EQ(r.branches, 3);
  EXPECT_EQ(r.adOption, kUserModelOption);
  EXPECT_EQ(r.pairing, (std::array<int32_t, 4>{1, 2, 3, 0}));
  EXPECT_EQ(Name(25, 1), "Vx") << "the names stay";
  EXPECT_EQ(devFamilyTable().count(), 25);
  EXPECT_EQ(DevFamilyOf(150, 1), 25);
  SetUserFamily(2, 1, 151);
  EXPECT_EQ(devFamilyTable().count(), 26);
  EXPECT_EQ(DevFamilyOf(151, 1), 26);
  // Built-in names are fixed.
  SetDevFamVoltName(1, 1, vx);
  EXPECT_EQ(Name(1, 1), "vd");

  ResetUserFamilies();
  EXPECT_EQ(devFamilyTable().count(), kBuiltinFamilies);
  EXPECT_EQ(devFamilyTable().row(25).code, -1);
  EXPECT_EQ(Name(25, 1), "");
  EXPECT_EQ(DevFamilyOf(150, 1), 0);
}

// A third nonlinear user model gets no family: the count stops at 26.
TEST_F(DevFamily, NoFamilyAboveTwentySix) {
  SetUserFamily(1, 2, 150);
  SetUserFamily(2, 2, 151);
  SetUserFamily(3, 2, 152);
  EXPECT_EQ(devFamilyTable().count(), kMaxFamilies);
  EXPECT_EQ(DevFamilyOf(152, 1), 0);
  EXPECT_EQ(devFamilyTable().row(26).code, 151);
}

} // namespace
} // namespace qjeng
