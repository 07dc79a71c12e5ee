// The grid routines of the DC characteristic curves until they land: each reports that it is not
// available and leaves the grid as it was.
#include "engine/api/standins/not_available.h"
#include "engine/devices/models/mosfet_dc_grid.h"

namespace qjeng {

void BiasGrid(double, double, double, int32_t, std::span<double>) { ReportNotAvailable(kDeviceLibraryName); }
void GateGrid(double, double, int32_t, std::span<double>) { ReportNotAvailable(kDeviceLibraryName); }

} // namespace qjeng
