// The draws from tabulated distributions until the statistics land: none are loaded.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/optim.h"

namespace qjeng {

void StatDraw(int32_t /*record*/, int32_t /*sample*/, double &value, int32_t &status) {
  value = 0.0;
  status = 1;
  ReportNotAvailable(kOptimName);
}

} // namespace qjeng
