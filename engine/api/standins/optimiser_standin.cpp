// The optimisers until the optimisation area lands: each reports
// that it is not available and fails; the sweep indices and the phase-shifter kind answer that
// there is nothing to sweep.
#include "common/msg/error_report.h"
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/optim.h"

namespace qjeng {

void OptControl() { ReportNotAvailable(kOptimName, common::errorWords().status); }
void GetSweepIdx(int32_t, int32_t &index, int32_t &count) {
  index = 0;
  count = 0;
}
void SetSweepIdx(int32_t, int32_t) {}
int32_t PhsShftKind() { return 0; }

} // namespace qjeng
