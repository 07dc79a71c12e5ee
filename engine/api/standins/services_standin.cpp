// The harmonic-balance point solve and noise entries that the array store runs, until their areas
// land: each reports that it is not available and fails.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/devices.h"
#include "engine/core/seams/hb_arrays.h"

namespace qjeng {

void HbSolvePoint(const HbArrays &, int32_t &status) { ReportNotAvailable(kSolverName, status); }
void HbNoise(const HbNoiseTemps &, std::span<const std::span<double>, 6>, int32_t &status) {
  ReportNotAvailable(kSolverName, status);
}

} // namespace qjeng
