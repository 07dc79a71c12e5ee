// The harmonic-balance goal evaluation until the harmonic-balance side provides it: a nonlinear
// optimisation reports that it is not available and its evaluation fails.
#include "common/msg/error_report.h"
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/hbctl.h"

namespace qjeng {

void NlObjective() { ReportNotAvailable("Nonlinear optimisation", common::errorWords().status); }

} // namespace qjeng
