// The evaluators of the device model families until they land: each reports that it is not
// available (the dispatch's status stays 0; the error flag stands for the run).
#include "engine/api/standins/not_available.h"
#include "engine/devices/dev_models.h"

namespace qjeng {

void EvCurFet(const DevParamRec &, const EvalWork &, int32_t, int32_t, int32_t, int32_t, DevStateColumn) {
  ReportNotAvailable(kDeviceLibraryName);
}
} // namespace qjeng
