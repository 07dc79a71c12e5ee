// The output set-up's tables of a harmonic-balance run.
#include "engine/core/nonlinear/hb_outputs.h"

namespace qjeng {

namespace {
// One shared instance per table: the accessors return references, so a caller's writes are seen by
// later callers.
HbGoalTab gGoals;
OutputQuantityTable gOutputs;
RfSourceValues gRfValues;
DcSupplyTable gSupplies;
LineGroups gGroups;
} // namespace

HbGoalTab &hbGoalTab() { return gGoals; }
OutputQuantityTable &outputQuantityTable() { return gOutputs; }
RfSourceValues &rfSourceValues() { return gRfValues; }
DcSupplyTable &dcSupplyTable() { return gSupplies; }
LineGroups &lineGroups() { return gGroups; }

int32_t LineGroup(int32_t k) {
  // The upper bound is inclusive because LG holds kMaxSpectralLines + 1 entries, index 0 included.
  if (gGroups.groups <= 0 || k < 0 || k > kMaxSpectralLines)
    return k;
  return gGroups.LG[static_cast<size_t>(k)];
}

// Tests groups as LineGroup does, so count and map switch to the identity together.
int32_t LineGroupCount() { return gGroups.groups > 0 ? gGroups.groups : hbSpectrum().lines; }

} // namespace qjeng
