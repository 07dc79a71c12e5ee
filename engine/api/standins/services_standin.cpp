// The harmonic-balance point solve entry that the array store runs, until its area lands: it reports
// that it is not available and fails.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/devices.h"
#include "engine/core/seams/hb_arrays.h"

namespace qjeng {

void HbSolvePoint(const HbArrays &, int32_t &status) { ReportNotAvailable(kSolverName, status); }

} // namespace qjeng
