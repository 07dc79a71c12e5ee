// The parasitic two-ports of marked blocks until the nonlinear device evaluation framework lands:
// a marked block arises only with nonlinear devices, which are not available either.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/devices.h"

namespace qjeng {

void AddPortTerm(NodalMatrix &, int32_t, int32_t &) { ReportNotAvailable(kDeviceFrameworkName); }
void AddPrstYM(NodalMatrix &, int32_t, int32_t &) { ReportNotAvailable(kDeviceFrameworkName); }

} // namespace qjeng
