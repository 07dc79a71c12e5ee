// The tuning steps the line editor takes in tuning mode: the console tuning dialogue of a pending
// tuning and the check of a changed line. The tuning tools (tune/), which stand above the editor and
// run it, fill them in at engine initialisation (BindTuningSteps, engine/input/tune/tuning.h).
#pragma once

#include <cstdint>

namespace qjeng {

struct EditTuningSteps {
  // The console tuning dialogue that the line editor runs first when a tuning is pending (mode 4);
  // it clears tuneState().tunePending when the editor may go on.
  void (*tunDialog)(int32_t mode) = nullptr;
  // The line editor's check of a changed line in tuning mode: mode 1 remembers the current line of
  // the line buffer, mode 2 compares the changed line with it and sets refused (after its message)
  // when the change is not allowed for a line under tuning.
  void (*lineCheck)(int32_t mode, int32_t &refused) = nullptr;
};
void BindEditTuningSteps(const EditTuningSteps &steps);

} // namespace qjeng
