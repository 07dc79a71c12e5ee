// The noise hooks of the device evaluation until the nonlinear noise analysis lands: each reports
// that it is not available.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/devices.h"

namespace qjeng {

void DevNoisePar(int32_t, std::span<double>, DevParamRec &) { ReportNotAvailable(kNoiseAnalysisName); }

void DevNoiseSrc(int32_t, int32_t, DevParamRec &, std::span<double>, std::span<double>, int32_t,
                 std::span<double>, std::span<double>, std::span<double>, int32_t &status) {
  ReportNotAvailable(kNoiseAnalysisName, status);
}

} // namespace qjeng
