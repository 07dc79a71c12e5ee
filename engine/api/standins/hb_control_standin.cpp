// The step of a harmonic-balance run that no floor fills yet: the nonlinear goals report that they
// are not available and fail.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/hbctl.h"

namespace qjeng {

void SetNlGoals(int32_t, std::span<float>, int32_t &status) { ReportNotAvailable("Nonlinear goals", status); }

} // namespace qjeng
