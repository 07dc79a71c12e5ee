// The eleven fields of NonlinearEngineOptions become set values of the control-option table for
// the span of one run; the export clears them afterwards.
#include "engine/core/nl_options.h"

#include "engine/core/control_options.h"

namespace qjeng {

namespace {
double Flag(int32_t v) { return v == 1 ? 1.0 : 0.0; }
} // namespace

void ApplyNlOptions(const NonlinearEngineOptions *o) {
  if (o == nullptr)
    return;
  ctrlStoreValue(kOptDcInit, Flag(o->dcinit));
  ctrlStoreValue(kOptPrevSol, Flag(o->prevsol));
  ctrlStoreValue(kOptHReset, Flag(o->hreset));
  ctrlStoreValue(kOptHbTol, static_cast<double>(o->hbtol));
  ctrlStoreValue(kOptMaxIter, static_cast<double>(o->maxiter));
  ctrlStoreValue(kOptCfNewt, static_cast<double>(o->cfnewt));
  ctrlStoreValue(kOptVerbose, static_cast<double>(o->verbose));
  ctrlStoreValue(kOptItQMin, static_cast<double>(o->itqmin));
  ctrlStoreValue(kOptQnMax, static_cast<double>(o->qnmax));
  ctrlStoreValue(kOptOscFStep, static_cast<double>(o->oscfstep));
  ctrlStoreValue(kOptFSwpNum, static_cast<double>(o->fswpnum));
}

} // namespace qjeng
