// The optimisation control until the optimisation area lands: it reports that it is not
// available and fails.
#include "common/msg/error_report.h"
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/optim.h"

namespace qjeng {

void OptControl() { ReportNotAvailable(kOptimName, common::errorWords().status); }

} // namespace qjeng
