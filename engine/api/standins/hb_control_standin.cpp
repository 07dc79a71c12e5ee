// The harmonic-balance control's run entries until it lands: each reports that it is not
// available and fails.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/hbctl.h"

namespace qjeng {

int32_t RunNonlinear(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
  ReportNotAvailable(kHbName);
  return kNlFailed;
}
bool RunLinOpt(LinOptRequest &) {
  ReportNotAvailable(kHbName);
  return true;
}
void DcPreAnalysis(int32_t &status) { ReportNotAvailable(kHbName, status); }
void HbRun(std::span<double>, std::span<double>, int32_t &status) { ReportNotAvailable(kHbName, status); }

} // namespace qjeng
