// The bench installed in place of the solver's production services, and the reader of the
// user-defined device elements: kept apart from the production binding so that what needs only
// them links without it.
#include "engine/hb/solver/hb_services.h"

#include "engine/hb/control/nl_records.h"

namespace qjeng {

namespace {
HbServices *gInstalled = nullptr;
} // namespace

HbServices *installedHbServices() { return gInstalled; }
void SetHbServices(HbServices *services) { gInstalled = services; }
void ReadUsrDev(int32_t k, UsrDev &dev, int32_t &status) { GetUsrDev(k, dev, status); }

} // namespace qjeng
