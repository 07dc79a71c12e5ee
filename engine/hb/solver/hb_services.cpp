// The binding of the solver's services in force: a bench a test installs, else the production
// binding, which the run control above fills in at engine initialisation.
#include "engine/hb/solver/hb_services.h"

#include "engine/hb/solver/solver_binding.h"

namespace qjeng {

namespace {
SolverBinding<HbServices> gBinding;
} // namespace

HbServices *installedHbServices() { return gBinding.installed(); }
void SetHbServices(HbServices *services) { gBinding.install(services); }
void BindProductionHbServices(HbServices &services) { gBinding.bindProduction(services); }
HbServices *productionHbServices() { return gBinding.production(); }
HbServices &hbServices() { return gBinding.inForce(); }

} // namespace qjeng
