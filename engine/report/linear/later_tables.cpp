// Entries of the linear output whose dialogue is not built yet: each reports that it is not
// available and leaves a status that ends the table.
#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"
#include "engine/report/linear/lin_common.h"

namespace qjeng {

namespace {
void notYet() {
  common::MessageArgs *list = common::MsgArgs();
  common::msglist_add_cstr(list, "Linear output table");
  common::msg_report_key_args(common::kSevError, common::msgkey::kNotAvailable, list);
  linout::setStatus(201, 1);
}
} // namespace

void PrGainCalc(int32_t & /*flag*/) { notYet(); }
void OutCmd(int32_t /*mode*/) { notYet(); }
void LinOutMenu() { notYet(); }
void CopyOutReq() { notYet(); }

} // namespace qjeng
