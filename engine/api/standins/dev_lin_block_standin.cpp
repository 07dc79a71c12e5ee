// The linearised device block of the harmonic-balance solver until it gathers it: not available.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/hbsolve.h"

namespace qjeng {

void DevLinBlock(int32_t, std::span<double>) { ReportNotAvailable(kSolverName); }

} // namespace qjeng
