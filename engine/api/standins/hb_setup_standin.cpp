// The set-up steps of a harmonic-balance run until the harmonic-balance control lands: each
// reports that it is not available and fails.
#include "engine/api/standins/not_available.h"
#include "engine/core/seams/hbctl.h"

namespace qjeng {

void DCAnnot(int32_t &status) { ReportNotAvailable(kHbName, status); }

} // namespace qjeng
