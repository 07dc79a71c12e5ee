// The set-up sink in force: a test's or a bench's, else the production sink, which the run
// control above fills in at engine initialisation.
#include "engine/hb/solver/hb_setup_sink.h"

#include "engine/hb/solver/solver_binding.h"

namespace qjeng {

namespace {
SolverBinding<HbSetupSink> gBinding;
} // namespace

HbSetupSink &hbSetupSink() { return gBinding.inForce(); }
void SetHbSetupSink(HbSetupSink *sink) { gBinding.install(sink); }
void BindProductionHbSetupSink(HbSetupSink &sink) { gBinding.bindProduction(sink); }
HbSetupSink *productionHbSetupSink() { return gBinding.production(); }

} // namespace qjeng
