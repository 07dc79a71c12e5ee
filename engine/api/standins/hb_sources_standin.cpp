// Setting the level of a harmonic-balance source until the source set-up lands: it reports that
// it is not available.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/hbctl.h"

namespace qjeng {

void SetSourceValue(double, int32_t, double, int32_t, int32_t) { ReportNotAvailable(kHbSourcesName); }

} // namespace qjeng
