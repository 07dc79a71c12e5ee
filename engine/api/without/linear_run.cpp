// Stand-ins of the linear run for the frame's own tests and tools that load no analysis:
// libqjeng.so takes the linear analysis itself.
#include "common/msg/error_report.h"
#include "common/msgkeys.h"
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/linear.h"

namespace qjeng {

void AnaSeq(char) {
  ReportNotAvailable(kLinearName);
  common::errorWords().status = common::msgkey::kNotAvailable;
}
void LinRun() {
  ReportNotAvailable(kLinearName);
  common::errorWords().status = common::msgkey::kNotAvailable;
}
void RptStatus() {}

} // namespace qjeng
