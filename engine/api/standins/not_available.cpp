// Report of a subsystem that is not built into this engine yet.
#include "engine/api/standins/not_available.h"

#include <string>

#include "common/msg/error_report.h"
#include "common/msg/message_args.h"
#include "common/msgkeys.h"

namespace qjeng {

void ReportNotAvailable(std::string_view subsystem) {
  common::SetErrFlag(1);
  common::msg_report_key_plain(common::kSevError, common::msgkey::kNotAvailable, std::string(subsystem));
}

void ReportNotAvailable(std::string_view subsystem, int32_t &status) {
  ReportNotAvailable(subsystem);
  status = common::msgkey::kNotAvailable;
}

} // namespace qjeng
