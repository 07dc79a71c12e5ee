// The noise-source hook of the device evaluation until the nonlinear noise analysis lands: it
// reports that it is not available.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/devices.h"

namespace qjeng {

void DevNoiseSrc(int32_t, int32_t, DevParamRec &, std::span<double>, std::span<double>, int32_t,
                 std::span<double>, std::span<double>, std::span<double>, int32_t &status) {
  ReportNotAvailable(kNoiseAnalysisName, status);
}

} // namespace qjeng
