#include "engine/devices/usr_dev_slots.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace qjeng {
namespace {

// Nine arrays of three values each, all 5.
struct Args {
  std::array<std::vector<double>, 9> arrays;
  int32_t aux = 0, arg11 = 7, error = 1;
  Args() { arrays.fill(std::vector<double>(3, 5.0)); }
  void Call(UsrDevEntry entry) {
    entry(arrays[0], arrays[1], arrays[2], arrays[3], arrays[4], arrays[5], arrays[6], arrays[7], arrays[8],
          aux, arg11, error);
  }
};

TEST(UsrDevSlots, EverySetUpLeavesItsArgumentsNeutral) {
  for (int32_t s = 1; s <= kUsrDevSlots; ++s) {
    for (int32_t aux : {0, 3}) {
      Args a;
      a.aux = aux;
      a.Call(UsrDevSlot(s).setup);
      EXPECT_EQ(a.aux, aux == 0 ? 1 : 3) << s;
      EXPECT_EQ(a.arg11, 0) << s;
      EXPECT_EQ(a.error, 0) << s;
      for (const auto &v : a.arrays)
        EXPECT_EQ(v, (std::vector<double>{0.0, 5.0, 5.0})) << s;
    }
  }
}

TEST(UsrDevSlots, EveryEvaluationOnlyClearsTheErrorFlag) {
  for (int32_t s = 1; s <= kUsrDevSlots; ++s) {
    Args a;
    a.aux = 4;
    a.Call(UsrDevSlot(s).eval);
    EXPECT_EQ(a.error, 0) << s;
    EXPECT_EQ(a.aux, 4);
    EXPECT_EQ(a.arg11, 7);
    for (const auto &v : a.arrays)
      EXPECT_EQ(v, (std::vector<double>(3, 5.0))) << s;
  }
}

TEST(UsrDevSlots, SlotsAreTheirNamedEntriesAndCanBeReplacedInTests) {
  EXPECT_EQ(UsrDevSlot(1).setup, &UsrDevSetup01);
  EXPECT_EQ(UsrDevSlot(16).eval, &UsrDevEval16);
  EXPECT_EQ(UsrDevSlot(0).setup, nullptr);
  EXPECT_EQ(UsrDevSlot(17).eval, nullptr);
  InstallUsrDevSlot(9, UsrDevSetup02, nullptr);
  EXPECT_EQ(UsrDevSlot(9).setup, &UsrDevSetup02);
  EXPECT_EQ(UsrDevSlot(9).eval, &UsrDevEval09);
  InstallUsrDevSlot(9, nullptr, nullptr);
  EXPECT_EQ(UsrDevSlot(9).setup, &UsrDevSetup09);
  // An empty array has no first element to clear.
  int32_t aux = 0, arg11 = 1, error = 1;
  UsrDevSetup05({}, {}, {}, {}, {}, {}, {}, {}, {}, aux, arg11, error);
  EXPECT_EQ(aux, 1);
}

// Every slot of this build is empty until a routine takes its place; then only that slot is not.
void OwnSetup(UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray,
              UsrDevArray, UsrDevArray, int32_t &, int32_t &, int32_t &errorFlag) {
  errorFlag = 0;
}

TEST(UsrDevSlots, EmptyUntilARoutineTakesItsPlace) {
  for (int32_t s = 1; s <= kUsrDevSlots; ++s)
    EXPECT_TRUE(UsrDevSlotEmpty(s)) << s;
  EXPECT_FALSE(UsrDevSlotEmpty(0));
  EXPECT_FALSE(UsrDevSlotEmpty(kUsrDevSlots + 1));
  InstallUsrDevSlot(4, OwnSetup, nullptr);
  for (int32_t s = 1; s <= kUsrDevSlots; ++s)
    EXPECT_EQ(UsrDevSlotEmpty(s), s != 4) << s;
  InstallUsrDevSlot(4, nullptr, nullptr);
  EXPECT_TRUE(UsrDevSlotEmpty(4));
}

} // namespace
} // namespace qjeng
