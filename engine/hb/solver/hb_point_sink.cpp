// The point sink in force: a test's or a bench's, else the production sink, which the run
// control above fills in at engine initialisation.
#include "engine/hb/solver/hb_point_sink.h"

#include "engine/hb/solver/solver_binding.h"

namespace qjeng {

namespace {
SolverBinding<HbPointSink> gBinding;
} // namespace

HbPointSink &hbPointSink() { return gBinding.inForce(); }
void SetHbPointSink(HbPointSink *sink) { gBinding.install(sink); }
void BindProductionHbPointSink(HbPointSink &sink) { gBinding.bindProduction(sink); }
HbPointSink *productionHbPointSink() { return gBinding.production(); }

} // namespace qjeng
