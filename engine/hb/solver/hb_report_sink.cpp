// The report sink in force: a test's or a bench's, else the production sink, which the run
// control above fills in at engine initialisation.
#include "engine/hb/solver/hb_report_sink.h"

#include "engine/hb/solver/solver_binding.h"

namespace qjeng {

namespace {
SolverBinding<HbReportSink> gBinding;
} // namespace

HbReportSink &hbReportSink() { return gBinding.inForce(); }
void SetHbReportSink(HbReportSink *sink) { gBinding.install(sink); }
void BindProductionHbReportSink(HbReportSink &sink) { gBinding.bindProduction(sink); }
HbReportSink *productionHbReportSink() { return gBinding.production(); }

} // namespace qjeng
