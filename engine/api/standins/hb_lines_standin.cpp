// The spectral lines and source levels of the harmonic-balance set-up until it lands: each reports
// that it is not available; no line is found and no level changes.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/hbctl.h"

namespace qjeng {

int32_t HrmIndex(int32_t, int32_t, int32_t) {
  ReportNotAvailable(kHbName);
  return -1;
}
void SourceValue(int32_t, int32_t, int32_t, std::complex<double> &) { ReportNotAvailable(kHbName); }

} // namespace qjeng
