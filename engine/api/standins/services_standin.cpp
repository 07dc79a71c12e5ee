// The harmonic-balance noise entry that the array store runs, until its area lands: it reports
// that it is not available and fails.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/devices.h"

namespace qjeng {

void HbNoise(const HbNoiseTemps &, std::span<const std::span<double>, 6>, int32_t &status) {
  ReportNotAvailable(kSolverName, status);
}

} // namespace qjeng
