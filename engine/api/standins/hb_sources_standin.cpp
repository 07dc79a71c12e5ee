// The harmonic-balance sources until the harmonic-balance set-up lands: there are none, and setting
// a source reports that it is not available.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/hbctl.h"

namespace qjeng {

void GetNumSrc(int32_t &count) { count = 0; }
void GetElemSrc(int32_t, int32_t &port, int32_t &valueKind, int32_t &unitKind, double &value, double &lower,
                double &upper) {
  port = valueKind = unitKind = 0;
  value = lower = upper = 0.0;
  ReportNotAvailable(kHbSourcesName);
}
void SetSourceValue(double, int32_t, double, int32_t, int32_t) { ReportNotAvailable(kHbSourcesName); }

} // namespace qjeng
