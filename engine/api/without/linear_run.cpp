// The linear run and the run sequence over it left out: their entries report that the linear
// analysis is not available. For the frame's own tests and the tools that show the circuit-file
// input alone; libqjeng.so takes the run sequence and the linear analysis themselves.
#include "common/msg/error_report.h"
#include "engine/api/run_sequence.h"
#include "engine/api/standins/not_available.h"
#include "engine/linear/run/run_entries.h"
#include "platform/standin.h"

ORV_STANDIN(linear_run_left_out);

namespace qjeng {

void AnaSeq(char) { ReportNotAvailable(kLinearName, common::errorWords().status); }
void LinRun() { ReportNotAvailable(kLinearName, common::errorWords().status); }
void RptStatus() {}

} // namespace qjeng
