// The user-model device blocks of the Newton-Krylov path until the solver places them: not
// available, nothing placed and the position left where it was.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/hbsolve.h"

namespace qjeng {

void InitDevBlock(int32_t, int32_t, int32_t, int64_t &, int32_t, std::span<double>, std::span<double>,
                  int32_t &status) {
  ReportNotAvailable(kSolverName, status);
}
void BuildConvMatrix(int32_t, std::span<const double>, const ConvGrid &, int64_t, int64_t, int64_t &,
                     std::span<const double>, std::span<double>, std::span<double>, int32_t &status) {
  ReportNotAvailable(kSolverName, status);
}

} // namespace qjeng
