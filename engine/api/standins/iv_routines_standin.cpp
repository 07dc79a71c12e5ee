// The characteristic routines of the model families that the model library has not filled in yet:
// each reports that its family is not available and fails, so the device's characteristic is left
// empty. A family folder that lands removes its line here.
#include <string>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/core/device_blocks.h"
#include "engine/devices/dc/dc_sweep.h"

namespace qjeng {

namespace {

void NoRoutine(int32_t device, int32_t &status) {
  const std::string what = "The DC characteristic of model family " + std::to_string(FamilyOfDevice(device));
  common::MsgRptD(common::msgkey::kNotAvailable, common::kSevWarning, common::kModeDeliver, what);
  status = -1;
}

} // namespace

void IvCurFet(int32_t d, DcSweep &, int32_t &status) { NoRoutine(d, status); }

} // namespace qjeng
