// The console tuning tools until they are built: the dialogue is not there and the line
// editor's check refuses every change in tuning mode.
#include "engine/api/seams/tuning.h"
#include "engine/api/standins/not_available.h"

namespace qjeng {

void TunDialog(int32_t) { ReportNotAvailable("Console tuning dialogue"); }

void TuneLineCheck(int32_t mode, int32_t &refused) {
  refused = 0;
  if (mode != 2)
    return;
  ReportNotAvailable("Line check of the tuning editor");
  refused = 1;
}

} // namespace qjeng
