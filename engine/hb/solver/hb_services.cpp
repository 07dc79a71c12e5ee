// The solver's services as they answer when no bench is installed: each calls its owner on the
// floors below (the linear solve, the device evaluation) or in the solver's own room (the plug-in
// device evaluation). A test or hbbench installs a bench in their place.
#include "engine/hb/solver/hb_services.h"

#include <span>

#include "engine/devices/dev_eval.h"
#include "engine/hb/solver/plugin_devices.h"
#include "engine/linear/solve/solve.h"

namespace qjeng {

namespace {

// The services in force when no bench is installed: each calls its owner directly.
HbServices gDirect;
HbServices *gInstalled = nullptr;

} // namespace

HbServices *installedHbServices() { return gInstalled; }
void SetHbServices(HbServices *services) { gInstalled = services; }
HbServices &hbServices() { return gInstalled != nullptr ? *gInstalled : gDirect; }

void HbServices::SolveFreq() { qjeng::SolveFreq(); }
void HbServices::EvDev(int32_t d, std::span<double> x, std::span<double> y, int32_t &status) {
  qjeng::EvDev(d, x, y, status);
}
void HbServices::UdmEvalHB(int32_t d, int32_t &status) { qjeng::UdmEvalHB(d, status); }

} // namespace qjeng
