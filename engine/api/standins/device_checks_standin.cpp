// The checks of the model families whose parameter readers the model library has not filled in yet:
// each reports that its family is not available and fails the device. A family folder that lands
// removes its line here.
#include <string>

#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/devices/records/family_checks.h"

namespace qjeng {

namespace {

void FamilyNotAvailable(int32_t device, int32_t &status) {
  const std::string what = "Nonlinear model family " + std::to_string(FamilyOfDevice(device));
  common::MsgRptD(common::msgkey::kNotAvailable, common::kSevError, common::kModeDeliver, what);
  status = -1;
}

} // namespace

void ChkCurFet(int32_t d, std::span<double>, int32_t &status) { FamilyNotAvailable(d, status); }

} // namespace qjeng
