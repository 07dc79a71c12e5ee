// Error report shared by the line models.
#include "linephys/model_error.h"

#include "common/msg/error_report.h"

namespace linephys {

namespace {
// Records a failure in the shared error words first, so code and flag are set even when the placer
// takes the message.
ModelErrorPlacer gPlacer = nullptr;
} // namespace

void SetModelErrorPlacer(ModelErrorPlacer placer) { gPlacer = placer; }

void reportModelError(std::string_view routine, int32_t key) {
  common::ErrorWords &words = common::errorWords();
  words.code = key;
  words.ErrFlag = 1;
  if (gPlacer != nullptr && gPlacer(key))
    return;
  common::SetRtn(routine);
  common::MsgRptI(key, common::kSevError, common::kModeDeliverNamed);
}

FlagWatch::FlagWatch() : saved_(common::errorWords().ErrFlag) { common::errorWords().ErrFlag = 0; }

// Restores only a nonzero earlier flag; if it was 0, a failure raised during the watch stays
// visible afterwards.
FlagWatch::~FlagWatch() {
  if (saved_ != 0)
    common::errorWords().ErrFlag = saved_;
}

bool FlagWatch::raised() const { return common::errorWords().ErrFlag != 0; }

} // namespace linephys
