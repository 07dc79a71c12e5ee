// The binding of the solver's services in force: a bench a test installs, else the production
// binding, which the run control above fills in at engine initialisation.
#include "engine/hb/solver/hb_services.h"

namespace qjeng {

namespace {
HbServices *gInstalled = nullptr;
HbServices *gProduction = nullptr;
} // namespace

HbServices *installedHbServices() { return gInstalled; }
void SetHbServices(HbServices *services) { gInstalled = services; }
void BindProductionHbServices(HbServices &services) { gProduction = &services; }
HbServices *productionHbServices() { return gProduction; }
HbServices &hbServices() { return gInstalled != nullptr ? *gInstalled : *gProduction; }

} // namespace qjeng
