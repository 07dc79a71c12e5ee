// The compiled-in user device slots: sixteen empty slots and the table that the solver picks them
// from.
#include "engine/devices/usr_dev_slots.h"

#include <array>
#include <initializer_list>

namespace qjeng {

// The one body of every empty slot's two entries. What an empty set-up leaves: first elements 0.0,
// at least one auxiliary equation, argument 11 cleared, no error; an empty evaluation only clears
// the error flag. Their names are unmangled so that the slots can name them as aliases.
extern "C" {
void qjeng_empty_usr_dev_setup(UsrDevArray a1, UsrDevArray a2, UsrDevArray a3, UsrDevArray a4, UsrDevArray a5,
                               UsrDevArray a6, UsrDevArray a7, UsrDevArray a8, UsrDevArray a9,
                               int32_t &auxCount, int32_t &arg11, int32_t &errorFlag) {
  for (UsrDevArray a : {a1, a2, a3, a4, a5, a6, a7, a8, a9})
    if (!a.empty())
      a.front() = 0.0;
  if (auxCount == 0)
    auxCount = 1;
  arg11 = 0;
  errorFlag = 0;
}
void qjeng_empty_usr_dev_eval(UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray, UsrDevArray,
                              UsrDevArray, UsrDevArray, UsrDevArray, int32_t &, int32_t &,
                              int32_t &errorFlag) {
  errorFlag = 0;
}
}

// Each slot's two entries are weak aliases of the empty bodies: a user routine pair compiled into
// the engine under the slot's two names takes their place at the link, with nothing else changed,
// and the slot then no longer holds the empty bodies.
#define QJENG_EMPTY_USR_DEV_SLOT(nn)                                                                         \
  [[gnu::weak, gnu::alias("qjeng_empty_usr_dev_setup")]] UsrDevRoutine UsrDevSetup##nn;                      \
  [[gnu::weak, gnu::alias("qjeng_empty_usr_dev_eval")]] UsrDevRoutine UsrDevEval##nn;
QJENG_EMPTY_USR_DEV_SLOT(01)
QJENG_EMPTY_USR_DEV_SLOT(02)
QJENG_EMPTY_USR_DEV_SLOT(03)
QJENG_EMPTY_USR_DEV_SLOT(04)
QJENG_EMPTY_USR_DEV_SLOT(05)
QJENG_EMPTY_USR_DEV_SLOT(06)
QJENG_EMPTY_USR_DEV_SLOT(07)
QJENG_EMPTY_USR_DEV_SLOT(08)
QJENG_EMPTY_USR_DEV_SLOT(09)
QJENG_EMPTY_USR_DEV_SLOT(10)
QJENG_EMPTY_USR_DEV_SLOT(11)
QJENG_EMPTY_USR_DEV_SLOT(12)
QJENG_EMPTY_USR_DEV_SLOT(13)
QJENG_EMPTY_USR_DEV_SLOT(14)
QJENG_EMPTY_USR_DEV_SLOT(15)
QJENG_EMPTY_USR_DEV_SLOT(16)
#undef QJENG_EMPTY_USR_DEV_SLOT

namespace {

constexpr std::array<UsrDevPair, kUsrDevSlots> kOwnSlots = {{
    {UsrDevSetup01, UsrDevEval01},
    {UsrDevSetup02, UsrDevEval02},
    {UsrDevSetup03, UsrDevEval03},
    {UsrDevSetup04, UsrDevEval04},
    {UsrDevSetup05, UsrDevEval05},
    {UsrDevSetup06, UsrDevEval06},
    {UsrDevSetup07, UsrDevEval07},
    {UsrDevSetup08, UsrDevEval08},
    {UsrDevSetup09, UsrDevEval09},
    {UsrDevSetup10, UsrDevEval10},
    {UsrDevSetup11, UsrDevEval11},
    {UsrDevSetup12, UsrDevEval12},
    {UsrDevSetup13, UsrDevEval13},
    {UsrDevSetup14, UsrDevEval14},
    {UsrDevSetup15, UsrDevEval15},
    {UsrDevSetup16, UsrDevEval16},
}};

// The slots in force: their own entries unless a test installed others.
std::array<UsrDevPair, kUsrDevSlots> gSlots = kOwnSlots;

bool IsSlot(int32_t s) { return s >= 1 && s <= kUsrDevSlots; }

} // namespace

UsrDevPair UsrDevSlot(int32_t s) { return IsSlot(s) ? gSlots[static_cast<size_t>(s - 1)] : UsrDevPair{}; }

bool UsrDevSlotEmpty(int32_t s) {
  return IsSlot(s) && gSlots[static_cast<size_t>(s - 1)].setup == &qjeng_empty_usr_dev_setup;
}

void InstallUsrDevSlot(int32_t s, UsrDevEntry setup, UsrDevEntry eval) {
  if (!IsSlot(s))
    return;
  const UsrDevPair &own = kOwnSlots[static_cast<size_t>(s - 1)];
  gSlots[static_cast<size_t>(s - 1)] = {setup != nullptr ? setup : own.setup,
                                        eval != nullptr ? eval : own.eval};
}

} // namespace qjeng
