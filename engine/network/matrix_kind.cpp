// The failure report shared by every member of the conversion family.
#include "engine/network/matrix_kind.h"

#include "common/msg/error_report.h"

namespace qjeng {

int32_t &errFlagWord() { return common::errorWords().ErrFlag; }

void ConvFail(int32_t key, std::string_view routine, int32_t flag) {
  common::errorWords().code = key;
  common::SetRtn(routine);
  common::MsgRptI(key, common::kSevError, common::kModeDeliverNamed);
  // After the report, which sets the flag to 1 for any error-severity message.
  common::errorWords().ErrFlag = flag;
}

} // namespace qjeng
