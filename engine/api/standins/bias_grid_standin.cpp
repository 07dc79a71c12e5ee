// The grid routine of the DC characteristic curves until the curves land: it reports that the
// model library's curves are not available and leaves the grid alone.
#include "engine/api/standins/not_available.h"
#include "engine/devices/models/bip_model.h"

namespace qjeng {

void BiasGridQuad(double, double, int32_t, std::span<double>) { ReportNotAvailable(kDeviceLibraryName); }

} // namespace qjeng
