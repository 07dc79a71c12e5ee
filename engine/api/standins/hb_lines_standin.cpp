// The source levels of the harmonic-balance set-up until it lands: it reports that it is not
// available and no level changes.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/hbctl.h"

namespace qjeng {

void SourceValue(int32_t, int32_t, int32_t, std::complex<double> &) { ReportNotAvailable(kHbName); }

} // namespace qjeng
